/* Number formatting of the print services, shared by both bundled runtimes
   (C, on the ARM target) and the reference interpreter of the execution tests
   (C++, on the host), so that all of them print the same text for the same
   bits. Integer arithmetic only.

   A float prints as its value rounded to six decimals, ties away from zero:
   "2.500000", "-0.100000", "-0.000000" for -0.0; "inf", "-inf", "nan"; a
   magnitude of 2^63 or more prints as its bit pattern, "0x7f000000". */
#ifndef KIVRO_RUNTIME_FORMAT_H
#define KIVRO_RUNTIME_FORMAT_H

#include <stdint.h>

/* Writes the digits of v into out (no terminator); returns their count. */
static inline int kivro_format_unsigned(uint64_t v, char* out) {
  char reversed[20];
  int n = 0;
  do {
    reversed[n++] = (char)('0' + (int)(v % 10));
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

/* Signed decimal; at most 11 characters. */
static inline int kivro_format_int(int32_t value, char* out) {
  uint32_t magnitude = (uint32_t)value;
  int n = 0;
  if (value < 0) {
    out[n++] = '-';
    magnitude = 0u - magnitude;
  }
  return n + kivro_format_unsigned(magnitude, out + n);
}

/* The float with bit pattern `bits`; at most 28 characters. */
static inline int kivro_format_float(uint32_t bits, char* out) {
  static const char hex[] = "0123456789abcdef";
  int n = 0;
  uint32_t biased = (bits >> 23) & 0xff;
  uint32_t fraction = bits & 0x7fffff;
  if (biased == 0xff && fraction != 0) {
    out[0] = 'n', out[1] = 'a', out[2] = 'n';
    return 3;
  }
  if (bits >> 31) out[n++] = '-';
  if (biased == 0xff) {
    out[n] = 'i', out[n + 1] = 'n', out[n + 2] = 'f';
    return n + 3;
  }
  /* |value| = mantissa * 2^exponent */
  uint64_t mantissa = biased ? (fraction | 0x800000u) : fraction;
  int exponent = biased ? (int)biased - 150 : -149;
  uint64_t integer = 0, millionths = 0;
  if (exponent >= 0) {
    if (exponent > 39) {
      n = 0;
      out[n++] = '0', out[n++] = 'x';
      for (int shift = 28; shift >= 0; shift -= 4) out[n++] = hex[(bits >> shift) & 0xf];
      return n;
    }
    integer = mantissa << exponent;
  } else if (-exponent <= 45) {
    /* Below 2^-45 the value rounds to zero millionths. */
    int k = -exponent;
    integer = mantissa >> k;
    uint64_t rest = mantissa & ((1ull << k) - 1);
    millionths = (rest * 1000000u + (1ull << (k - 1))) >> k;
    if (millionths == 1000000u) {
      integer += 1;
      millionths = 0;
    }
  }
  n += kivro_format_unsigned(integer, out + n);
  out[n++] = '.';
  char digits[20];
  int count = kivro_format_unsigned(millionths, digits);
  for (int i = count; i < 6; ++i) out[n++] = '0';
  for (int i = 0; i < count; ++i) out[n++] = digits[i];
  return n;
}

#endif
