// Arithmetic in the byte fields GF(2^8) that the block ciphers build their
// tables from. Each cipher names its own reduction polynomial (the bit
// pattern of x^8 + ... + 1, so always 0x100 or more); the functions are
// constexpr so that the tables are made by the compiler.
#pragma once

#include <cstdint>

constexpr uint8_t GFMultiply(uint8_t x, uint8_t y, uint32_t polynomial) {
  uint32_t a = x;
  uint32_t product = 0;
  for (uint32_t b = y; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a <<= 1;
    if (a & 0x100) a ^= polynomial;
  }
  return uint8_t(product);
}

// The multiplicative inverse, a^254; 0 for 0.
constexpr uint8_t GFInverse(uint8_t a, uint32_t polynomial) {
  uint8_t result = 1;
  uint8_t power = a;
  for (uint32_t exponent = 254; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result = GFMultiply(result, power, polynomial);
    power = GFMultiply(power, power, polynomial);
  }
  return result;
}

// An affine map of a byte: bit i of the result is the parity of rows[i] and
// x, xor bit i of constant.
constexpr uint8_t GFAffine(uint8_t x, const uint8_t (&rows)[8], uint8_t constant) {
  uint8_t result = 0;
  for (int i = 0; i < 8; ++i) {
    uint8_t bits = uint8_t(rows[i] & x);
    uint8_t parity = 0;
    for (; bits != 0; bits >>= 1) parity ^= bits & 1;
    result |= uint8_t(parity << i);
  }
  return uint8_t(result ^ constant);
}
