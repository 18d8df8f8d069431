// The local time of day for the timings of a run, taken many times a second: the zone's offset
// from UTC is asked once a quarter of an hour instead of on every reading, as asking it has the
// C library look at the zone file each time.
#pragma once

#include <QTime>
#include <QtGlobal>

class TLocalClock {
public:
  // The local time of day now, as QTime::currentTime() gives it.
  QTime Now();
  // The local time of day at an instant (milliseconds since the epoch).
  QTime TimeAt(qint64 MSecsSinceEpoch);

private:
  // Zones change their offset only at whole quarter hours of UTC, so one offset holds for the
  // whole quarter hour it was asked for.
  static constexpr qint64 QuarterHour = 15 * 60 * 1000;
  qint64 FValidFrom = 0;
  qint64 FValidUntil = 0; // empty: nothing asked yet
  qint64 FOffset = 0;     // milliseconds
};
