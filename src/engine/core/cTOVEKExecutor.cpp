#include "engine/core/cTOVEKExecutor.h"

#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "engine/archive/ItemStreams.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/BlobDescriptor.h"
#include "engine/core/cUpdatePatchHelpers.h"
#include "engine/reports/ReportItem.h"
#include "engine/script/OracleScriptSplit.h"
#include "engine/script/ScriptItemLines.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/ReadThrough.h"
#include "platform/SharedLibrary.h"
#include "shared/lib/dataMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <memory>

namespace {

const QString kBorder = QStringLiteral("/") + QString(58, QLatin1Char('*')) + QStringLiteral("/");
const QString kLineBreak = QStringLiteral("\r\n");

std::unique_ptr<TcOraScript> &sharedScript() {
  static std::unique_ptr<TcOraScript> script;
  return script;
}

// The cause of an "ORA-nnnnn: text" message.
QString withoutErrorNumber(const QString &Message) {
  static const QRegularExpression number(QStringLiteral("^ORA-\\d{5}: "));
  return QString(Message).remove(number);
}

// The framed name that heads an item's script and its failure entry.
QString banner(const QString &Name) {
  return kBorder + QStringLiteral("\r\n/* ") + Name + QStringLiteral(" */\r\n");
}

// The line that heads a failure's entry among the error lines: the failure's number in its
// item, the item, and the line (from 1) where the failed statement's text begins in it.
QString failureHeading(int Failure, const QString &Name, int32_t Line) {
  // One pass over the pattern: a name that holds "%3" itself stays as it is.
  return QStringLiteral("/* Помилка %1 елемента \"%2\", рядок %3 */\r\n")
      .arg(QString::number(Failure), Name, QString::number(Line));
}

QString joinLines(const QStringList &lines) {
  qsizetype size = 0;
  for (const QString &line : lines)
    size += line.size() + 2;
  QString text;
  text.reserve(size);
  for (const QString &line : lines) {
    text += line;
    text += QStringLiteral("\r\n");
  }
  return text;
}

// Hands Sink each line of a script item's Windows-1251 bytes as text with its own line break,
// one line decoded at a time, so that the item is never held as text beside its bytes;
// ReadThrough, when given, is told of every line read.
void ForEachCp1251Line(QByteArrayView Bytes, const TOracleScript::TScriptLineSink &Sink,
                       TReadThrough *ReadThrough = nullptr) {
  QString line;
  const char *const stop = Bytes.data() + Bytes.size();
  ForEachLine(Bytes, [&](QByteArrayView Piece) {
    const char *end = Piece.data() + Piece.size();
    const qsizetype breakSize = end < stop && *end == '\r'
                                    ? (end + 1 < stop && end[1] == '\n' ? 2 : 1)
                                : end < stop && *end == '\n' ? 1
                                                             : 0;
    FromCp1251Into(QByteArrayView(Piece.data(), Piece.size() + breakSize), line);
    if (ReadThrough)
      ReadThrough->ReadUpTo(Piece.data() + Piece.size());
    return Sink(line);
  });
}

// An item's bytes as the script reads them: a UTF-8 byte-order mark at the start (an editor's
// mark, left when the item was not converted) is no part of the first command.
QByteArrayView scriptBytes(const QByteArray &Bytes) {
  const QByteArrayView bom("\xEF\xBB\xBF", 3);
  QByteArrayView bytes(Bytes);
  return bytes.startsWith(bom) ? bytes.sliced(bom.size()) : bytes;
}

// Why a script item whose line Line (from 1) holds a NUL byte cannot run.
QString nulLineProblem(const QString &Name, qint64 Line) {
  return QStringLiteral("Елемент \"%1\", рядок %2: текст скрипта містить нульовий байт (0x00); "
                        "елемент не виконано")
      .arg(Name)
      .arg(Line);
}

// Why a script item cannot run at all, empty when it can. A NUL byte ends a statement's text
// where the server reads it: the rest of the statement (a WHERE clause, say) would be lost
// while the statement reported success.
QString scriptItemProblem(const QString &Name, QByteArrayView Bytes) {
  const qsizetype nul = Bytes.indexOf('\0');
  if (nul < 0)
    return QString();
  return nulLineProblem(Name, LineOf(Bytes, nul));
}

// ForEachCp1251Line over an item read from Source, a piece at a time: the item is never held.
// The package was checked before it ran, so a NUL byte met here means the item changed since:
// the item fails where it stands.
void forEachSourceCp1251Line(const QString &Name, const TStream::TSource &Source,
                             const TOracleScript::TScriptLineSink &Sink) {
  QString text;
  ForEachItemLine(Source, [&](qint64 Number, QByteArrayView Line) {
    if (Line.indexOf('\0') >= 0)
      throw Exception(nulLineProblem(Name, Number));
    FromCp1251Into(Line, text);
    const bool more = Sink(text);
    // A long line's room is given back once the line went in, not held while its statement runs
    // and on to the item's end (a one-line statement of 48 MiB: 96 MiB).
    if (text.capacity() > (qsizetype(1) << 16))
      text = QString();
    return more;
  });
}

// Feeds Sink the lines Feed reads while Interruption (when there is one) says nothing. An
// interrupted run leaves by an exception, not by ending the feed: an ended feed would run the
// command read so far, cut in the middle.
void feedWhileUninterrupted(
    const std::function<QString()> &Interruption, const TOracleScript::TScriptLineSink &Sink,
    const std::function<void(const TOracleScript::TScriptLineSink &)> &Feed) {
  if (!Interruption) {
    Feed(Sink);
    return;
  }
  const auto leaveWhenInterrupted = [&Interruption] {
    if (const QString why = Interruption(); !why.isEmpty())
      throw Exception(why);
  };
  Feed([&](QStringView Line) {
    leaveWhenInterrupted();
    return Sink(Line);
  });
  // The statement read last may still wait for its turn.
  leaveWhenInterrupted();
}

// Why a script item whose text ended inside of something (End, its line from 1) fails.
QString openEndProblem(const QString &Name, TScriptOpenEnd::TKind End, int32_t Line) {
  QString what;
  switch (End) {
  case TScriptOpenEnd::TKind::Comment:
    what = QStringLiteral("коментар \"/*\" не закрито до кінця елемента, тож текст після нього "
                          "не виконано");
    break;
  case TScriptOpenEnd::TKind::SingleQuote:
  case TScriptOpenEnd::TKind::DoubleQuote:
    what = QStringLiteral("лапки %1 не закрито до кінця елемента, тож текст після них не виконано")
               .arg(End == TScriptOpenEnd::TKind::SingleQuote ? QStringLiteral("'")
                                                              : QStringLiteral("\""));
    break;
  case TScriptOpenEnd::TKind::Block:
  case TScriptOpenEnd::TKind::None:
    what = QStringLiteral("блок не завершено рядком \"/\" до кінця елемента, тож його не виконано");
    break;
  }
  return QStringLiteral("Елемент \"%1\", рядок %2: %3").arg(Name, QString::number(Line), what);
}

} // namespace

