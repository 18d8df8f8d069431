// Report selection window without a database: what each report of the archive is set to do
// against the installed copy, the filter of old reports, ticking, sorting and the archive's
// version question.
#include "CaseName.h"
#include "engine/reports/fSelectLoadedReport.h"
#include "platform/Exceptions.h"
#include "shared/lib/uUserInteraction.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Every case uses the same month and year, so cases differ only by Day and Hour.
QDateTime dt(int Day, int Hour = 10) { return QDateTime(QDate(2021, 3, Day), QTime(Hour, 0)); }

// Index lines for one report, built from a version line, a bracketed section header, then id,
// title, author and last-change date.
QStringList indexFor(const QString &Id, const QString &Author, const QString &Date) {
  return {QStringLiteral("Версія=1.0"),
          QStringLiteral("[") + Id + QStringLiteral("]"),
          QStringLiteral("ІД звіта=") + Id,
          QStringLiteral("Назва звіта=Назва ") + Id,
          QStringLiteral("Автор звіта=") + Author,
          QStringLiteral("Дата останньої зміни=") + Date};
}

// Installed says whether an installed row exists before the index is read. Compare is the action
// code expected after the merge.
struct TCompareCase {
  const char *Name;
  bool Installed;
  const char *Login;
  QDateTime ReportDate;
  const char *ArchiveAuthor;
  const char *ArchiveDate;
  int Compare;
};

class CompareTest : public ::testing::TestWithParam<TCompareCase> {};

TEST_P(CompareTest, ActionFollowsAuthorAndDate) {
  const TCompareCase &c = GetParam();
  TfrmSelectLoadedReport form;
  // The installed row is appended first, so FillFromIndex merges the archive entry into it by
  // DFM_ID. That is why exactly one row is asserted.
  if (c.Installed) {
    TLoadedReportRow &row = form.memReport.Append();
    row.DFM_ID = QStringLiteral("R1");
    row.LOGIN = QString::fromUtf8(c.Login);
    row.REPORT_DATE = c.ReportDate;
  }
  form.FillFromIndex(indexFor(QStringLiteral("R1"), QString::fromUtf8(c.ArchiveAuthor),
                              QString::fromUtf8(c.ArchiveDate)));
  ASSERT_EQ(form.memReport.Rows.size(), 1u);
  const TLoadedReportRow &row = form.memReport.Rows[0];
  EXPECT_EQ(row.COMPARE, c.Compare);
  EXPECT_EQ(row.SHORT_TITLE, QStringLiteral("Назва R1"));
  // The archive's author goes into NEW_USER_NAME, while LOGIN keeps the installed author.
  EXPECT_EQ(row.NEW_USER_NAME, QString::fromUtf8(c.ArchiveAuthor));
  EXPECT_EQ(row.IS_CHECKED, 0);
}

// The expected codes follow the cases. Same author and same date give 0. A later archive date by
// the same author gives 1. An earlier date, an empty author or an empty date gives 2. A report
// that is not installed, or one by another author, gives 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareTest,
    ::testing::Values(TCompareCase{"new", false, "", QDateTime(), "IVAN", "05.03.2021 10:00:00", 3},
                      TCompareCase{"same", true, "IVAN", dt(5), "IVAN", "05.03.2021 10:00:00", 0},
                      TCompareCase{"newer", true, "IVAN", dt(5), "IVAN", "06.03.2021 10:00:00", 1},
                      TCompareCase{"older", true, "IVAN", dt(5), "IVAN", "04.03.2021 10:00:00", 2},
                      TCompareCase{"other author", true, "IVAN", dt(5), "PETRO",
                                   "06.03.2021 10:00:00", 3},
                      TCompareCase{"no author", true, "IVAN", dt(5), "", "06.03.2021 10:00:00", 2},
                      TCompareCase{"no date", true, "IVAN", dt(5), "IVAN", "", 2}),
    [](const auto &Info) { return CaseName(Info.param.Name); });

