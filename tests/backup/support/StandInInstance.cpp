/*
 * Builds a private database instance for a test inside a temporary folder, driven by an external
 * instance tool, and redirects this process to it. The constructor creates the instance with a
 * random superuser password, writes a service description file and a private registry key naming
 * the server's home, starts the instance, runs db/setup through a password file, takes the owner's
 * password from that file, and sets PGHOST, PGPORT and TOVEK_DATABASE. Each step stops at the
 * first failure and records a message in FError. Psql and SuperPsql run single statements as the
 * owner or superuser over the instance's socket, and the destructor stops the instance.
 */
#include "StandInInstance.h"

#include "InstanceLayout.h"
#include "TestEnv.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Services.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <unistd.h>

namespace {
// 24 lowercase letters, each drawn from the global generator.
QString randomPassword() {
  QString s;
  for (int i = 0; i < 24; ++i)
    s += QChar(u'a' + QRandomGenerator::global()->bounded(26));
  return s;
}

// Returns the exit code after collecting the output, or -1 with the start error text when the
// program cannot start; Output may be null.
int runProgram(const QStringList &Argv, const QProcessEnvironment &Env, QString *Output) {
  TChildProcess p(Argv);
  p.SetCaptureOutput(true);
  p.SetEnvironment(Env);
  if (!p.Start()) {
    if (Output)
      *Output = p.ErrorText();
    return -1;
  }
  QByteArray out;
  while (!p.WaitFor(50))
    out += p.ReadOutput();
  out += p.ReadOutput();
  if (Output)
    *Output = QString::fromUtf8(out);
  return p.ExitCode();
}
} // namespace

TStandInInstance::TStandInInstance() {
  if (!FDir.isValid()) {
    FError = QStringLiteral("no temporary folder");
    return;
  }
  // Group and others may read and enter the folder, so a server running under another account can
  // reach the home inside it.
  QFile::setPermissions(FDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                         QFileDevice::ExeGroup);
  const QString tool = QStringLiteral(TOVEK_INSTANCE_TOOL);
  FSuperPassword = randomPassword();
  const QString &superPassword = FSuperPassword;
  QProcessEnvironment env;
  // Handed over in the environment rather than the argument list.
  env.insert(QStringLiteral("TOVEK_INSTANCE_PASSWORD"), superPassword);
  QString out;
  if (runProgram({tool, QStringLiteral("create"), Home(), QStringLiteral("5432")}, env, &out) !=
      0) {
    FError = QStringLiteral("create: ") + out;
    return;
  }
  // The database service of this test.
  const QString services = FDir.path() + QStringLiteral("/services.ini");
  {
    QFile f(services);
    f.open(QIODevice::WriteOnly);
    // Unquoted: an INI value enclosed in quotes loses them (the temporary paths have no blanks).
    const QString cmd = tool + QStringLiteral(" %1 ") + Home();
    // One section per service with its status, start and stop commands and a timeout of 90.
    f.write(QStringLiteral("[%1]\nStatus=%2\nStart=%3\nStop=%4\nTimeout=90\n")
                .arg(ServiceName(), cmd.arg(QStringLiteral("status")),
                     cmd.arg(QStringLiteral("start")), cmd.arg(QStringLiteral("stop")))
                .toUtf8());
  }
  qputenv("TOVEK_SERVICES_FILE", QFile::encodeName(services));
  // Clears any service layer set earlier, so services are handled afresh with the file named
  // above.
  SetServiceControl(nullptr);
  // The installed server's registry key.
  qputenv("TOVEK_REGISTRY_DIR", QFile::encodeName(FDir.path() + QStringLiteral("/registry")));
  {
    TRegistry reg(HKEY::HKEY_LOCAL_MACHINE);
    reg.OpenKey(QStringLiteral("\\SOFTWARE\\Dalmek\\InstalledComponents\\SERVER"), true);
    reg.WriteString(QStringLiteral("PATH"), OracleHome());
  }
  if (Tool(QStringLiteral("start")) != 0) {
    FError = QStringLiteral("start failed");
    return;
  }
  // Lines are host:port:database:user:password; restricting it to its owner matters because libpq
  // ignores a password file that group or others can read.
  const QString pgpass = FDir.path() + QStringLiteral("/pgpass");
  {
    QFile f(pgpass);
    f.open(QIODevice::WriteOnly);
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QStringLiteral("*:*:*:tovek_super:%1\n").arg(superPassword).toUtf8());
  }
  const QString socket = TInstanceLayout(Home()).SocketDir();
  QProcessEnvironment setupEnv;
  setupEnv.insert(QStringLiteral("PGPASSFILE"), pgpass);
  setupEnv.insert(QStringLiteral("TOVEK_INSTANCE_SQL"), QStringLiteral("1"));
  if (runProgram(
          {testenv::SourceDir() + QStringLiteral("/db/setup"), socket, QStringLiteral("5432")},
          setupEnv, &out) != 0) {
    FError = QStringLiteral("db/setup: ") + out;
    return;
  }
  QFile f(pgpass);
  f.open(QIODevice::ReadOnly);
  // A line whose fourth field is the owner's user name supplies FOwnerPassword; lines without
  // exactly five fields are skipped.
  for (const QByteArray &line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(':');
    if (fields.size() == 5 && fields[3] == "tovek_owner")
      FOwnerPassword = QString::fromUtf8(fields[4]);
  }
  // The process's local instance.
  qputenv("PGHOST", QFile::encodeName(socket));
  qputenv("PGPORT", "5432");
  qputenv("TOVEK_DATABASE", "tovek");
}

