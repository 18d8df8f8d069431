// The random-identifier generator: pool stirring, the "full" rule, idle stirring, the mapping
// of the hash onto the alphabet, and the process-wide instance.
#include "shared/util/Crypto.h"
#include "shared/util/Rnd32.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The 16 little-endian 16-bit words of the hash of a pool of 260 zero bytes.
std::array<uint32_t, 16> zeroPoolWords() {
  const std::array<uint8_t, 260> zeros{};
  const TGostBlock h = GostHash(zeros.data(), zeros.size());
  std::array<uint32_t, 16> w{};
  for (int i = 0; i < 16; ++i)
    w[size_t(i)] = uint32_t(h[size_t(2 * i)]) | uint32_t(h[size_t(2 * i + 1)]) << 8;
  return w;
}

TEST(TRandom, StirXorsBothClockHalvesIntoTheNextWord) {
  TRandom r([] { return uint64_t(0x0000000100000002); });
  // The constructor stirs once: into word 0, with 1 xor 2.
  EXPECT_EQ(r.PoolIndex(), 0);
  EXPECT_EQ(r.StirCount(), 1);
  EXPECT_EQ(r.Pool()[0], 3u);
  for (int i = 0; i < 64; ++i)
    r.Stir();
  // 65 inputs: words 1 to 63 once, word 0 twice (so back to 0), word 64 never.
  EXPECT_TRUE(r.IsFull());
  EXPECT_EQ(r.StirCount(), 65);
  EXPECT_EQ(r.Pool()[0], 0u);
  for (int i = 1; i < 64; ++i)
    EXPECT_EQ(r.Pool()[size_t(i)], 3u) << i;
  EXPECT_EQ(r.Pool()[64], 0u);
  // The count stops at 65 while the index runs on.
  r.Stir();
  EXPECT_EQ(r.StirCount(), 65);
  EXPECT_EQ(r.PoolIndex(), 65);
}

TEST(TRandom, FullOnlyAfterMoreThanSixtyFourInputs) {
  TRandom r([] { return uint64_t(7); });
  for (int i = 1; i < 64; ++i)
    r.Stir();
  EXPECT_EQ(r.StirCount(), 64);
  EXPECT_FALSE(r.IsFull());
  r.Stir();
  EXPECT_TRUE(r.IsFull());
}

TEST(TRandom, CharactersComeFromTheHashWordsAsTheLengthAsks) {
  const std::array<uint32_t, 16> w = zeroPoolWords();
  const QString &abc = TRandom::Alphabet;
  struct Case {
    int n;
    int perWord;
  };
  const Case cases[] = {{1, 1}, {12, 1}, {16, 1}, {17, 2}, {20, 2}, {32, 2}, {33, 3}, {48, 3}};
  for (const Case &c : cases) {
    QString expected;
    for (int p = 0; p < c.n; ++p) {
      uint32_t v = w[size_t(p / c.perWord)];
      for (int t = 0; t < p % c.perWord; ++t)
        v /= 36;
      expected += abc[int(v % 36)];
    }
    TRandom r([] { return uint64_t(0); }); // the pool stays all zero
    EXPECT_EQ(r.RandomString(c.n), expected) << c.n;
  }
}

TEST(TRandom, LengthIsCutToFortyEightAndZeroGivesNothing) {
  TRandom r;
  struct Case {
    int n;
    int length;
  };
  const Case cases[] = {{0, 0}, {-3, 0}, {1, 1}, {12, 12}, {48, 48}, {49, 48}, {60, 48}};
  for (const Case &c : cases) {
    const QString s = r.RandomString(c.n);
    EXPECT_EQ(s.size(), c.length) << c.n;
    for (QChar ch : s)
      EXPECT_TRUE(TRandom::Alphabet.contains(ch)) << c.n << " " << s.toStdString();
  }
}

TEST(TRandom, OutputEmptiesTheCountButKeepsThePool) {
  TRandom r([] { return uint64_t(5); });
  std::array<uint32_t, 8> out{};
  r.Generate(out);
  EXPECT_EQ(r.StirCount(), 0);
  EXPECT_EQ(r.Pool()[1], 5u);
  // Folding: fewer output words are XORs of neighbouring hash words.
  std::array<uint32_t, 8> full{};
  std::array<uint32_t, 2> folded{};
  TRandom a([] { return uint64_t(0); });
  TRandom b([] { return uint64_t(0); });
  a.Generate(full);
  b.Generate(folded);
  EXPECT_EQ(folded[0], full[0] ^ full[1] ^ full[2] ^ full[3]);
  EXPECT_EQ(folded[1], full[4] ^ full[5] ^ full[6] ^ full[7]);
}

TEST(TRandom, IdleEventLoopRefillsThePoolAndThenRests) {
  TRandom r;
  (void)r.RandomString(12);
  ASSERT_EQ(r.StirCount(), 0);
  QElapsedTimer clock;
  clock.start();
  while (!r.IsFull() && clock.elapsed() < 5000)
    QCoreApplication::processEvents();
  ASSERT_TRUE(r.IsFull());
  const uint16_t index = r.PoolIndex();
  for (int i = 0; i < 50; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(r.PoolIndex(), index) << "stirring goes on after the pool is full";
}

TEST(RandomGenerator, ExistsFromTheStartOfTheProgram) {
  // A fresh run of this test program (the death-test child re-executes it) whose only step
  // asks whether the generator is there: nothing but the application's start made it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(RandomGeneratorExists() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(GetRandomString, SharedGeneratorGivesFreshStrings) {
  QSet<QString> seen;
  for (int i = 0; i < 5; ++i) {
    QString s;
    GetRandomString(12, s);
    EXPECT_EQ(s.size(), 12);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 5);
  TRandom *first = &RandomGenerator();
  EXPECT_EQ(&RandomGenerator(), first);
  FreeRandomGenerator();
  QString s;
  GetRandomString(3, s);
  EXPECT_EQ(s.size(), 3);
}

} // namespace
