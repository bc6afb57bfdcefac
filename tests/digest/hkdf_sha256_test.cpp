// HKDF-SHA256 against the SHA-256 test cases of RFC 5869, the output
// lengths around a digest and the length limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "digest_test_support.hpp"
#include "hkdf_sha256.hpp"

namespace {

using drelo::hkdfExpand;
using drelo::hkdfExtract;
using drelo::hkdfSha256;
using drelo::kHkdfSha256MaxOutput;
using drelo::test::Bytes;
using drelo::test::bytesFromHex;
using drelo::test::counting;
using drelo::test::hexOf;
using drelo::test::repeated;

struct Rfc5869Case {
    const char *name;
    Bytes ikm;
    Bytes salt;
    Bytes info;
    const char *prk;
    const char *okm;
};

// RFC 5869 ("HMAC-based Extract-and-Expand Key Derivation Function
// (HKDF)"), appendix A, test cases 1 to 3 (those with SHA-256).
const Rfc5869Case kRfc5869Cases[] = {
    {"case 1: basic", repeated(0x0b, 22), counting(0x00, 13), counting(0xf0, 10),
     "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
     "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
    {"case 2: longer inputs and output", counting(0x00, 80), counting(0x60, 80), counting(0xb0, 80),
     "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
     "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590"
     "e"
     "09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
    {"case 3: empty salt and info",
     repeated(0x0b, 22),
     {},
     {},
     "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
};

TEST(HkdfSha256, Rfc5869TestCases) {
    for (const Rfc5869Case &c : kRfc5869Cases) {
        SCOPED_TRACE(c.name);
        const Bytes expectedOkm = bytesFromHex(c.okm);

        const drelo::Sha256Digest prk = hkdfExtract(c.salt, c.ikm);
        EXPECT_EQ(hexOf(prk), c.prk);
        Bytes okm(expectedOkm.size());
        ASSERT_TRUE(hkdfExpand(prk, c.info, okm));
        EXPECT_EQ(hexOf(okm), c.okm);

        Bytes combined(expectedOkm.size());
        ASSERT_TRUE(hkdfSha256(c.salt, c.ikm, c.info, combined));
        EXPECT_EQ(hexOf(combined), c.okm);
    }
}

// An empty salt is a digest's length of zeros.
TEST(HkdfSha256, EmptySaltIsZeros) {
    const Bytes ikm = counting(0x21, 40);
    EXPECT_EQ(hkdfExtract({}, ikm), hkdfExtract(repeated(0, drelo::kSha256DigestSize), ikm));
}

// Each output block chains on the one before and counts from 1: a shorter
// output is the start of a longer one, whatever the length, the last block
// cut or whole.
TEST(HkdfSha256, ShorterOutputsArePrefixes) {
    const Bytes prk = counting(0x90, 32);
    const Bytes info = counting(0x10, 5);
    Bytes longest(kHkdfSha256MaxOutput);
    ASSERT_TRUE(hkdfExpand(prk, info, longest));
    for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 64u, 65u, 8159u}) {
        Bytes okm(length);
        ASSERT_TRUE(hkdfExpand(prk, info, okm));
        EXPECT_TRUE(std::equal(okm.begin(), okm.end(), longest.begin())) << length << " bytes";
    }
}

// 255 blocks at most: one byte more is refused and nothing is written.
TEST(HkdfSha256, OutputLongerThanTheLimitIsRefused) {
    EXPECT_EQ(kHkdfSha256MaxOutput, 8160u);
    const Bytes key = counting(0x01, 32);
    Bytes out(kHkdfSha256MaxOutput + 1, 0xee);
    EXPECT_FALSE(hkdfExpand(key, {}, out));
    EXPECT_FALSE(hkdfSha256({}, key, {}, out));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](unsigned char b) { return b == 0xee; }));
}

}  // namespace
