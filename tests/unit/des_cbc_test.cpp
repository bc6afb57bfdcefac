// Two-key triple DES: des3Block against single DES, and des3CBC against a
// CBC chain built from des3Block; chain continuation across calls, partial
// and empty counts, set-up, and the argument assertions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dreloCipher.h"
#include "random_bytes.hpp"

namespace {

using drelo::test::Block;
using drelo::test::randomBlock;
using drelo::test::randomBytes;
using Bytes = std::vector<unsigned char>;

// A key pair and vector with their context, set up afresh by reset().
struct Des3Fixture : testing::Test {
    std::mt19937 rng{80067};
    Block key1 = randomBlock(rng);
    Block key2 = randomBlock(rng);
    Block iv = randomBlock(rng);
    Des3Info info{};

    Des3Info &reset() {
        EXPECT_EQ(des3InitKey(&info, key1.data(), key2.data(), iv.data()), 0);
        return info;
    }

    // CBC over whole blocks, built from des3Block and nothing else.
    Bytes referenceCbc(Bytes data, int direction) {
        DesSubkeys ks1;
        DesSubkeys ks2;
        desGenerateSubkeys(key1.data(), &ks1);
        desGenerateSubkeys(key2.data(), &ks2);
        Block chain = iv;
        for (std::size_t off = 0; off + 8 <= data.size(); off += 8) {
            unsigned char *block = data.data() + off;
            Block kept{};
            std::memcpy(kept.data(), block, 8);
            if (direction == DES_ENCRYPT) {
                for (int i = 0; i < 8; ++i) block[i] ^= chain[static_cast<std::size_t>(i)];
                des3Block(block, block, &ks1, &ks2, DES_ENCRYPT);
                std::memcpy(chain.data(), block, 8);
            } else {
                des3Block(block, block, &ks1, &ks2, DES_DECRYPT);
                for (int i = 0; i < 8; ++i) block[i] ^= chain[static_cast<std::size_t>(i)];
                chain = kept;
            }
        }
        return data;
    }

