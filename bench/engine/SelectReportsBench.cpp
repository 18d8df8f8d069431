// The report selection window for an archive of 10,000 and of 40,000 new reports: the time from
// the call until the window stands filled on the screen, and until it has closed with every
// report ticked by its "select all" box. Printed for both sizes with the growth, the larger
// size's time over the smaller's: linear work gives about 4.
//
//   select_reports_bench
// The server: PGHOST, PGPORT and TOVEK_DATABASE (as the layer's local instance); the user
// TOVEK_BENCH_USER (default tovek_owner), whose password libpq reads from PGPASSFILE.
#include "../support/Rounds.h"
#include "engine/reports/fSelectLoadedReport.h"
#include "shared/form/FltButtons.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/uFileVersionInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <map>

namespace {

struct TFigures {
  std::vector<double> Shown, Closed;
};

void measure(int Reports, TFigures &Out) {
  TFileVersionInfo info;
  GetAppVersionInfo(info);
  QStringList lines{QStringLiteral("Версія=") + info.FileVersion};
  QStringList reports;
  for (int i = 1; i <= Reports; ++i) {
    const QString id = QStringLiteral("B%1").arg(i);
    lines << QStringLiteral("ІД звіта=") + id << QStringLiteral("Назва звіта=Звіт ") + id
          << QStringLiteral("Автор звіта=BENCH")
          << QStringLiteral("Дата останньої зміни=06.03.2021 10:00:00");
    reports << id;
  }
  QElapsedTimer timer;
  double shown = 0;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&]() {
    auto *form = qobject_cast<TfrmSelectLoadedReport *>(QApplication::activeModalWidget());
    if (!form)
      return;
    poll.stop();
    shown = double(timer.nsecsElapsed()) / 1e6;
    form->cbSelectAll->click();
    form->bbtnSave->Click();
  });
  poll.start();
  timer.start();
  const int result = SelectLoadedReports(lines, reports);
  Out.Closed.push_back(double(timer.nsecsElapsed()) / 1e6);
  Out.Shown.push_back(shown);
  if (result != 1 || reports.size() != Reports)
    std::fprintf(stderr, "the window answered %d with %lld of %d reports\n", result,
                 qlonglong(reports.size()), Reports);
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TdmMain module;
  dmMain = &module;
  module.ossnMain->LogonUsername =
      qEnvironmentVariable("TOVEK_BENCH_USER", QStringLiteral("tovek_owner"));
  module.ossnMain->LogOn();
  const int small = 10000, large = 40000;
  std::map<int, TFigures> figures;
  for (int round = 0; round < bench::Rounds(1); ++round)
    for (int reports : {small, large})
      measure(reports, figures[reports]);
  const struct {
    const char *What;
    std::vector<double> TFigures::*Times;
  } rows[] = {{"shown", &TFigures::Shown}, {"closed", &TFigures::Closed}};
  for (const auto &row : rows) {
    const double a = bench::Median(figures[small].*row.Times);
    const double b = bench::Median(figures[large].*row.Times);
    std::printf("%-7s %6d reports %10.1f ms   %6d reports %10.1f ms   growth %.1f (linear: %.0f)\n",
                row.What, small, a, large, b, a > 0 ? b / a : 0.0, double(large) / small);
  }
  dmMain = nullptr;
  return 0;
}
