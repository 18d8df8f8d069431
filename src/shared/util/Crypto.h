// The hash of the random-identifier generator: GOST R 34.11-94 with the S-boxes of its test
// parameter set and an all-zero starting value, built on the GOST 28147-89 block cipher in
// simple substitution mode. 256-bit values are 32 bytes, least significant byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using TGostBlock = std::array<uint8_t, 32>;

// One 64-bit block (low word first) encrypted under a 256-bit key.
std::array<uint32_t, 2> GostEncrypt(const std::array<uint32_t, 8> &Key,
                                    const std::array<uint32_t, 2> &Block);

// The transforms of the key generation and the mixing step.
TGostBlock GostA(const TGostBlock &Y);
TGostBlock GostP(const TGostBlock &Y);
TGostBlock GostPsi(const TGostBlock &Y);

// The step function f(H, M).
TGostBlock GostStep(const TGostBlock &H, const TGostBlock &M);

// The hash of Length bytes at Data.
TGostBlock GostHash(const void *Data, size_t Length);
