/*
 * Computes SHA-256 over data that arrives in pieces. Whole blocks go straight from the caller's
 * memory to the compression function, while an incomplete tail waits in block_ until more data or
 * the final padding fills it. Two interchangeable kernels advance the same eight-word state, and
 * the choice between them is made once per process. Finishing pads inside the same buffer and runs
 * the padding through the state, so an object yields one digest and is not reset for another
 * message.
 */
#include "sha256.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(DRELO_SHA256_SHA_EXTENSIONS)
#  include <cpuid.h>
#endif

#include "sha256_kernels.hpp"
#include "wipe.hpp"

namespace drelo {

namespace {

// The first 32 bits of the fractional parts of the square roots of the
// first 8 primes (FIPS 180-4, 5.3.3).
constexpr std::array<std::uint32_t, 8> kInitialHash = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::size_t kBlockSize = kSha256BlockSize;
constexpr std::size_t kLengthFieldSize = 8;

// The functions of FIPS 180-4, 4.1.2.
constexpr std::uint32_t choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) ^ (~x & z);
}
constexpr std::uint32_t majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) ^ (x & z) ^ (y & z);
}
constexpr std::uint32_t bigSigma0(std::uint32_t x) {
    return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
constexpr std::uint32_t bigSigma1(std::uint32_t x) {
    return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
constexpr std::uint32_t smallSigma0(std::uint32_t x) {
    return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
constexpr std::uint32_t smallSigma1(std::uint32_t x) {
    return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

// Assembling the word byte by byte gives the same result on any host byte order and puts no
// alignment demand on the caller's data.
std::uint32_t loadBigEndian(const unsigned char *p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

}  // namespace

void sha256BlocksPortable(Sha256State &state, const unsigned char *blocks,
                          std::size_t count) noexcept {
    // One schedule serves all blocks: each block overwrites it in full, so the single wipe after
    // the loop is enough.
    std::array<std::uint32_t, 64> w;
    for (; count > 0; --count, blocks += kBlockSize) {
        // Message schedule (FIPS 180-4, 6.2.2 step 1).
        for (std::size_t t = 0; t < 16; ++t) w[t] = loadBigEndian(blocks + 4 * t);
        // Each word needs those 2, 7, 15 and 16 places back, so the order must be ascending. The
        // unsigned sums wrap modulo 2^32, as the algorithm requires.
        for (std::size_t t = 16; t < 64; ++t) {
            w[t] = smallSigma1(w[t - 2]) + w[t - 7] + smallSigma0(w[t - 15]) + w[t - 16];
        }

        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (std::size_t t = 0; t < 64; ++t) {
            const std::uint32_t t1 =
                h + bigSigma1(e) + choose(e, f, g) + kSha256RoundConstants[t] + w[t];
            const std::uint32_t t2 = bigSigma0(a) + majority(a, b, c);
            // The shift runs from h up to a so that each variable is copied before it is
            // overwritten; t1 and t2 are taken first because they need the old values.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The block's result is added to the state it started from, and the sum is the starting
        // state of the next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    // The first 16 words are the message block itself, which under HMAC can be the padded key.
    secureWipe(w.data(), sizeof w);
}

bool sha256KernelAvailable(Sha256Kernel kernel) noexcept {
    switch (kernel) {
    case Sha256Kernel::portable: return true;
    case Sha256Kernel::shaExtensions: {
#if defined(DRELO_SHA256_SHA_EXTENSIONS)
        // SHA (leaf 7, EBX bit 29), SSSE3 and SSE4.1 (leaf 1, ECX bits 9 and 19).
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
        // Kept in a variable now because the next query overwrites ecx.
        const bool vectors = (ecx & (1u << 9)) != 0 && (ecx & (1u << 19)) != 0;
        if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
        return vectors && (ebx & (1u << 29)) != 0;
#else
        return false;
#endif
    }
    }
    return false;
}

Sha256Kernel sha256KernelInUse() noexcept {
    // A function-local static is initialised once even when threads race here, so the processor is
    // queried only on the first call.
    static const Sha256Kernel chosen = sha256KernelAvailable(Sha256Kernel::shaExtensions)
                                           ? Sha256Kernel::shaExtensions
                                           : Sha256Kernel::portable;
    return chosen;
}

void sha256Blocks(Sha256Kernel kernel, Sha256State &state, const unsigned char *blocks,
                  std::size_t count) noexcept {
#if defined(DRELO_SHA256_SHA_EXTENSIONS)
    // Availability is not checked here; a caller naming this kernel must have asked
    // sha256KernelAvailable() first.
    if (kernel == Sha256Kernel::shaExtensions) {
        sha256BlocksShaExtensions(state, blocks, count);
        return;
    }
#else
    static_cast<void>(kernel);
#endif
    sha256BlocksPortable(state, blocks, count);
}

Sha256::Sha256() noexcept : state_(kInitialHash) {}

Sha256::~Sha256() {
    secureWipe(state_.data(), sizeof state_);
    secureWipe(block_.data(), block_.size());
}

void Sha256::compress(const unsigned char *blocks, std::size_t count) noexcept {
    sha256Blocks(sha256KernelInUse(), state_, blocks, count);
}

void Sha256::update(std::span<const unsigned char> data) noexcept {
    // An empty span may hold a null pointer, which memcpy must not get.
    if (data.empty()) return;
    messageBytes_ += data.size();
    std::size_t offset = 0;
    // With 50 bytes held and 100 arriving, 14 complete the held block, 64 are compressed in place
    // and the last 22 are kept.
    if (blockUsed_ > 0) {
        const std::size_t take = std::min(kBlockSize - blockUsed_, data.size());
        std::memcpy(block_.data() + blockUsed_, data.data(), take);
        blockUsed_ += take;
        offset = take;
        // A full buffer is compressed at once, so blockUsed_ stays below 64 between calls;
        // finish() relies on that for its first padding byte.
        if (blockUsed_ < kBlockSize) return;
        compress(block_.data(), 1);
        blockUsed_ = 0;
    }
    const std::size_t whole = (data.size() - offset) / kBlockSize;
    if (whole > 0) compress(data.data() + offset, whole);
    offset += whole * kBlockSize;
    const std::size_t rest = data.size() - offset;
    if (rest > 0) std::memcpy(block_.data(), data.data() + offset, rest);
    blockUsed_ = rest;
}

Sha256Digest Sha256::finish() noexcept {
    // Padding (FIPS 180-4, 5.1.1): a one bit, zeros up to 56 bytes modulo
    // 64, then the message length in bits as a 64-bit big-endian number.
    const std::uint64_t messageBits = messageBytes_ * 8;
    block_[blockUsed_++] = 0x80;
    // A tail of 55 bytes reaches 56 with the marker and still leaves room for the length. A tail
    // of 56 reaches 57, so this block is zero-filled and compressed, and the length goes into a
    // second one.
    if (blockUsed_ > kBlockSize - kLengthFieldSize) {
        std::memset(block_.data() + blockUsed_, 0, kBlockSize - blockUsed_);
        compress(block_.data(), 1);
        blockUsed_ = 0;
    }
    std::memset(block_.data() + blockUsed_, 0, kBlockSize - kLengthFieldSize - blockUsed_);
    for (std::size_t i = 0; i < kLengthFieldSize; ++i) {
        // Filled from the last byte backwards, lowest bits first: a 3-byte message has 24 bits, so
        // byte 63 becomes 24 and bytes 56 to 62 become zero.
        block_[kBlockSize - 1 - i] = static_cast<unsigned char>(messageBits >> (8 * i));
    }
    compress(block_.data(), 1);
    blockUsed_ = 0;

    Sha256Digest digest;
    for (std::size_t i = 0; i < state_.size(); ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<unsigned char>(state_[i] >> (24 - 8 * j));
        }
    }
    return digest;
}

Sha256Digest sha256(std::span<const unsigned char> data) noexcept {
    Sha256 hash;
    hash.update(data);
    return hash.finish();
}

}  // namespace drelo
