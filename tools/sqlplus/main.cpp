// tovek-sqlplus: the command-line SQL tool stand-in that runs the restore's scripts against the
// local database instance stand-in (tools/instance).
//
//   tovek-sqlplus /nolog @<script>   runs the script
//   tovek-sqlplus /nolog exit        ends at once (the probe that the tool can be run)
//
// The instance: ORACLE_SID (default XE) and ORACLE_HOME, the server home
// <instance home>/oraclexe/app/oracle/product/10.2.0/server. Its service is "OracleService" +
// SID in the service layer (TOVEK_SERVICES_FILE).
//
// What a script may say (words without regard to case; a SQL statement is kept until "/" or a
// closing ";" runs it, a blank line ends it without running it):
//   connect / as sysdba            the operating system's authentication: the calling user owns
//                                  the instance home (or is root)
//   connect sys as sysdba          a password logon; the password comes from TOVEK_SQLPLUS_PASSWORD
//                                  or the first line of standard input, never from the command
//                                  line. "sys" is the instance's superuser (tovek_super); the
//                                  logon is checked against the running instance.
//   shutdown [immediate|normal|transactional|abort]   stops the service
//   startup [nomount|mount|open]   nomount and mount leave the files at rest (nothing runs);
//                                  open starts the service
//   alter database mount | open
//   alter database rename file '<old>' to '<new>'   the new name must be one of the instance's
//                                  files at rest, present and holding a pack; the files are put
//                                  there by the restore itself, so nothing is moved
//   set serveroutput|echo|feedback|termout|heading|verify|pagesize|linesize <value>   accepted
//   rem ... / -- ...               comments
//   exit | quit [n]
// Anything else, and any statement that fails, ends the run at once with a message and exit
// code 1; a successful run ends with 0.
#include "InstanceLayout.h"
#include "platform/CoreDumps.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <iostream>
#include <libpq-fe.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString ServerSuffix = QStringLiteral("/oraclexe/app/oracle/product/10.2.0/server");

struct EScriptError {
  QString Text;
};

void say(const QString &Text) {
  std::fputs((Text + u'\n').toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}

enum class TState { Idle, NoMount, Mounted, Open };

class TSqlPlus {
public:
  TSqlPlus(QString Sid, QString OracleHome)
      : FSid(std::move(Sid)), FOracleHome(std::move(OracleHome)) {}

  // True when the script asked to end (exit); throws EScriptError on a failure.
  bool Line(QString line) {
    line.remove(u'\r');
    const QString trimmed = line.trimmed();
    if (!FBuffer.isEmpty()) {
      if (trimmed.isEmpty()) {
        FPending = FBuffer; // kept for "/", not run
        FBuffer.clear();
        return false;
      }
      if (trimmed == u'/') {
        RunSql(FBuffer);
        FBuffer.clear();
        FPending.clear();
        return false;
      }
      FBuffer += u' ' + trimmed;
      if (FBuffer.endsWith(u';')) {
        FBuffer.chop(1);
        RunSql(FBuffer);
        FBuffer.clear();
      }
      return false;
    }
    if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("--")) ||
        trimmed.section(u' ', 0, 0).compare(QStringLiteral("rem"), Qt::CaseInsensitive) == 0)
      return false;
    if (trimmed == u'/') {
      if (!FPending.isEmpty())
        RunSql(FPending);
      FPending.clear();
      return false;
    }
    QString command = trimmed;
    if (command.endsWith(u';'))
      command.chop(1);
    const QStringList words = command.split(QRegularExpression(QStringLiteral("\\s+")));
    const QString first = words.first().toLower();
    if (first == QLatin1String("exit") || first == QLatin1String("quit")) {
      FExitCode = words.size() > 1 ? words[1].toInt() : 0;
      return true;
    }
    if (first == QLatin1String("connect") || first == QLatin1String("conn")) {
      Connect(words.mid(1));
      return false;
    }
    if (first == QLatin1String("shutdown")) {
      Shutdown(words.mid(1));
      return false;
    }
    if (first == QLatin1String("startup")) {
      Startup(words.mid(1));
      return false;
    }
    if (first == QLatin1String("set")) {
      static const QStringList known = {"serveroutput", "echo",   "feedback", "termout",
                                        "heading",      "verify", "pagesize", "linesize"};
      if (words.size() < 3 || !known.contains(words[1].toLower()))
        throw EScriptError{
            QStringLiteral("SP2-0735: unknown SET option beginning \"%1\"").arg(words.value(1))};
      return false;
    }
    if (first == QLatin1String("alter")) {
      FBuffer = trimmed;
      if (FBuffer.endsWith(u';')) {
        FBuffer.chop(1);
        RunSql(FBuffer);
        FBuffer.clear();
      }
      return false;
    }
    throw EScriptError{
        QStringLiteral("SP2-0734: unknown command beginning \"%1\"").arg(trimmed.left(30))};
  }

  int ExitCode() const { return FExitCode; }

