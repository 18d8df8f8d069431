/*
 * Maps epoch milliseconds to local time of day, keeping the zone offset for the UTC quarter hour
 * it was read in.
 */
#include "engine/core/LocalClock.h"

#include <QDateTime>

QTime TLocalClock::Now() { return TimeAt(QDateTime::currentMSecsSinceEpoch()); }

QTime TLocalClock::TimeAt(qint64 MSecsSinceEpoch) {
  // With both bounds at 0, the first call always misses, whatever the instant.
  if (MSecsSinceEpoch < FValidFrom || MSecsSinceEpoch >= FValidUntil) {
    // Floor division: instants before the epoch round down too.
    const qint64 quarter =
        MSecsSinceEpoch / QuarterHour - (MSecsSinceEpoch % QuarterHour < 0 ? 1 : 0);
    FValidFrom = quarter * QuarterHour;
    FValidUntil = FValidFrom + QuarterHour;
    FOffset = qint64(QDateTime::fromMSecsSinceEpoch(MSecsSinceEpoch).offsetFromUtc()) * 1000;
  }
  constexpr qint64 day = 24 * 60 * 60 * 1000;
  // Example: offset +2 h at 23:30 UTC gives 25:30, reduced to 01:30.
  qint64 local = (MSecsSinceEpoch + FOffset) % day;
  if (local < 0)
    local += day;
  return QTime::fromMSecsSinceStartOfDay(int(local));
}
