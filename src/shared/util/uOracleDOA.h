// Small database routines for one value or one yes/no answer: a query opened with typed
// variables, the single value of a query that must return exactly one row, the one-record
// test of a dataset, the probe of the local server, the existence of a schema object.
#pragma once

#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "platform/Exceptions.h"

#include <QScopeGuard>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

class ECantOpenOraQuery : public Exception {
public:
  using Exception::Exception;
};
class ESQLReturnsNoRows : public Exception {
public:
  using Exception::Exception;
};
class ESQLReturnsMoreThanOneRow : public Exception {
public:
  using Exception::Exception;
};

// The variable type a value binds as: whole numbers of up to 32 bits as integers, fractions as
// floats, dates as dates, everything else (texts, 64-bit numbers, Booleans, null) as strings.
// A text is always bound, never pasted into the statement.
int VarTypeToOraType(const QVariant &Value);

// An executed query with the variables Names (as written in the text, with their colon) set to
// Values of the same index; no variables when Names is empty or its first name is.
std::unique_ptr<TOracleQuery> OpenOraQuery(const QString &SQL, const QStringList &Names,
                                           const QVariantList &Values, TOracleSession *Session);

// The value of the one field FieldNames names, or a list of the fields' values, from the one
// row the query returns; ESQLReturnsNoRows / ESQLReturnsMoreThanOneRow otherwise.
QVariant OraQueryGetValue(const QString &SQL, const QStringList &FieldNames,
                          const QStringList &Names, const QVariantList &Values,
                          TOracleSession *Session);

// True when the dataset is open and has no second record; leaves it on its first record
// without firing its scroll handlers. The dataset type needs Active(), First(), Next(), Eof(),
// DisableControls(), EnableControls() and the handler members BeforeScroll and AfterScroll.
template <class TDataSetType> bool HasAtMostOneRecord(TDataSetType &DataSet) {
  if (!DataSet.Active())
    return false;
  auto before = DataSet.BeforeScroll;
  auto after = DataSet.AfterScroll;
  DataSet.DisableControls();
  DataSet.BeforeScroll = nullptr;
  DataSet.AfterScroll = nullptr;
  const auto restore = qScopeGuard([&] {
    DataSet.BeforeScroll = before;
    DataSet.AfterScroll = after;
    DataSet.EnableControls();
  });
  DataSet.First();
  DataSet.Next();
  const bool result = DataSet.Eof();
  DataSet.First();
  return result;
}

// Whether the local server accepts logons: True when the probe logon succeeds or is refused as
// an invalid logon (1017); False while it starts or stops, is down or cannot be reached. The
// probe account is TOVEK_PROBE_USER / TOVEK_PROBE_PASSWORD ("KWKWKWKWKW" both by default).
bool IsDatabaseReady();

// True when the logon schema owns an object of that name (False without a connected session).
// The check is a read: it leaves no transaction open.
bool IsOracleObjectExists(TOracleSession *Session, const QString &ObjectName);

// Runs Read, a call that only reads (a block that selects into its variables, which the layer
// runs inside a transaction), and ends the transaction it opened: on Oracle a read starts none,
// and an application session left inside one would hold its snapshot and locks until some
// later commit. A transaction that was open before the call stays open.
void ReadOutsideTransaction(TOracleSession &Session, const std::function<void()> &Read);
