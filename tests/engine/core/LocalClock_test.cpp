// The local time of day a run's timings are taken in, with the zone's offset kept between
// readings: right on both sides of a change of the offset, across midnight, before the epoch and
// with the clock set back.
#include "engine/core/LocalClock.h"

#include <QDateTime>
#include <QScopeGuard>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Eastern European time with its summer time (+2, +3 from the last Sunday of March 03:00 to
// the last Sunday of October 04:00), as a rule of its own, so that no zone file is needed.
auto useZone(const char *Rule) {
  const QByteArray saved = qgetenv("TZ");
  const bool wasSet = qEnvironmentVariableIsSet("TZ");
  qputenv("TZ", Rule);
  tzset();
  return qScopeGuard([saved, wasSet] {
    if (wasSet)
      qputenv("TZ", saved);
    else
      qunsetenv("TZ");
    tzset();
  });
}

qint64 utc(const char *Iso) {
  return QDateTime::fromString(QString::fromLatin1(Iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

TEST(LocalClock, ReadingsInOrderFollowTheZonesOffset) {
  const auto zone = useZone("EET-2EEST,M3.5.0/3,M10.5.0/4");
  // One clock reads them all in this order, as a run does.
  const struct {
    const char *Utc;
    const char *Local;
  } readings[] = {
      {"2026-03-29T00:45:00.000Z", "02:45:00.000"},
      {"2026-03-29T00:59:59.999Z", "02:59:59.999"}, // the last moment of winter time
      {"2026-03-29T01:00:00.000Z", "04:00:00.000"}, // summer time from here
      {"2026-03-29T01:14:59.999Z", "04:14:59.999"},
      {"2026-03-29T00:59:59.999Z", "02:59:59.999"}, // the clock set back
      {"2026-06-01T20:59:59.999Z", "23:59:59.999"},
      {"2026-06-01T21:00:00.000Z", "00:00:00.000"}, // past local midnight
      {"2026-10-25T00:59:59.999Z", "03:59:59.999"}, // the last moment of summer time
      {"2026-10-25T01:00:00.000Z", "03:00:00.000"}, // the hour that comes twice
      {"1969-12-31T21:59:59.999Z", "23:59:59.999"}, // before the epoch
      {"1969-12-31T22:00:00.000Z", "00:00:00.000"},
  };
  TLocalClock clock;
  for (const auto &r : readings)
    EXPECT_EQ(clock.TimeAt(utc(r.Utc)).toString(QStringLiteral("HH:mm:ss.zzz")),
              QString::fromLatin1(r.Local))
        << r.Utc;
}

TEST(LocalClock, NowIsTheLocalTimeOfDay) {
  TLocalClock clock;
  const QTime before = QTime::currentTime();
  const QTime now = clock.Now();
  const QTime after = QTime::currentTime();
  // Around midnight the three may fall on two days; the check then needs no order.
  if (before <= after) {
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
  }
}

} // namespace