TcOraScript::TcOraScript() {
  OnOutput = [this](TOracleScript *, const QString &Line) {
    if (LogLines.IsEntryOpen()) {
      LogLines.AppendToEntry(Line);
      LogLines.AppendToEntry(kLineBreak);
    }
  };
  OnOutputPiece = [this](TOracleScript *, QStringView Piece, bool Ends) {
    if (LogLines.IsEntryOpen()) {
      LogLines.AppendToEntry(Piece);
      if (Ends)
        LogLines.AppendToEntry(kLineBreak);
    }
  };
  OnError = [this](TOracleScript *) {
    AddFailedOutput();
    const TOracleCommand *command = CurrentCommand();
    if (!command)
      return;
    LastFailure = command->ErrorMessage;
    if (FItemFailures == 1 && FFirstFailure.isEmpty())
      FFirstFailure = command->ErrorMessage;
    if (command->ErrorCode == oraResourceBusy)
      LockWaitFailed = true;
    // A failure that ends the run leaves the script here, with its reason: nothing after it
    // runs.
    EOracleError failure(command->ErrorCode, withoutErrorNumber(command->ErrorMessage));
    if (ItemEndOf(failure, TFailureScope::Item).EndsRun())
      throw failure;
  };
}

void TcOraScript::BeginItemOutput(const QString &Name, int32_t FirstLine) {
  LogLines.BeginEntry();
  LastFailure.clear();
  FErrorCopied = 0;
  FItemFailures = 0;
  FFirstFailureLine = 0;
  FFirstFailure.clear();
  FItemName = Name;
  FItemFirstLine = FirstLine;
}

