// Scans over byte texts that test sixteen bytes at a time where the target has SSE2, and
// one byte at a time elsewhere and for the last few bytes of a text. Every function gives
// the same answer on either path; none reads outside [p, end).
//
//   // The first byte that makes a CSV field need quotes, or end.
//   const char* q = platform::findFirstOf(p, end, '"', ',', '\n', '\r');
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrel::platform {

#if defined(__SSE2__)
// Each byte of `v` that equals one of `bytes` set to 0xFF, the others to 0.
template <class... Bytes>
inline __m128i equalBytes16(__m128i v, Bytes... bytes) {
  __m128i hit = _mm_setzero_si128();
  ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(bytes))))), ...);
  return hit;
}
#endif

// The first byte in [p, end) that equals one of `bytes` (chars), or `end`.
template <class... Bytes>
inline const char* findFirstOf(const char* p, const char* end, Bytes... bytes) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(equalBytes16(v, bytes...)));
    if (m != 0) return p + __builtin_ctz(m);
    p += 16;
  }
#endif
  for (; p != end; ++p) {
    if (((*p == bytes) || ...)) return p;
  }
  return end;
}

// Whether every byte of `s` is below 0x80.
inline bool isASCII(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
#if defined(__SSE2__)
  __m128i high = _mm_setzero_si128();
  for (; end - p >= 16; p += 16) {
    high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  if (_mm_movemask_epi8(high) != 0) return false;
#endif
  for (; p != end; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

namespace detail {

inline char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The bytes at `s` against all of `lower`.
inline bool equalsASCIICaselessAt(const char* s, std::string_view lower) {
  for (size_t i = 0; i < lower.size(); ++i) {
    if (asciiLower(s[i]) != lower[i]) return false;
  }
  return true;
}

}  // namespace detail

// Whether `s`, its ASCII capitals read as small letters, equals `lower`. A capital in
// `lower` matches nothing; any other byte, ASCII or not, matches only itself.
inline bool equalsASCIICaseless(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && detail::equalsASCIICaselessAt(s.data(), lower);
}

// Where `s`, its ASCII capitals read as small letters, holds `lower` at or after `from`, or
// npos, bytes compared as by `equalsASCIICaseless`; `lower` is not empty. Candidates are the places
// where both the first and the last byte of `lower` match, sixteen places at a time; each is then
// compared whole.
inline size_t findASCIICaseless(std::string_view s, std::string_view lower, size_t from = 0) {
  const size_t n = lower.size();
  if (n > s.size() || from > s.size() - n) return std::string_view::npos;
  const size_t last = s.size() - n;  // the last place `lower` can start
  size_t i = from;
#if defined(__SSE2__)
  // A small letter c matches c and its capital, the bytes that give c when 0x20 is set;
  // any other byte is compared exactly.
  const auto foldBit = [](char c) { return _mm_set1_epi8(c >= 'a' && c <= 'z' ? 0x20 : 0); };
  const __m128i firstFold = foldBit(lower[0]), lastFold = foldBit(lower[n - 1]);
  const __m128i first = _mm_set1_epi8(lower[0]), lastByte = _mm_set1_epi8(lower[n - 1]);
  // Places i..i+15 are all candidates, so the loads at i and at i + n - 1 end inside `s`.
  while (i + 15 <= last) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + n - 1));
    unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstFold), first),
                                        _mm_cmpeq_epi8(_mm_or_si128(b, lastFold), lastByte))));
    while (m != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(m));
      if (detail::equalsASCIICaselessAt(s.data() + at, lower)) return at;
      m &= m - 1;
    }
    i += 16;
  }
#endif
  for (; i <= last; ++i) {
    if (detail::asciiLower(s[i]) == lower[0] &&
        detail::equalsASCIICaselessAt(s.data() + i, lower)) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace tavrel::platform
