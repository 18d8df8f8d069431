// A template grid window and a second session on the same rows: an edit or delete of a record
// whose row another user changed (and whose slot a new row took after VACUUM) is refused and
// changes nothing; a save whose COMMIT is refused or cut off keeps every change pending, says
// why, and a retry stores it.
#include "CaseName.h"
#include "doa/OracleError.h"
#include "platform/Application.h"
#include "shared/lib/libDOA.h"
#include "support/GridDb.h"

#include <QScopeGuard>
#include <QTest>

namespace {

const QString kChanged = QStringLiteral("Запис змінив або видалив інший користувач. Зміни не "
                                        "збережено: відкрийте дані знову й повторіть зміну.");

class TwoSessionsTest : public TGridDbTest {
protected:
  TwoSessionsTest() : TGridDbTest("gridtests_sessions") {}

  void SetUp() override {
    TGridDbTest::SetUp();
    if (Session)
      Other = OpenClassSession();
  }
  void TearDown() override {
    Other.reset();
    TGridDbTest::TearDown();
  }

  // The table's rows as "id:name", ordered by id, read by the second session.
  QStringList Rows() {
    TOracleQuery q(Other.get());
    q.SetSQL(QStringLiteral("select id, coalesce(name, '-') from %1 order by id").arg(Table));
    q.Execute();
    QStringList rows;
    for (; !q.Eof(); q.Next())
      rows << q.Field(0).toString() + QLatin1Char(':') + q.Field(1).toString();
    return rows;
  }

  // Puts a new row (Insert) into the slot Slot that VACUUM freed, as another user may: VACUUM
  // frees it only once no transaction anywhere in the database (the server's own automatic
  // analyze, say) may still see the old row, and until then the new row goes elsewhere and is
  // taken out (Remove) and put in again. False when the slot never came free.
  bool RefillSlot(const QString &Slot, const QString &Insert, const QString &Remove,
                  const QString &Where) {
    QString slot;
    for (int attempt = 0; attempt < 100 && slot != Slot; ++attempt) {
      if (attempt > 0) {
        Exec(*Other, Remove);
        Other->Commit();
        QTest::qWait(100);
      }
      Exec(*Other, QStringLiteral("vacuum %1").arg(Table));
      Exec(*Other, Insert);
      Other->Commit();
      slot = Scalar(*Other, QStringLiteral("select ctid::text from %1 where %2").arg(Table, Where))
                 .toString();
    }
    return slot == Slot;
  }

  std::unique_ptr<TOracleSession> Other;
};

struct TStaleCase {
  const char *What;
  TLockingMode Locking;
  bool Delete; // else the name is typed over and Enter pressed
};

void PrintTo(const TStaleCase &Case, std::ostream *Out) { *Out << Case.What; }

class StaleRowTable : public TwoSessionsTest, public ::testing::WithParamInterface<TStaleCase> {};

} // namespace

// The window read record 1; the other session gives it a new key, VACUUM frees its old slot and
// a new row 500 takes that slot. What the user does to "record 1" must not reach row 500.
TEST_P(StaleRowTable, ARowInTheOldSlotIsNeverTouched) {
  const TStaleCase &c = GetParam();
  TfrmTemplGN &form = Shown();
  DataSet->LockingMode = c.Locking;
  DataSet->First();
  ASSERT_EQ(DataSet->FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
  const QString seen = DataSet->RowId();
  Exec(*Other, QStringLiteral("update %1 set id = 101 where id = 1").arg(Table));
  Other->Commit();
  ASSERT_TRUE(RefillSlot(seen, QStringLiteral("insert into %1 values (500, 'Чужий', 1)").arg(Table),
                         QStringLiteral("delete from %1 where id = 500").arg(Table),
                         QStringLiteral("id = 500")))
      << "the new row must stand in the slot the window read, or the case shows nothing";
  const QStringList before = Rows();

  TCaughtErrors errors;
  TDBGridComboEh *grid = form.dbgMain;
  if (c.Delete) {
    form.dbnMain->Buttons[5]->setFocus();
    QTest::mouseClick(form.dbnMain->Buttons[5], Qt::LeftButton);
  } else {
    grid->SetSelectedIndex(grid->ColumnByField(QStringLiteral("NAME"))->Index());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_X);
    if (QWidget *editor = grid->InplaceEditor(); editor && editor->isVisible())
      QTest::keyClick(editor, Qt::Key_Return);
  }
  EXPECT_EQ(errors.Messages.value(0), kChanged);
  EXPECT_EQ(Rows(), before) << "nothing changed in the table";
  if (DataSet->State() != dsBrowse)
    DataSet->Cancel();
}

