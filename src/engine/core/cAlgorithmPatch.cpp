#include "engine/core/cAlgorithmPatch.h"

#include "doa/OracleSession.h"
#include "engine/archive/ItemStreams.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/SqlLiterals.h"
#include "engine/core/cTOVEKExecutor.h"
#include "platform/Exceptions.h"
#include "shared/util/uOracleDOA.h"

#include <optional>

namespace {

// An item's extension, upper-case and without its dot; empty without one.
QString itemExtension(const QString &Name) {
  const int dot = Name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : Name.mid(dot + 1).toUpper();
}

const QString kDictionaryScript = QStringLiteral("Оновлення довідника");
const QString kDataCheckFailed = QStringLiteral("Помилки перевiрки даних");

// Lines 2 to 16 of the update-row block, which sets the row Id to Version; the version block
// ends with them too. The row count test of the original block is PL/pgSQL's "not found".
QString updateRowTail(const QString &Id, const QString &Version) {
  return QStringLiteral("  update dict_setting\r\n"
                        "     set setting_value = %1\r\n"
                        "   where setting_id = %2;\r\n"
                        "\r\n"
                        "  if not found\r\n"
                        "  then\r\n"
                        "    insert into dict_setting\r\n"
                        "      (setting_id, setting_value)\r\n"
                        "    values\r\n"
                        "      (upper(%2), %1);\r\n"
                        "  end if;\r\n"
                        "\r\n"
                        "  commit;\r\n"
                        "\r\n"
                        "end;")
      .arg(QuotedStr(Version), QuotedStr(Id));
}

bool isPlainProduct(const QString &Product) {
  if (Product.isEmpty())
    return false;
  for (QChar c : Product)
    if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
      return false;
  return true;
}

// The closing note of a run that left Folder marked as being installed; Backup: a copy from
// before the run exists to go back to.
QString leftMarkedNote(const QString &Folder, const QString &Version, bool Backup) {
  return QStringLiteral("Каталог %1 (версія %2) встановлено не повністю: його позначку "
                        "незавершеного встановлення залишено в базі даних, тож наступний запуск "
                        "оновлення буде відхилено, доки базу даних не повернуто до стану перед "
                        "цим запуском%3.")
      .arg(Folder, Version, Backup ? QStringLiteral(" (з резервної копії)") : QString());
}

// Pieces of a log member that stop coming once Why turns non-empty while they are written: the
// member of errors may be long, and an operator who stops the program must not wait for it. What
// was written stays, the reason after it. A reason there before the writing began is the run's
// own end, which the member tells whole.
IProgressUpdater::TLogPieces interruptiblePieces(IProgressUpdater::TLogPieces Pieces,
                                                 std::function<QString()> Why) {
  return
      [Pieces = std::move(Pieces), Why = std::move(Why)](const IProgressUpdater::TLogSink &Sink) {
        if (!Why().isEmpty()) {
          Pieces(Sink);
          return;
        }
        struct TCut {};
        QString why;
        try {
          Pieces([&](QStringView Piece) {
            why = Why();
            if (!why.isEmpty())
              throw TCut{};
            Sink(Piece);
          });
        } catch (const TCut &) {
          // The rest is left out on purpose: it is what the operator chose not to wait for.
          Sink(QStringLiteral("\r\n%1 під час запису цього журналу: решту помилок не записано\r\n")
                   .arg(why));
        }
      };
}
// While it lives, every lock wait of the session ends at once (the server's shortest bound);
// the bound the session had comes back at its end. Each change is committed at once: the
// setting of a transaction that is rolled back would come undone with it.
class TNoLockWait {
public:
  explicit TNoLockWait(TOracleSession &Session)
      : FSession(Session), FBound(setLockTimeout(QStringLiteral("1ms"))) {}
  ~TNoLockWait() {
    try {
      if (FSession.Connected())
        setLockTimeout(FBound);
    } catch (const std::exception &) {
      // The session's bound stays the shortest: later statements fail at once on a lock
      // instead of waiting, which loses nothing, and a destructor must not throw.
    }
  }
  TNoLockWait(const TNoLockWait &) = delete;
  TNoLockWait &operator=(const TNoLockWait &) = delete;

private:
  // Sets the bound; the one before.
  QString setLockTimeout(const QString &Bound) {
    const QString before =
        OraQueryGetValue(QStringLiteral("select current_setting('lock_timeout') b from dual"),
                         {QStringLiteral("B")}, {}, {}, &FSession)
            .toString();
    OraQueryGetValue(QStringLiteral("select set_config('lock_timeout', :b, false) b from dual"),
                     {QStringLiteral("B")}, {QStringLiteral(":B")}, {Bound}, &FSession);
    FSession.Commit();
    return before;
  }
  TOracleSession &FSession;
  QString FBound;
};

void checkVersion(const QString &Version) {
  if (!IsVersionText(Version))
    throw Exception(
        QStringLiteral("Номер версії \"%1\" задано в недопустимому форматі").arg(Version));
}

} // namespace

