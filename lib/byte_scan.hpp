// Windows of 16 bytes for the escaping and unescaping loops: each copies a
// window with the one-character substitutions done ('+' for a blank, or a
// blank for '+') and tells how many of its leading bytes needed nothing
// more.  SSE2 where the target has it (every x86-64), a plain loop
// elsewhere.
#ifndef DRELO_LIB_BYTE_SCAN_HPP
#define DRELO_LIB_BYTE_SCAN_HPP

#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#  include <emmintrin.h>
#  if defined(_MSC_VER) && !defined(__clang__)
#    include <intrin.h>
#  endif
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

// Copies the 16 bytes at in to out with every blank turned into '+', and
// returns how many of them, from the first on, are letters, digits or
// blanks: the bytes whose escaped form is what was just written.
inline std::size_t copyEscapeFreeWindow(char *out, const char *in) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i digit = scan_detail::inRange(v, '0', 9);
    const __m128i letter = scan_detail::inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 25);
    const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    const __m128i mapped =
        _mm_or_si128(_mm_andnot_si128(blank, v), _mm_and_si128(blank, _mm_set1_epi8('+')));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), mapped);
    const __m128i plain = _mm_or_si128(_mm_or_si128(digit, letter), blank);
    return scan_detail::leadingOnes(static_cast<unsigned>(_mm_movemask_epi8(plain)));
}

// Copies the 16 bytes at in to out with every '+' turned into a blank, and
// returns how many of them, from the first on, are not '%'.
inline std::size_t copyUnescapeFreeWindow(char *out, const char *in) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i plus = _mm_cmpeq_epi8(v, _mm_set1_epi8('+'));
    const __m128i mapped =
        _mm_or_si128(_mm_andnot_si128(plus, v), _mm_and_si128(plus, _mm_set1_epi8(' ')));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), mapped);
    const __m128i percent = _mm_cmpeq_epi8(v, _mm_set1_epi8('%'));
    return scan_detail::leadingOnes(~static_cast<unsigned>(_mm_movemask_epi8(percent)) & 0xFFFFu);
}

#else

inline std::size_t copyEscapeFreeWindow(char *out, const char *in) noexcept {
    std::size_t run = kScanWidth;
    for (std::size_t k = 0; k < kScanWidth; ++k) {
        const auto c = static_cast<unsigned char>(in[k]);
        out[k] = c == ' ' ? '+' : in[k];
        if (run == kScanWidth && !isAsciiAlnum(c) && c != ' ') run = k;
    }
    return run;
}

inline std::size_t copyUnescapeFreeWindow(char *out, const char *in) noexcept {
    std::size_t run = kScanWidth;
    for (std::size_t k = 0; k < kScanWidth; ++k) {
        out[k] = in[k] == '+' ? ' ' : in[k];
        if (run == kScanWidth && in[k] == '%') run = k;
    }
    return run;
}

#endif

}  // namespace drelo

#endif
