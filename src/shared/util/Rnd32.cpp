/*
 * Keeps a 65-word entropy pool. Each Stir XORs one counter reading into the next of the pool's
 * first 64 words. On the application thread, a zero-interval timer stirs while the event loop is
 * idle, until more than 64 inputs have come in. Generate fills the pool if needed, hashes its
 * bytes with GostHash, clears the count and folds the hash into the requested words. RandomString
 * spells eight such words in the alphabet. One lazily made instance serves the process.
 */
#include "shared/util/Rnd32.h"

#include "platform/Exceptions.h"
#include "shared/util/Crypto.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>

const QString TRandom::Alphabet = QStringLiteral("0123456789QWERTYUIOPASDFGHJKLZXCVBNM");

namespace {

uint64_t monotonicNanoseconds() {
  return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

bool onApplicationThread() {
  const QCoreApplication *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

std::unique_ptr<TRandom> &instance() {
  static std::unique_ptr<TRandom> generator;
  return generator;
}

} // namespace

TRandom::TRandom(std::function<uint64_t()> Counter)
    : FCounter(Counter ? std::move(Counter) : std::function<uint64_t()>(monotonicNanoseconds)) {
  if (onApplicationThread()) {
    FIdleTimer = std::make_unique<QTimer>();
    FIdleTimer->setInterval(0);
    QObject::connect(FIdleTimer.get(), &QTimer::timeout, [this] {
      Stir();
      if (IsFull())
        FIdleTimer->stop();
    });
  }
  // This first stir moves the index from 65535 to word 0 and the count to 1.
  Stir();
  scheduleIdleStirring();
}

TRandom::~TRandom() = default;

void TRandom::scheduleIdleStirring() {
  if (FIdleTimer && !IsFull())
    FIdleTimer->start();
}

void TRandom::Stir() {
  ++FPoolIndex;
  // The count stops at 65, one past the threshold, so the 16-bit field never wraps however long
  // stirring runs.
  if (!IsFull())
    ++FStirCount;
  const uint64_t counter = FCounter();
  // FPoolIndex wraps from 65535 to 0, and 65536 is a multiple of 64, so the walk over words 0 to
  // 63 continues without a skip.
  FPool[FPoolIndex % 64] ^= uint32_t(counter) ^ uint32_t(counter >> 32);
}

void TRandom::Generate(std::span<uint32_t> Out) {
  TOVEK_ASSERT(Out.size() == 1 || Out.size() == 2 || Out.size() == 4 || Out.size() == 8,
               QStringLiteral("TRandom.Generate: 1, 2, 4 or 8 output words"));
  const bool processEvents = onApplicationThread();
  while (!IsFull()) {
    Stir();
    // Pending events run between stirs so the interface keeps responding; the idle timer may also
    // stir during that time.
    if (processEvents)
      QCoreApplication::processEvents();
  }

  std::array<uint8_t, PoolWords * 4> bytes{};
  for (int i = 0; i < PoolWords; ++i)
    for (int b = 0; b < 4; ++b)
      bytes[size_t(4 * i + b)] = uint8_t(FPool[size_t(i)] >> (8 * b));
  const TGostBlock hash = GostHash(bytes.data(), bytes.size());
  FStirCount = 0;

  // k is the number of 32-bit hash words XORed into each output word: a single output word takes
  // all 8, and eight output words take one each.
  const size_t k = 32 / (4 * Out.size());
  for (size_t i = 0; i < Out.size(); ++i) {
    uint32_t word = 0;
    for (size_t j = i * k; j < i * k + k; ++j)
      word ^= uint32_t(hash[4 * j]) | uint32_t(hash[4 * j + 1]) << 8 |
              uint32_t(hash[4 * j + 2]) << 16 | uint32_t(hash[4 * j + 3]) << 24;
    Out[i] = word;
  }
  scheduleIdleStirring();
}

QString TRandom::RandomString(int N) {
  if (N < 1)
    return QString();
  std::array<uint32_t, 8> words{};
  Generate(words);

  const int length = std::min(N, MaxLength);
  // Each of the 16 half-words gives perWord base-36 digits, least significant first. For N = 20,
  // perWord is 2, so half-word j fills characters 2j+1 and 2j+2, and half-words after the tenth
  // write nothing.
  const int perWord = (length + 15) / 16;
  QString result(length, QLatin1Char(' '));
  for (int j = 0; j < 16; ++j) {
    const uint32_t w = words[size_t(j / 2)];
    uint32_t v = (j % 2 == 0) ? (w & 0xFFFF) : (w >> 16);
    for (int t = 1; t <= perWord; ++t) {
      const int p = j * perWord + t;
      if (p > length)
        break;
      result[p - 1] = Alphabet[int(v % 36)];
      v /= 36;
    }
  }
  return result;
}

TRandom &RandomGenerator() {
  auto &generator = instance();
  if (!generator) {
    // The instance is made here on first use when the start-up function did not run, or after
    // FreeRandomGenerator.
    generator = std::make_unique<TRandom>();
    // Freed while the application object still exists, so that its idle timer goes with it.
    if (QCoreApplication::instance())
      qAddPostRoutine(FreeRandomGenerator);
  }
  return *generator;
}

void FreeRandomGenerator() { instance().reset(); }

bool RandomGeneratorExists() { return instance() != nullptr; }

namespace {
// The unit's initialisation: the generator is made with the application object, so that its
// pool stirs on idle time from the start of the program and the first identifier asked for
// need not wait for it. Called from the application's constructor.
void createAtStartUp() {
  if (onApplicationThread())
    RandomGenerator();
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(createAtStartUp)

void GetRandomString(int N, QString &S) { S = RandomGenerator().RandomString(N); }