INSTANTIATE_TEST_SUITE_P(
    Stale, StaleRowTable,
    ::testing::Values(TStaleCase{"an edit without locking", lmNone, false},
                      TStaleCase{"an edit with the default locking", lmCheckImmediate, false},
                      TStaleCase{"a delete without locking", lmNone, true},
                      TStaleCase{"a delete with the default locking", lmCheckImmediate, true}),
    [](const auto &Info) { return CaseName(Info.param.What); });

// A row another session changed, with no slot reused: the edit is refused as well, and an edit
// of a row nobody touched still goes through and is read back as stored.
TEST_F(TwoSessionsTest, AChangedRowIsRefusedAndAnUntouchedOneStored) {
  TfrmTemplGN &form = Shown();
  TDBGridComboEh *grid = form.dbgMain;
  Exec(*Other, QStringLiteral("update %1 set amount = 13 where id = 1").arg(Table));
  Other->Commit();
  TCaughtErrors errors;
  DataSet->First();
  DataSet->Edit();
  DataSet->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Мій"));
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(errors.Messages, QStringList({kChanged}));
  DataSet->Cancel();
  EXPECT_EQ(Rows().value(0), QStringLiteral("1:Ящик"));

  DataSet->Next();
  DataSet->Edit();
  DataSet->FieldByName(QStringLiteral("AMOUNT"))->SetAsString(QStringLiteral("1,006"));
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(errors.Messages.size(), 1) << errors.Messages.join(u'\n').toStdString();
  EXPECT_EQ(DataSet->FieldByName(QStringLiteral("AMOUNT"))->AsString(), QStringLiteral("1.01"))
      << "the record shows what the table stored";
  // The stored value is what the next edit compares with: it is not taken for a change.
  DataSet->Edit();
  DataSet->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Знову"));
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(errors.Messages.size(), 1) << errors.Messages.join(u'\n').toStdString();
  EXPECT_EQ(Rows().value(1), QStringLiteral("2:Знову"));
}

// A window whose query reads no key: another user deletes record 1, and after VACUUM a row with
// the very values the window shows takes its slot. Only the row's version tells them apart: the
// edit is refused and the other user's row keeps what it holds.
TEST_F(TwoSessionsTest, ARowWithTheSameValuesInTheFreedSlotIsRefusedWithoutAKey) {
  DataSet->SetSQL(
      QStringLiteral("select t.name, t.amount, t.ctid::text as rowid from %1 t order by t.id")
          .arg(Table));
  auto window = TfrmAnyForm::Create<TfrmTemplGN>();
  TfrmTemplGN &form = *window;
  Form = std::move(window);
  form.SetDataSet(DataSet.get());
  form.dbgMain->AddColumn(QStringLiteral("NAME"), QStringLiteral("Назва"), 120);
  form.dbgMain->AddColumn(QStringLiteral("AMOUNT"), QStringLiteral("Сума"), 80);
  DataSet->Open();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  DataSet->First();
  ASSERT_EQ(DataSet->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Ящик"));
  const QString seen = DataSet->RowId();
  Exec(*Other, QStringLiteral("delete from %1 where id = 1").arg(Table));
  Other->Commit();
  ASSERT_TRUE(RefillSlot(seen, QStringLiteral("insert into %1 values (1, 'Ящик', 12.5)").arg(Table),
                         QStringLiteral("delete from %1 where id = 1").arg(Table),
                         QStringLiteral("id = 1")))
      << "the new row must stand in the slot the window read, or the case shows nothing";
  const QStringList before = Rows();

  TCaughtErrors errors;
  TDBGridComboEh *grid = form.dbgMain;
  grid->SetSelectedIndex(grid->ColumnByField(QStringLiteral("NAME"))->Index());
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_X);
  ASSERT_NE(grid->InplaceEditor(), nullptr);
  QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
  EXPECT_EQ(errors.Messages, QStringList({kChanged}));
  EXPECT_EQ(Rows(), before) << "the other user's row keeps what it holds";
  if (DataSet->State() != dsBrowse)
    DataSet->Cancel();
}

namespace {

// A window that keeps its changes in the dataset's cache and applies them on save, as the
// application's editing windows do.
class TfrmCachedGN : public TfrmTemplGN {
public:
  bool SaveData() override { return ApplyUpdatesWithDialog({DataSet()}, true); }
};

class SaveAtCommitTest : public TwoSessionsTest {
protected:
  TfrmCachedGN &ShownCached() {
    DataSet->CachedUpdates = true;
    DataSet->CommitOnPost = false;
    auto &form = Shown<TfrmCachedGN>();
    form.FormStyle = TfrmAnyForm::fsMDIChild;
    return form;
  }

