// The interface between the triple-DES decipher dispatcher and the
// bitsliced kernels.  The dispatcher (des3_dispatch.cpp, built for the
// baseline processor) derives the subkey masks and owns every piece of
// memory that holds secret state, so it can wipe them; the kernels
// (des_bitslice_avx2.cpp, des_bitslice_avx512.cpp) are built for their
// instruction sets and contain vector code only.
#ifndef DRELO_CIPHER_DES_BITSLICE_HPP
#define DRELO_CIPHER_DES_BITSLICE_HPP

#include <cstddef>
#include <cstdint>

namespace drelo::des::bitslice {

// Subkey bit m (0..47, the standard's bit m + 1) of round r (0..15) of a
// schedule as a mask, all ones or all zeros: XORing it into a bitsliced
// slice applies the bit to every block at once, with no branch on the key.
struct ScheduleMasks {
    std::uint32_t bits[16][48];
};

// What a kernel reads and writes besides the buffer.  scratch holds the
// bitsliced state and the copy of the ciphertext; it is wiped by the caller.
struct KernelArgs {
    const ScheduleMasks *schedule1;
    const ScheduleMasks *schedule2;
    unsigned char *chain;  // the CBC chaining block, updated
    unsigned char *scratch;
};

// Bytes of scratch a kernel needs (64-byte aligned): the block slices
// (64 vectors), the working rows (64 vectors) and the ciphertext of one
// batch with the block before it.  Sized for the widest kernel, 512 lanes.
inline constexpr std::size_t kMaxLanes = 512;
inline constexpr std::size_t kScratchBytes = 2 * 64 * (kMaxLanes / 8) + kMaxLanes * 8 + 64;

// Deciphers blocks whole blocks of buffer in place, D1 E2 D1 in CBC mode,
// in batches of 256 (AVX2) or 512 (AVX-512) blocks; a last partial batch
// is padded in the scratch copy.
void decipherAvx2(const KernelArgs &args, unsigned char *buffer, std::size_t blocks) noexcept;
void decipherAvx512(const KernelArgs &args, unsigned char *buffer, std::size_t blocks) noexcept;

}  // namespace drelo::des::bitslice

#endif
