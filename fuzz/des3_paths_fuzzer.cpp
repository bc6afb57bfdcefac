// Every triple-DES CBC decipher path this processor can run (table, AVX2
// and AVX-512 bitsliced) against each other and against OpenSSL's
// des-ede-cbc, on arbitrary keys, vectors and data, in one call and in
// split calls on one context.
//
// Input: [key 1: 8][key 2: 8][iv: 8][repeat][split][data...]
//   The data's whole blocks are repeated 1 + repeat % 8 times, so that
//   short inputs still reach several 256- or 512-block batches; split
//   picks the block boundary of the split calls.  Bytes past the last
//   whole block must be left as they were.
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "des_decipher.hpp"
#include "dreloCipher.h"
#include "fuzz_support.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
using drelo::des::DecipherPath;
using DecipherFn = void (*)(Des3Info &, unsigned char *, std::size_t) noexcept;

struct Path {
    DecipherPath path;
    DecipherFn decipher;
};

constexpr Path kPaths[] = {
    {DecipherPath::table, drelo::des::cbcDecipherTable},
    {DecipherPath::avx2, drelo::des::cbcDecipherAvx2},
    {DecipherPath::avx512, drelo::des::cbcDecipherAvx512},
};

constexpr unsigned char kGuard = 0x5A;

Bytes opensslDecipher(const unsigned char *k1k2, const unsigned char *iv, const Bytes &in) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    FUZZ_CHECK(ctx != nullptr);
    FUZZ_CHECK(EVP_CipherInit_ex(ctx.get(), EVP_des_ede_cbc(), nullptr, k1k2, iv, 0) == 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(in.size() + 8);
    int n = 0;
    FUZZ_CHECK(
        EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// One path over the whole blocks of data (split at `split` blocks when
// non-zero), with the tail and a guard byte after them checked untouched.
// Returns the plaintext; *chain receives the final chaining block.
Bytes decipher(const Path &p, const Des3Info &start, const Bytes &data, std::size_t blocks,
               std::size_t split, unsigned char chain[8]) {
    Des3Info ctx = start;
    Bytes buf = data;
    buf.push_back(kGuard);
    if (split == 0) {
        p.decipher(ctx, buf.data(), blocks);
    } else {
        p.decipher(ctx, buf.data(), split);
        p.decipher(ctx, buf.data() + 8 * split, blocks - split);
    }
    FUZZ_CHECK(buf.back() == kGuard);
    buf.pop_back();
    const auto tail = static_cast<std::ptrdiff_t>(8 * blocks);
    FUZZ_CHECK(std::equal(data.begin() + tail, data.end(), buf.begin() + tail));
    FUZZ_CHECK(std::memcmp(ctx.iv, start.iv, 8) == 0);
    std::memcpy(chain, ctx.chain, 8);
    buf.resize(8 * blocks);
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 26) return 0;
    const unsigned char *keys = data;
    const unsigned char *iv = data + 16;
    const std::size_t repeat = 1 + data[24] % 8;
    const std::size_t splitChoice = data[25];
    const Bytes message(data + 26, data + size);
    const std::size_t whole = message.size() / 8 * 8;

    Bytes input;
    for (std::size_t r = 0; r < repeat; ++r) {
        input.insert(input.end(), message.begin(),
                     message.begin() + static_cast<std::ptrdiff_t>(whole));
    }
    input.insert(input.end(), message.begin() + static_cast<std::ptrdiff_t>(whole), message.end());
    const std::size_t blocks = repeat * whole / 8;
    const std::size_t split = blocks == 0 ? 0 : (splitChoice * 37) % (blocks + 1);

    Des3Info start;
    FUZZ_CHECK(des3InitKey(&start, keys, keys + 8, iv) == 0);
    const Bytes expected = opensslDecipher(
        keys, iv, Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(8 * blocks)));
    unsigned char expectedChain[8];
    std::memcpy(expectedChain, blocks == 0 ? iv : input.data() + 8 * (blocks - 1), 8);

    for (const Path &p : kPaths) {
        if (!drelo::des::decipherPathAvailable(p.path)) continue;
        for (std::size_t cut : {std::size_t{0}, split}) {
            unsigned char chain[8];
            FUZZ_CHECK(decipher(p, start, input, blocks, cut, chain) == expected);
            FUZZ_CHECK(std::memcmp(chain, expectedChain, 8) == 0);
        }
    }
    return 0;
}