QString TcAlgorithmPatch::UpdateRowScript(const QString &UpdateVersionId, const QString &Version) {
  return QStringLiteral("begin\r\n") + updateRowTail(UpdateVersionId, Version);
}

QString TcAlgorithmPatch::VersionScript(const QString &UpdateVersionId,
                                        const QString &ProgramVersionId, const QString &Version) {
  return QStringLiteral("begin\r\ndelete from dict_setting d where d.setting_id = %1 ;\r\n\r\n")
             .arg(QuotedStr(UpdateVersionId)) +
         updateRowTail(ProgramVersionId, Version);
}

TcAlgorithmPatch::TcAlgorithmPatch(const TParamStruct &Params, IProgressUpdater *Progress)
    : FZip(Params.Zip), FDocument(Params.XMLDocument), FCurrentVersion(Params.CurrentVersion),
      FProgress(Progress), FSettingsName(Params.SettingsName),
      FProduct(Params.ProductName.toUpper()), FNextVersion(Params.NextVersion),
      FBeginVersion(Params.BeginVersion) {
  TOVEK_ASSERT(FZip != nullptr, QStringLiteral("TcAlgorithmPatch.Create: not Assigned(Zip)"));
  TOVEK_ASSERT(!FCurrentVersion.isEmpty(),
               QStringLiteral("TcAlgorithmPatch.Create: CurrentVersion = ''"));
  TOVEK_ASSERT(FProgress != nullptr,
               QStringLiteral("TcAlgorithmPatch.Create: not Assigned(IProgressUpdater)"));
  TOVEK_ASSERT(FDocument != nullptr,
               QStringLiteral("TcAlgorithmPatch.Create: not Assigned(XMLDocument)"));
  TOVEK_ASSERT(!FSettingsName.isEmpty(),
               QStringLiteral("TcAlgorithmPatch.Create: SettingsName = ''"));
  TOVEK_ASSERT(!FProduct.isEmpty(), QStringLiteral("TcAlgorithmPatch.Create: ProductName = ''"));
  TOVEK_ASSERT(!FNextVersion.isEmpty(),
               QStringLiteral("TcAlgorithmPatch.Create: NextVersion = ''"));
  TOVEK_ASSERT(!FBeginVersion.isEmpty(),
               QStringLiteral("TcAlgorithmPatch.Create: BeginVersion = ''"));
  // The product names rows of dict_setting in generated scripts: only a plain name may do so.
  TOVEK_CHECK_CONTENT(
      isPlainProduct(FProduct),
      QStringLiteral("Назва продукту \"%1\" містить недопустимі символи").arg(FProduct));
  FServiceScripts = std::make_unique<TcServiceScripts>();
  FParser = std::make_unique<TcParseArchiv>(FZip, this);
  FExecutors[QStringLiteral("SCRIPT")] = std::make_unique<TcScriptExecutor>();
  FExecutors[QStringLiteral("DLL")] = std::make_unique<TcDllExecutor>();
  FExecutors[QStringLiteral("RBZ")] = std::make_unique<TcRbzExecutor>();
  FExecutors[QStringLiteral("BFB")] = std::make_unique<TcBlobExecutor>();
  FProgramVersionId = QStringLiteral("PROGRAM_VERSION_") + FProduct;
  FUpdateVersionId = QStringLiteral("UPDATE_VERSION_") + FProduct;
}

