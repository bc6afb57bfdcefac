#include "sha256.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "wipe.hpp"

namespace drelo {

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes (FIPS 180-4, 4.2.2).
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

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

std::uint32_t loadBigEndian(const unsigned char *p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

}  // namespace

Sha256::Sha256() noexcept : state_(kInitialHash) {}

Sha256::~Sha256() {
    secureWipe(state_.data(), sizeof state_);
    secureWipe(block_.data(), block_.size());
}

void Sha256::compress(const unsigned char *block) noexcept {
    // Message schedule (FIPS 180-4, 6.2.2 step 1).
    std::array<std::uint32_t, 64> w;
    for (std::size_t t = 0; t < 16; ++t) w[t] = loadBigEndian(block + 4 * t);
    for (std::size_t t = 16; t < 64; ++t) {
        w[t] = smallSigma1(w[t - 2]) + w[t - 7] + smallSigma0(w[t - 15]) + w[t - 16];
    }

    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t t1 = h + bigSigma1(e) + choose(e, f, g) + kRoundConstants[t] + w[t];
        const std::uint32_t t2 = bigSigma0(a) + majority(a, b, c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
    secureWipe(w.data(), sizeof w);
}

void Sha256::update(std::span<const unsigned char> data) noexcept {
    // An empty span may hold a null pointer, which memcpy must not get.
    if (data.empty()) return;
    messageBytes_ += data.size();
    std::size_t offset = 0;
    if (blockUsed_ > 0) {
        const std::size_t take = std::min(kBlockSize - blockUsed_, data.size());
        std::memcpy(block_.data() + blockUsed_, data.data(), take);
        blockUsed_ += take;
        offset = take;
        if (blockUsed_ < kBlockSize) return;
        compress(block_.data());
        blockUsed_ = 0;
    }
    for (; data.size() - offset >= kBlockSize; offset += kBlockSize) compress(data.data() + offset);
    const std::size_t rest = data.size() - offset;
    if (rest > 0) std::memcpy(block_.data(), data.data() + offset, rest);
    blockUsed_ = rest;
}

Sha256Digest Sha256::finish() noexcept {
    // Padding (FIPS 180-4, 5.1.1): a one bit, zeros up to 56 bytes modulo
    // 64, then the message length in bits as a 64-bit big-endian number.
    const std::uint64_t messageBits = messageBytes_ * 8;
    block_[blockUsed_++] = 0x80;
    if (blockUsed_ > kBlockSize - kLengthFieldSize) {
        std::memset(block_.data() + blockUsed_, 0, kBlockSize - blockUsed_);
        compress(block_.data());
        blockUsed_ = 0;
    }
    std::memset(block_.data() + blockUsed_, 0, kBlockSize - kLengthFieldSize - blockUsed_);
    for (std::size_t i = 0; i < kLengthFieldSize; ++i) {
        block_[kBlockSize - 1 - i] = static_cast<unsigned char>(messageBits >> (8 * i));
    }
    compress(block_.data());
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
