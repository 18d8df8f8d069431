#include "shared/util/Crypto.h"

#include "shared/util/LMath32.h"

#include <cstring>

namespace {

// S-boxes of the test parameter set; row i substitutes the i-th nibble, counted from the
// least significant one.
constexpr uint8_t SBox[8][16] = {
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
};

// The constant C3 of the key generation (C2 and C4 are zero), least significant byte first.
constexpr TGostBlock C3 = {0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0xff, 0x00, 0xff,
                           0x00, 0xff, 0x00, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff, 0x00,
                           0x00, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff};

uint32_t roundFunction(uint32_t x) {
  uint32_t y = 0;
  for (int i = 0; i < 8; ++i)
    y |= uint32_t(SBox[i][(x >> (4 * i)) & 0xF]) << (4 * i);
  return (y << 11) | (y >> 21);
}

uint32_t loadWord(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void storeWord(uint8_t *p, uint32_t w) {
  p[0] = uint8_t(w);
  p[1] = uint8_t(w >> 8);
  p[2] = uint8_t(w >> 16);
  p[3] = uint8_t(w >> 24);
}

std::array<uint32_t, 8> toWords(const TGostBlock &b) {
  std::array<uint32_t, 8> w{};
  for (int i = 0; i < 8; ++i)
    w[i] = loadWord(b.data() + 4 * i);
  return w;
}

TGostBlock fromWords(const std::array<uint32_t, 8> &w) {
  TGostBlock b{};
  for (int i = 0; i < 8; ++i)
    storeWord(b.data() + 4 * i, w[i]);
  return b;
}

TGostBlock xorBlocks(const TGostBlock &a, const TGostBlock &b) {
  TGostBlock r{};
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = a[i] ^ b[i];
  return r;
}

} // namespace

std::array<uint32_t, 2> GostEncrypt(const std::array<uint32_t, 8> &Key,
                                    const std::array<uint32_t, 2> &Block) {
  uint32_t n1 = Block[0];
  uint32_t n2 = Block[1];
  for (int round = 0; round < 32; ++round) {
    // Keys 1 to 8 three times, then 8 to 1.
    const uint32_t k = round < 24 ? Key[round % 8] : Key[31 - round];
    if (round % 2 == 0)
      n2 ^= roundFunction(n1 + k);
    else
      n1 ^= roundFunction(n2 + k);
  }
  // The last round does not swap the halves.
  return {n2, n1};
}

TGostBlock GostA(const TGostBlock &Y) {
  // Y = y4|y3|y2|y1 in 64-bit parts; A(Y) = (y1 xor y2)|y4|y3|y2.
  TGostBlock r{};
  std::memcpy(r.data(), Y.data() + 8, 24);
  for (int i = 0; i < 8; ++i)
    r[24 + i] = Y[i] ^ Y[8 + i];
  return r;
}

TGostBlock GostP(const TGostBlock &Y) {
  TGostBlock r{};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k)
      r[i + 4 * k] = Y[8 * i + k];
  return r;
}

TGostBlock GostPsi(const TGostBlock &Y) {
  // In 16-bit parts: shift down by one part, the new top part being the XOR of parts
  // 1, 2, 3, 4, 13 and 16 (counted from 1 at the bottom).
  auto part = [&Y](int i) { return uint16_t(Y[2 * i] | Y[2 * i + 1] << 8); };
  const uint16_t top = part(0) ^ part(1) ^ part(2) ^ part(3) ^ part(12) ^ part(15);
  TGostBlock r{};
  std::memcpy(r.data(), Y.data() + 2, 30);
  r[30] = uint8_t(top);
  r[31] = uint8_t(top >> 8);
  return r;
}

TGostBlock GostStep(const TGostBlock &H, const TGostBlock &M) {
  // Key generation.
  std::array<TGostBlock, 4> keys;
  TGostBlock u = H;
  TGostBlock v = M;
  keys[0] = GostP(xorBlocks(u, v));
  for (int j = 1; j < 4; ++j) {
    u = GostA(u);
    if (j == 2)
      u = xorBlocks(u, C3);
    v = GostA(GostA(v));
    keys[j] = GostP(xorBlocks(u, v));
  }

  // Encryption of each 64-bit part of H under its key.
  TGostBlock s{};
  for (int i = 0; i < 4; ++i) {
    const std::array<uint32_t, 2> block = {loadWord(H.data() + 8 * i),
                                           loadWord(H.data() + 8 * i + 4)};
    const std::array<uint32_t, 2> out = GostEncrypt(toWords(keys[i]), block);
    storeWord(s.data() + 8 * i, out[0]);
    storeWord(s.data() + 8 * i + 4, out[1]);
  }

  // Mixing: psi^61(H xor psi(M xor psi^12(S))).
  for (int i = 0; i < 12; ++i)
    s = GostPsi(s);
  s = GostPsi(xorBlocks(M, s));
  s = xorBlocks(H, s);
  for (int i = 0; i < 61; ++i)
    s = GostPsi(s);
  return s;
}

TGostBlock GostHash(const void *Data, size_t Length) {
  const auto *bytes = static_cast<const uint8_t *>(Data);
  TGostBlock h{};
  std::array<uint32_t, 8> sum{};
  std::array<uint32_t, 8> bitLength{};

  auto absorb = [&](const TGostBlock &block) {
    const std::array<uint32_t, 8> words = toWords(block);
    AddWords(sum, words);
    h = GostStep(h, block);
  };

  size_t rest = Length;
  while (rest > 32) {
    TGostBlock block;
    std::memcpy(block.data(), bytes, 32);
    absorb(block);
    AddWord(bitLength, 256);
    bytes += 32;
    rest -= 32;
  }
  // An empty input has no last block: the published digest of the empty text is that of the
  // length and control-sum steps alone.
  if (rest > 0) {
    TGostBlock last{};
    std::memcpy(last.data(), bytes, rest);
    AddWord(bitLength, uint32_t(rest * 8));
    absorb(last);
  }

  h = GostStep(h, fromWords(bitLength));
  h = GostStep(h, fromWords(sum));
  return h;
}