TcAlgorithmPatch::~TcAlgorithmPatch() = default;

bool TcAlgorithmPatch::HasErrors() { return !FOutcome.ErrorText.isEmpty() || HasScriptErrorText(); }

QString TcAlgorithmPatch::Interruption() const {
  return FInterruption ? FInterruption->Interruption() : QString();
}

void TcAlgorithmPatch::Reached(IRunInterruption::TRunPoint Point) {
  if (FInterruption)
    FInterruption->RunReached(Point);
}

void TcAlgorithmPatch::Execute(IParamStructProvider *) {
  if (const TRunOutcome &outcome = Run(); outcome.CloseFailure)
    std::rethrow_exception(outcome.CloseFailure);
}

const TRunOutcome &TcAlgorithmPatch::Run() {
  FOutcome = TRunOutcome();
  FInterruption = dynamic_cast<IRunInterruption *>(FProgress);
  TcOraScript &script = GetOraScript();
  // An earlier run of the program (one stopped before it changed anything, which may be started
  // again) left its logs in its log archive: this run's logs are its own.
  script.ErrorLines.clear();
  ClearScriptLog();
  // A lock that timed out in an earlier run of the program says nothing of this one.
  script.LockWaitFailed = false;
  if (FInterruption)
    script.Interruption = [this] { return Interruption(); };
  const auto noInterruption = qScopeGuard([&script] { script.Interruption = nullptr; });
  RunStage([this] { return CheckStage(); });
  if (FOutcome.End.IsDone())
    RunStage([this] { return FoldersStage(); });
  if (FOutcome.End.IsDone() && !FProgress->IsStopped())
    RunStage([this] { return VersionStage(); });
  if (FOutcome.VersionRecorded)
    Reached(IRunInterruption::TRunPoint::Recorded);
  CloseStage();
  return FOutcome;
}

template <class TStage> void TcAlgorithmPatch::RunStage(TStage Stage) {
  try {
    Settle(Stage());
  } catch (const std::exception &e) {
    // Every failure of the walk ends the run as a failed one; the host reads the reason through
    // HasErrors and the log, and the person watching it is told at once.
    Tell(ItemEndOf(e, TFailureScope::Run));
  }
}

void TcAlgorithmPatch::Settle(const TItemEnd &End) {
  FOutcome.End.Add(End);
  if (FOutcome.End.EndsRun() && FOutcome.ErrorText.isEmpty())
    FOutcome.ErrorText =
        FOutcome.End.Reason.isEmpty() ? QStringLiteral("Невідома помилка") : FOutcome.End.Reason;
}

TItemEnd TcAlgorithmPatch::Tell(const TItemEnd &End) {
  Settle(End);
  FProgress->SetStatus(FOutcome.ErrorText);
  return End;
}

TItemEnd TcAlgorithmPatch::CheckStage() {
  PlanAndCheck(false);
  TProgressParam range;
  range.Min = 0;
  range.Value = int32_t(FFolders.size()) + 1;
  range.Position = 0;
  range.Bar = 0;
  FProgress->SetProgressRange(range);
  return TItemEnd::Done();
}

TItemEnd TcAlgorithmPatch::FoldersStage() {
  auto *verification = dynamic_cast<IDataVerification *>(FProgress);
  for (int i = 0; i < int(FFolders.size()); ++i) {
    FOutcome.LastFolder = i;
    // Between two folders an interruption ends the run as failed, with its reason, before the
    // next folder is marked as being upgraded.
    if (const QString why = Interruption(); !why.isEmpty())
      return TItemEnd::RunEnds(why);
    if (FProgress->IsStopped())
      break;
    if (verification && !verification->CheckData())
      return TItemEnd::RunEnds(kDataCheckFailed);
    TProgressParam position;
    position.Value = i;
    position.Bar = 0;
    position.Text = FFolders[i].Name;
    FProgress->SetProgressPosition(position);
    const TFolderEnd end = RunFolder(*FFolders[i].Container);
    if (end.Kind == TFolderEnd::TKind::LeftMarked)
      FOutcome.LeftMarkedNote = leftMarkedNote(FFolders[i].Name, GetFolderVersion(FFolders[i].Name),
                                               !FInterruption || FInterruption->HasBackup());
    // The folder's log is its own member also when the run ended inside it (the run's end was
    // told where it came).
    FProgress->SaveLogPieces(FFolders[i].Name.toUpper() + QStringLiteral(".txt"),
                             ScriptLogPieces());
    ClearScriptLog();
    if (end.Work.EndsRun())
      return end.Work;
    // A later folder builds on this one; its update row would also replace this one's mark.
    if (end.Kind != TFolderEnd::TKind::Complete)
      return end.Work;
  }
  return TItemEnd::Done();
}

