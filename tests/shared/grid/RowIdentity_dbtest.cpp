// A template grid window whose query reads no key column, over tables whose rows one identifier
// does not tell apart: a partitioned table (each partition has a row at "(0,1)"), a table
// without a key holding two equal rows, and a view over the partitioned table. A rename or a
// delete through the window touches exactly the row the user saw, or is refused and changes
// nothing, as psql reads the table afterwards.
#include "CaseName.h"
#include "support/GridDb.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

namespace {

const char *const kChanged = "Запис змінив або видалив інший користувач. Зміни не збережено: "
                             "відкрийте дані знову й повторіть зміну.";
const char *const kReadOnly = "Ці дані відкрито лише для перегляду: змінити їх не можна";

enum TKind { Partitioned, NoKey, ViewOverPartitions };

struct TRowCase {
  const char *What;
  TKind Kind;
  const char *Rows;      // values of (id, name, region); the window shows name and amount by name
  int Record;            // 1-based, in the window's order (name, then amount)
  bool Delete;           // else the name is typed over with "Нова" and Enter pressed
  const char *ChangedBy; // a statement another user runs after the window opened, or nullptr
  const char *Message;   // nullptr: saved without a word
  const char *After;     // psql: "id|name|region" lines ordered by id, region, name
};

void PrintTo(const TRowCase &Case, std::ostream *Out) { *Out << Case.What; }

class RowIdentity : public TGridDbTest, public ::testing::WithParamInterface<TRowCase> {
protected:
  RowIdentity() : TGridDbTest("gridtests_rowid") {}

  void SetUp() override {
    TGridDbTest::SetUp();
    if (!Session)
      return;
    const TRowCase &c = GetParam();
    Exec(*Session, QStringLiteral("drop table %1").arg(Table));
    if (c.Kind == NoKey) {
      Exec(*Session, QStringLiteral("create table %1 (id integer, name varchar(30), amount "
                                    "numeric(10,2), region integer)")
                         .arg(Table));
    } else {
      Exec(*Session, QStringLiteral("create table %1 (id integer, name varchar(30), amount "
                                    "numeric(10,2), region integer, primary key (id, region)) "
                                    "partition by list (region)")
                         .arg(Table));
      for (const int region : {1, 2})
        Exec(*Session, QStringLiteral("create table %1_%2 partition of %1 for values in (%2)")
                           .arg(Table)
                           .arg(region));
    }
    Exec(*Session,
         QStringLiteral("insert into %1 (id, name, region) values %2").arg(Table, c.Rows));
    QString source = Table;
    if (c.Kind == ViewOverPartitions) {
      source = Table + QStringLiteral("_v");
      Exec(*Session, QStringLiteral("create view %1 as select t.ctid, t.id, t.name, t.amount, "
                                    "t.region from %2 t")
                         .arg(source, Table));
    }
    Session->Commit();
    DataSet->SetSQL(QStringLiteral("select t.name, t.amount, t.ctid::text as rowid from %1 t "
                                   "order by t.name, t.amount")
                        .arg(source));
    DataSet->UpdatingTable = source;
  }

  void TearDown() override {
    if (Session) {
      Session->Rollback();
      Exec(*Session, QStringLiteral("drop view if exists %1_v").arg(Table));
    }
    TGridDbTest::TearDown();
  }

  TfrmTemplGN &Window() {
    auto form = TfrmAnyForm::Create<TfrmTemplGN>();
    TfrmTemplGN &ref = *form;
    Form = std::move(form);
    ref.SetDataSet(DataSet.get());
    ref.dbgMain->AddColumn(QStringLiteral("NAME"), QStringLiteral("Назва"), 120);
    ref.dbgMain->AddColumn(QStringLiteral("AMOUNT"), QStringLiteral("Сума"), 80);
    DataSet->Open();
    ref.show();
    ref.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&ref));
    return ref;
  }

  QString Rows() {
    return Psql(
        QStringLiteral("select id, name, region from %1 order by id, region, name").arg(Table));
  }
};

} // namespace