void TcOraScript::EndItemOutput() {
  LogLines.EndEntry();
  FErrorCopied = 0;
  FItemFailures = 0;
}

void TcOraScript::AddFailedOutput() {
  // A script run outside an item (no log entry open) has only its output list to give.
  if (!LogLines.IsEntryOpen()) {
    ErrorLines.append(joinLines(Output()));
    return;
  }
  const TOracleCommand *command = CurrentCommand();
  AddItemFailure(command ? command->TextLine : FItemFirstLine);
}

void TcOraScript::AddItemFailure(int32_t Line) {
  TOVEK_ASSERT(LogLines.IsEntryOpen(), QStringLiteral("No item output is open"));
  ++FItemFailures;
  if (FItemFailures == 1)
    FFirstFailureLine = Line - FItemFirstLine + 1;
  ErrorLines.BeginEntry();
  // A failure entry that could not be written whole (a full disk) still ends: the reason the
  // run ends with follows it.
  auto endEntry = qScopeGuard([this] { ErrorLines.EndOpenEntry(); });
  ErrorLines.AppendToEntry(failureHeading(FItemFailures, FItemName, Line - FItemFirstLine + 1));
  // Only what came since the previous failure: the log holds each character of the item's
  // output once.
  LogLines.ForEachOpenPiece(FErrorCopied,
                            [this](QStringView Piece) { ErrorLines.AppendToEntry(Piece); });
  endEntry.dismiss();
  ErrorLines.EndEntry();
  FErrorCopied = LogLines.OpenEntryLength();
}

QString TcOraScript::ItemFailureReason() const {
  if (FItemFailures == 0)
    return QString();
  QString reason = QStringLiteral("Елемент \"%1\", рядок %2: %3")
                       .arg(FItemName, QString::number(FFirstFailureLine),
                            FFirstFailure.isEmpty() ? LastFailure : FFirstFailure);
  if (FItemFailures > 1)
    reason += QStringLiteral(" (помилок в елементі: %1, усі вони в журналі виконання)")
                  .arg(FItemFailures);
  return reason;
}

TcOraScript &GetOraScript() {
  auto &script = sharedScript();
  if (!script) {
    script = std::make_unique<TcOraScript>();
    if (dmMain)
      script->SetSession(dmMain->ossnMain);
  }
  return *script;
}

void SetOraScriptSession(TOracleSession *Session) { GetOraScript().SetSession(Session); }

void ResetOraScript() { sharedScript().reset(); }

QString GetScriptErrors() {
  if (!sharedScript() || sharedScript()->ErrorLines.isEmpty())
    return QString();
  return sharedScript()->ErrorLines.join(kLineBreak) + kLineBreak;
}

bool HasScriptErrors() { return sharedScript() && !sharedScript()->ErrorLines.isEmpty(); }

bool HasScriptErrorText() { return sharedScript() && sharedScript()->ErrorLines.HasText(); }

IProgressUpdater::TLogPieces ScriptErrorPieces() {
  return [](const IProgressUpdater::TLogSink &Sink) {
    if (sharedScript())
      sharedScript()->ErrorLines.ForEachPiece(kLineBreak, Sink);
  };
}

QString GetScriptLog() {
  if (!sharedScript() || sharedScript()->LogLines.isEmpty())
    return QString();
  return sharedScript()->LogLines.join(kLineBreak) + kLineBreak;
}

