// The Windows builds make no argument checks in the triple-DES functions,
// and des3CBC deciphers for every direction other than DES_ENCRYPT (the
// Unix builds stop the process through an assertion instead).
#include <gtest/gtest.h>

#include <array>

#include "dreloCipher.h"

namespace {

using Block16 = std::array<unsigned char, 16>;

// SP 800-67 two-key triple DES (K1, K2, K1) with an arbitrary IV.
constexpr unsigned char kKey1[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr unsigned char kKey2[8] = {0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01};
constexpr unsigned char kIv[8] = {0xF6, 0x9F, 0x24, 0x45, 0xDF, 0x4F, 0x9B, 0x17};

Block16 cbc(Block16 data, int direction) {
    Des3Info info;
    des3InitKey(&info, kKey1, kKey2, kIv);
    EXPECT_EQ(des3CBC(&info, data.data(), static_cast<int>(data.size()), direction), 0);
    return data;
}

TEST(WindowsCipher, EveryDirectionButEncryptDeciphers) {
    const Block16 plain = {'T', 'h', 'e', ' ', 'q', 'u', 'f', 'c',
                           'k', ' ', 'b', 'r', 'o', 'w', 'n', ' '};
    const Block16 cipher = cbc(plain, DES_ENCRYPT);
    ASSERT_NE(cipher, plain);
    ASSERT_EQ(cbc(cipher, DES_DECRYPT), plain);

    for (int direction : {2, -1, 255, 0x7FFFFFFF}) {
        EXPECT_EQ(cbc(cipher, direction), plain) << "direction " << direction;
    }
}

}  // namespace
