#include "engine/core/cTOVEKExecutor.h"

#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "engine/core/BlobDescriptor.h"
#include "engine/core/ItemStreams.h"
#include "engine/core/LocalClock.h"
#include "engine/core/ZipArchive.h"
#include "engine/core/cUpdatePatchHelpers.h"
#include "engine/reports/cReportLoading.h"
#include "engine/script/OracleScriptSplit.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "shared/lib/dataMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <dlfcn.h>
#include <memory>

namespace {

const QString kBorder = QStringLiteral("/") + QString(58, QLatin1Char('*')) + QStringLiteral("/");
const QString kLineBreak = QStringLiteral("\r\n");

std::unique_ptr<TcOraScript> &sharedScript() {
  static std::unique_ptr<TcOraScript> script;
  return script;
}

// The framed name that heads an item's script and its failure entry.
QString banner(const QString &Name) {
  return kBorder + QStringLiteral("\r\n/* ") + Name + QStringLiteral(" */\r\n");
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

// The text of each of the 256 bytes in Windows-1251, as the code page layer reads them.
const QString &cp1251Table() {
  static const QString table = [] {
    QByteArray bytes(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
      bytes[i] = char(i);
    return FromCp1251(bytes);
  }();
  return table;
}

// Hands Sink each line of a script item's Windows-1251 bytes as text, one line decoded at a
// time, so that the item is never held as text beside its bytes.
void ForEachCp1251Line(const QByteArray &Bytes, const TOracleScript::TScriptLineSink &Sink) {
  const QString &table = cp1251Table();
  // Every byte stands for one character; a layer that reads them otherwise gets the whole.
  if (table.size() != 256) {
    ForEachScriptLine(QStringView(FromCp1251(Bytes)), Sink);
    return;
  }
  QString line;
  ForEachScriptLine(QByteArrayView(Bytes), [&](QByteArrayView Piece) {
    line.resize(Piece.size());
    QChar *out = line.data();
    for (const char c : Piece)
      *out++ = table.at(uchar(c));
    return Sink(line);
  });
}

} // namespace

TcOraScript::TcOraScript() {
  OnOutput = [this](TOracleScript *, const QString &Line) {
    if (LogLines.IsEntryOpen()) {
      LogLines.AppendToEntry(Line);
      LogLines.AppendToEntry(kLineBreak);
    }
  };
  // The failed script's output so far, which an item's run has in its open log entry.
  OnError = [this](TOracleScript *) {
    ErrorLines.append(LogLines.IsEntryOpen() ? LogLines.OpenEntry() : joinLines(Output()));
  };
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
  return sharedScript() ? joinLines(sharedScript()->ErrorLines) : QString();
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

bool TcBaseExecutor::Execute(const TrExecutorParams &Params) {
  FParams = Params;
  TcOraScript &script = GetOraScript();
  script.Lines().Clear();
  script.Output().clear();
  script.Lines().Add(banner(Params.Name) + kBorder);
  return true;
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

bool TcScriptExecutor::Execute(const TrExecutorParams &Params) {
  TcBaseExecutor::Execute(Params);
  auto *stream = dynamic_cast<TStringStream *>(Params.Stream);
  if (!stream)
    return true;
  TcOraScript &script = GetOraScript();
  // The banner's lines come first, then the item's, read straight from its bytes as the script
  // runs: neither the whole text nor its commands are ever held, only the bytes.
  const QStringList head = script.Lines().List();
  const QByteArray bytes = stream->Bytes();
  stream->Clear();
  // Every item takes two readings: the clock keeps the zone's offset between them.
  static thread_local TLocalClock clock;
  StartTime = clock.Now();
  // The output goes into the item's log entry as it comes, not into the script's list.
  script.KeepOutput = false;
  script.LogLines.BeginEntry();
  auto finish = [&] {
    EndTime = clock.Now();
    script.KeepOutput = true;
    script.LogLines.EndEntry();
    script.Commands().Clear();
    script.LogLines.append(TimingLine(StartTime, EndTime));
  };
  bool result = false;
  try {
    result = script.ExecuteFed([&](const TOracleScript::TScriptLineSink &Sink) {
      for (const QString &entry : head)
        if (!ForEachScriptLine(QStringView(entry), Sink))
          return;
      ForEachCp1251Line(bytes, Sink);
    });
  } catch (...) {
    // The output so far and the timing are logged, then the failure goes on to the algorithm.
    finish();
    throw;
  }
  finish();
  return result;
}

TcDllExecutor::TcDllExecutor() : FTempDir(TUpdateUtils::CreateTempDir()) {}

TcDllExecutor::~TcDllExecutor() { TUpdateUtils::DeleteDirectory(FTempDir); }

bool TcDllExecutor::Execute(const TrExecutorParams &Params) {
  TcBaseExecutor::Execute(Params);
  auto *stream = dynamic_cast<TMemoryStream *>(Params.Stream);
  if (!stream)
    return true;
  TcOraScript &script = GetOraScript();
  const int cut = qMax(
      Params.Name.lastIndexOf(QLatin1Char('\\')),
      qMax(Params.Name.lastIndexOf(QLatin1Char('/')), Params.Name.lastIndexOf(QLatin1Char(':'))));
  const QString fileName = QDir(FTempDir).filePath(Params.Name.mid(cut + 1));

  // 1. Save.
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    script.ErrorLines.append(
        QStringLiteral("Не вдалося створити файл \"%1\": %2").arg(fileName, file.errorString()));
    return false;
  }
  if (file.write(stream->Bytes()) != stream->Size())
    throw EFileError(
        QStringLiteral("Не вдалося записати файл \"%1\": %2").arg(fileName, file.errorString()));
  file.close();

  // 2. Call.
  void *library = dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    script.ErrorLines.append(
        QStringLiteral("Не вдалося завантажити бібліотеку \"%1\"").arg(Params.Name));
    return false;
  }
  using TIsUpdateComplete = bool (*)(const char *, const char *, const char *);
  auto function = reinterpret_cast<TIsUpdateComplete>(dlsym(library, "IsUpdateComplete"));
  bool succeeded = false;
  if (!function) {
    script.ErrorLines.append(
        QStringLiteral("В бібліотеці \"%1\"\r\nнемає функції \"IsUpdateComplete\"")
            .arg(Params.Name));
  } else {
    TOracleSession *session = script.Session();
    const QByteArray user = session ? ToCp1251(session->LogonUsername) : QByteArray();
    const QByteArray password = session ? ToCp1251(session->LogonPassword) : QByteArray();
    const QByteArray database = session ? ToCp1251(session->LogonDatabase) : QByteArray();
    auto text = [](const QByteArray &bytes) {
      return bytes.isEmpty() ? nullptr : bytes.constData();
    };
    // An exception of the library is taken apart here, before the library is freed: its type
    // and text live in the library's code, which is gone after dlclose.
    QString reason;
    try {
      succeeded = function(text(user), text(password), text(database));
    } catch (const std::exception &e) {
      reason = ExceptionMessage(e);
    } catch (...) {
      reason = QStringLiteral("Невідома помилка");
    }
    if (!succeeded)
      script.ErrorLines.append(
          QStringLiteral("Функція \"IsUpdateComplete\" бібліотеки\r\n\"%1\" відпрацювала невірно")
              .arg(Params.Name) +
          (reason.isEmpty() ? QString() : QStringLiteral("\r\n") + reason));
  }
  dlclose(library);
  if (!succeeded)
    return false;

  // 3. Delete.
  if (!QFileInfo::exists(fileName))
    return false;
  if (!QFile::remove(fileName)) {
    script.ErrorLines.append(
        QStringLiteral("Не вдалось видалити бібліотеку\r\n\"%1\"").arg(fileName));
    return false;
  }
  return true;
}

bool TcRbzExecutor::Execute(const TrExecutorParams &Params) {
  TcBaseExecutor::Execute(Params);
  Messages.clear();
  QString reason;
  try {
    if (LoadReportArchive(Params.Stream, Messages)) {
      GetOraScript().LogLines.append(Messages);
      return true;
    }
  } catch (const Exception &e) {
    // A damaged archive or a refused write ends this item only: like every other item failure
    // it goes into the error lines (with its reason) and the walk goes on.
    reason = e.Message() + QStringLiteral("\r\n");
  }
  GetOraScript().ErrorLines.append(banner(Params.Name) +
                                   QStringLiteral("Звіти не експортовано\r\n") + kBorder +
                                   QStringLiteral("\r\n") + reason);
  return false;
}

bool TcBlobExecutor::Execute(const TrExecutorParams &Params) {
  TcBaseExecutor::Execute(Params);
  auto *stream = dynamic_cast<TMemoryStream *>(Params.Stream);
  if (!stream)
    return true;
  TcOraScript &script = GetOraScript();

  // The item's own archive is read where it lies in memory; the stream lets its bytes go, so
  // that the archive holds the only reference and frees them when it is cleared.
  TZipArchive zip;
  zip.SetZipName(Params.Name);
  {
    QByteArray item = stream->Bytes();
    stream->Clear();
    zip.ReadZipFromMemory(std::move(item));
  }
  int descriptor = -1;
  for (int i = 0; i < zip.Count() && descriptor < 0; ++i)
    if (zip.Filename(i).endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
      descriptor = i;
  if (descriptor < 0)
    throw EBlobDescriptorError(
        QStringLiteral("Елемент \"%1\": немає опису даних (.xml)").arg(Params.Name));
  const QList<TBlobUpdate> updates = ParseBlobDescriptor(zip.UnZip(descriptor));
  // The member of each update (-1: none), and the last update that unpacks one: once that
  // member is out, the item's archive is let go before its data is sent, so that at most the
  // data and what the layer sends of it are held at once.
  QList<int> members;
  int lastUnpacked = -1;
  for (const TBlobUpdate &update : updates) {
    int member = -1;
    for (int i = 0; update.Problem.isEmpty() && i < zip.Count() && member < 0; ++i)
      if (zip.Filename(i).compare(update.Member, Qt::CaseInsensitive) == 0)
        member = i;
    if (member >= 0)
      lastUnpacked = int(members.size());
    members.append(member);
  }

  bool result = true;
  TOracleQuery query(script.Session());
  for (qsizetype u = 0; u < updates.size(); ++u) {
    const TBlobUpdate &update = updates.at(u);
    if (!update.Problem.isEmpty()) {
      script.ErrorLines.append(
          QStringLiteral("Елемент \"%1\": %2").arg(Params.Name, update.Problem));
      result = false;
      continue;
    }
    if (members.at(u) < 0) {
      // Writing an empty value over the column would lose its data and report success.
      script.ErrorLines.append(
          QStringLiteral("Елемент \"%1\": немає файлу даних \"%2\" для %3.%4")
              .arg(Params.Name, update.Member, update.TableName, update.BlobField));
      result = false;
      continue;
    }
    const QString statement = BlobUpdateStatement(update);
    query.DeleteVariables();
    query.SetSQL(BlobUpdateSql(update));
    query.DeclareVariable(QStringLiteral("blob_field"), update.IsClob ? otCLOB : otBLOB);
    {
      // Only the query keeps the data, so that it is freed as soon as the next one is set.
      const QByteArray data = zip.UnZip(members.at(u));
      if (u == lastUnpacked)
        zip.ClearZip();
      query.SetVariable(QStringLiteral("blob_field"),
                        update.IsClob ? QVariant(FromCp1251(data)) : QVariant(data));
    }
    script.LogLines.append(statement);
    StartTime = QTime::currentTime();
    try {
      query.Execute();
    } catch (const EOracleError &e) {
      script.ErrorLines.append(e.Message());
      result = false;
    }
    EndTime = QTime::currentTime();
    script.LogLines.append(TimingLine(StartTime, EndTime));
  }
  return result;
}
