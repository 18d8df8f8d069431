/*
 * Arithmetic on multiword unsigned numbers stored least significant word first: adding an
 * equal-length array, adding one word with a carry that stops early once it dies out, and
 * word-by-word XOR.
 */
#include "shared/util/LMath32.h"

#include "platform/Exceptions.h"

void AddWords(std::span<uint32_t> A, std::span<const uint32_t> B) {
  TOVEK_ASSERT(A.size() == B.size(), QStringLiteral("AddWords: operands of different length"));
  uint64_t carry = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    const uint64_t sum = uint64_t(A[i]) + B[i] + carry;
    A[i] = uint32_t(sum);
    // The high half of the 64-bit sum is 0 or 1 and is the carry into the next word; for example,
    // 0xFFFFFFFF + 1 + 0 gives word 0 and carry 1.
    carry = sum >> 32;
  }
}

void AddWord(std::span<uint32_t> A, uint32_t Value) {
  uint64_t carry = Value;
  // The loop stops as soon as no carry remains, so adding 0 changes no word.
  for (size_t i = 0; i < A.size() && carry != 0; ++i) {
    const uint64_t sum = uint64_t(A[i]) + carry;
    A[i] = uint32_t(sum);
    carry = sum >> 32;
  }
}

void XorWords(std::span<uint32_t> C, std::span<const uint32_t> A, std::span<const uint32_t> B) {
  TOVEK_ASSERT(C.size() == A.size() && A.size() == B.size(),
               QStringLiteral("XorWords: operands of different length"));
  for (size_t i = 0; i < C.size(); ++i)
    C[i] = A[i] ^ B[i];
}
