// The SHA-256 compression function on the x86 SHA extensions: each
// SHA256RNDS2 runs two rounds, SHA256MSG1 and SHA256MSG2 extend the message
// schedule four words at a time (FIPS 180-4, 6.2.2).  This unit alone is
// compiled for SHA, SSE4.1 and SSSE3; sha256.cpp calls it only when the
// processor has them.
#include <immintrin.h>

#include "sha256_kernels.hpp"

namespace drelo {

void sha256BlocksShaExtensions(Sha256State &state, const unsigned char *blocks,
                               std::size_t count) noexcept {
    // The rounds keep the working variables as two vectors, ABEF and CDGH,
    // A and C in the highest lane; the hash value is H0..H7 in order.
    const __m128i h0to3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state.data()));
    const __m128i h4to7 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state.data() + 4));
    const __m128i badc = _mm_shuffle_epi32(h0to3, 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(h4to7, 0x1B);
    __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);
    // The message words are big-endian.
    const __m128i bigEndianWords =
        _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        // w[j % 4] holds the schedule words 4j..4j+3 while group j runs.
        __m128i w[4];
        for (std::size_t j = 0; j < 4; ++j) {
            w[j] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 16 * j)),
                bigEndianWords);
        }
#pragma GCC unroll 16
        for (std::size_t j = 0; j < 16; ++j) {
            __m128i &words = w[j % 4];
            if (j >= 4) {
                // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16] for t = 4j..4j+3,
                // from the words of groups j-4 (in place), j-3, j-2 and j-1.
                const __m128i &previous = w[(j + 3) % 4];
                const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(words, w[(j + 1) % 4]),
                                                      _mm_alignr_epi8(previous, w[(j + 2) % 4], 4));
                words = _mm_sha256msg2_epu32(partial, previous);
            }
            __m128i wk = _mm_add_epi32(
                words,
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(&kSha256RoundConstants[4 * j])));
            // Rounds 4j and 4j+1 leave the new ABEF where CDGH was, and the old
            // ABEF is the new CDGH; rounds 4j+2 and 4j+3 swap them back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            wk = _mm_shuffle_epi32(wk, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    const __m128i abef0 = _mm_shuffle_epi32(abef, 0x1B);  // A B E F from the lowest lane
    const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);   // G H C D
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state.data()), _mm_blend_epi16(abef0, ghcd, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state.data() + 4),
                     _mm_alignr_epi8(ghcd, abef0, 8));
}

}  // namespace drelo