TItemEnd TcAlgorithmPatch::VersionStage() {
  checkVersion(FNextVersion);
  const TItemEnd end = RunGeneratedScript(
      kDictionaryScript, VersionScript(FUpdateVersionId, FProgramVersionId, FNextVersion));
  // The block commits what it recorded: from here on the run is done, whatever comes.
  FOutcome.VersionRecorded = end.IsDone();
  FProgress->SaveLogPieces(QStringLiteral("ServiceScripts.txt"), ScriptLogPieces());
  ClearScriptLog();
  return end;
}

template <class TStep> void TcAlgorithmPatch::CloseStep(TStep Step) {
  try {
    Step();
  } catch (const std::exception &e) {
    if (!FOutcome.CloseFailure) {
      FOutcome.CloseFailure = std::current_exception();
      if (FOutcome.ErrorText.isEmpty())
        FOutcome.ErrorText = ExceptionMessage(e);
    }
  }
}

void TcAlgorithmPatch::CloseStage() {
  // The reason joins the error lines, so that the log member of errors tells why the run ended.
  if (!FOutcome.ErrorText.isEmpty())
    GetOraScript().ErrorLines.append(FOutcome.ErrorText);
  // The log of errors and the end of the progress are left also when a step before them fails;
  // the first such failure then leaves Execute.
  CloseStep([this] {
    EndTransaction();
    // Without a connection each of them would only fail again for the same reason.
    if (!FServiceScripts->IsEmpty() && !FOutcome.End.ConnectionLost)
      RunServiceScripts();
  });
  if (const QString note = FOutcome.LeftMarkedNote; !note.isEmpty())
    CloseStep([this, note] {
      // The last word of the errors and of the console: what the next run will meet.
      GetOraScript().ErrorLines.append(note);
      FProgress->SetStatus(note);
    });
  CloseStep([this] {
    FProgress->SaveLogPieces(
        QStringLiteral("ErrantScripts.txt"),
        interruptiblePieces(ScriptErrorPieces(), [this] { return Interruption(); }));
    ClearScriptLog();
  });
  CloseStep([this] { FProgress->EndProgress(FOutcome.LastFolder); });
}

void TcAlgorithmPatch::EndTransaction() {
  if (FLastExecutor) {
    const bool clean = FOutcome.End.IsDone();
    if (clean && (FOutcome.VersionRecorded || !FProgress->IsStopped())) {
      FLastExecutor->Commit();
    } else {
      FProgress->SaveLogPieces(QStringLiteral("ServiceScripts.txt"), ScriptLogPieces());
      FLastExecutor->Rollback(clean ? QStringLiteral("Модифікація припинена користувачем")
                                    : QStringLiteral("Модифікація пройшла з помилками "));
    }
  } else if (!FOutcome.VersionRecorded && FProgress->IsStopped()) {
    // A stop before anything ran (named by the first folder) still ends a run that did not
    // reach its version: it counts as failed, as any other stop does.
    GetOraScript().ErrorLines.append(QStringLiteral("Модифікація припинена користувачем"));
  }
}

