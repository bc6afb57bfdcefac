// Cross-check against OpenSSL's libcrypto as an independent DES: single DES
// (DES_ecb_encrypt), one triple-DES block (EVP des-ede-ecb) and the CBC pass
// (EVP des-ede-cbc, two-key triple DES) on random keys, vectors, lengths and
// cuts between calls.
#define OPENSSL_SUPPRESS_DEPRECATED 1  // DES_ecb_encrypt: the legacy single-DES call

#include <gtest/gtest.h>
#include <openssl/des.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

#include "dreloCipher.h"
#include "random_bytes.hpp"

namespace {

using drelo::test::Block;
using drelo::test::randomBlock;
using drelo::test::randomBytes;
using Bytes = std::vector<unsigned char>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

constexpr unsigned kSeed = 20240615;

// An OpenSSL cipher context for two-key triple DES (key 1 || key 2), no
// padding.
CipherCtx opensslContext(const EVP_CIPHER *cipher, const Block &key1, const Block &key2,
                         const unsigned char *iv, bool encipher) {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    unsigned char key[16];
    std::copy(key1.begin(), key1.end(), key);
    std::copy(key2.begin(), key2.end(), key + 8);
    EXPECT_TRUE(ctx);
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encipher ? 1 : 0), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), 1);
    return ctx;
}

Bytes opensslUpdate(EVP_CIPHER_CTX *ctx, const unsigned char *in, std::size_t n) {
    Bytes out(n + 8);
    int outLen = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &outLen, in, static_cast<int>(n)), 1);
    out.resize(static_cast<std::size_t>(outLen));
    return out;
}

TEST(DesOpenSsl, SingleBlockMatchesDesEcb) {
    std::mt19937 rng(kSeed);
    for (int n = 0; n < 2000; ++n) {
        Block key = randomBlock(rng);
        const Block in = randomBlock(rng);
        DesSubkeys ks;
        ASSERT_EQ(desGenerateSubkeys(key.data(), &ks), 0);
        DES_key_schedule theirs;
        DES_cblock theirKey;
        std::copy(key.begin(), key.end(), theirKey);
        DES_set_key_unchecked(&theirKey, &theirs);

        for (int direction : {DES_ENCRYPT, DES_DECRYPT}) {
            Block ours{};
            desBlock(in.data(), ours.data(), &ks, direction);
            DES_cblock input;
            DES_cblock output;
            std::copy(in.begin(), in.end(), input);
            DES_ecb_encrypt(&input, &output, &theirs,
                            direction == DES_ENCRYPT ? DES_ENCRYPT : DES_DECRYPT);
            ASSERT_TRUE(std::equal(ours.begin(), ours.end(), output)) << "case " << n;
        }
    }
}

TEST(DesOpenSsl, TripleBlockMatchesEdeEcb) {
    std::mt19937 rng(kSeed + 1);
    for (int n = 0; n < 500; ++n) {
        const Block key1 = randomBlock(rng);
        const Block key2 = randomBlock(rng);
        const Block in = randomBlock(rng);
        DesSubkeys ks1;
        DesSubkeys ks2;
        desGenerateSubkeys(key1.data(), &ks1);
        desGenerateSubkeys(key2.data(), &ks2);
        for (bool encipher : {true, false}) {
            Block ours{};
            des3Block(in.data(), ours.data(), &ks1, &ks2, encipher ? DES_ENCRYPT : DES_DECRYPT);
            CipherCtx ctx = opensslContext(EVP_des_ede_ecb(), key1, key2, nullptr, encipher);
            const Bytes theirs = opensslUpdate(ctx.get(), in.data(), 8);
            ASSERT_EQ(Bytes(ours.begin(), ours.end()), theirs) << "case " << n;
        }
    }
}

