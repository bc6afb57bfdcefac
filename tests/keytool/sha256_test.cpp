// SHA-256 against the examples of FIPS 180-4 (and their long-message
// companion), the fingerprints of the shipped sample keys, and the
// buffering of partial blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_files.hpp"
#include "key_record.hpp"
#include "sha256.hpp"

namespace {

using drelokey::Sha256;
using drelokey::Sha256Digest;

std::string hex(const Sha256Digest &d) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : d) {
        s += kHex[b >> 4];
        s += kHex[b & 0x0F];
    }
    return s;
}

std::span<const unsigned char> bytesOf(const std::string &s) {
    return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

TEST(Sha256, StandardExamples) {
    struct Case {
        std::string message;
        const char *digest;
    };
    const Case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.substr(0, 60));
        EXPECT_EQ(hex(drelokey::sha256(bytesOf(c.message))), c.digest);
    }
}

// Messages around the padding boundaries (55/56 bytes leave no room for the
// length in the last block; 64 fills it), fed in every pair of pieces:
// the digest must not depend on how the message is split.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
        std::string message;
        for (std::size_t i = 0; i < length; ++i) message += static_cast<char>(i * 37 + 11);
        const std::string whole = hex(drelokey::sha256(bytesOf(message)));
        for (std::size_t cut = 0; cut <= length; ++cut) {
            Sha256 h;
            h.update(bytesOf(message.substr(0, cut)));
            h.update(bytesOf(message.substr(cut)));
            ASSERT_EQ(hex(h.finish()), whole) << "length " << length << ", cut at " << cut;
        }
        Sha256 bytewise;
        for (char c : message) bytewise.update(bytesOf(std::string(1, c)));
        EXPECT_EQ(hex(bytewise.finish()), whole) << "length " << length << ", byte by byte";
    }
}

// The fingerprint is the first 8 digits of the digest of the whole file
// (the values below are the ones sha256sum prints for the sample keys).
TEST(Sha256, FingerprintsOfTheSampleKeys) {
    using drelo::test::makeKeyRecord;
    EXPECT_EQ(drelokey::fingerprint(makeKeyRecord(drelo::test::sampleKeyAbc())), "292b3a26");
    EXPECT_EQ(drelokey::fingerprint(makeKeyRecord(drelo::test::sampleKeyXyz())), "b23b5163");
    EXPECT_EQ(drelokey::fingerprint(bytesOf("abc")), "ba7816bf");
}

}  // namespace