private:
  QString Home() const {
    QString home = FOracleHome;
    while (home.endsWith(u'/'))
      home.chop(1);
    if (!home.endsWith(ServerSuffix, Qt::CaseInsensitive))
      return QString();
    return home.left(home.size() - ServerSuffix.size());
  }

  TInstanceLayout Layout() const { return TInstanceLayout(Home(), FSid); }
  QString ServiceName() const { return QStringLiteral("OracleService") + FSid; }

  bool Running() const {
    TServiceState state = TServiceState::ssStopped;
    unsigned code = 0;
    if (!ServiceControl().QueryState(ServiceName(), state, code))
      throw EScriptError{
          QStringLiteral("ORA-12560: TNS:protocol adapter error (service %1, error %2)")
              .arg(ServiceName())
              .arg(code)};
    return state == TServiceState::ssRunning;
  }

  void RequireLogon() const {
    if (!FConnected)
      throw EScriptError{QStringLiteral("ORA-01012: not logged on")};
  }

  void Connect(const QStringList &Args) {
    FConnected = false;
    if (FOracleHome.isEmpty() || Home().isEmpty() || !QFileInfo::exists(Layout().IniFile()))
      throw EScriptError{QStringLiteral("ORA-12162: TNS:net service name is incorrectly specified "
                                        "(ORACLE_HOME does not name an instance)")};
    const QString joined = Args.join(u' ');
    static const QRegularExpression pattern(QStringLiteral("^(\\S+?)(?:/(\\S*))?\\s+as\\s+sysdba$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(joined);
    if (!m.hasMatch())
      throw EScriptError{QStringLiteral("SP2-0306: Invalid option. Usage: CONNECT / AS SYSDBA or "
                                        "CONNECT <user> AS SYSDBA")};
    if (m.captured(1) == u'/') {
      struct stat st;
      const QByteArray ini = QFile::encodeName(Layout().IniFile());
      if (::stat(ini.constData(), &st) != 0 || (geteuid() != 0 && st.st_uid != geteuid()))
        throw EScriptError{QStringLiteral("ORA-01031: insufficient privileges")};
    } else {
      QString password = m.captured(2);
      if (password.isEmpty())
        password = ReadPassword();
      const QString user = m.captured(1).compare(QStringLiteral("sys"), Qt::CaseInsensitive) == 0
                               ? QStringLiteral("tovek_super")
                               : m.captured(1).toLower();
      if (!Running())
        throw EScriptError{QStringLiteral("ORA-01034: ORACLE not available (a password logon "
                                          "needs the running instance)")};
      CheckPassword(user, password);
    }
    FConnected = true;
    FState = Running() ? TState::Open : TState::Idle;
    say(QStringLiteral("Connected."));
  }

  QString ReadPassword() {
    if (!FPassword.isEmpty())
      return FPassword;
    FPassword = qEnvironmentVariable("TOVEK_SQLPLUS_PASSWORD");
    if (FPassword.isEmpty()) {
      std::string line;
      if (std::getline(std::cin, line))
        FPassword = QString::fromStdString(line).remove(u'\r');
    }
    if (FPassword.isEmpty())
      throw EScriptError{QStringLiteral("ORA-01005: null password given; logon denied")};
    return FPassword;
  }

  void CheckPassword(const QString &User, const QString &Password) const {
    TIniPort port(Layout().IniFile());
    const QByteArray host = QFile::encodeName(Layout().SocketDir());
    const QByteArray portText = port.Value.toUtf8();
    const QByteArray user = User.toUtf8();
    const QByteArray pass = Password.toUtf8();
    const char *keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", nullptr};
    const char *values[] = {host.constData(), portText.constData(), user.constData(),
                            pass.constData(), "postgres",           "10",
                            nullptr};
    PGconn *conn = PQconnectdbParams(keys, values, 0);
    const bool ok = conn && PQstatus(conn) == CONNECTION_OK;
    PQfinish(conn);
    if (!ok)
      throw EScriptError{QStringLiteral("ORA-01017: invalid username/password; logon denied")};
  }

  struct TIniPort {
    explicit TIniPort(const QString &IniFile) {
      QFile f(IniFile);
      if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n')) {
          const QByteArray t = line.trimmed();
          if (t.toLower().startsWith("port"))
            Value = QString::fromUtf8(t.mid(t.indexOf('=') + 1)).trimmed();
        }
    }
    QString Value = QStringLiteral("5432");
  };

  void Shutdown(const QStringList &Args) {
    RequireLogon();
    static const QStringList modes = {"immediate", "normal", "transactional", "abort"};
    if (Args.size() > 1 || (Args.size() == 1 && !modes.contains(Args[0].toLower())))
      throw EScriptError{QStringLiteral("SP2-0717: illegal SHUTDOWN option")};
    if (FState == TState::Idle && !Running())
      throw EScriptError{QStringLiteral("ORA-01034: ORACLE not available")};
    if (Running()) {
      unsigned code = 0;
      if (!ServiceControl().Stop(ServiceName(), code))
        throw EScriptError{QStringLiteral("ORA-01092: ORACLE instance terminated (the service "
                                          "could not be stopped, error %1)")
                               .arg(code)};
      say(QStringLiteral("Database closed.\nDatabase dismounted."));
    }
    FState = TState::Idle;
    say(QStringLiteral("ORACLE instance shut down."));
  }

  void Open() {
    unsigned code = 0;
    if (!ServiceControl().Start(ServiceName(), code))
      throw EScriptError{
          QStringLiteral("ORA-01092: ORACLE instance terminated. Disconnection forced (the service "
                         "could not be started, error %1)")
              .arg(code)};
    FState = TState::Open;
    say(QStringLiteral("Database opened."));
  }

  void Startup(const QStringList &Args) {
    RequireLogon();
    const QString mode = Args.isEmpty() ? QStringLiteral("open") : Args[0].toLower();
    if (Args.size() > 1 || (mode != QLatin1String("nomount") && mode != QLatin1String("mount") &&
                            mode != QLatin1String("open")))
      throw EScriptError{QStringLiteral("SP2-0714: invalid combination of STARTUP options")};
    if (FState != TState::Idle || Running())
      throw EScriptError{
          QStringLiteral("ORA-01081: cannot start already-running ORACLE - shut it down first")};
    say(QStringLiteral("ORACLE instance started."));
    FState = TState::NoMount;
    if (mode == QLatin1String("nomount"))
      return;
    FState = TState::Mounted;
    say(QStringLiteral("Database mounted."));
    if (mode == QLatin1String("open"))
      Open();
  }

  void RunSql(const QString &Sql) {
    RequireLogon();
    static const QRegularExpression mount(QStringLiteral("^alter\\s+database\\s+(mount|open)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rename(
        QStringLiteral(
            "^alter\\s+database\\s+rename\\s+file\\s+'((?:[^']|'')*)'\\s+to\\s+'((?:[^']|'')*)'$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString sql = Sql.trimmed();
    if (const auto m = mount.match(sql); m.hasMatch()) {
      if (m.captured(1).toLower() == QLatin1String("mount")) {
        if (FState != TState::NoMount)
          throw EScriptError{QStringLiteral("ORA-01100: database already mounted")};
        FState = TState::Mounted;
        say(QStringLiteral("Database altered."));
      } else {
        if (FState != TState::Mounted)
          throw EScriptError{QStringLiteral("ORA-01507: database not mounted")};
        Open();
      }
      return;
    }
    if (const auto m = rename.match(sql); m.hasMatch()) {
      if (FState != TState::Mounted)
        throw EScriptError{QStringLiteral("ORA-01109: database not open for this operation; the "
                                          "database must be mounted, not open")};
      const QString target =
          QString(m.captured(2)).replace(QStringLiteral("''"), QStringLiteral("'"));
      bool known = false;
      for (const TInstanceFile &file : Layout().Files())
        known = known || file.Path == target;
      if (!known)
        throw EScriptError{QStringLiteral("ORA-01511: error in renaming log/data files\nORA-01141: "
                                          "'%1' is not a file of this instance")
                               .arg(target)};
      QFile file(target);
      if (!file.open(QIODevice::ReadOnly) || file.read(8) != "TVKPACK1")
        throw EScriptError{QStringLiteral("ORA-01511: error in renaming log/data files\nORA-01141: "
                                          "error renaming data file - new file '%1' not found")
                               .arg(target)};
      say(QStringLiteral("Database altered."));
      return;
    }
    throw EScriptError{QStringLiteral("ORA-00900: invalid SQL statement")};
  }

  QString FSid;
  QString FOracleHome;
  QString FBuffer;
  QString FPending;
  QString FPassword;
  TState FState = TState::Idle;
  bool FConnected = false;
  int FExitCode = 0;
};

} // namespace

int main(int argc, char **argv) {
  // The administrator's password comes on standard input: a crash must not leave it in a core
  // file.
  ForbidCoreDumps();
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() != 2 || args[0].compare(QStringLiteral("/nolog"), Qt::CaseInsensitive) != 0) {
    std::fputs("usage: tovek-sqlplus /nolog @<script> | tovek-sqlplus /nolog exit\n", stderr);
    return 1;
  }
  if (args[1].compare(QStringLiteral("exit"), Qt::CaseInsensitive) == 0)
    return 0;
  if (!args[1].startsWith(u'@')) {
    std::fputs("tovek-sqlplus: the script is given as @<file>\n", stderr);
    return 1;
  }
  QFile script(args[1].mid(1));
  if (!script.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "SP2-0310: unable to open file \"%s\"\n",
                 script.fileName().toLocal8Bit().constData());
    return 1;
  }
  TSqlPlus plus(qEnvironmentVariable("ORACLE_SID", QStringLiteral("XE")),
                qEnvironmentVariable("ORACLE_HOME"));
  const QStringList lines = QString::fromUtf8(script.readAll()).split(u'\n');
  int number = 0;
  try {
    for (const QString &line : lines) {
      ++number;
      if (plus.Line(line))
        return plus.ExitCode();
    }
  } catch (const EScriptError &e) {
    std::fprintf(stderr, "%s\nline %d of %s\n", e.Text.toLocal8Bit().constData(), number,
                 script.fileName().toLocal8Bit().constData());
    return 1;
  }
  // A script without "exit" ends the run as the end of its input does.
  return 0;
}