void TcAlgorithmPatch::PlanAndCheck(bool EveryFolder) {
  ReadPriorities();
  FParser->AddExcluded(FSettingsName);
  // Every folder of the package is judged against its range, whatever is installed.
  FParser->SetRange(FBeginVersion, FNextVersion);
  FFolders.clear();
  FParser->Parse(&FFolders, EveryFolder);
  // Each run picks the folders newer than the installed version as numbers compare them, and
  // each folder records its version: so the folders run in that order too (1.1.2 before 1.1.10),
  // or a stop between two of them would record a version past folders never run.
  SortFoldersByVersion(FFolders);
  CheckItems();
}

void TcAlgorithmPatch::CheckPackage() { PlanAndCheck(true); }

void TcAlgorithmPatch::CheckItems() {
  for (const TVersionFolder &folder : FFolders) {
    checkVersion(GetFolderVersion(folder.Container->Name()));
    auto iterator = folder.Container->GetIterator();
    QString group;
    QString key;
    const TItemList *items = nullptr;
    iterator->First(group, items, key);
    while (!key.isEmpty()) {
      for (const TItemEntry &item : *items)
        CheckItem(folder.Container->Name(), item);
      QString nextKey;
      if (!iterator->Next(key, group, nextKey, items))
        break;
      key = nextKey;
    }
  }
}

void TcAlgorithmPatch::CheckItem(const QString &Folder, const TItemEntry &Item) {
  // The package's content is checked here, not this program: a refusal is a plain message.
  const QString extension = itemExtension(Item.Name);
  if (extension.isEmpty())
    throw Exception(
        QStringLiteral("Елемент \"%1\" каталогу \"%2\" не має розширення").arg(Item.Name, Folder));
  // Each executor judges what it can know of its item without the database; a library is only
  // read through (what it does is known only once it runs).
  const QString key = ExecutorKey(extension);
  const QString path = FZip->Pathname(Item.Index) + FZip->Filename(Item.Index);
  if (key == QLatin1String("BFB"))
    TcBlobExecutor::CheckItem(path, FZip->UnZip(Item.Index));
  else if (key == QLatin1String("RBZ"))
    TcRbzExecutor::CheckItem(path, FZip->UnZip(Item.Index));
  else if (key == QLatin1String("SCRIPT"))
    TcScriptExecutor::CheckItem(path, ZipEntrySource(*FZip, Item.Index));
  else
    FZip->CheckEntry(Item.Index);
}

TcAlgorithmPatch::TFolderEnd TcAlgorithmPatch::RunFolder(TcVersionFileContainer &Container) {
  const QString version = GetFolderVersion(Container.Name());
  checkVersion(version);
  // A stop named by the folder itself comes before any of its items: nothing of it is marked.
  if (FProgress->IsStopped())
    return {TFolderEnd::TKind::NotStarted, TItemEnd::Done()};
  // Until the folder ends whole, a run that ends on the way (a lost connection, a stop signal)
  // after its first item began leaves its mark behind; one that ends before leaves none.
  bool marked = false;
  try {
    bool stopped = false;
    const TItemEnd work = RunItems(Container, version, marked, stopped);
    if (!marked)
      return {TFolderEnd::TKind::NotStarted, work};
    if (work.EndsRun())
      return {TFolderEnd::TKind::LeftMarked, work};
    return FinishFolder(version, stopped, work);
  } catch (const std::exception &e) {
    return {marked ? TFolderEnd::TKind::LeftMarked : TFolderEnd::TKind::NotStarted,
            Tell(ItemEndOf(e, TFailureScope::Run))};
  }
}

TItemEnd TcAlgorithmPatch::MarkFolder(const QString &Version, bool &Marked) {
  if (Marked)
    return TItemEnd::Done();
  // Items that ran without their folder's mark could not be told from a finished run; a mark
  // written before a stop that lets no item run would tell the next run that part of the
  // folder's changes are in the database when none are.
  // The mark is the first change of the run; a log that cannot be written (a full TEMP) ends
  // the run before it, as no item could run without its log.
  GetOraScript().LogLines.CheckRoom();
  Reached(IRunInterruption::TRunPoint::Marking);
  const TItemEnd mark =
      RunGeneratedScript(kDictionaryScript, UpdateRowScript(FUpdateVersionId, Version));
  Marked = mark.IsDone();
  return mark;
}