TEST_P(RowIdentity, OnlyTheRowTheUserSawIsTouched) {
  const TRowCase &c = GetParam();
  TfrmTemplGN &form = Window();
  TDBGridComboEh *grid = form.dbgMain;
  if (c.ChangedBy)
    Psql(QString::fromUtf8(c.ChangedBy).arg(Table));
  TCaughtErrors errors;
  grid->GotoRow(c.Record - 1);
  if (c.Delete) {
    form.dbnMain->Buttons[5]->setFocus();
    QTest::mouseClick(form.dbnMain->Buttons[5], Qt::LeftButton);
  } else {
    grid->SetSelectedIndex(grid->ColumnByField(QStringLiteral("NAME"))->Index());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    if (QWidget *editor = grid->InplaceEditor(); editor && editor->isVisible()) {
      QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
      // Key by key as a keyboard of any layout sends them.
      for (const QChar ch : QStringLiteral("Нова")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(editor, &press);
      }
      QTest::keyClick(editor, Qt::Key_Return);
    }
  }
  EXPECT_EQ(errors.Messages.join(QLatin1Char('\n')), QString::fromUtf8(c.Message ? c.Message : ""));
  EXPECT_EQ(Rows(), QString::fromUtf8(c.After));
  if (DataSet->State() != dsBrowse)
    DataSet->Cancel();
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RowIdentity,
    ::testing::Values(
        TRowCase{"a partitioned table: a rename changes the one row", Partitioned,
                 "(1, 'Ящик', 1), (2, 'Банка', 2)", 2, false, nullptr, nullptr,
                 "1|Нова|1\n2|Банка|2"},
        TRowCase{"a partitioned table: a delete removes the one row", Partitioned,
                 "(1, 'Ящик', 1), (2, 'Банка', 2)", 1, true, nullptr, nullptr, "1|Ящик|1"},
        TRowCase{"a partitioned table: a row changed by another user is refused", Partitioned,
                 "(1, 'Ящик', 1), (2, 'Банка', 2)", 2, false,
                 "update %1 set amount = 5 where id = 1", kChanged, "1|Ящик|1\n2|Банка|2"},
        TRowCase{"a partitioned table: equal rows at one identifier are read-only", Partitioned,
                 "(1, 'Ящик', 1), (2, 'Ящик', 2)", 1, false, nullptr, kReadOnly,
                 "1|Ящик|1\n2|Ящик|2"},
        TRowCase{"a partitioned table: equal rows at one identifier are not deleted", Partitioned,
                 "(1, 'Ящик', 1), (2, 'Ящик', 2)", 1, true, nullptr, kReadOnly,
                 "1|Ящик|1\n2|Ящик|2"},
        TRowCase{"a table without a key: a rename changes one of two equal rows", NoKey,
                 "(1, 'Ящик', 1), (1, 'Ящик', 1)", 2, false, nullptr, nullptr,
                 "1|Нова|1\n1|Ящик|1"},
        TRowCase{"a table without a key: a delete removes one of two equal rows", NoKey,
                 "(1, 'Ящик', 1), (1, 'Ящик', 1)", 1, true, nullptr, nullptr, "1|Ящик|1"},
        TRowCase{"a view over partitions: a rename that would change two rows is undone",
                 ViewOverPartitions, "(1, 'Ящик', 1), (2, 'Ящик', 2)", 1, false, nullptr, kChanged,
                 "1|Ящик|1\n2|Ящик|2"},
        TRowCase{"a view over partitions: a delete that would remove two rows is undone",
                 ViewOverPartitions, "(1, 'Ящик', 1), (2, 'Ящик', 2)", 1, true, nullptr, kChanged,
                 "1|Ящик|1\n2|Ящик|2"}),
    [](const auto &Info) { return CaseName(Info.param.What); });
