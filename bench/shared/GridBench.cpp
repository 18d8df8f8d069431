// A template grid window over a table of 10,000 and of 100,000 records: the time to open it
// (the query and the grid's rows), to mark every record with Ctrl+A, to post one typed value
// with Enter (the median of several records' posts, each with its COMMIT), and to print it to a
// PDF file. Each figure is printed for both sizes with its growth, the larger size's time over
// the smaller's: work that grows with the records gives about 10, with their square about 100;
// a post, whose work is one record's, about 1.
//
//   grid_bench
// The server: PGHOST, PGPORT and TOVEK_DATABASE (as the layer's local instance); the user
// TOVEK_BENCH_USER (default tovek_owner), whose password libpq reads from PGPASSFILE.
// TOVEK_BENCH_ROUNDS rounds per size (default 1); medians are compared.
#include "../support/Rounds.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "shared/form/TPGN.h"
#include "shared/lib/OracleDataSetEx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

namespace {

double msSince(const QElapsedTimer &Timer) { return double(Timer.nsecsElapsed()) / 1e6; }

void exec(TOracleSession &Session, const QString &Sql) {
  TOracleQuery q(&Session);
  q.SetSQL(Sql);
  q.Execute();
}

struct TFigures {
  std::vector<double> Open, SelectAll, Post, Print;
};

void key(QWidget *Target, int Key, const QString &Text = QString()) {
  QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier, Text);
  QApplication::sendEvent(Target, &press);
}

// A value typed into the NAME cell of a few records spread over the grid and posted with Enter:
// the median time of one post.
double postOne(TfrmTemplGN &Form, TOracleDataSet &DataSet, int Records) {
  TDBGridComboEh *grid = Form.dbgMain;
  std::vector<double> times;
  for (int i = 1; i <= 9; ++i) {
    DataSet.GotoBookmark(DataSet.RecordBookmark(Records * i / 10));
    grid->SetSelectedIndex(grid->ColumnByField(QStringLiteral("NAME"))->Index());
    QElapsedTimer timer;
    timer.start();
    TDBGridInplaceEdit2 *editor = grid->ShowEditor();
    editor->selectAll();
    key(editor, Qt::Key_X, QStringLiteral("x"));
    key(editor, Qt::Key_Return);
    times.push_back(msSince(timer));
    if (DataSet.State() != dsBrowse ||
        DataSet.FieldByName(QStringLiteral("NAME"))->AsString() != QStringLiteral("x"))
      std::fprintf(stderr, "a posting Enter left the record unposted\n");
  }
  return bench::Median(times);
}

void measure(TOracleSession &Session, int Records, TFigures &Out) {
  exec(Session, QStringLiteral("drop table if exists grid_bench"));
  exec(Session, QStringLiteral("create table grid_bench (id integer primary key, name "
                               "varchar(30), amount numeric(10,2))"));
  exec(Session, QStringLiteral("insert into grid_bench select g, 'Запис ' || g, g / 4.0 from "
                               "generate_series(1, %1) g")
                    .arg(Records));
  Session.Commit();
  TOracleDataSetEx dataSet;
  dataSet.SetSession(&Session);
  dataSet.SetSQL(
      QStringLiteral("select t.id, t.name, t.amount, t.ctid::text as rowid from grid_bench t"));
  auto form = TfrmAnyForm::Create<TfrmTemplGN>();
  form->SetDataSet(&dataSet);
  form->dbgMain->AddColumn(QStringLiteral("ID"), QStringLiteral("Код"), 40);
  form->dbgMain->AddColumn(QStringLiteral("NAME"), QStringLiteral("Назва"), 120);
  form->dbgMain->AddColumn(QStringLiteral("AMOUNT"), QStringLiteral("Сума"), 80);
  form->show(); // the cell editor works in a window on the screen
  QElapsedTimer timer;
  timer.start();
  dataSet.Open();
  Out.Open.push_back(msSince(timer));
  timer.restart();
  form->dbgMain->DispatchKey('A', Qt::ControlModifier);
  Out.SelectAll.push_back(msSince(timer));
  if (form->dbgMain->SelectedRows().Count() != Records)
    std::fprintf(stderr, "Ctrl+A marked %d of %d records\n", form->dbgMain->SelectedRows().Count(),
                 Records);
  Out.Post.push_back(postOne(*form, dataSet, Records));
  QTemporaryDir dir;
  timer.restart();
  PrintGridToPdf(*form->dbgMain, dir.filePath(QStringLiteral("grid.pdf")));
  Out.Print.push_back(msSince(timer));
  form.reset();
  dataSet.Close();
  exec(Session, QStringLiteral("drop table if exists grid_bench"));
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TOracleSession session;
  session.LogonUsername = qEnvironmentVariable("TOVEK_BENCH_USER", QStringLiteral("tovek_owner"));
  session.LogOn();
  const int small = 10000, large = 100000;
  std::map<int, TFigures> figures;
  for (int round = 0; round < bench::Rounds(1); ++round)
    for (int records : {small, large})
      measure(session, records, figures[records]);
  const struct {
    const char *What;
    std::vector<double> TFigures::*Times;
    const char *Expected;
  } rows[] = {{"open", &TFigures::Open, "linear: 10"},
              {"Ctrl+A", &TFigures::SelectAll, "linear: 10"},
              {"post", &TFigures::Post, "one record's work: 1"},
              {"print", &TFigures::Print, "linear: 10"}};
  for (const auto &row : rows) {
    const double a = bench::Median(figures[small].*row.Times);
    const double b = bench::Median(figures[large].*row.Times);
    std::printf("%-8s %7d records %10.1f ms   %7d records %10.1f ms   growth %.1f (%s)\n", row.What,
                small, a, large, b, a > 0 ? b / a : 0.0, row.Expected);
  }
  return 0;
}