// Whole messages in one call, in both directions, for random lengths
// including the empty message and one past the decipher path's pairing.
TEST(DesOpenSsl, CbcMatchesEdeCbc) {
    std::mt19937 rng(kSeed + 2);
    for (int n = 0; n < 400; ++n) {
        const Block key1 = randomBlock(rng);
        const Block key2 = randomBlock(rng);
        const Block iv = randomBlock(rng);
        const std::size_t blocks = n < 64 ? static_cast<std::size_t>(n) : rng() % 300;
        const Bytes input =
            randomBytes(rng, 8 * blocks + 1);  // one spare byte: never empty storage
        const std::size_t length = 8 * blocks;
        for (bool encipher : {true, false}) {
            Des3Info info;
            des3InitKey(&info, key1.data(), key2.data(), iv.data());
            Bytes ours = input;
            des3CBC(&info, ours.data(), static_cast<int>(length),
                    encipher ? DES_ENCRYPT : DES_DECRYPT);
            ours.resize(length);
            CipherCtx ctx = opensslContext(EVP_des_ede_cbc(), key1, key2, iv.data(), encipher);
            ASSERT_EQ(ours, opensslUpdate(ctx.get(), input.data(), length))
                << "case " << n << ", " << blocks << " blocks, "
                << (encipher ? "encipher" : "decipher");
        }
    }
}

// Messages of one to several bitsliced batches (256 or 512 blocks) and
// around their edges, against OpenSSL; with DRELO_DES3_PATH unset these
// also cross the length where deciphering leaves the table path.
TEST(DesOpenSsl, LongMessagesMatchEdeCbc) {
    std::mt19937 rng(kSeed + 4);
    for (std::size_t blocks : {47u, 48u, 255u, 256u, 257u, 511u, 512u, 513u, 1024u, 1537u, 4099u}) {
        const Block key1 = randomBlock(rng);
        const Block key2 = randomBlock(rng);
        const Block iv = randomBlock(rng);
        const Bytes input = randomBytes(rng, 8 * blocks);
        for (bool encipher : {true, false}) {
            Des3Info info;
            des3InitKey(&info, key1.data(), key2.data(), iv.data());
            Bytes ours = input;
            des3CBC(&info, ours.data(), static_cast<int>(ours.size()),
                    encipher ? DES_ENCRYPT : DES_DECRYPT);
            CipherCtx ctx = opensslContext(EVP_des_ede_cbc(), key1, key2, iv.data(), encipher);
            ASSERT_EQ(ours, opensslUpdate(ctx.get(), input.data(), input.size()))
                << blocks << " blocks, " << (encipher ? "encipher" : "decipher");
        }
    }
}

// One context, several des3CBC calls cut at random block boundaries, against
// one OpenSSL context fed the same pieces; the chain must run on in both.
TEST(DesOpenSsl, SplitCallsMatchEdeCbc) {
    std::mt19937 rng(kSeed + 3);
    for (int n = 0; n < 200; ++n) {
        const Block key1 = randomBlock(rng);
        const Block key2 = randomBlock(rng);
        const Block iv = randomBlock(rng);
        const std::size_t blocks = 1 + rng() % 64;
        const Bytes input = randomBytes(rng, 8 * blocks);
        for (bool encipher : {true, false}) {
            Des3Info info;
            des3InitKey(&info, key1.data(), key2.data(), iv.data());
            CipherCtx ctx = opensslContext(EVP_des_ede_cbc(), key1, key2, iv.data(), encipher);
            Bytes ours = input;
            Bytes theirs;
            std::size_t done = 0;
            while (done < blocks) {
                const std::size_t piece = std::min<std::size_t>(1 + rng() % 7, blocks - done);
                unsigned char *at = ours.data() + 8 * done;
                des3CBC(&info, at, static_cast<int>(8 * piece),
                        encipher ? DES_ENCRYPT : DES_DECRYPT);
                const Bytes part = opensslUpdate(ctx.get(), input.data() + 8 * done, 8 * piece);
                theirs.insert(theirs.end(), part.begin(), part.end());
                done += piece;
            }
            ASSERT_EQ(ours, theirs) << "case " << n << ", " << (encipher ? "encipher" : "decipher");
        }
    }
}

}  // namespace
