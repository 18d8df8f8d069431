// Short random identifiers over the alphabet "0123456789QWERTYUIOPASDFGHJKLZXCVBNM": one
// process-wide generator whose entropy pool is stirred with a high-resolution clock while the
// application is idle and read out through the GOST hash. Not cryptographic: nothing that must
// be unguessable (temporary file names, keys) may rely on it.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class QTimer;

class TRandom {
public:
  static constexpr int PoolWords = 65; // the last word is never stirred but is hashed
  static constexpr int MaxLength = 48;
  static const QString Alphabet;

  // Counter: the source of the stirred inputs (a monotonic nanosecond clock by default; tests
  // pass their own to make the output predictable).
  explicit TRandom(std::function<uint64_t()> Counter = {});
  ~TRandom();
  TRandom(const TRandom &) = delete;
  TRandom &operator=(const TRandom &) = delete;

  // Min(N, 48) characters of the alphabet; empty for N below 1.
  QString RandomString(int N);

  // One input into the pool.
  void Stir();
  // More than 64 inputs since the last output.
  bool IsFull() const { return FStirCount > 64; }
  // Fills the pool when needed (processing pending application events meanwhile), hashes it
  // and folds the 256-bit hash into Out (1, 2, 4 or 8 words).
  void Generate(std::span<uint32_t> Out);

  uint16_t StirCount() const { return FStirCount; }
  uint16_t PoolIndex() const { return FPoolIndex; }
  const std::array<uint32_t, PoolWords> &Pool() const { return FPool; }

private:
  void scheduleIdleStirring();

  std::function<uint64_t()> FCounter;
  uint16_t FStirCount = 0;
  uint16_t FPoolIndex = 65535; // so that the first input goes to word 0
  std::array<uint32_t, PoolWords> FPool{};
  // Qt has no application idle event: a zero-interval timer fires whenever the event loop has
  // nothing else to do, which is the same thing. It runs only while the pool is not full.
  std::unique_ptr<QTimer> FIdleTimer;
};

// The process-wide generator, for the application's main thread. The application object's
// constructor makes it in every program that uses this unit (it needs that object for its idle
// stirring, so it is not made during static initialisation); after FreeRandomGenerator the
// next call makes a new one.
TRandom &RandomGenerator();
// Frees the generator (program end, tests).
void FreeRandomGenerator();
// Whether the generator exists now.
bool RandomGeneratorExists();

// S := N random characters of the process-wide generator (at most 48).
void GetRandomString(int N, QString &S);