TItemEnd TcAlgorithmPatch::RunItems(TcVersionFileContainer &Container, const QString &Version,
                                    bool &Marked, bool &Stopped) {
  auto iterator = Container.GetIterator();
  QString group;
  QString key;
  const TItemList *items = nullptr;
  iterator->First(group, items, key);
  TItemEnd work;
  while (!key.isEmpty()) {
    for (int j = 0; j < items->size(); ++j) {
      // An interruption inside a folder leaves it as the run's end does: its update row stays
      // and its version is not recorded, since only part of it ran.
      if (const QString why = Interruption(); !why.isEmpty())
        return Tell(TItemEnd::RunEnds(why));
      if (FProgress->IsStopped()) {
        Stopped = true;
        return work;
      }
      // A failed item leaves the others of the folder to run; the run's end does not.
      work.Add(RunItem(items->at(j), j, Container.Name(), Version, Marked));
      if (work.EndsRun())
        return work;
      if (const QString why = Interruption(); !why.isEmpty())
        return Tell(TItemEnd::RunEnds(why));
    }
    QString nextGroup;
    QString nextKey;
    if (!iterator->Next(key, nextGroup, nextKey, items))
      break;
    group = nextGroup;
    key = nextKey;
  }
  return work;
}

TItemEnd TcAlgorithmPatch::RunItem(const TItemEntry &Item, int Position, const QString &Folder,
                                   const QString &Version, bool &Marked) {
  const QString extension = itemExtension(Item.Name);
  TOVEK_ASSERT(
      Item.Name.contains(QLatin1Char('.')),
      QStringLiteral("Елемент \"%1\" каталогу \"%2\" не має розширення").arg(Item.Name, Folder));
  TProgressParam position;
  position.Value = Position;
  position.Bar = 1;
  position.Text = FZip->Pathname(Item.Index) + FZip->Filename(Item.Index);
  FProgress->SetProgressPosition(position);
  if (!Marked) {
    // A window answers its Stop while it shows the position: an interruption that came then
    // leaves the folder unmarked, as nothing of it ran.
    if (const QString why = Interruption(); !why.isEmpty())
      return Tell(TItemEnd::RunEnds(why));
    if (const TItemEnd mark = MarkFolder(Version, Marked); !mark.IsDone())
      return mark;
  }
  TcBaseExecutor *executor = SelectExecutor(extension);
  const QString path = ExtractItem(Item.Index);
  TrExecutorParams params;
  params.Stream = FCurrentStream;
  params.Name = path;
  params.FromArchive = true;
  return RunExecutor(*executor, params);
}

TcAlgorithmPatch::TFolderEnd TcAlgorithmPatch::FinishFolder(const QString &Version, bool Stopped,
                                                            const TItemEnd &Work) {
  if (Stopped || !Work.IsDone()) {
    // The folder is not installed: its version is not recorded and its update row stays, so
    // that the next run is refused until the database is restored, instead of going on past
    // items that never ran or failed. The work its items did is committed as the version
    // block would have committed it, so that the log tells what the database holds.
    if (TOracleSession *session = GetOraScript().Session(); session && session->Connected())
      session->Commit();
    return {TFolderEnd::TKind::LeftMarked, Work};
  }
  // The version block commits the items' work with its own COMMIT; committed first, the block
  // runs once where the server carries out that COMMIT, instead of being refused at it inside
  // the open transaction, undone and run again (1,000 folders of two items: see
  // engine_patch_bench). A version block that failed was undone whole, its deletion of the
  // update row with it.
  if (TOracleSession *session = GetOraScript().Session(); session && session->Connected())
    session->Commit();
  const TItemEnd recorded = RunGeneratedScript(
      kDictionaryScript, VersionScript(FUpdateVersionId, FProgramVersionId, Version));
  return {recorded.IsDone() ? TFolderEnd::TKind::Complete : TFolderEnd::TKind::LeftMarked,
          recorded};
}

QString TcAlgorithmPatch::ExecutorKey(const QString &Extension) const {
  const QString key = Extension.toUpper();
  return FExecutors.find(key) == FExecutors.end() ? QStringLiteral("SCRIPT") : key;
}

