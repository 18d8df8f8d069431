// A table of rows on the test cluster shown in a template grid window, for the grid tests that
// need real records: each test file names its own table.
#pragma once

#include "../../class/support/ClassDb.h"
#include "ChildRun.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "shared/class/cGridCommander.h"
#include "shared/form/TPGN.h"
#include "shared/lib/OracleDataSetEx.h"

#include <QTest>
#include <gtest/gtest.h>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &Text, std::ostream *Out) {
  *Out << '"' << Text.toStdString() << '"';
}

// Collects what reaches the program's exception handler (the error dialog of the program).
class TCaughtErrors {
public:
  TCaughtErrors() {
    FPrevious = TApplication::SetExceptionHandler(
        [this](std::exception_ptr E) { Messages << ExceptionMessage(E); });
  }
  ~TCaughtErrors() { TApplication::SetExceptionHandler(FPrevious); }
  QStringList Messages;

private:
  TApplication::TExceptionHandler FPrevious;
};

// The rows every table starts with (id, name, amount); shown ordered by id until sorted.
//   1 'Ящик'  12.5 | 2 'a;b"c' null | 3 null 7 | 4 'Банка' -3.25
class TGridDbTest : public ::testing::Test {
protected:
  explicit TGridDbTest(const char *Table) : Table(QString::fromLatin1(Table)) {}

  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenClassSession();
    Exec(*Session, QStringLiteral("drop table if exists %1").arg(Table));
    Exec(*Session, QStringLiteral("create table %1 (id integer primary key, name varchar(30), "
                                  "amount numeric(10,2))")
                       .arg(Table));
    Exec(*Session, QStringLiteral("insert into %1 values (1, 'Ящик', 12.5), (2, 'a;b\"c', null), "
                                  "(3, null, 7), (4, 'Банка', -3.25)")
                       .arg(Table));
    Session->Commit();
    DataSet = std::make_unique<TOracleDataSetEx>();
    DataSet->SetSession(Session.get());
    DataSet->SetSQL(QStringLiteral("select t.id, t.name, t.amount, t.ctid::text as rowid "
                                   "from %1 t :order_by")
                        .arg(Table));
    DataSet->DeclareVariable(QStringLiteral("order_by"), otSubst);
    DataSet->SetVariable(QStringLiteral("order_by"), QStringLiteral(" ORDER BY ID"));
    DataSet->LockingMode = lmNone;
    // The substitution variable after the alias hides the one table from the dataset's own
    // guess.
    DataSet->UpdatingTable = Table;
  }

  void TearDown() override {
    Form.reset();
    DataSet.reset();
    if (Session) {
      Session->Rollback();
      Exec(*Session, QStringLiteral("drop table if exists %1").arg(Table));
    }
  }

  // A template grid window over the dataset with the columns ID, NAME and AMOUNT.
  template <class T = TfrmTemplGN> T &OpenForm() {
    auto form = TfrmAnyForm::Create<T>();
    T &ref = *form;
    Form = std::move(form);
    ref.SetDataSet(DataSet.get());
    ref.dbgMain->AddColumn(QStringLiteral("ID"), QStringLiteral("Код"), 40);
    ref.dbgMain->AddColumn(QStringLiteral("NAME"), QStringLiteral("Назва"), 120);
    ref.dbgMain->AddColumn(QStringLiteral("AMOUNT"), QStringLiteral("Сума"), 80);
    DataSet->Open();
    return ref;
  }

  // The window opened as above, shown and active, as the user meets it.
  template <class T = TfrmTemplGN> T &Shown() {
    T &form = OpenForm<T>();
    form.show();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    return form;
  }

  TGridCommander &Commander() {
    auto *c = dynamic_cast<TGridCommander *>(Form->GridCommander.get());
    if (!c)
      throw std::runtime_error("the window has no grid commander");
    return *c;
  }

  // The ID column's texts in the order the grid shows the records.
  QStringList ShownIds(TDBGridEh &Grid) {
    QStringList ids;
    const int column = Grid.ColumnByField(QStringLiteral("ID"))->Index();
    for (int r = 0; r < Grid.RecordCount(); ++r)
      ids.append(Grid.CellText(r, column));
    return ids;
  }

  // The ids in the order the server gives them for a clause: what a grid re-queried with that
  // clause must show.
  QStringList IdsOrderedBy(const QString &Clause) {
    TOracleQuery q(Session.get());
    q.SetSQL(QStringLiteral("select t.id from %1 t %2").arg(Table, Clause));
    q.Execute();
    QStringList ids;
    for (; !q.Eof(); q.Next())
      ids.append(q.Field(0).toString());
    return ids;
  }

  QString OrderBy() { return DataSet->GetVariable(QStringLiteral("order_by")).toString(); }

  // What psql, a client apart from the program's own layer, reads for a query as the schema
  // owner: its unaligned output, trimmed.
  static QString Psql(const QString &Sql) {
    const auto db = testenv::TestDatabase();
    const auto owner = testenv::OwnerLogon();
    if (!db || !owner)
      return QStringLiteral("(no test database)");
    QByteArray out;
    const int code =
        RunToEnd({QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-At"),
                  QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                  db->host, QStringLiteral("-p"), QString::number(db->port), QStringLiteral("-U"),
                  owner->user, QStringLiteral("-d"), owner->database, QStringLiteral("-c"), Sql},
                 out);
    EXPECT_EQ(code, 0) << out.constData();
    return QString::fromUtf8(out).trimmed();
  }

  TPrivateStores Stores;
  QString Table;
  std::unique_ptr<TOracleSession> Session;
  std::unique_ptr<TOracleDataSetEx> DataSet;
  std::unique_ptr<TfrmAnyForm> Form;
};
