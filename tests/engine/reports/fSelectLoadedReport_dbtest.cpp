// The report selection window over installed reports on the test cluster, driven as a user
// drives it: an archive of the program's own version asks nothing, the grid lists what the
// archive adds or renews, a tick in the grid's check box and the sort of a title click decide
// what is loaded; the grid carries the grid commander's menu without the stored sort.
#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "engine/reports/fSelectLoadedReport.h"
#include "shared/class/cGridCommander.h"
#include "shared/form/FltButtons.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/uFileVersionInfo.h"
#include "shared/lib/uUserInteraction.h"
#include "support/ReportDbFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class SelectLoadedReportDb : public ReportDb {
protected:
  void SetUp() override {
    qputenv("TOVEK_REGISTRY_DIR", Registry.filePath(QStringLiteral("registry")).toUtf8());
    ReportDb::SetUp();
    if (!Ready())
      return;
    TOracleQuery q(module->ossnMain);
    q.SetSQL(QStringLiteral("insert into rm_dfm (dfm_id, short_title, login, report_date) values "
                            "('S1', 'Старий', 'IVAN', timestamp '2021-03-05 10:00:00'), "
                            "('S2', 'Той самий', 'IVAN', timestamp '2021-03-05 10:00:00'), "
                            "('S3', 'Не з архіву', 'IVAN', timestamp '2021-03-05 10:00:00')"));
    q.Execute();
  }
  void TearDown() override {
    ReportDb::TearDown();
    qunsetenv("TOVEK_REGISTRY_DIR");
  }

  // Index lines of an archive of Version with the reports (id, title, author, date).
  static QStringList index(const QString &Version, const QList<QStringList> &Reports) {
    QStringList lines{QStringLiteral("Версія=") + Version};
    for (const QStringList &r : Reports)
      lines << QStringLiteral("ІД звіта=") + r[0] << QStringLiteral("Назва звіта=") + r[1]
            << QStringLiteral("Автор звіта=") + r[2]
            << QStringLiteral("Дата останньої зміни=") + r[3];
    return lines;
  }

  // Runs Drive on the window once it is shown modally.
  void whenShown(std::function<void(TfrmSelectLoadedReport &)> Drive) {
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, Drive] {
      auto *form = qobject_cast<TfrmSelectLoadedReport *>(QApplication::activeModalWidget());
      if (!form)
        return;
      poll->stop();
      poll->deleteLater();
      Drive(*form);
    });
    poll->start();
    // Never let a broken window hold the test.
    QTimer::singleShot(15000, [] {
      if (QWidget *w = QApplication::activeModalWidget())
        w->close();
    });
  }

  QTemporaryDir Registry;
};

QStringList shownIds(TfrmSelectLoadedReport &Form) {
  QStringList ids;
  const int id = Form.dbgMain->ColumnByField(QStringLiteral("DFM_ID"))->Index();
  for (int r = 0; r < Form.dbgMain->RecordCount(); ++r)
    ids << Form.dbgMain->CellText(r, id);
  return ids;
}

