// Multiword arithmetic on unsigned numbers kept as arrays of 32-bit words, least significant
// word first; both operands of one call have the same length.
#pragma once

#include <cstdint>
#include <span>

// A := A + B; the carry out of the most significant word is dropped.
void AddWords(std::span<uint32_t> A, std::span<const uint32_t> B);
// A := A + Value, the carry running through the whole array (and dropped at its end).
void AddWord(std::span<uint32_t> A, uint32_t Value);
// C := A XOR B, word by word.
void XorWords(std::span<uint32_t> C, std::span<const uint32_t> A, std::span<const uint32_t> B);
