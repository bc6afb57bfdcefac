// Scans of 16 bytes at a time for the escaping and unescaping loops: how
// many leading bytes of a 16-byte window need no work.  SSE2 where the
// target has it (every x86-64), a plain loop elsewhere.
#ifndef DRELO_LIB_BYTE_SCAN_HPP
#define DRELO_LIB_BYTE_SCAN_HPP

#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#  include <emmintrin.h>
#  define DRELO_SCAN_SSE2 1
#endif

namespace drelo {

constexpr std::size_t kScanWidth = 16;

// ASCII letter or digit, without the locale and without branches.
constexpr bool isAsciiAlnum(unsigned char c) noexcept {
    const bool digit = static_cast<unsigned char>(c - '0') < 10;
    // c | 0x20 folds the upper-case letters onto the lower-case ones and
    // nothing else onto them.
    const bool letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
    return digit | letter;
}

#if defined(DRELO_SCAN_SSE2)

namespace scan_detail {

// Count of leading set bits of a 16-bit comparison mask.
inline std::size_t leadingOnes(unsigned mask) noexcept {
    const unsigned zeros = ~mask & 0xFFFFu;
    if (zeros == 0) return kScanWidth;
#  if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, zeros);
    return index;
#  else
    return static_cast<std::size_t>(__builtin_ctz(zeros));
#  endif
}

// Lanes of v within [low, low + span] as unsigned bytes.
inline __m128i inRange(__m128i v, char low, char span) noexcept {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
}

}  // namespace scan_detail

// How many of the 16 bytes at p, from the first on, are letters or digits.
inline std::size_t leadingAlnum(const char *p) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i digit = scan_detail::inRange(v, '0', 9);
    const __m128i letter = scan_detail::inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 25);
    return scan_detail::leadingOnes(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, letter))));
}

// How many of the 16 bytes at p, from the first on, are neither a nor b.
inline std::size_t leadingOther(const char *p, char a, char b) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(b)));
    return scan_detail::leadingOnes(~static_cast<unsigned>(_mm_movemask_epi8(hit)) & 0xFFFFu);
}

#else

inline std::size_t leadingAlnum(const char *p) noexcept {
    std::size_t n = 0;
    while (n < kScanWidth && isAsciiAlnum(static_cast<unsigned char>(p[n]))) ++n;
    return n;
}

inline std::size_t leadingOther(const char *p, char a, char b) noexcept {
    std::size_t n = 0;
    while (n < kScanWidth && p[n] != a && p[n] != b) ++n;
    return n;
}

#endif

}  // namespace drelo

#endif