TcBaseExecutor *TcAlgorithmPatch::SelectExecutor(const QString &Key) {
  TOVEK_ASSERT(!Key.isEmpty(), QStringLiteral("Розширення елемента не задано"));
  const QString key = ExecutorKey(Key);
  if (key == QLatin1String("SCRIPT")) {
    if (!FTextStream)
      FTextStream = std::make_unique<TStringStream>();
    FCurrentStream = FTextStream.get();
  } else {
    if (!FBinaryStream)
      FBinaryStream = std::make_unique<TMemoryStream>();
    FCurrentStream = FBinaryStream.get();
  }
  FLastExecutor = FExecutors[key].get();
  return FLastExecutor;
}

QString TcAlgorithmPatch::ExtractItem(int EntryIndex) {
  TOVEK_ASSERT(FCurrentStream != nullptr, QStringLiteral("ExtractItem: not Assigned(Stream)"));
  TOVEK_ASSERT(EntryIndex >= 0, QStringLiteral("ExtractItem: Index < 0"));
  FCurrentStream->Clear();
  const QString path = FZip->Pathname(EntryIndex) + FZip->Filename(EntryIndex);
  // A script is read from the archive as it runs, never held whole (the package was checked
  // whole before anything ran); the other items are taken whole by their executors.
  if (dynamic_cast<TStringStream *>(FCurrentStream))
    FCurrentStream->SetSource(ZipEntrySource(*FZip, EntryIndex));
  else
    FCurrentStream->SetBytes(FZip->UnZip(EntryIndex));
  FCurrentStream->Position = 0;
  return path;
}

TItemEnd TcAlgorithmPatch::RunExecutor(TcBaseExecutor &Executor, const TrExecutorParams &Params) {
  const TItemEnd end = Executor.Execute(Params);
  if (end.Kind == TItemEnd::TKind::Failed)
    if (auto *listener = dynamic_cast<IItemFailureListener *>(FProgress))
      listener->ItemFailed(Params.Name, end.Reason);
  return end.EndsRun() ? Tell(end) : end;
}

TItemEnd TcAlgorithmPatch::RunGeneratedScript(const QString &Name, const QString &Text) {
  TcBaseExecutor *executor = SelectExecutor(QStringLiteral("SCRIPT"));
  auto *stream = dynamic_cast<TStringStream *>(FCurrentStream);
  TOVEK_ASSERT(stream != nullptr, QStringLiteral("RunGeneratedScript: not a string stream"));
  stream->Clear();
  stream->WriteString(Text);
  TrExecutorParams params;
  params.Stream = stream;
  params.Name = Name;
  return RunExecutor(*executor, params);
}

void TcAlgorithmPatch::RunServiceScripts() {
  SelectExecutor(QStringLiteral("SCRIPT"));
  TOVEK_ASSERT(dynamic_cast<TStringStream *>(FCurrentStream) != nullptr,
               QStringLiteral("RunServiceScripts: not a string stream"));
  // After a lock wait of the run ran out, the lock is most likely still held: waiting for it
  // again, the whole bound for each object it holds, would only hold up the end of a failed run.
  // What the scripts find locked then fails or is passed over at once.
  std::optional<TNoLockWait> noLockWait;
  if (TOracleSession *session = GetOraScript().Session();
      GetOraScript().LockWaitFailed && session && session->Connected())
    noLockWait.emplace(*session);
  auto iterator = FServiceScripts->GetIterator();
  iterator->First();
  for (;;) {
    if (FProgress->IsStopped() || !Interruption().isEmpty())
      break;
    RunGeneratedScript(iterator->GetScriptName(), iterator->GetScriptText());
    if (!iterator->HasNext())
      break;
    iterator->Next();
  }
}

