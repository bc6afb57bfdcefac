// The bitsliced triple-DES kernel on 256 lanes with AVX2: the S-box
// circuits' three-input nodes expand into AND, OR, XOR and AND-NOT
// (des_ternary_gates.hpp).  Built with -mavx2; run only where the
// processor has AVX2 (des3_dispatch.cpp).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "des_bitslice.hpp"
#include "des_bitslice_core.hpp"
#include "des_ternary_gates.hpp"

namespace drelo::des::bitslice {
namespace {

struct Avx2Ops {
    using V = __m256i;
    static constexpr std::size_t kLanes = 256;

    static V load(const unsigned char *p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    static void store(unsigned char *p, V v) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    static V bitAnd(V a, V b) noexcept { return _mm256_and_si256(a, b); }
    static V bitOr(V a, V b) noexcept { return _mm256_or_si256(a, b); }
    static V bitXor(V a, V b) noexcept { return _mm256_xor_si256(a, b); }
    // ~a & b
    static V andNot(V a, V b) noexcept { return _mm256_andnot_si256(a, b); }
    static V bitNot(V a) noexcept { return _mm256_xor_si256(a, _mm256_set1_epi32(-1)); }
    template <unsigned TT>
    static V fn(V a, V b, V c) noexcept {
        return ternaryByGates<TT, Avx2Ops>(a, b, c);
    }
    static V splat(std::uint32_t mask) noexcept {
        return _mm256_set1_epi32(static_cast<int>(mask));
    }
    static V splat64(std::uint64_t bits) noexcept {
        return _mm256_set1_epi64x(static_cast<long long>(bits));
    }
    template <unsigned S>
    static V shiftRight64(V v) noexcept {
        return _mm256_srli_epi64(v, S);
    }
    template <unsigned S>
    static V shiftLeft64(V v) noexcept {
        return _mm256_slli_epi64(v, S);
    }
};

}  // namespace

void decipherAvx2(const KernelArgs &args, unsigned char *buffer, std::size_t blocks) noexcept {
    Kernel<Avx2Ops>::decipher(args, buffer, blocks);
}

}  // namespace drelo::des::bitslice
