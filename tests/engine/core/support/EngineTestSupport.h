// Test doubles and fixtures of the engine tests: progress sinks that record every call, a
// connection over a session, upgrade archives and manifests built in a scratch folder, and the
// shipped service scripts installed as the program's string table.
#pragma once

#include "engine/archive/ZipArchive.h"
#include "engine/core/cPatchExecIntf.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <ostream>

// Readable texts in the messages of failed checks.
inline void PrintTo(const QString &Text, std::ostream *Stream) { *Stream << Text.toStdString(); }

class TOracleSessionEx;

// Records every call of the engine, in order, as text: "range 0 4 0 0", "folder 0 UPD1.1.1.0.0",
// "item 0 Upd1.1.1.0.0\010_a.sql", "end 2", "log UPD1.1.1.0.0.txt"; stop queries are counted,
// not recorded. StopWhen decides the answer to each stop query from the calls so far.
class TRecordingProgress : public IProgressUpdater {
public:
  QStringList Calls;
  QStringList LogNames;
  QMap<QString, QString> Logs;
  int StopQueries = 0;
  int EndCalls = 0;
  std::function<bool(const TRecordingProgress &)> StopWhen;

  void SetProgressRange(const TProgressParam &Param) override;
  void SetProgressPosition(const TProgressParam &Param) override;
  void SetStatus(const QString &Text) override;
  bool IsStopped() override;
  void EndProgress(int32_t LastIndex) override;
  void SaveLog(const QString &Name, const QString &Text) override;
};

// The wizard's kind of sink: it also offers the data check, answering from Answers (True once
// they run out) and recording "check".
class TVerifyingProgress : public TRecordingProgress, public IDataVerification {
public:
  QList<bool> Answers;
  bool CheckData() override;
  bool AskKeepLastVersion() override { return false; }
};

// The host's connection over a session the test owns.
class TSessionConnection : public IParamServerConnection {
public:
  explicit TSessionConnection(TOracleSessionEx *Session) : FSession(Session) {}
  TOracleSessionEx *GetSession() override { return FSession; }
  bool Connect() override;
  bool IsSameUser(const QString &UserName) override;

private:
  TOracleSessionEx *FSession;
};

// A manifest Init.ini with the usual fields; Extra is XML inserted inside the document element.
struct TManifest {
  QString ProgramName = QStringLiteral("QRV");
  QString Type = QStringLiteral("3");
  QString User;
  QString Begin = QStringLiteral("1.1.0.0");
  QString End = QStringLiteral("1.2.0.0");
  QString VersionParam = QStringLiteral("PROGRAM_VERSION_QRV");
  QString Module;
  QString MainModule;
  QString Extra;
  QByteArray Xml() const;
};

// Writes an upgrade archive enciphered with the password derived from PackagePassword.
void WritePatch(const QString &FileName, const QList<TZipEntry> &Entries,
                const QString &PackagePassword = QStringLiteral("pkg"));

// Makes the shipped service scripts (src/engine/core/ServiceScripts.json) the program's string
// table; Strings replaces them when given.
void InstallServiceScripts(const QString &Folder, const QMap<int, QString> &Strings = {});
QMap<int, QString> ShippedServiceScripts();