TEST_F(SelectLoadedReportDb, TheProgramsOwnVersionAsksNothingAndTheTicksDecide) {
  TFileVersionInfo info;
  GetAppVersionInfo(info);
  const QString date = QStringLiteral("06.03.2021 10:00:00");
  QStringList lines = index(info.FileVersion, {{"S1", "Новіший", "IVAN", date},
                                               {"S2", "Той самий", "IVAN", "05.03.2021 10:00:00"},
                                               {"N1", "Новий", "PETRO", date},
                                               {"N2", "Ще новий", "PETRO", date}});
  QStringList reports{"S1", "S2", "N1", "N2"};
  QStringList listed, captions, menu;
  bool sortStored = true;
  bool centred = false;
  whenShown([&](TfrmSelectLoadedReport &form) {
    TDBGridComboEh *grid = form.dbgMain;
    listed = shownIds(form);
    const int action = grid->ColumnByField(QStringLiteral("COMPARE"))->Index();
    for (int r = 0; r < grid->RecordCount(); ++r)
      captions << grid->CellText(r, action);
    centred =
        grid->model()->index(0, action).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHCenter;
    auto *commander = dynamic_cast<TGridCommander *>(form.GridCommander.get());
    if (commander && commander->Info(grid))
      sortStored = commander->Info(grid)->Options & goSort;
    if (grid->PopupMenu())
      for (QAction *a : grid->PopupMenu()->actions())
        if (a->isVisible() && !a->isSeparator())
          menu << a->text();
    // A title click sorts by the titles ("Новий", "Новіший", "Ще новий"): N1 comes before S1,
    // the other way round from the order the rows were listed in.
    const int title = grid->ColumnByField(QStringLiteral("SHORT_TITLE"))->Index();
    Q_EMIT grid->horizontalHeader()->sectionClicked(title);
    // Tick N1 and S1 in the grid's check box column, by the mouse.
    const int tick = grid->ColumnByField(QStringLiteral("IS_CHECKED"))->Index();
    for (const QString &id : {QStringLiteral("N1"), QStringLiteral("S1")}) {
      const int row = shownIds(form).indexOf(id);
      const QRect cell = grid->visualRect(grid->model()->index(row, tick));
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QTest::mouseClick(form.bbtnSave, Qt::LeftButton);
  });
  EXPECT_EQ(SelectLoadedReports(lines, reports), mrOk);
  EXPECT_TRUE(ui->Shown.isEmpty()) << "an archive of the program's own version asks nothing";
  EXPECT_EQ(listed, (QStringList{"S1", "N1", "N2"})) << "the unchanged report is not listed";
  EXPECT_EQ(captions, (QStringList{"Поновити", "Додати", "Додати"}));
  EXPECT_FALSE(sortStored) << "the window's sort is neither restored nor kept";
  EXPECT_TRUE(centred) << "the action is shown centred";
  EXPECT_TRUE(menu.contains(QStringLiteral("Експортувати таблицю в файл...")));
  EXPECT_EQ(reports, (QStringList{"N1", "S1"})) << "ticked rows in the grid's order";
}

TEST_F(SelectLoadedReportDb, CancelLoadsNothing) {
  TFileVersionInfo info;
  GetAppVersionInfo(info);
  QStringList lines = index(info.FileVersion, {{"N1", "Новий", "PETRO", "06.03.2021 10:00:00"}});
  QStringList reports{"N1"};
  whenShown([](TfrmSelectLoadedReport &form) {
    form.cbSelectAll->click();
    QTest::mouseClick(form.bbtnCancel, Qt::LeftButton);
  });
  EXPECT_EQ(SelectLoadedReports(lines, reports), mrCancel);
  EXPECT_TRUE(reports.isEmpty());
  EXPECT_TRUE(lines.isEmpty());
}

// A damaged settings file is a missing one: the window opens with one warning in the user's
// language, the ticks decide as ever, and the file is left as it was.
TEST_F(SelectLoadedReportDb, ADamagedSettingsFileOpensTheWindowWithAWarning) {
  const QString dir = Registry.filePath(QStringLiteral("registry"));
  QDir().mkpath(dir);
  const QByteArray damaged = "{\"name\": \"\", \"keys\": [{";
  QFile file(dir + QStringLiteral("/HKEY_CURRENT_USER.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(damaged);
  file.close();
  TFileVersionInfo info;
  GetAppVersionInfo(info);
  QStringList lines = index(info.FileVersion, {{"N1", "Новий", "PETRO", "06.03.2021 10:00:00"},
                                               {"N2", "Ще новий", "PETRO", "06.03.2021 10:00:00"}});
  QStringList reports{"N1", "N2"};
  bool shown = false;
  whenShown([&](TfrmSelectLoadedReport &form) {
    shown = true;
    TDBGridComboEh *grid = form.dbgMain;
    const int tick = grid->ColumnByField(QStringLiteral("IS_CHECKED"))->Index();
    const int row = shownIds(form).indexOf(QStringLiteral("N2"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, tick)).center());
    QTest::mouseClick(form.bbtnSave, Qt::LeftButton);
  });
  EXPECT_EQ(SelectLoadedReports(lines, reports), mrOk);
  EXPECT_TRUE(shown);
  ASSERT_EQ(ui->Shown.size(), 1);
  EXPECT_EQ(ui->Shown[0].DlgType, mdtWarning);
  EXPECT_TRUE(ui->Shown[0].Text.startsWith(
      QStringLiteral("Налаштування вікна не прочитано і не буде збережено")));
  EXPECT_EQ(reports, QStringList({"N2"}));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), damaged);
}

} // namespace
