/*
 * Implements the test doubles and builders that the engine tests share. TRecordingProgress turns
 * each progress call into a line of text in Calls, so a test compares one list of strings, and
 * TVerifyingProgress adds CheckData answers taken from a queue. TSessionConnection logs its
 * session on when needed and compares the logon user. TManifest renders the Init.ini XML,
 * WritePatch packs entries into a password-protected archive, and the service script helpers read
 * the shipped JSON table and write it as the resource file.
 */
#include "EngineTestSupport.h"

#include "TestEnv.h"
#include "engine/core/PatchArchive.h"
#include "platform/Resources.h"
#include "shared/lib/OracleSessionEx.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

void TRecordingProgress::SetProgressRange(const TProgressParam &Param) {
  // For example, Min 0, Value 10, Position 3 and Bar 1 give "range 0 10 3 1".
  Calls << QStringLiteral("range %1 %2 %3 %4")
               .arg(Param.Min)
               .arg(Param.Value)
               .arg(Param.Position)
               .arg(Param.Bar);
}

void TRecordingProgress::SetProgressPosition(const TProgressParam &Param) {
  // Bar 0 is logged as a folder step and any other bar as an item: Bar 1, Value 2 and Text "a.sql"
  // give "item 2 a.sql".
  Calls << QStringLiteral("%1 %2 %3")
               .arg(Param.Bar == 0 ? QStringLiteral("folder") : QStringLiteral("item"))
               .arg(Param.Value)
               .arg(Param.Text);
}

void TRecordingProgress::SetStatus(const QString &Text) {
  Calls << QStringLiteral("status ") + Text;
}

bool TRecordingProgress::IsStopped() {
  // Every query is counted. StopWhen receives the recorder itself, so it can decide by StopQueries
  // or Calls. Without StopWhen, the run never stops.
  ++StopQueries;
  return StopWhen ? StopWhen(*this) : false;
}

void TRecordingProgress::EndProgress(int32_t LastIndex) {
  ++EndCalls;
  Calls << QStringLiteral("end %1").arg(LastIndex);
}

void TRecordingProgress::SaveLog(const QString &Name, const QString &Text) {
  Calls << QStringLiteral("log ") + Name;
  // A name saved twice appears twice in LogNames, while Logs keeps only the later text.
  LogNames << Name;
  Logs[Name] = Text;
}

bool TVerifyingProgress::CheckData() {
  Calls << QStringLiteral("check");
  // Queued answers are used in order; once they run out, every check passes.
  return Answers.isEmpty() ? true : Answers.takeFirst();
}

bool TSessionConnection::Connect() {
  // Logs on only when the session is not connected, and returns the state after the attempt.
  if (!FSession->Connected())
    FSession->LogOn();
  return FSession->Connected();
}

bool TSessionConnection::IsSameUser(const QString &UserName) {
  // Returns false when the session is not connected; otherwise it compares the user regardless of
  // case.
  return FSession->Connected() &&
         FSession->LogonUsername.compare(UserName, Qt::CaseInsensitive) == 0;
}

QByteArray TManifest::Xml() const {
  // Values are placed into the XML as given. End serves both as the range end and as
  // UPD_PROGRAM_VERSION, MODULE appears only when set, and Extra is appended as it is before the
  // closing tag.
  QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PATCH>\n");
  auto add = [&](const QString &name, const QString &value) {
    xml += QStringLiteral("  <%1>%2</%1>\n").arg(name, value);
  };
  add(QStringLiteral("PROGRAM_NAME"), ProgramName);
  add(QStringLiteral("TYPE"), Type);
  xml += QStringLiteral("  <DATABASE><USER>%1</USER></DATABASE>\n").arg(User);
  xml += QStringLiteral("  <VERSION><RANGE><BEGIN>%1</BEGIN><END>%2</END></RANGE>"
                        "<MAIN_MODULE>%3</MAIN_MODULE></VERSION>\n")
             .arg(Begin, End, MainModule);
  add(QStringLiteral("UPD_PROGRAM_VERSION"), End);
  add(QStringLiteral("PROG_VER_PARAM_NAME"), VersionParam);
  if (!Module.isEmpty())
    add(QStringLiteral("MODULE"), Module);
  xml += Extra;
  xml += QStringLiteral("</PATCH>\n");
  return xml.toUtf8();
}

void WritePatch(const QString &FileName, const QList<TZipEntry> &Entries,
                const QString &PackagePassword) {
  // The password used for the archive is the one that PatchArchivePassword derives from
  // PackagePassword.
  WriteZipArchive(FileName, Entries, PatchArchivePassword(PackagePassword));
}

QMap<int, QString> ShippedServiceScripts() {
  QFile file(testenv::SourceDir() + QStringLiteral("/src/engine/core/ServiceScripts.json"));
  // A file that cannot be opened gives an empty map, and keys are turned into int ids as in the
  // service script tests.
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
  QMap<int, QString> strings;
  for (auto it = object.begin(); it != object.end(); ++it)
    strings[it.key().toInt()] = it.value().toString();
  return strings;
}

void InstallServiceScripts(const QString &Folder, const QMap<int, QString> &Strings) {
  TResourceSet set;
  // An empty Strings means the shipped table. If resources.bin cannot be opened, nothing is
  // written, yet SetSelfFile still points at that path.
  set.Strings = Strings.isEmpty() ? ShippedServiceScripts() : Strings;
  const QString file = QDir(Folder).filePath(QStringLiteral("resources.bin"));
  QFile out(file);
  if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    out.write(BuildResourceTable(set));
  out.close();
  TResourceTable::SetSelfFile(file);
}
