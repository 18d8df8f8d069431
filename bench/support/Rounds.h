// What the benchmarks share so that a busy machine disturbs their figures little: each side runs
// several rounds, alternating with its peer's in the same run, and the median of each side's
// rounds is printed.
#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace bench {

// TOVEK_BENCH_ROUNDS when it holds a number above 0, else Default.
inline int Rounds(int Default) {
  const QByteArray value = qgetenv("TOVEK_BENCH_ROUNDS");
  bool ok = false;
  const int rounds = value.toInt(&ok);
  return ok && rounds > 0 ? rounds : Default;
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double Median(std::vector<double> Values) {
  if (Values.empty())
    return 0;
  std::sort(Values.begin(), Values.end());
  const size_t middle = Values.size() / 2;
  return Values.size() % 2 != 0 ? Values[middle] : (Values[middle - 1] + Values[middle]) / 2;
}

} // namespace bench