  // Types the name of record 1 and posts it into the cache with Enter.
  void TypeName(TfrmTemplGN &Form, const QString &Name) {
    TDBGridComboEh *grid = Form.dbgMain;
    DataSet->First();
    grid->SetSelectedIndex(grid->ColumnByField(QStringLiteral("NAME"))->Index());
    grid->setFocus();
    QTest::keyClick(grid, Name.at(0).toLatin1());
    TDBGridInplaceEdit2 *editor = grid->InplaceEditor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, Name);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(DataSet->FieldByName(QStringLiteral("NAME"))->AsString(), Name);
  }

  // Closes the window answering Yes to the save question; what the user was shown after it.
  QString CloseSaving(TfrmTemplGN &Form) {
    Stores.User->Shown.clear();
    Stores.User->Answers = {mrYes, mrOk};
    Form.close();
    QStringList shown;
    for (const TUserMessage &m : Stores.User->Shown)
      shown << m.Text;
    EXPECT_EQ(shown.value(0), QStringLiteral("Зберегти зміни в [frmTemplateEditor]?"));
    return shown.mid(1).join(u'\n');
  }
};

} // namespace

TEST_F(SaveAtCommitTest, ADeferredKeyRefusedAtCommitKeepsTheChangeForTheRetry) {
  Exec(*Session, QStringLiteral("create table gridtests_names (name varchar(30) primary key)"));
  Exec(*Session, QStringLiteral("insert into gridtests_names values ('Ящик'), ('a;b\"c'), "
                                "('Банка')"));
  Exec(*Session, QStringLiteral("alter table %1 add constraint gridtests_sessions_name foreign "
                                "key (name) references gridtests_names deferrable initially "
                                "deferred")
                     .arg(Table));
  Session->Commit();
  const auto dropNames = qScopeGuard([this] {
    Exec(*Other, QStringLiteral("drop table if exists %1").arg(Table));
    Exec(*Other, QStringLiteral("drop table if exists gridtests_names"));
  });
  TfrmCachedGN &form = ShownCached();
  TypeName(form, QStringLiteral("Skrynia"));
  const QString shown = CloseSaving(form);
  EXPECT_TRUE(shown.contains(QStringLiteral("ORA-02291"))) << shown.toStdString();
  EXPECT_TRUE(form.isVisible()) << "the window stays open with the change";
  EXPECT_EQ(Rows().value(0), QStringLiteral("1:Ящик"));
  EXPECT_TRUE(DataSet->UpdatesPending());
  EXPECT_TRUE(DataSet->IsModified());

  Exec(*Other, QStringLiteral("insert into gridtests_names values ('Skrynia')"));
  Other->Commit();
  EXPECT_EQ(CloseSaving(form), QString());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Rows().value(0), QStringLiteral("1:Skrynia")) << "the retry stored the change";
}

TEST_F(SaveAtCommitTest, AConnectionCutAtCommitSaysSoAndTheRetryStoresTheChange) {
  // A check that runs at COMMIT and ends its own connection: the cut comes exactly there.
  Exec(*Session, QStringLiteral("create or replace function gridtests_cut() returns trigger "
                                "language plpgsql as $$ begin perform "
                                "pg_terminate_backend(pg_backend_pid()); return null; end $$"));
  Exec(*Session, QStringLiteral("create constraint trigger gridtests_cut after update on %1 "
                                "deferrable initially deferred for each row execute function "
                                "gridtests_cut()")
                     .arg(Table));
  Session->Commit();
  TfrmCachedGN &form = ShownCached();
  TypeName(form, QStringLiteral("Skrynia"));
  QString shown = CloseSaving(form);
  EXPECT_TRUE(shown.contains(QStringLiteral("ORA-03113"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("ORA-03114"))) << shown.toStdString();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Rows().value(0), QStringLiteral("1:Ящик"));

  // Without a connection the retry fails too, and says so.
  shown = CloseSaving(form);
  EXPECT_TRUE(shown.contains(QStringLiteral("ORA-"))) << shown.toStdString();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(DataSet->UpdatesPending());

  Exec(*Other, QStringLiteral("drop trigger gridtests_cut on %1").arg(Table));
  Other->Commit();
  Session->LogOff();
  LogOnAsOwner(*Session);
  EXPECT_EQ(CloseSaving(form), QString());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Rows().value(0), QStringLiteral("1:Skrynia"));
  Exec(*Other, QStringLiteral("drop function if exists gridtests_cut() cascade"));
  Other->Commit();
}
