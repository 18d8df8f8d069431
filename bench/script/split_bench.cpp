// Benchmark of the script splitter alone (no database): one package body of many lines, and a
// script of as many one-line statements, each split at 10,000 and at 100,000 lines. Prints the
// times and the growth of each (time at 100,000 / time at 10,000): a splitter whose cost follows
// the length of its text grows about ten times; one that rescans a command for each new line
// grows about a hundred times.
//
//   split_bench
#include "engine/script/OracleScript.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

constexpr int Small = 10000;
constexpr int Large = 100000;

// A stored package of Lines lines: strings with semicolons and quotes, line and block comments,
// and the closing "/" line.
QStringList packageBody(int Lines) {
  QStringList lines;
  lines.reserve(Lines);
  lines << QStringLiteral("create or replace package body bench_pkg as");
  for (int i = 1; lines.size() < Lines - 2; ++i) {
    switch (i % 4) {
    case 0:
      lines << QStringLiteral("  -- step %1; not the end").arg(i);
      break;
    case 1:
      lines << QStringLiteral("  procedure p%1 is begin v := 'it''s; %1'; end;").arg(i);
      break;
    case 2:
      lines << QStringLiteral("  /* a comment ; */ x := x + %1;").arg(i);
      break;
    default:
      lines << QStringLiteral("  y := \"Name%1\" || ';';").arg(i);
      break;
    }
  }
  lines << QStringLiteral("end bench_pkg;") << QStringLiteral("/");
  return lines;
}

QStringList oneLineStatements(int Lines) {
  QStringList lines;
  lines.reserve(Lines);
  for (int i = 0; i < Lines; ++i)
    lines << QStringLiteral("insert into bench_split values (%1, 'row; %1');").arg(i);
  return lines;
}

// Milliseconds to split the lines, the best of five runs, so that a busy machine disturbs the
// ratio less; the command count proves each split was the whole one.
double splitMs(const QStringList &Lines, int ExpectedCommands) {
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    TOracleScript script;
    QElapsedTimer timer;
    timer.start();
    script.SetLines(Lines);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (script.Commands().Count() != ExpectedCommands) {
      std::fprintf(stderr, "split_bench: %d commands instead of %d\n", script.Commands().Count(),
                   ExpectedCommands);
      std::exit(1);
    }
    best = run == 0 ? ms : std::min(best, ms);
  }
  return best;
}

void report(const char *Name, double SmallMs, double LargeMs) {
  std::printf("%-26s %6d lines: %9.1f ms  %6d lines: %9.1f ms  growth: %.1f\n", Name, Small,
              SmallMs, Large, LargeMs, SmallMs > 0 ? LargeMs / SmallMs : 0.0);
}

} // namespace

int main(int argc, char **argv) {
  // Freed memory stays with the process, so that the best of five runs times the splitter at
  // both sizes alike: otherwise the small split reuses memory the runs before it freed, while
  // the large one has it handed back by the kernel page by page on each run (and first touches
  // of memory are what this machine's kind is slowest at).
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  QCoreApplication app(argc, argv);
  // The splitter runs once before timing, so that the first case does not pay for start-up.
  splitMs(oneLineStatements(1000), 1000);
  report("one package body", splitMs(packageBody(Small), 1), splitMs(packageBody(Large), 1));
  report("one-line statements", splitMs(oneLineStatements(Small), Small),
         splitMs(oneLineStatements(Large), Large));
  std::printf("growth at most 12 means the cost follows the text's length\n");
  return 0;
}