    Bytes cbc(Bytes data, int direction) {
        reset();
        unsigned char none = 0;  // an empty vector may have no storage at all
        unsigned char *buffer = data.empty() ? &none : data.data();
        EXPECT_EQ(des3CBC(&info, buffer, static_cast<int>(data.size()), direction), 0);
        return data;
    }
};

// des3Block is E1(D2(E1(x))) when enciphering and D1(E2(D1(y))) when
// deciphering, built here from single-DES desBlock calls; in and out may be
// one buffer; any non-zero direction enciphers.
TEST_F(Des3Fixture, BlockIsEdeOfSingleDes) {
    for (int n = 0; n < 100; ++n) {
        key1 = randomBlock(rng);
        key2 = randomBlock(rng);
        DesSubkeys ks1;
        DesSubkeys ks2;
        desGenerateSubkeys(key1.data(), &ks1);
        desGenerateSubkeys(key2.data(), &ks2);
        const Block plain = randomBlock(rng);

        Block ede = plain;
        desBlock(ede.data(), ede.data(), &ks1, DES_ENCRYPT);
        desBlock(ede.data(), ede.data(), &ks2, DES_DECRYPT);
        desBlock(ede.data(), ede.data(), &ks1, DES_ENCRYPT);
        Block dedOfEde = ede;
        desBlock(dedOfEde.data(), dedOfEde.data(), &ks1, DES_DECRYPT);
        desBlock(dedOfEde.data(), dedOfEde.data(), &ks2, DES_ENCRYPT);
        desBlock(dedOfEde.data(), dedOfEde.data(), &ks1, DES_DECRYPT);
        ASSERT_EQ(dedOfEde, plain);

        Block out{};
        EXPECT_EQ(des3Block(plain.data(), out.data(), &ks1, &ks2, DES_ENCRYPT), 0);
        EXPECT_EQ(out, ede);
        Block inPlace = plain;
        EXPECT_EQ(des3Block(inPlace.data(), inPlace.data(), &ks1, &ks2, 2), 0);
        EXPECT_EQ(inPlace, ede);
        EXPECT_EQ(des3Block(ede.data(), out.data(), &ks1, &ks2, DES_DECRYPT), 0);
        EXPECT_EQ(out, plain);
    }
}

// With both keys equal, one block from a zero vector is single DES.
TEST_F(Des3Fixture, EqualKeysGiveSingleDes) {
    key2 = key1;
    iv.fill(0);
    const Block plain = randomBlock(rng);
    DesSubkeys ks;
    desGenerateSubkeys(key1.data(), &ks);
    Block single{};
    desBlock(plain.data(), single.data(), &ks, DES_ENCRYPT);
    const Bytes out = cbc(Bytes(plain.begin(), plain.end()), DES_ENCRYPT);
    EXPECT_EQ(Bytes(single.begin(), single.end()), out);
}

// The CBC pass matches the reference chain for 0 to 21 blocks (odd and even
// counts take different paths when deciphering) and gives the plaintext
// back.
TEST_F(Des3Fixture, MatchesReferenceChain) {
    for (std::size_t blocks = 0; blocks <= 21; ++blocks) {
        const Bytes plain = randomBytes(rng, 8 * blocks);
        const Bytes cipher = cbc(plain, DES_ENCRYPT);
        EXPECT_EQ(cipher, referenceCbc(plain, DES_ENCRYPT)) << blocks << " blocks";
        EXPECT_EQ(cbc(cipher, DES_DECRYPT), plain) << blocks << " blocks";
        EXPECT_EQ(cbc(cipher, DES_DECRYPT), referenceCbc(cipher, DES_DECRYPT))
            << blocks << " blocks";
    }
}

// The chain runs on from one call to the next on the same context: a
// message cut at any block boundary, in either direction, gives the bytes
// of one call over the whole message.
TEST_F(Des3Fixture, ChainContinuesAcrossCalls) {
    const Bytes plain = randomBytes(rng, 80);
    const Bytes cipher = cbc(plain, DES_ENCRYPT);
    for (int direction : {DES_ENCRYPT, DES_DECRYPT}) {
        const Bytes &input = direction == DES_ENCRYPT ? plain : cipher;
        const Bytes &expected = direction == DES_ENCRYPT ? cipher : plain;
        for (int first = 0; first <= 80; first += 8) {
            for (int second = first; second <= 80; second += 8) {
                Bytes data = input;
                reset();
                des3CBC(&info, data.data(), first, direction);
                des3CBC(&info, data.data() + first, second - first, direction);
                des3CBC(&info, data.data() + second, 80 - second, direction);
                EXPECT_EQ(data, expected) << "cut at " << first << " and " << second;
            }
        }
    }
    // The case of 40 bytes as 16 then 24.
    Bytes data(plain.begin(), plain.begin() + 40);
    reset();
    des3CBC(&info, data.data(), 16, DES_ENCRYPT);
    des3CBC(&info, data.data() + 16, 24, DES_ENCRYPT);
    EXPECT_EQ(data, Bytes(cipher.begin(), cipher.begin() + 40));
}

// Nothing in the context marks a direction: deciphering after enciphering
// chains on from the last ciphertext block.
TEST_F(Des3Fixture, DirectionChangeKeepsChain) {
    const Bytes plain = randomBytes(rng, 24);
    const Bytes cipher = cbc(plain, DES_ENCRYPT);
    reset();
    Bytes data(plain.begin(), plain.begin() + 8);
    des3CBC(&info, data.data(), 8, DES_ENCRYPT);
    Bytes rest(cipher.begin() + 8, cipher.end());
    des3CBC(&info, rest.data(), 16, DES_DECRYPT);
    EXPECT_EQ(rest, Bytes(plain.begin() + 8, plain.end()));
}

// A wrong vector spoils only the first deciphered block.
TEST_F(Des3Fixture, WrongVectorSpoilsFirstBlockOnly) {
    const Bytes plain = randomBytes(rng, 32);
    const Bytes cipher = cbc(plain, DES_ENCRYPT);
    iv[3] ^= 0x10;
    const Bytes out = cbc(cipher, DES_DECRYPT);
    EXPECT_NE(Bytes(out.begin(), out.begin() + 8), Bytes(plain.begin(), plain.begin() + 8));
    EXPECT_EQ(Bytes(out.begin() + 8, out.end()), Bytes(plain.begin() + 8, plain.end()));
    // Exactly the changed vector bit differs.
    EXPECT_EQ(out[3] ^ plain[3], 0x10);
}

// Counts that are not a multiple of 8: the whole blocks are processed, the
// tail stays as it is and the chain ends on the last whole block.  Zero and
// negative counts change nothing.
TEST_F(Des3Fixture, PartialAndEmptyCounts) {
    const Bytes plain = randomBytes(rng, 40);
    for (int direction : {DES_ENCRYPT, DES_DECRYPT}) {
        const Bytes whole = cbc(plain, direction);
        for (int count : {-8, -1, 0, 1, 7, 9, 12, 15, 17, 23, 39}) {
            Bytes data = plain;
            Des3Info &ctx = reset();
            EXPECT_EQ(des3CBC(&ctx, data.data(), count, direction), 0) << count;
            const int done = count > 0 ? count / 8 * 8 : 0;
            const auto cut = static_cast<std::ptrdiff_t>(done);
            EXPECT_EQ(Bytes(data.begin(), data.begin() + cut),
                      Bytes(whole.begin(), whole.begin() + cut))
                << count;
            EXPECT_EQ(Bytes(data.begin() + cut, data.end()),
                      Bytes(plain.begin() + cut, plain.end()))
                << count;
            const Bytes &lastCipher = direction == DES_ENCRYPT ? whole : plain;
            const Bytes expectedChain =
                done == 0 ? Bytes(iv.begin(), iv.end())
                          : Bytes(lastCipher.begin() + cut - 8, lastCipher.begin() + cut);
            EXPECT_EQ(Bytes(ctx.chain, ctx.chain + 8), expectedChain) << count;
        }
    }
}

// Set-up copies the vector into the context's vector and chaining block and
// needs none of its inputs afterwards.
TEST_F(Des3Fixture, InitCopiesInputs) {
    const Bytes plain = randomBytes(rng, 24);
    const Bytes expected = cbc(plain, DES_ENCRYPT);

    Block k1 = key1;
    Block k2 = key2;
    Block v = iv;
    Des3Info ctx;
    std::memset(&ctx, 0xA5, sizeof ctx);
    EXPECT_EQ(des3InitKey(&ctx, k1.data(), k2.data(), v.data()), 0);
    EXPECT_EQ(0, std::memcmp(ctx.iv, iv.data(), 8));
    EXPECT_EQ(0, std::memcmp(ctx.chain, iv.data(), 8));
    k1.fill(0);
    k2.fill(0);
    v.fill(0);
    Bytes data = plain;
    des3CBC(&ctx, data.data(), 24, DES_ENCRYPT);
    EXPECT_EQ(data, expected);
    EXPECT_EQ(0, std::memcmp(ctx.iv, iv.data(), 8)) << "the vector field never changes";
}

#ifdef _WIN32
// The Windows builds make no argument checks: every direction other than
// DES_ENCRYPT deciphers.
TEST_F(Des3Fixture, OtherDirectionsDecipherOnWindows) {
    const Bytes plain = randomBytes(rng, 24);
    const Bytes cipher = cbc(plain, DES_ENCRYPT);
    for (int direction : {2, -1, 255}) {
        EXPECT_EQ(cbc(cipher, direction), plain) << direction;
    }
}
#else
// Programmer errors end the process with a report naming the source unit
// and the failed expression, in every build type.
#  if defined(__GLIBC__) && !defined(DRELO_ASSERT_SOLARIS_FORMAT)
#    define ASSERTION_REPORT(function, expr) \
      "des3:[0-9]+: " function ": Assertion `" expr "' failed"
#  else
#    define ASSERTION_REPORT(function, expr) "des3\\.cpp:[0-9]+: failed assertion `" expr "'"
#  endif

TEST_F(Des3Fixture, InitAssertionsDeathTest) {
    const unsigned char *k1 = key1.data();
    const unsigned char *k2 = key2.data();
    const unsigned char *v = iv.data();
    EXPECT_DEATH(des3InitKey(nullptr, k1, k2, v), ASSERTION_REPORT("des3InitKey", "cryptInfo"));
    EXPECT_DEATH(des3InitKey(&info, nullptr, k2, v), ASSERTION_REPORT("des3InitKey", "userKey1"));
    EXPECT_DEATH(des3InitKey(&info, k1, nullptr, v), ASSERTION_REPORT("des3InitKey", "userKey2"));
    EXPECT_DEATH(des3InitKey(&info, k1, k2, nullptr), ASSERTION_REPORT("des3InitKey", "iv"));
    // The checks run in the order of the arguments.
    EXPECT_DEATH(des3InitKey(nullptr, nullptr, nullptr, nullptr),
                 ASSERTION_REPORT("des3InitKey", "cryptInfo"));
    EXPECT_DEATH(des3InitKey(&info, k1, nullptr, nullptr),
                 ASSERTION_REPORT("des3InitKey", "userKey2"));
}

TEST_F(Des3Fixture, CbcAssertionsDeathTest) {
    reset();
    unsigned char buffer[16] = {};
    EXPECT_DEATH(des3CBC(nullptr, buffer, 16, DES_ENCRYPT),
                 ASSERTION_REPORT("des3CBC", "cryptInfo"));
    EXPECT_DEATH(des3CBC(&info, nullptr, 16, DES_DECRYPT), ASSERTION_REPORT("des3CBC", "buffer"));
    // Checked even when there is nothing to process.
    EXPECT_DEATH(des3CBC(&info, nullptr, 0, DES_ENCRYPT), ASSERTION_REPORT("des3CBC", "buffer"));
    for (int bad : {2, -1, 255}) {
        EXPECT_DEATH(
            des3CBC(&info, buffer, 16, bad),
            ASSERTION_REPORT("des3CBC", "direction == DES_ENCRYPT \\|\\| direction == DES_DECRYPT"))
            << bad;
    }
}
#endif

}  // namespace
