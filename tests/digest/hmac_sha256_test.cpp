// HMAC-SHA256 against the test cases of RFC 4231, the key lengths around
// the block size (where a key is hashed first or not), and updates in
// pieces.
#include <gtest/gtest.h>

#include <string>

#include "digest_test_support.hpp"
#include "hmac_sha256.hpp"

namespace {

using drelo::HmacSha256;
using drelo::hmacSha256;
using drelo::test::Bytes;
using drelo::test::bytesFromHex;
using drelo::test::bytesOfText;
using drelo::test::counting;
using drelo::test::hexOf;
using drelo::test::repeated;

struct Rfc4231Case {
    const char *name;
    Bytes key;
    Bytes data;
    // Case 5 gives the first 128 bits of the tag only.
    const char *tag;
};

// RFC 4231 ("Identifiers and Test Vectors for HMAC-SHA-224, HMAC-SHA-256,
// HMAC-SHA-384, and HMAC-SHA-512"), section 4, the HMAC-SHA-256 lines.
const Rfc4231Case kRfc4231Cases[] = {
    {"case 1", repeated(0x0b, 20), bytesOfText("Hi There"),
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"case 2: key shorter than the tag", bytesOfText("Jefe"),
     bytesOfText("what do ya want for nothing?"),
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"case 3", repeated(0xaa, 20), repeated(0xdd, 50),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {"case 4", counting(0x01, 25), repeated(0xcd, 50),
     "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {"case 5: truncated to 128 bits", repeated(0x0c, 20), bytesOfText("Test With Truncation"),
     "a3b6167473100ee06e0c796c2955552b"},
    {"case 6: key longer than a block", repeated(0xaa, 131),
     bytesOfText("Test Using Larger Than Block-Size Key - Hash Key First"),
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"case 7: key and data longer than a block", repeated(0xaa, 131),
     bytesOfText("This is a test using a larger than block-size key and a larger than "
                 "block-size data. The key needs to be hashed before being used by the HMAC "
                 "algorithm."),
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
};

TEST(HmacSha256, Rfc4231TestCases) {
    for (const Rfc4231Case &c : kRfc4231Cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = c.tag;
        EXPECT_EQ(hexOf(hmacSha256(c.key, c.data)).substr(0, expected.size()), expected);
    }
}

// A key of up to a block is used as it is, a longer one through its digest
// (FIPS 198-1, K0): at 65 bytes the tag is the tag under sha256(key), at 64
// it is not.
TEST(HmacSha256, OnlyKeysLongerThanABlockAreHashed) {
    const Bytes data = bytesOfText("message");
    for (std::size_t length : {64u, 65u, 200u}) {
        const Bytes key = counting(0x40, length);
        const drelo::Sha256Digest keyDigest = drelo::sha256(key);
        const bool hashed = hmacSha256(key, data) == hmacSha256(keyDigest, data);
        EXPECT_EQ(hashed, length > drelo::kSha256BlockSize) << "key of " << length << " bytes";
    }
}

// The inner hash is fed across its block boundaries (the inner pad fills
// the first block): the tag must not depend on how the data is split.
TEST(HmacSha256, PiecesGiveTheTagOfTheWhole) {
    const Bytes data = counting(0x07, 150);
    for (std::size_t keyLength : {0u, 20u, 64u, 100u}) {
        const Bytes key = repeated(0x5a, keyLength);
        const drelo::Sha256Digest whole = hmacSha256(key, data);
        for (std::size_t cut = 0; cut <= data.size(); ++cut) {
            HmacSha256 mac(key);
            mac.update(std::span(data).first(cut));
            mac.update(std::span(data).subspan(cut));
            ASSERT_EQ(mac.finish(), whole) << "key of " << keyLength << " bytes, cut at " << cut;
        }
        HmacSha256 bytewise(key);
        for (unsigned char b : data) bytewise.update({&b, 1});
        EXPECT_EQ(bytewise.finish(), whole) << "key of " << keyLength << " bytes, byte by byte";
    }
}

}  // namespace
