// A database instance stand-in made from scratch in a private temporary folder for one test:
// created stopped, declared as the database service in a private services file, the installed
// server's registry key in a private registry, and the process's local instance pointed at it.
// The destructor stops the instance whatever happened.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TStandInInstance {
public:
  TStandInInstance();
  ~TStandInInstance();
  TStandInInstance(const TStandInInstance &) = delete;
  TStandInInstance &operator=(const TStandInInstance &) = delete;

  // Empty when everything was set up, else what failed.
  const QString &Error() const { return FError; }
  QString Home() const;
  QString OracleHome() const;
  QString ServiceName() const { return QStringLiteral("OracleServiceXE"); }
  QString OwnerUser() const { return QStringLiteral("tovek_owner"); }
  QString OwnerPassword() const { return FOwnerPassword; }
  // Runs SQL through psql as the owner in the application database; its output.
  QString Psql(const QString &Sql, bool *Ok = nullptr) const;
  // The same as the instance's superuser, for what only it may do (tablespaces).
  QString SuperPsql(const QString &Sql, bool *Ok = nullptr) const;
  // Runs the stand-in program; its exit code, and what it wrote when Output is given.
  int Tool(const QString &Command, QString *Output = nullptr) const;
  // Hands Path and everything in it to the system user the server runs as, as a folder the
  // server writes outside its cluster directory must be; empty when done, else why.
  QString GiveToServer(const QString &Path) const;

private:
  QString RunPsql(const QString &User, const QString &Password, const QString &Sql, bool *Ok) const;
  QTemporaryDir FDir;
  QString FError;
  QString FOwnerPassword;
  QString FSuperPassword;
};
