// The bitsliced triple-DES kernel on 512 lanes with AVX-512: each node of
// the S-box circuits is one ternary-logic instruction.  Built with
// -mavx512f; run only where the processor has AVX-512F (des3_dispatch.cpp).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "des_bitslice.hpp"
#include "des_bitslice_core.hpp"

namespace drelo::des::bitslice {
namespace {

// Unsigned 64-bit lanes for the transposition's shifts, written with the
// compilers' vector extensions: GCC 12's _mm512_srli_epi64 trips its own
// uninitialised-value warning.
using Lanes64 = std::uint64_t __attribute__((vector_size(64)));

struct Avx512Ops {
    using V = __m512i;
    static constexpr std::size_t kLanes = 512;

    static V load(const unsigned char *p) noexcept { return _mm512_loadu_si512(p); }
    static void store(unsigned char *p, V v) noexcept { _mm512_storeu_si512(p, v); }
    template <unsigned TT>
    static V fn(V a, V b, V c) noexcept {
        return _mm512_ternarylogic_epi64(a, b, c, TT);
    }
    static V bitXor(V a, V b) noexcept { return _mm512_xor_si512(a, b); }
    static V splat(std::uint32_t mask) noexcept {
        return _mm512_set1_epi32(static_cast<int>(mask));
    }
    static V splat64(std::uint64_t bits) noexcept {
        return _mm512_set1_epi64(static_cast<long long>(bits));
    }
    template <unsigned S>
    static V shiftRight64(V v) noexcept {
        return __builtin_bit_cast(V, __builtin_bit_cast(Lanes64, v) >> S);
    }
    template <unsigned S>
    static V shiftLeft64(V v) noexcept {
        return __builtin_bit_cast(V, __builtin_bit_cast(Lanes64, v) << S);
    }
};

}  // namespace

void decipherAvx512(const KernelArgs &args, unsigned char *buffer, std::size_t blocks) noexcept {
    Kernel<Avx512Ops>::decipher(args, buffer, blocks);
}

}  // namespace drelo::des::bitslice