void TcAlgorithmPatch::ReadPriorities() {
  if (!FDocument)
    return;
  TOVEK_ASSERT(!FDocument->isNull() && !FDocument->documentElement().isNull(),
               QStringLiteral("Файл настроек не активен"));
  const QDomElement algorithm =
      FDocument->documentElement().firstChildElement(QStringLiteral("ALGORITHM"));
  if (algorithm.isNull() || !algorithm.hasChildNodes())
    return;
  for (QDomNode child = algorithm.firstChild(); !child.isNull(); child = child.nextSibling()) {
    if (child.isElement() &&
        child.nodeName().compare(QLatin1String("VER_DIR"), Qt::CaseInsensitive) == 0) {
      const QDomElement element = child.toElement();
      TOVEK_CHECK_CONTENT(element.hasAttribute(QStringLiteral("MASK")),
                          QStringLiteral("Для VER_DIR не задан атрибут MASK\r\n"));
      FFolderMask = std::make_unique<TMask>(element.attribute(QStringLiteral("MASK")));
    }
    Flatten(child, QString());
  }
  TOVEK_CHECK_CONTENT(!FPriorities.isEmpty(),
                      QStringLiteral("Приоритеты директорий не заданы\r\n"));
  for (const auto &entry : FPriorities)
    TOVEK_CHECK_CONTENT(
        entry.first.left(8).compare(QLatin1String("\\VER_DIR"), Qt::CaseInsensitive) == 0,
        QStringLiteral("Приоритет \"%1\" задан вне VER_DIR\r\n").arg(entry.first));
}

void TcAlgorithmPatch::Flatten(const QDomNode &Node, const QString &Prefix) {
  TOVEK_ASSERT(!Node.isNull(), QStringLiteral("Flatten: not Assigned(Node)"));
  if (Node.isComment())
    return;
  QString path = Prefix.trimmed();
  const QDomNodeList children = Node.childNodes();
  if (Node.isElement() && children.size() == 1 && children.at(0).isText()) {
    StorePriority(path + QLatin1Char('\\') + Node.nodeName().trimmed(), Node.toElement().text());
    return;
  }
  if (Node.isText()) {
    StorePriority(path, Node.nodeValue());
    return;
  }
  path += QLatin1Char('\\') + Node.nodeName();
  for (int i = 0; i < children.size(); ++i)
    Flatten(children.at(i), path);
}

void TcAlgorithmPatch::StorePriority(const QString &Path, const QString &Text) {
  for (const auto &entry : FPriorities)
    TOVEK_CHECK_CONTENT(
        entry.first.compare(Path, Qt::CaseInsensitive) != 0,
        QStringLiteral("Директория \"%1\" в настроечном файле задана больше 1-го раза\r\n")
            .arg(Path));
  bool ok = false;
  const int32_t priority = Text.trimmed().toInt(&ok);
  TOVEK_CHECK_CONTENT(
      ok && priority != -20000,
      QStringLiteral("Приоритет директории \"%1\" задан в недопустимом формате: %2\r\n")
          .arg(Path, Text));
  FPriorities.append({Path, priority});
}

int32_t TcAlgorithmPatch::GetPriority(const QString &FolderName) {
  if (FPriorities.isEmpty() || !FDocument)
    return 0;
  const QString own = QStringLiteral("%1\\%2").arg(QStringLiteral("\\VER_DIR"), FolderName);
  for (const auto &entry : FPriorities)
    if (entry.first.compare(own, Qt::CaseInsensitive) == 0)
      return entry.second;
  if (FFolderMask && FFolderMask->Matches(FolderName)) {
    for (const auto &entry : FPriorities)
      if (entry.first.compare(QLatin1String("\\VER_DIR"), Qt::CaseInsensitive) == 0)
        return entry.second;
    return 0;
  }
  TOVEK_CHECK_CONTENT(
      false,
      QStringLiteral("Директория \"%1\", входящая в патч, не указана в настроечном файле\r\n")
          .arg(FolderName));
  return 0;
}

bool TcAlgorithmPatch::IsServiceScript(const QString &FileName) {
  TOVEK_ASSERT(!FileName.isEmpty(), QStringLiteral("IsServiceScript: Name = ''"));
  return FServiceScripts->IsServiceScript(FileName);
}

void TcAlgorithmPatch::GetCurrentVersion(QString &Version) {
  TOVEK_ASSERT(!FCurrentVersion.isEmpty(),
               QStringLiteral("GetCurrentVersion: CurrentVersion = ''"));
  Version = FCurrentVersion;
}
