// SHA-256 against the examples of FIPS 180-4 (and their long-message
// companion), and the buffering of partial blocks.
#include <gtest/gtest.h>

#include <string>

#include "digest_test_support.hpp"
#include "sha256.hpp"

namespace {

using drelo::Sha256;
using drelo::test::bytesOfText;
using drelo::test::hexOf;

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
        EXPECT_EQ(hexOf(drelo::sha256(bytesOfText(c.message))), c.digest);
    }
}

// Messages around the padding boundaries (55/56 bytes leave no room for the
// length in the last block; 64 fills it), fed in every pair of pieces and
// byte by byte: the digest must not depend on how the message is split.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
        std::string message;
        for (std::size_t i = 0; i < length; ++i) message += static_cast<char>(i * 37 + 11);
        const std::string whole = hexOf(drelo::sha256(bytesOfText(message)));
        for (std::size_t cut = 0; cut <= length; ++cut) {
            Sha256 h;
            h.update(bytesOfText(message.substr(0, cut)));
            h.update(bytesOfText(message.substr(cut)));
            ASSERT_EQ(hexOf(h.finish()), whole) << "length " << length << ", cut at " << cut;
        }
        // Empty updates (null spans) between the bytes, mid-block among them.
        Sha256 bytewise;
        for (char c : message) {
            bytewise.update(bytesOfText(std::string(1, c)));
            bytewise.update({});
        }
        EXPECT_EQ(hexOf(bytewise.finish()), whole) << "length " << length << ", byte by byte";
    }
}

}  // namespace