// Rows of every action, installed and from the archive.
void fillFour(TfrmSelectLoadedReport &Form) {
  const char *logins[] = {"A", "A", "A", "A"};
  const QDateTime dates[] = {dt(5), dt(5), dt(5), QDateTime()};
  const char *ids[] = {"SAME", "NEWER", "OLDER", "NEW"};
  // Only SAME, NEWER and OLDER get installed rows, all on day 5. NEW exists only in the archive.
  for (int i = 0; i < 3; ++i) {
    TLoadedReportRow &row = Form.memReport.Append();
    row.DFM_ID = QString::fromLatin1(ids[i]);
    row.LOGIN = QString::fromLatin1(logins[i]);
    row.REPORT_DATE = dates[i];
  }
  QStringList index{QStringLiteral("Версія=1.0")};
  // Compared against the installed day 5: SAME is equal (0), NEWER is later (1), OLDER is earlier
  // (2), and NEW has nothing installed (3).
  const char *archiveDates[] = {"05.03.2021 10:00:00", "07.03.2021 10:00:00", "01.03.2021 10:00:00",
                                "09.03.2021 10:00:00"};
  // Alphabetically the titles run OLDER (А), SAME (Б), NEWER (В), NEW (Г), which differs from the
  // fill order.
  const char *titles[] = {"Б", "В", "А", "Г"};
  for (int i = 0; i < 4; ++i)
    index << QStringLiteral("ІД звіта=") + QString::fromLatin1(ids[i])
          << QStringLiteral("Назва звіта=") + QString::fromUtf8(titles[i])
          << QStringLiteral("Автор звіта=A")
          << QStringLiteral("Дата останньої зміни=") + QString::fromLatin1(archiveDates[i]);
  Form.FillFromIndex(index);
}

QStringList visibleIds(const TfrmSelectLoadedReport &Form) {
  QStringList ids;
  // VisibleRows gives indices into Rows, already filtered and in sort order.
  for (int row : Form.memReport.VisibleRows())
    ids << Form.memReport.Rows[size_t(row)].DFM_ID;
  return ids;
}

TEST(SelectLoadedReportTest, OldReportsShowOnlyWhenAsked) {
  TfrmSelectLoadedReport form;
  fillFour(form);
  // By default action 2 is hidden, and so is action 0.
  EXPECT_EQ(visibleIds(form), (QStringList{QStringLiteral("NEWER"), QStringLiteral("NEW")}));

  // The click lands near the left edge, where the box itself is drawn. Even with old reports
  // shown, SAME (action 0) stays hidden.
  QTest::mouseClick(form.cbOldReportVisible, Qt::LeftButton, {},
                    QPoint(4, form.cbOldReportVisible->height() / 2));
  EXPECT_EQ(visibleIds(form),
            (QStringList{QStringLiteral("NEWER"), QStringLiteral("OLDER"), QStringLiteral("NEW")}));
  QTest::mouseClick(form.cbOldReportVisible, Qt::LeftButton, {},
                    QPoint(4, form.cbOldReportVisible->height() / 2));
  EXPECT_EQ(visibleIds(form), (QStringList{QStringLiteral("NEWER"), QStringLiteral("NEW")}));
}

TEST(SelectLoadedReportTest, SelectAllTicksOnlyVisibleRows) {
  TfrmSelectLoadedReport form;
  fillFour(form);
  // Only rows that pass the filter get ticked. With old reports hidden, that is NEWER (1) and NEW
  // (3). SAME and OLDER stay at 0.
  QTest::mouseClick(form.cbSelectAll, Qt::LeftButton, {},
                    QPoint(4, form.cbSelectAll->height() / 2));
  for (const TLoadedReportRow &row : form.memReport.Rows)
    EXPECT_EQ(row.IS_CHECKED, row.COMPARE == 1 || row.COMPARE == 3 ? 1 : 0)
        << row.DFM_ID.toStdString();
  // A second click clears every tick, hidden rows included.
  QTest::mouseClick(form.cbSelectAll, Qt::LeftButton, {},
                    QPoint(4, form.cbSelectAll->height() / 2));
  for (const TLoadedReportRow &row : form.memReport.Rows)
    EXPECT_EQ(row.IS_CHECKED, 0);
}

