// Single DES: the block functions on bytes and words, the key schedule's
// independence from the parity bits, and the key utilities (parity, weak
// keys, desCheckKey).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "des_key.hpp"
#include "dreloCipher.h"
#include "random_bytes.hpp"

namespace {

using drelo::test::Block;
using drelo::test::randomBlock;

Block fromHex(const char *hex) {
    Block b{};
    for (std::size_t i = 0; i < 8; ++i) {
        b[i] = static_cast<unsigned char>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    }
    return b;
}

std::string toHex(const Block &b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

DesSubkeys schedule(const Block &key) {
    DesSubkeys ks;
    EXPECT_EQ(desGenerateSubkeys(key.data(), &ks), 0);
    return ks;
}

Block encipher(const Block &key, const Block &in, int direction = DES_ENCRYPT) {
    const DesSubkeys ks = schedule(key);
    Block out{};
    EXPECT_EQ(desBlock(in.data(), out.data(), &ks, direction), 0);
    return out;
}

bool sameSchedule(const DesSubkeys &a, const DesSubkeys &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Published single-DES examples, hex strings with byte 0 first: the FIPS 81
// ECB example ("Now is t") and the worked example of J. O. Grabbe's "The
// DES Algorithm Illustrated".
TEST(DesBlock, PublishedExamples) {
    struct Case {
        const char *key, *plain, *cipher;
    };
    const Case cases[] = {
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(toHex(encipher(fromHex(c.key), fromHex(c.plain))), c.cipher) << c.key;
        EXPECT_EQ(toHex(encipher(fromHex(c.key), fromHex(c.cipher), DES_DECRYPT)), c.plain)
            << c.key;
    }
}

// des_encrypt on words formed arithmetically (byte 0 least significant)
// gives what desBlock gives on the bytes, also when in and out are one
// array; desBlock likewise with one buffer.
TEST(DesBlock, WordFormAndAliasing) {
    std::mt19937 rng(46);
    for (int n = 0; n < 200; ++n) {
        const Block key = randomBlock(rng);
        const Block plain = randomBlock(rng);
        const DesSubkeys ks = schedule(key);
        for (int direction : {DES_ENCRYPT, DES_DECRYPT}) {
            Block expected{};
            desBlock(plain.data(), expected.data(), &ks, direction);

            Block inPlace = plain;
            EXPECT_EQ(desBlock(inPlace.data(), inPlace.data(), &ks, direction), 0);
            EXPECT_EQ(inPlace, expected);

            std::uint32_t words[2];
            for (std::size_t w = 0; w < 2; ++w) {
                words[w] = 0;
                for (std::size_t i = 4; i-- > 0;) words[w] = words[w] * 256u + plain[4 * w + i];
            }
            EXPECT_EQ(des_encrypt(words, words, &ks, direction), 0);
            Block fromWords{};
            for (std::size_t i = 0; i < 8; ++i) {
                fromWords[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
            }
            EXPECT_EQ(fromWords, expected);
        }
    }
}

// DES_DECRYPT (0) deciphers; every other direction value enciphers.
TEST(DesBlock, NonZeroDirectionEnciphers) {
    std::mt19937 rng(7);
    const Block key = randomBlock(rng);
    const Block plain = randomBlock(rng);
    const Block cipher = encipher(key, plain, DES_ENCRYPT);
    for (int direction : {2, -1, 255, INT_MAX, INT_MIN}) {
        EXPECT_EQ(encipher(key, plain, direction), cipher) << direction;
    }
    EXPECT_EQ(encipher(key, cipher, DES_DECRYPT), plain);
    EXPECT_NE(encipher(key, plain, DES_DECRYPT), cipher);
}

// The lowest bit of each key byte is a parity bit: no change to it reaches
// the schedule.
TEST(DesKeySchedule, ParityBitsIgnored) {
    std::mt19937 rng(1977);
    for (int n = 0; n < 100; ++n) {
        const Block key = randomBlock(rng);
        Block other = key;
        for (auto &c : other) c = static_cast<unsigned char>(c ^ (rng() & 1u));
        const Block allFlipped = [&] {
            Block k = key;
            for (auto &c : k) c ^= 1u;
            return k;
        }();
        EXPECT_TRUE(sameSchedule(schedule(key), schedule(other)));
        EXPECT_TRUE(sameSchedule(schedule(key), schedule(allFlipped)));
    }
    // Any other bit does change it.
    const Block key = fromHex("0123456789ABCDEF");
    for (int bit = 0; bit < 64; ++bit) {
        if (bit % 8 == 7) continue;  // the parity bits
        Block k = key;
        k[static_cast<std::size_t>(bit / 8)] ^= static_cast<unsigned char>(0x80u >> (bit % 8));
        EXPECT_FALSE(sameSchedule(schedule(key), schedule(k))) << "key bit " << bit + 1;
    }
}

TEST(DesKeyUtilities, OddParityTable) {
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned char p = drelo::des::odd_parity[v];
        EXPECT_EQ(std::popcount(static_cast<unsigned>(p)) % 2, 1) << v;
        EXPECT_EQ(p & 0xFEu, v & 0xFEu) << v;
    }
    Block key = fromHex("0001020380FEFF7F");
    drelo::des::des_set_odd_parity(key.data());
    EXPECT_EQ(toHex(key), "0101020280FEFE7F");
}

TEST(DesKeyUtilities, CheckKeyCases) {
    struct Case {
        const char *key;
        const char *corrected;
        int result;
    };
    const Case cases[] = {
        {"0000000000000000", "0101010101010101", -2},  // weak, parity corrected
        {"0101010123456789", "0101010123456789", -2},  // weak first half, any second half
        {"0101010022446688", "0101010123456789", -2},  // parity corrected before the test
        {"0202020202020202", "0202020202020202", 0},   // one bit set: already odd
        {"0303030303030303", "0202020202020202", 0},
        {"0202020201010101", "0202020201010101", 0},   // weak second half only
        {"1F1F0E0E0E0E0E0E", "1F1F0E0E0E0E0E0E", 0},   // no prefix of four matches
        {"FEE0E0FE12345678", "FEE0E0FE13345779", -2},  // a possibly weak prefix
        {"0123456789ABCDEF", "0123456789ABCDEF", 0},
    };
    for (const Case &c : cases) {
        Block key = fromHex(c.key);
        EXPECT_EQ(desCheckKey(key.data()), c.result) << c.key;
        EXPECT_EQ(toHex(key), c.corrected) << c.key;
    }
}

// The 64 entries: 4 weak keys, 12 semi-weak keys in pairs, 48 possibly weak
// keys.  Their schedules repeat: one subkey for a weak key, two for a
// semi-weak one, four for a possibly weak one; a weak key's enciphering is
// its own inverse, and each semi-weak key undoes its partner.
TEST(DesKeyUtilities, WeakKeyTable) {
    std::set<std::string> prefixes;
    const Block sample = fromHex("0123456789ABCDEF");
    for (std::size_t e = 0; e < 64; ++e) {
        Block key{};
        std::copy(drelo::des::weak_keys[e].begin(), drelo::des::weak_keys[e].end(), key.begin());
        SCOPED_TRACE("entry " + std::to_string(e + 1) + " " + toHex(key));
        prefixes.insert(toHex(key).substr(0, 8));

        Block checked = key;
        EXPECT_EQ(desCheckKey(checked.data()), -2);
        EXPECT_EQ(checked, key) << "entries carry odd parity";
        EXPECT_EQ(drelo::des::des_is_weak_key(key.data()), 1);

        const DesSubkeys ks = schedule(key);
        std::set<std::pair<std::uint32_t, std::uint32_t>> distinct;
        for (const auto &pair : ks.subkeys) distinct.insert({pair[0], pair[1]});
        const std::size_t expected = e < 4 ? 1 : e < 16 ? 2 : 4;
        EXPECT_EQ(distinct.size(), expected);

        if (e < 4) {
            EXPECT_EQ(encipher(key, encipher(key, sample)), sample);
        } else if (e < 16) {
            Block partner{};
            const auto &p = drelo::des::weak_keys[e % 2 == 0 ? e + 1 : e - 1];
            std::copy(p.begin(), p.end(), partner.begin());
            EXPECT_EQ(encipher(partner, encipher(key, sample)), sample);
        }
    }
    EXPECT_EQ(prefixes.size(), 64u);
}

}  // namespace
