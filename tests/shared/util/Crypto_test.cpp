// The hash against the published test vectors of GOST R 34.11-94 (test parameter set), and the
// multiword arithmetic it relies on.
#include "shared/util/Crypto.h"
#include "shared/util/LMath32.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <string>

namespace {

// Writes the digest bytes in memory order, byte 0 first.
std::string hex(const TGostBlock &b) {
  return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())).toHex().toStdString();
}

struct HashCase {
  QByteArray message;
  const char *digest; // bytes of the result in memory order
};

// Covers the empty message, short ones, exactly one 32-byte block, 50 bytes and 128 bytes of 'U',
// which is four whole blocks.
TEST(GostHash, PublishedVectors) {
  const HashCase cases[] = {
      {"", "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d"},
      {"a", "d42c539e367c66e9c88a801f6649349c21871b4344c6a573f849fdce62f314dd"},
      {"abc", "f3134348c44fb1b2a277729e2285ebb5cb5e0f29c975bc753b70497c06a4d51d"},
      {"message digest", "ad4434ecb18f2c99b60cbe59ec3d2469582b65273f48de72db2fde16a4889a4d"},
      {"The quick brown fox jumps over the lazy dog",
       "77b7fa410c9ac58a25f49bca7d0468c9296529315eaca76bd1a10f376d1f4294"},
      // The two examples of the standard: exactly one block, and more than one block.
      {"This is message, length=32 bytes",
       "b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa"},
      {"Suppose the original message has length = 50 bytes",
       "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208"},
      {QByteArray(128, 'U'), "53a3a3ed25180cef0c1d85a074273e551c25660a87062a52d926a9e8fe5733a4"},
  };
  for (const HashCase &c : cases)
    EXPECT_EQ(hex(GostHash(c.message.constData(), size_t(c.message.size()))), c.digest)
        << c.message.left(60).constData();
}

TEST(GostHash, MillionBytesRunsTheControlSumAndLengthCarries) {
  const QByteArray message(1000000, 'a');
  EXPECT_EQ(hex(GostHash(message.constData(), size_t(message.size()))),
            "5c00ccc2734cdd3332d3d4749576e3c1a7dbaf0e7ea74e9fa602413c90a129fa");
}

// Word 0 is the least significant, and each carry goes into the next word. The carry out of the
// last word is dropped, so all-ones plus 1 gives all zeros, and 0x80000000 plus 0x80000000 in
// words 0 and 1 gives {0, 1, 1}.
TEST(LMath32, AddWordsCarriesAndDropsTheLastCarry) {
  struct Case {
    std::array<uint32_t, 3> a, b, sum;
  };
  const Case cases[] = {
      {{1, 2, 3}, {4, 5, 6}, {5, 7, 9}},
      {{0xFFFFFFFF, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {1, 0, 0}, {0, 0, 0}},
      {{0x80000000, 0x80000000, 0}, {0x80000000, 0x80000000, 0}, {0, 1, 1}},
  };
  for (const Case &c : cases) {
    std::array<uint32_t, 3> a = c.a;
    AddWords(a, c.b);
    EXPECT_EQ(a, c.sum) << c.a[0] << " " << c.a[1] << " " << c.a[2];
  }
}

// Adds one value at word 0 and carries as far as needed. For example, 0xFFFFFF00 + 0x100 becomes 0
// and the carry runs through two all-ones words, turning 7 into 8.
TEST(LMath32, AddWordPropagatesThroughTheWholeArray) {
  struct Case {
    std::array<uint32_t, 4> a;
    uint32_t value;
    std::array<uint32_t, 4> sum;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 256, {256, 0, 0, 0}},
      {{0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFFFF, 7}, 0x100, {0, 0, 0, 8}},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1, {0, 0, 0, 0}},
      {{5, 6, 7, 8}, 0, {5, 6, 7, 8}},
  };
  for (const Case &c : cases) {
    std::array<uint32_t, 4> a = c.a;
    AddWord(a, c.value);
    EXPECT_EQ(a, c.sum) << c.a[0] << "+" << c.value;
  }
}

TEST(LMath32, XorWordsWordByWord) {
  const std::array<uint32_t, 2> a = {0xF0F0F0F0, 0x12345678};
  const std::array<uint32_t, 2> b = {0x0FF00FF0, 0x12345678};
  std::array<uint32_t, 2> c{};
  // The first argument receives a xor b word by word, so equal words give 0.
  XorWords(c, a, b);
  EXPECT_EQ(c, (std::array<uint32_t, 2>{0xFF00FF00, 0}));
}

} // namespace