TEST(SelectLoadedReportTest, TitleClicksSortAscendingThenDescending) {
  TfrmSelectLoadedReport form;
  fillFour(form);
  form.cbOldReportVisible->setChecked(true);
  // The handler is called directly after setChecked so that OLDER joins the visible rows without a
  // mouse click.
  form.cbOldReportVisibleClick();
  const int titleColumn =
      TfrmSelectLoadedReport::ColumnFields().indexOf(QStringLiteral("SHORT_TITLE"));
  // Ascending by title gives OLDER (А), NEWER (В), NEW (Г). SAME stays filtered out.
  Q_EMIT form.dbgMain->horizontalHeader()->sectionClicked(titleColumn);
  EXPECT_EQ(form.memReport.SortOrder, QStringLiteral("SHORT_TITLE asc"));
  EXPECT_EQ(visibleIds(form),
            (QStringList{QStringLiteral("OLDER"), QStringLiteral("NEWER"), QStringLiteral("NEW")}));
  Q_EMIT form.dbgMain->horizontalHeader()->sectionClicked(titleColumn);
  EXPECT_EQ(form.memReport.SortOrder, QStringLiteral("SHORT_TITLE desc"));
  EXPECT_EQ(visibleIds(form),
            (QStringList{QStringLiteral("NEW"), QStringLiteral("NEWER"), QStringLiteral("OLDER")}));
  // Several marks join with "," and keep their order.
  form.dbgMain->ClearSortMarks();
  TColumnEh *compare = form.dbgMain->ColumnByField(QStringLiteral("COMPARE"));
  // smUpEh turns into "desc" and smDownEh into "asc", and SortIndex sets the order of the terms.
  // COMPARE descending gives NEW (3), OLDER (2), NEWER (1). DFM_ID only breaks ties, and there are
  // none here.
  compare->Title.SortMarker = smUpEh;
  compare->Title.SortIndex = 1;
  TColumnEh *id = form.dbgMain->ColumnByField(QStringLiteral("DFM_ID"));
  id->Title.SortMarker = smDownEh;
  id->Title.SortIndex = 2;
  form.dbgMainSortMarkingChanged();
  EXPECT_EQ(form.memReport.SortOrder, QStringLiteral("COMPARE desc,DFM_ID asc"));
  EXPECT_EQ(visibleIds(form),
            (QStringList{QStringLiteral("NEW"), QStringLiteral("OLDER"), QStringLiteral("NEWER")}));
}