IProgressUpdater::TLogPieces ScriptLogPieces() {
  return [](const IProgressUpdater::TLogSink &Sink) {
    if (sharedScript())
      sharedScript()->LogLines.ForEachPiece(kLineBreak, Sink);
  };
}

void ClearScriptLog() {
  if (sharedScript())
    sharedScript()->LogLines.clear();
}

QString TimingLine(const QTime &StartTime, const QTime &EndTime) {
  // The elapsed part of a day; across midnight it is negative and counts as short.
  const double elapsed = StartTime.msecsTo(EndTime) / 86400000.0;
  if (elapsed < 0.00069)
    return QStringLiteral("Час виконання < 1 хвилини\r\n");
  const QTime duration = QTime(0, 0).addMSecs(StartTime.msecsTo(EndTime));
  return QStringLiteral("Час виконання: ") + duration.toString(QStringLiteral("H:mm:ss")) +
         QStringLiteral("\r\n");
}

TcBaseExecutor::TcBaseExecutor() = default;

TcBaseExecutor::~TcBaseExecutor() = default;

TItemEnd TcBaseExecutor::Execute(const TrExecutorParams &Params) {
  FParams = Params;
  TcOraScript &script = GetOraScript();
  script.Lines().Clear();
  script.Output().clear();
  script.Lines().Add(banner(Params.Name) + kBorder);
  return TItemEnd::Done();
}

void TcBaseExecutor::Rollback(const QString &Message) {
  TcOraScript &script = GetOraScript();
  // Every statement of a run is a synchronous call on this thread, so none is running here; a
  // cancel request sent now could only reach a later statement of the same session.
  // A session that a script's failed CONNECT left logged off has nothing left to undo.
  if (TOracleSession *session = script.Session(); session && session->Connected())
    session->Rollback();
  script.ErrorLines.append(Message);
}

void TcBaseExecutor::Commit() {
  TcOraScript &script = GetOraScript();
  if (TOracleSession *session = script.Session())
    session->Commit();
  script.LogLines.append(QStringLiteral("Модифікація успішно виконана"));
}

void TcScriptExecutor::CheckItem(const QString &Name, const QByteArray &Bytes) {
  if (const QString problem = scriptItemProblem(Name, scriptBytes(Bytes)); !problem.isEmpty())
    throw Exception(problem);
}

void TcScriptExecutor::CheckItem(const QString &Name, const TStream::TSource &Source) {
  // Read through without gathering its lines: the check of a one-line statement of 48 MiB took
  // the lines' way 13.7 % of the engine's run (big_item_bench, shapes, perf).
  if (const qint64 nul = FirstItemLineWith(Source, '\0'); nul > 0)
    throw Exception(nulLineProblem(Name, nul));
}

