// The weak and semi-weak key list, checked three independent ways:
//  - derived from the key schedule's definition: a key is weak or semi-weak
//    exactly when both 28-bit registers C and D that permuted choice 1
//    (FIPS 46-3) loads are invariant under a rotation by two, i.e. all
//    zeros, all ones, 0101... or 1010...; weak when both are constant;
//  - by the property that defines them, through the library's DES:
//    E_k(E_k(x)) = x for a weak key, E_k'(E_k(x)) = x for a semi-weak pair;
//  - against the library's own check, desCheckKey, which must flag each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <set>
#include <vector>

#include "des_keys.hpp"
#include "dreloCipher.h"

namespace {

using drelokey::DesKey;
using drelokey::KeyStrength;
using drelokey::kSemiWeakKeys;
using drelokey::kWeakKeys;

// Permuted choice 1 (FIPS 46-3): the key bits (1 = most significant bit of
// byte 0) loaded into C (first 28) and D (last 28).
constexpr std::array<int, 56> kPc1 = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                      10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                      63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                      14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

enum class Register { zeros, ones, zeroOne, oneZero };
constexpr Register kRegisters[] = {Register::zeros, Register::ones, Register::zeroOne,
                                   Register::oneZero};

bool registerBit(Register r, int i) {
    switch (r) {
    case Register::zeros: return false;
    case Register::ones: return true;
    case Register::zeroOne: return i % 2 == 1;
    case Register::oneZero: return i % 2 == 0;
    }
    return false;
}

bool constant(Register r) { return r == Register::zeros || r == Register::ones; }

// The key, with odd parity, whose registers C and D hold c and d.
DesKey keyFromRegisters(Register c, Register d) {
    DesKey key{};
    for (int i = 0; i < 56; ++i) {
        const bool bit = i < 28 ? registerBit(c, i) : registerBit(d, i - 28);
        if (!bit) continue;
        const int n = kPc1[static_cast<std::size_t>(i)] - 1;
        key[static_cast<std::size_t>(n / 8)] |= static_cast<unsigned char>(0x80 >> (n % 8));
    }
    drelokey::setOddParity(key);
    return key;
}

template <std::size_t N>
std::set<DesKey> asSet(const std::array<DesKey, N> &list) {
    return std::set<DesKey>(list.begin(), list.end());
}

TEST(WeakKeyList, MatchesTheKeyScheduleDefinition) {
    std::set<DesKey> weak;
    std::set<DesKey> semiWeak;
    for (Register c : kRegisters) {
        for (Register d : kRegisters) {
            (constant(c) && constant(d) ? weak : semiWeak).insert(keyFromRegisters(c, d));
        }
    }
    EXPECT_EQ(weak.size(), 4u);
    EXPECT_EQ(semiWeak.size(), 12u);
    EXPECT_EQ(asSet(kWeakKeys), weak);
    EXPECT_EQ(asSet(kSemiWeakKeys), semiWeak);
}

std::array<unsigned char, 8> encrypt(const DesKey &key, std::array<unsigned char, 8> block) {
    DesSubkeys schedule;
    desGenerateSubkeys(key.data(), &schedule);
    desBlock(block.data(), block.data(), &schedule, DES_ENCRYPT);
    return block;
}

TEST(WeakKeyList, HasTheDefiningPropertyUnderTheLibrarysDes) {
    const std::array<unsigned char, 8> plain = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    for (const DesKey &k : kWeakKeys) {
        EXPECT_EQ(encrypt(k, encrypt(k, plain)), plain) << "weak key " << int(k[0]);
    }
    // The list keeps each semi-weak key next to its partner.
    for (std::size_t i = 0; i < kSemiWeakKeys.size(); i += 2) {
        const DesKey &k = kSemiWeakKeys[i];
        const DesKey &partner = kSemiWeakKeys[i + 1];
        EXPECT_EQ(encrypt(partner, encrypt(k, plain)), plain) << "semi-weak pair " << i / 2;
        EXPECT_EQ(encrypt(k, encrypt(partner, plain)), plain) << "semi-weak pair " << i / 2;
        EXPECT_NE(encrypt(k, encrypt(k, plain)), plain) << "semi-weak key " << i << " is weak";
    }
    const DesKey sound = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    EXPECT_NE(encrypt(sound, encrypt(sound, plain)), plain);
}

TEST(WeakKeyList, EveryListedKeyIsFlaggedByTheLibrary) {
    std::vector<DesKey> all(kWeakKeys.begin(), kWeakKeys.end());
    all.insert(all.end(), kSemiWeakKeys.begin(), kSemiWeakKeys.end());
    for (DesKey k : all) {
        EXPECT_EQ(desCheckKey(k.data()), -2) << "key starting " << int(k[0]) << "," << int(k[1]);
    }
}

TEST(WeakKeyList, ClassificationIgnoresParityBits) {
    for (const DesKey &k : kWeakKeys) {
        DesKey flipped = k;
        for (unsigned char &b : flipped) b ^= 0x01;
        EXPECT_EQ(drelokey::classifyKey(k), KeyStrength::weak);
        EXPECT_EQ(drelokey::classifyKey(flipped), KeyStrength::weak);
    }
    for (const DesKey &k : kSemiWeakKeys) {
        DesKey cleared = k;
        for (unsigned char &b : cleared) b &= 0xFE;
        EXPECT_EQ(drelokey::classifyKey(k), KeyStrength::semiWeak);
        EXPECT_EQ(drelokey::classifyKey(cleared), KeyStrength::semiWeak);
    }
    // One bit away from a weak key (outside the parity bits) is sound.
    DesKey near = kWeakKeys[0];
    near[3] ^= 0x80;
    EXPECT_EQ(drelokey::classifyKey(near), KeyStrength::sound);
}

TEST(OddParity, EveryByteValue) {
    for (int v = 0; v < 256; ++v) {
        DesKey key;
        key.fill(static_cast<unsigned char>(v));
        const bool wasOdd = std::popcount(static_cast<unsigned>(v)) % 2 == 1;
        EXPECT_EQ(drelokey::hasOddParity(key), wasOdd) << v;
        drelokey::setOddParity(key);
        for (unsigned char b : key) {
            ASSERT_EQ(std::popcount(static_cast<unsigned>(b)) % 2, 1) << v;
            ASSERT_EQ(b & 0xFE, v & 0xFE) << "only the parity bit changes, value " << v;
        }
        EXPECT_TRUE(drelokey::hasOddParity(key));
    }
    // One byte off is enough to fail.
    DesKey key = kWeakKeys[1];
    key[7] ^= 0x01;
    EXPECT_FALSE(drelokey::hasOddParity(key));
}

TEST(SameKey, ComparesAllButTheParityBits) {
    const DesKey a = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    DesKey b = a;
    for (unsigned char &x : b) x ^= 0x01;
    EXPECT_TRUE(drelokey::sameKey(a, b));
    for (std::size_t i = 0; i < 8; ++i) {
        DesKey c = a;
        c[i] ^= 0x02;
        EXPECT_FALSE(drelokey::sameKey(a, c)) << "byte " << i;
    }
}

}  // namespace