// No stop when the temporary folder was never made.
TStandInInstance::~TStandInInstance() {
  if (FDir.isValid())
    Tool(QStringLiteral("stop"));
  SetServiceControl(nullptr);
}

QString TStandInInstance::Home() const { return FDir.path() + QStringLiteral("/home"); }

QString TStandInInstance::OracleHome() const { return TInstanceLayout(Home()).OracleHome(); }

// Runs the tool with an empty environment; without Output the text is collected and dropped.
int TStandInInstance::Tool(const QString &Command, QString *Output) const {
  QString out;
  return runProgram({QStringLiteral(TOVEK_INSTANCE_TOOL), Command, Home()}, {},
                    Output ? Output : &out);
}

// Returns an empty string when nothing needed doing or chown succeeded, otherwise the failing path
// and chown's output.
QString TStandInInstance::GiveToServer(const QString &Path) const {
  // The stand-in runs its server as "postgres" when root starts it, else as the caller.
  if (geteuid() != 0)
    return QString();
  QString out;
  if (runProgram({QStringLiteral("chown"), QStringLiteral("-R"), QStringLiteral("postgres:"), Path},
                 QProcessEnvironment::systemEnvironment(), &out) != 0)
    return QStringLiteral("chown %1: %2").arg(Path, out);
  return QString();
}

QString TStandInInstance::Psql(const QString &Sql, bool *Ok) const {
  return RunPsql(OwnerUser(), FOwnerPassword, Sql, Ok);
}

QString TStandInInstance::SuperPsql(const QString &Sql, bool *Ok) const {
  return RunPsql(QStringLiteral("tovek_super"), FSuperPassword, Sql, Ok);
}

// The password goes through PGPASSWORD; -q -t -A make the trimmed output just the result rows, and
// Ok is set only when given.
QString TStandInInstance::RunPsql(const QString &User, const QString &Password, const QString &Sql,
                                  bool *Ok) const {
  QProcessEnvironment env;
  env.insert(QStringLiteral("PGPASSWORD"), Password);
  QString out;
  const int rc = runProgram(
      {QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-t"),
       QStringLiteral("-A"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
       QStringLiteral("-h"), TInstanceLayout(Home()).SocketDir(), QStringLiteral("-p"),
       QStringLiteral("5432"), QStringLiteral("-U"), User, QStringLiteral("-d"),
       QStringLiteral("tovek"), QStringLiteral("-c"), Sql},
      env, &out);
  if (Ok)
    *Ok = rc == 0;
  return out.trimmed();
}
