// The verification library's event handler: before the backup and before every version
// folder it runs the checks of its list that apply to the installed program version and
// answers True only when none of them found anything; the findings are shown to the user.
#pragma once

#include "ylmar/cCustomUpdateHandler.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

class TOracleQuery;

// One check of the list: a PL/pgSQL block that sets :result (1: found something) and
// :res_data (what was found and what to do), for the program versions Min..Max written as
// their digits without dots ("1.1.0.9" is 1109).
struct TVerificationCheck {
  QString ID;
  QString SQL;
  QString MinProjectVersion;
  QString MaxProjectVersion;
  QString About;
};

// The checks list in memory, in the list's order. Its XML: root ROWDATA, one ROW per check
// with the child elements ID, SQL, MIN_PROJECT_VERSION, MAX_PROJECT_VERSION, ABOUT (ROWID and
// any other element is ignored).
class TVerificationList {
public:
  // EConvertError naming the fault for a text that is not such a list (versions must be
  // digits, at most 10 of them).
  static TVerificationList FromXml(const QByteArray &Xml);
  const QList<TVerificationCheck> &Rows() const { return FRows; }
  // The checks with Min <= Version <= Max, in list order.
  QList<TVerificationCheck> Applicable(qint64 Version) const;

private:
  QList<TVerificationCheck> FRows;
};

class TVerifier : public TCustomUpdateHandler {
public:
  // The list the library carries (a Qt resource compiled into it).
  static const QString ShippedListFile;
  // The name of a package's own list in the library's folder; when the program wrote one
  // there, the handler runs it instead of the shipped list.
  static const QString ListFileName;
  // That file when it exists beside the loaded library, else empty.
  static QString ListFileBesideLibrary();

  // Reads ListFile into the checks list; a list that cannot be read leaves no checks and
  // makes every handled event answer with a finding that says why.
  explicit TVerifier(const QString &ListFile = ShippedListFile);
  ~TVerifier() override;
  // The handler class of the library.
  static std::unique_ptr<TCustomUpdateHandler> Create();

  ILogKeeper &GetLogKeeper() override;
  // Events ueBeforeBackup and ueDataCheck: clears the log, runs the checks, answers whether
  // the log stayed empty (showing it first when not). Every other event answers False.
  bool HandleEvent(uint8_t Event, int32_t Param) override;

  // Tests give the handler a log keeper of their own.
  void SetLogKeeper(std::shared_ptr<ILogKeeper> Keeper) { LogKeeper = std::move(Keeper); }
  const TVerificationList *Checks() const { return FChecks.get(); }
  const QString &ListError() const { return FListError; }

  // The installed version as digits ("1.1.0.9" is 1109) from the dict_setting row
  // PROGRAM_VERSION_<LOGON USER>; -1 when the row is missing, and -1 after an error message
  // when it cannot be read.
  int GetProgramVersion();
  void RunChecks();
  // Runs one check; its finding or its error (with the SQL) goes to the log.
  void RunCheck(const QString &SQL);

private:
  void LoadVerifications(const QString &ListFile);

  std::unique_ptr<TOracleQuery> CheckQuery;
  std::unique_ptr<TVerificationList> FChecks;
  QString FListError;
};

// Initialisation of this unit: makes TVerifier the library's handler class.
void InitVerifierUnit();
