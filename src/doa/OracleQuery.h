// A query on an Oracle session: SQL text with typed bind variables (":name"), execution,
// rows and column metadata in Oracle terms, the Oracle function code and rows processed, and
// a debug mode that hands the query to a process-wide hook just before it executes.
//
// Texts are PostgreSQL SQL with Oracle-style binds. A text that starts with BEGIN or DECLARE
// (or PostgreSQL's DO) is an anonymous PL/pgSQL block; its variables may be read and written
// by the block, and their values after execution are read back with GetVariable. In a block a
// query into variables takes exactly one row (no row: ORA-01403, several: ORA-01422).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class TOracleSession;

// Oracle data types of variables and fields, with the client components' numbers.
enum TOracleType : int {
  otSubst = 1, // substitution: the text replaces the variable before parsing (no bind)
  otInteger = 3,
  otFloat = 4,
  otString = 5,
  otLong = 8,
  otDate = 12,
  otRaw = 23,
  otLongRaw = 24,
  otChar = 96,
  otCLOB = 112,
  otBLOB = 113
};

// SQL function codes of the Oracle Call Interface that callers act on (OracleFunctionCode in
// SqlText.h gives every other one).
enum TOracleFunctionCode : int {
  fcUnknown = 0,
  fcCreateTable = 1,
  fcInsert = 3,
  fcSelect = 4,
  fcUpdate = 5,
  fcDropTable = 8,
  fcDelete = 9,
  fcBlock = 34,
  fcAlterSession = 52,
  fcCommit = 54,
  fcRollback = 55,
  fcSavepoint = 56,
  fcCreateFunction = 91,
  fcCall = 170,
  fcMerge = 189
};

class TOracleQuery {
public:
  explicit TOracleQuery(TOracleSession *Session = nullptr);
  ~TOracleQuery();
  TOracleQuery(const TOracleQuery &) = delete;
  TOracleQuery &operator=(const TOracleQuery &) = delete;

  TOracleSession *Session() const;
  void SetSession(TOracleSession *Session);

  QString SQL() const;
  // Closes the query; declared variables stay.
  void SetSQL(const QString &SQL);
  // The same for a long text in UTF-8, held as it is given: a plain statement (no block, no
  // ALTER SESSION) without variables then goes to the server in that very buffer, shared, never
  // converted into a QString of twice its size; any other text is converted while it is
  // translated. SQL() converts it. Execute lets the query's copy go once the text is
  // translated (SQL() then reads empty): set it again to run it again.
  void SetSQLUtf8(const QByteArray &SQL);

  // Accepted for compatibility: every result is held whole on the client, so a query can
  // always go back to its first row.
  bool Scrollable = false;

  // The query's component name ("qryVersions") and the name of the component that owns it
  // ("dmMain"; empty: the query has no owner). They name the query in the debug window.
  QString Name;
  QString OwnerName;

  // Variables. Names are given with or without the leading colon and compared without regard
  // to case; VariableName gives them back with the colon, as declared.
  void DeclareVariable(const QString &Name, int Type);
  void DeleteVariable(const QString &Name);
  void DeleteVariables();
  int VariableCount() const;
  QString VariableName(int Index) const;
  int VariableType(int Index) const;
  int VariableIndex(const QString &Name) const; // -1 when not declared
  // EDOAError when no variable of that name (or index) is declared.
  void SetVariable(const QString &Name, const QVariant &Value);
  void SetVariable(int Index, const QVariant &Value);
  QVariant GetVariable(const QString &Name) const;
  QVariant GetVariable(int Index) const;

  // Runs the text on the session: EDOAError without a connected session, EOracleError when
  // the server refuses it. A query text leaves the query on its first row (or at its end).
  void Execute();
  // The text the caller runs next on this query, asked for while the server works on the
  // statement that runs (an empty text: none). While the query has no variables, a plain
  // insert, update, delete, merge or block may then go to the server behind the one that
  // runs: run next, it is answered at once; if anything else comes first on the session, it
  // is undone as if it never ran. Unset (the default), each statement waits for the one
  // before.
  void SetNextText(std::function<QString()> NextText);
  // Forgets the result; variables keep their values.
  void Close();
  bool Active() const; // a result with columns is held
  bool Eof() const;
  void First();
  void Next();
  int RowCount() const; // rows of the held result

  int FieldCount() const;
  // Upper-case names.
  QString FieldName(int Index) const;
  int FieldIndex(const QString &Name) const; // without regard to case; -1 when missing
  int FieldType(int Index) const;            // TOracleType
  int FieldSize(int Index) const;            // characters of a bounded character column
  int FieldPrecision(int Index) const;       // digits of a number column, 0 when unbounded
  int FieldScale(int Index) const;
  bool FieldIsNull(int Index) const;
  // The current row's value: QString, qlonglong, double, QDateTime, QByteArray, or a null
  // QVariant. EDOAError at the end of the rows or for a missing field.
  QVariant Field(int Index) const;
  QVariant Field(const QString &Name) const;
  // The current row's value as the server wrote it (a null QString for null), for a caller
  // that must keep what Field cannot hold exactly (digits beyond a double, a timestamp's
  // microseconds, infinity, a year before Christ).
  QString FieldText(int Index) const;
  // Whether a column holds moments (a timestamp with time zone) rather than wall-clock times.
  bool FieldHasTimeZone(int Index) const;

  // The SQL function code of the last execution (of its text also when it failed) and the rows
  // it inserted, updated, deleted or returned (1 for a block, 0 after a failure).
  int FunctionType() const;
  int RowsProcessed() const;

  // The query's own debug flag; Debug() reads True also when the session wants every query
  // debugged (TOracleSession::DebugChildQueries).
  void SetDebug(bool Value);
  bool OwnDebug() const;
  bool Debug() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> d;
};

// The process-wide query-debug hook: called with the query just before a query whose debug
// flag reads True executes. With no hook set the layer writes the text and variables to
// standard error instead.
using TOracleQueryDebugHook = std::function<void(TOracleQuery &)>;
void SetOracleQueryDebugHook(TOracleQueryDebugHook Hook);
const TOracleQueryDebugHook &OracleQueryDebugHook();
void ResetOracleQueryDebugHook();