namespace {

// How many lines the script is fed for these entries of its list.
int32_t lineCount(const QStringList &Entries) {
  int32_t lines = 0;
  for (const QString &entry : Entries)
    ForEachLine(QStringView(entry), [&lines](QStringView) {
      ++lines;
      return true;
    });
  return lines;
}

// A script item whose text cannot run at all (Problem): nothing of it runs, and the folder's log
// shows the problem in the item's place.
TItemEnd refusedScriptItem(TcOraScript &Script, const QString &Name, const QString &Problem) {
  Script.ErrorLines.append(Problem);
  Script.LogLines.append(banner(Name) + kBorder + kLineBreak + kLineBreak + Problem + kLineBreak);
  return TItemEnd::Failed(Problem);
}

// How a script item that ran ended: failed when its text ended inside of something (the script
// was fed HeadLines lines before the item's first), which then fails it in its log and among the
// errors after what it ran, or when a statement of it failed.
TItemEnd scriptItemEnd(TcOraScript &Script, const QString &Name, bool Ran, int32_t HeadLines) {
  if (const TScriptOpenEnd &end = Script.OpenEnd(); Script.RefuseOpenEnd && end.IsOpen()) {
    const QString problem = openEndProblem(Name, end.Kind, end.Line - HeadLines + 1);
    Script.Output(problem);
    Script.Output(QString());
    Script.AddItemFailure(end.Line);
    return TItemEnd::Failed(problem);
  }
  if (Ran)
    return TItemEnd::Done();
  const QString reason = Script.ItemFailureReason();
  return TItemEnd::Failed(reason.isEmpty() ? Script.LastFailure : reason);
}

// One script item's output while it runs: opened with the item (it goes into the item's log
// entry as it comes, not into the script's list) and timed; Finish closes it with the timing.
class TScriptItemOutput {
public:
  TScriptItemOutput(TcOraScript &Script, TcBaseExecutor &Executor, const TrExecutorParams &Params,
                    const QStringList &Head)
      : HeadLines(lineCount(Head)), FScript(Script), FExecutor(Executor) {
    // The end is the start plus the time measured between, so that the zone is read once and a
    // clock set meanwhile changes nothing.
    FExecutor.StartTime = QTime::currentTime();
    FTimer.start();
    FScript.KeepOutput = false;
    FScript.BeginItemOutput(Params.Name, HeadLines);
    FScript.RefuseOpenEnd = Params.FromArchive;
  }
  void Finish() {
    FExecutor.EndTime = FExecutor.StartTime.addMSecs(FTimer.elapsed());
    FScript.KeepOutput = true;
    FScript.RefuseOpenEnd = false;
    FScript.EndItemOutput();
    FScript.Commands().Clear();
    FScript.LogLines.append(TimingLine(FExecutor.StartTime, FExecutor.EndTime));
  }
  // The lines the script is fed before the item's first: its banner's.
  const int32_t HeadLines;

private:
  TcOraScript &FScript;
  TcBaseExecutor &FExecutor;
  QElapsedTimer FTimer;
};

} // namespace

TItemEnd TcScriptExecutor::Execute(const TrExecutorParams &Params) {
  TcBaseExecutor::Execute(Params);
  auto *stream = dynamic_cast<TStringStream *>(Params.Stream);
  if (!stream)
    return TItemEnd::Done();
  TcOraScript &script = GetOraScript();
  // The banner's lines come first, then the item's, read straight from its bytes as the script
  // runs: neither the whole text nor its commands are ever held, only the bytes.
  const QStringList head = script.Lines().List();
  // An item read from the archive as it runs (its source) is never held; one handed as bytes
  // is held until it was read through.
  const TStream::TSource source = stream->Source();
  QByteArray held = stream->Bytes();
  stream->Clear();
  const QByteArrayView bytes = scriptBytes(held);
  if (const QString problem = scriptItemProblem(Params.Name, bytes); !problem.isEmpty())
    return refusedScriptItem(script, Params.Name, problem);
  TScriptItemOutput output(script, *this, Params, head);
  TItemEnd end;
  try {
    const bool ran = script.ExecuteFed([&](const TOracleScript::TScriptLineSink &Sink) {
      for (const QString &entry : head)
        if (!ForEachLine(QStringView(entry), Sink))
          return;
      // Every line read, the item's bytes are let go: the statement read last, which may still
      // wait for its turn, then runs without the item held beside it (for an item of one big
      // statement, the item's size less at its peak).
      const auto readThrough = qScopeGuard([&held] { held = QByteArray(); });
      TReadThrough pages(held);
      feedWhileUninterrupted(script.Interruption, Sink,
                             [&](const TOracleScript::TScriptLineSink &ItemSink) {
                               if (source)
                                 forEachSourceCp1251Line(Params.Name, source, ItemSink);
                               else
                                 ForEachCp1251Line(bytes, ItemSink, &pages);
                             });
    });
    end = scriptItemEnd(script, Params.Name, ran, output.HeadLines);
  } catch (...) {
    // The output so far and the timing are logged, then the failure goes on to the algorithm.
    output.Finish();
    throw;
  }
  output.Finish();
  return end;
}