TEST(SelectLoadedReportTest, TheGridIsTheTemplateGridWithTheWindowsColumns) {
  TfrmSelectLoadedReport form;
  TDBGridComboEh *grid = form.dbgMain;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Виберіть необхідні звіти"));
  // The grid's columns match ColumnFields one for one and in the same order. The title-sort test
  // relies on this to turn a field into a column index.
  ASSERT_EQ(grid->ColumnCount(), TfrmSelectLoadedReport::ColumnFields().size());
  for (int i = 0; i < grid->ColumnCount(); ++i)
    EXPECT_EQ(grid->Columns(i)->FieldName, TfrmSelectLoadedReport::ColumnFields()[i]);
  EXPECT_FALSE(grid->ColumnByField(QStringLiteral("DFM_ID"))->Visible);
  TColumnEh *checked = grid->ColumnByField(QStringLiteral("IS_CHECKED"));
  EXPECT_TRUE(checked->Checkboxes);
  // IS_CHECKED stores 1 for a tick and 0 for none, which is what the select-all test reads.
  EXPECT_EQ(checked->KeyList, (QStringList{QStringLiteral("1"), QStringLiteral("0")}));
  EXPECT_EQ(checked->Width, 23);
  EXPECT_EQ(checked->Title.Caption, QStringLiteral("  "));
  TColumnEh *compare = grid->ColumnByField(QStringLiteral("COMPARE"));
  EXPECT_TRUE(compare->ReadOnly);
  EXPECT_EQ(compare->Alignment, Qt::AlignCenter);
  const struct {
    const char *Value;
    const char *Shown;
  } actions[] = {{"0", "Без дії"}, {"1", "Поновити"}, {"2", "Повернути"}, {"3", "Додати"}};
  for (const auto &a : actions)
    EXPECT_EQ(compare->DisplayFor(QString::fromLatin1(a.Value)), QString::fromUtf8(a.Shown));
  for (const char *field : {"SHORT_TITLE", "LOGIN", "NEW_USER_NAME"}) {
    EXPECT_EQ(grid->ColumnByField(QString::fromLatin1(field))->Width, 200) << field;
    EXPECT_TRUE(grid->ColumnByField(QString::fromLatin1(field))->ReadOnly) << field;
  }
  for (int i = 0; i < grid->ColumnCount(); ++i)
    EXPECT_TRUE(grid->Columns(i)->Title.TitleButton) << "every title sorts";
}

struct TVersionCase {
  // Line is the first index line. Asked is the text expected between the parentheses of the
  // question.
  const char *Line;
  const char *Asked; // the version named by the question
};
// Makes gtest print the index line when a case fails.
void PrintTo(const TVersionCase &c, std::ostream *os) { *os << c.Line; }

class VersionQuestionTest : public ::testing::TestWithParam<TVersionCase> {
protected:
  void SetUp() override {
    // Questions are answered from Answers and recorded in Shown. TearDown clears the interaction
    // so that later tests get none.
    ui = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(ui);
  }
  void TearDown() override { SetUserInteraction(nullptr); }
  std::shared_ptr<TScriptedUserInteraction> ui;
};

// The test program carries no version record, so every archive version differs from it; a
// Cancel ends the selection before the window or the database is reached.
TEST_P(VersionQuestionTest, CancelEndsTheSelection) {
  ui->Answers = {mrCancel};
  QStringList index{QString::fromUtf8(GetParam().Line), QStringLiteral("[R1]")};
  QStringList reports{QStringLiteral("R1")};
  EXPECT_EQ(SelectLoadedReports(index, reports), mrCancel);
  ASSERT_EQ(ui->Shown.size(), 1);
  // The key before "=" is not checked, since both "Version" and "X" are read. A version with
  // eleven parts is cut to its first ten. Without "=", "неможливо встановити" stands in the
  // question.
  EXPECT_EQ(ui->Shown[0].Text, QStringLiteral("Версія архіву ( ") +
                                   QString::fromUtf8(GetParam().Asked) +
                                   QStringLiteral(" ) та версія Конструктора звітів (  ) різні. "
                                                  "Продовжити завантаження?"));
  // On Cancel the requested reports are left as passed in.
  EXPECT_EQ(reports, QStringList{QStringLiteral("R1")});
}

INSTANTIATE_TEST_SUITE_P(Lines, VersionQuestionTest,
                         ::testing::Values(TVersionCase{"Version=1.2.3.4", "1.2.3.4"},
                                           TVersionCase{"X=1.2.3.4.5.6.7.8.9.10.11",
                                                        "1.2.3.4.5.6.7.8.9.10"},
                                           TVersionCase{"no version here", "неможливо встановити"}),
                         CaseTitle());

// An empty index is rejected with Exception before any question is asked.
TEST(SelectLoadedReportTest, IndexWithoutLinesFails) {
  QStringList index, reports{QStringLiteral("R1")};
  EXPECT_THROW(SelectLoadedReports(index, reports), Exception);
}

} // namespace