TcDllExecutor::TcDllExecutor() : FTempDir(TUpdateUtils::CreateTempDir()) {}

TcDllExecutor::~TcDllExecutor() { TUpdateUtils::DeleteDirectory(FTempDir); }

namespace {

// An item's failure: its entry among the error lines is the reason the end carries.
TItemEnd itemFailed(const QString &Reason) {
  GetOraScript().ErrorLines.append(Reason);
  return TItemEnd::Failed(Reason);
}

// Writes a library item's bytes to FileName.
TItemEnd saveLibrary(const QString &FileName, const TMemoryStream &Stream) {
  QFile file(FileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return itemFailed(
        QStringLiteral("Не вдалося створити файл \"%1\": %2").arg(FileName, file.errorString()));
  if (file.write(Stream.Bytes()) != Stream.Size())
    throw EFileError(QStringLiteral("Не вдалося записати файл \"%1\": %2")
                         .arg(FileName, WriteFailureReason(FileName, file.errorString())));
  file.close();
  return TItemEnd::Done();
}

// Calls IsUpdateComplete of the library item Name, loaded from FileName, with the logon of
// Session: done when it answers True.
TItemEnd callLibrary(const QString &FileName, const QString &Name, TOracleSession *Session) {
  // Loaded from the very file written before, checked by its handle (see TCheckedLibrary).
  TCheckedLibrary library;
  if (!library.Open(FileName))
    return itemFailed(
        QStringLiteral("Не вдалося завантажити бібліотеку \"%1\": %2").arg(Name, library.Error()));
  using TIsUpdateComplete = bool (*)(const char *, const char *, const char *);
  auto function = reinterpret_cast<TIsUpdateComplete>(library.Symbol("IsUpdateComplete"));
  if (!function)
    return itemFailed(
        QStringLiteral("В бібліотеці \"%1\"\r\nнемає функції \"IsUpdateComplete\"").arg(Name));
  const QByteArray user = Session ? ToCp1251(Session->LogonUsername) : QByteArray();
  const QByteArray password = Session ? ToCp1251(Session->LogonPassword) : QByteArray();
  const QByteArray database = Session ? ToCp1251(Session->LogonDatabase) : QByteArray();
  auto text = [](const QByteArray &bytes) { return bytes.isEmpty() ? nullptr : bytes.constData(); };
  // An exception of the library is taken apart here, before the library is freed: its type
  // and text live in the library's code, which is gone after dlclose.
  bool succeeded = false;
  QString reason;
  try {
    succeeded = function(text(user), text(password), text(database));
  } catch (...) {
    reason = ExceptionMessage(std::current_exception());
  }
  library.Close();
  if (succeeded)
    return TItemEnd::Done();
  return itemFailed(
      QStringLiteral("Функція \"IsUpdateComplete\" бібліотеки\r\n\"%1\" відпрацювала невірно")
          .arg(Name) +
      (reason.isEmpty() ? QString() : QStringLiteral("\r\n") + reason));
}

// Deletes the library file a call is done with.
TItemEnd deleteLibrary(const QString &FileName) {
  // A library that removed its own file left what this step is for done.
  if (!QFileInfo::exists(FileName))
    return TItemEnd::Done();
  if (!QFile::remove(FileName))
    return itemFailed(QStringLiteral("Не вдалось видалити бібліотеку\r\n\"%1\"").arg(FileName));
  return TItemEnd::Done();
}

} // namespace

TItemEnd TcDllExecutor::Execute(const TrExecutorParams &Params) {
  TcBaseExecutor::Execute(Params);
  auto *stream = dynamic_cast<TMemoryStream *>(Params.Stream);
  if (!stream)
    return TItemEnd::Done();
  const int cut = qMax(
      Params.Name.lastIndexOf(QLatin1Char('\\')),
      qMax(Params.Name.lastIndexOf(QLatin1Char('/')), Params.Name.lastIndexOf(QLatin1Char(':'))));
  const QString fileName = QDir(FTempDir).filePath(Params.Name.mid(cut + 1));
  if (TItemEnd saved = saveLibrary(fileName, *stream); !saved.IsDone())
    return saved;
  if (TItemEnd called = callLibrary(fileName, Params.Name, GetOraScript().Session());
      !called.IsDone())
    return called;
  return deleteLibrary(fileName);
}

void TcRbzExecutor::CheckItem(const QString &Name, QByteArray Bytes) {
  try {
    CheckReportItem(std::move(Bytes));
  } catch (const Exception &e) {
    throw Exception(QStringLiteral("Елемент \"%1\": %2").arg(Name, e.Message()));
  }
}

TItemEnd TcRbzExecutor::Execute(const TrExecutorParams &Params) {
  TcBaseExecutor::Execute(Params);
  Messages.clear();
  TReportItemRun run;
  // Why the item failed, followed by CR LF; empty when it did not fail by exception.
  QString reason;
  try {
    run = RunReportItem(Params.Stream);
  } catch (const Exception &e) {
    // A damaged archive or a refused write ends this item only: like every other item failure
    // it goes into the error lines (with its reason) and the walk goes on.
    const TItemEnd end = ItemEndOf(e, TFailureScope::Item);
    if (end.EndsRun())
      return end;
    reason = end.Reason + QStringLiteral("\r\n");
  }
  Messages = std::move(run.Messages);
  if (run.Loaded) {
    GetOraScript().LogLines.append(Messages);
    return TItemEnd::Done();
  }
  const QString failure = QStringLiteral("Звіти не експортовано\r\n");
  GetOraScript().ErrorLines.append(banner(Params.Name) + failure + kBorder + kLineBreak + reason);
  return TItemEnd::Failed(failure + reason);
}

namespace {

// A blob item opened: its own archive, read where it lies in memory, the updates of its
// descriptor and the member of each (-1: none).
struct TBlobItem {
  TZipArchive Zip;
  QList<TBlobUpdate> Updates;
  QList<int> Members;
};

void openBlobItem(TBlobItem &Item, const QString &Name, QByteArray Bytes) {
  Item.Zip.SetZipName(Name);
  Item.Zip.ReadZipFromMemory(std::move(Bytes));
  int descriptor = -1;
  for (int i = 0; i < Item.Zip.Count() && descriptor < 0; ++i)
    if (Item.Zip.Filename(i).endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
      descriptor = i;
  if (descriptor < 0)
    throw EBlobDescriptorError(
        QStringLiteral("Елемент \"%1\": немає опису даних (.xml)").arg(Name));
  Item.Updates = ParseBlobDescriptor(Item.Zip.UnZip(descriptor));
  for (const TBlobUpdate &update : Item.Updates) {
    int member = -1;
    for (int i = 0; update.Problem.isEmpty() && i < Item.Zip.Count() && member < 0; ++i)
      if (Item.Zip.Filename(i).compare(update.Member, Qt::CaseInsensitive) == 0)
        member = i;
    Item.Members.append(member);
  }
}

// Why the update of blob item Name cannot run (its data member Member, -1 when the item lacks
// it); empty when it can.
QString updateProblem(const QString &Name, const TBlobUpdate &Update, int Member) {
  if (!Update.Problem.isEmpty())
    return QStringLiteral("Елемент \"%1\": %2").arg(Name, Update.Problem);
  // Writing an empty value over the column would lose its data and report success.
  if (Member < 0)
    return QStringLiteral("Елемент \"%1\": немає файлу даних \"%2\" для %3.%4")
        .arg(Name, Update.Member, Update.TableName, Update.BlobField);
  return QString();
}

} // namespace

void TcBlobExecutor::CheckItem(const QString &Name, QByteArray Bytes) {
  TBlobItem item;
  openBlobItem(item, Name, std::move(Bytes));
  for (qsizetype u = 0; u < item.Updates.size(); ++u) {
    const TBlobUpdate &update = item.Updates.at(u);
    const int member = item.Members.at(u);
    if (const QString problem = updateProblem(Name, update, member); !problem.isEmpty())
      throw Exception(problem);
    qint64 size = item.Zip.EntrySize(member);
    if (size <= MaxServerValueSize) {
      // A text member goes as UTF-8, in which a letter of Windows-1251 may take two or three
      // bytes: only its bytes tell its size there.
      if (update.IsClob)
        size = Cp1251Utf8Size(item.Zip.UnZip(member));
      else
        item.Zip.CheckEntry(member);
    }
    if (size > MaxServerValueSize)
      throw Exception(QStringLiteral("Елемент \"%1\": дані \"%2\" для %3.%4 займають %5 байт, а "
                                     "сервер бази даних приймає значення не більше %6 байт")
                          .arg(Name, update.Member, update.TableName, update.BlobField)
                          .arg(size)
                          .arg(MaxServerValueSize));
  }
}

namespace {

// Sends update U of a blob item (Name) on Query, its data unpacked from the item's archive (let
// go once the member of update LastUnpacked is out), logged and timed by Executor as a script
// item is.
TItemEnd runBlobUpdate(TOracleQuery &Query, TBlobItem &Item, qsizetype U, qsizetype LastUnpacked,
                       const QString &Name, TcBaseExecutor &Executor) {
  const TBlobUpdate &update = Item.Updates.at(U);
  if (const QString problem = updateProblem(Name, update, Item.Members.at(U)); !problem.isEmpty())
    return itemFailed(problem);
  TcOraScript &script = GetOraScript();
  Query.DeleteVariables();
  Query.SetSQL(BlobUpdateSql(update));
  Query.DeclareVariable(QStringLiteral("blob_field"), update.IsClob ? otCLOB : otBLOB);
  {
    // Only the query keeps the data, so that it is freed as soon as the next one is set.
    const QByteArray data = Item.Zip.UnZip(Item.Members.at(U));
    if (U == LastUnpacked)
      Item.Zip.ClearZip();
    Query.SetVariable(QStringLiteral("blob_field"),
                      update.IsClob ? QVariant(FromCp1251(data)) : QVariant(data));
  }
  script.LogLines.append(BlobUpdateStatement(update));
  Executor.StartTime = QTime::currentTime();
  QElapsedTimer timer;
  timer.start();
  TItemEnd end;
  try {
    Query.Execute();
  } catch (const EOracleError &e) {
    script.ErrorLines.append(e.Message());
    if (e.ErrorCode() == oraResourceBusy)
      script.LockWaitFailed = true;
    end = ItemEndOf(e, TFailureScope::Item);
    if (end.EndsRun())
      return end;
  }
  Executor.EndTime = Executor.StartTime.addMSecs(timer.elapsed());
  script.LogLines.append(TimingLine(Executor.StartTime, Executor.EndTime));
  return end;
}

} // namespace

TItemEnd TcBlobExecutor::Execute(const TrExecutorParams &Params) {
  TcBaseExecutor::Execute(Params);
  auto *stream = dynamic_cast<TMemoryStream *>(Params.Stream);
  if (!stream)
    return TItemEnd::Done();
  // The item's own archive is read where it lies in memory; the stream lets its bytes go, so
  // that the archive holds the only reference and frees them when it is cleared.
  TBlobItem item;
  {
    QByteArray bytes = stream->Bytes();
    stream->Clear();
    openBlobItem(item, Params.Name, std::move(bytes));
  }
  // The last update that unpacks a member: once that member is out, the item's archive is let
  // go before its data is sent, so that at most the data and what the layer sends of it are
  // held at once.
  qsizetype lastUnpacked = -1;
  for (qsizetype u = 0; u < item.Members.size(); ++u)
    if (item.Members.at(u) >= 0)
      lastUnpacked = u;
  // An update that fails leaves the others to run; the item then ends with its first failure.
  TItemEnd end;
  TOracleQuery query(GetOraScript().Session());
  for (qsizetype u = 0; u < item.Updates.size() && !end.EndsRun(); ++u)
    end.Add(runBlobUpdate(query, item, u, lastUnpacked, Params.Name, *this));
  return end;
}
