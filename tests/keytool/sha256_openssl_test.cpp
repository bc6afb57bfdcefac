// SHA-256 against OpenSSL's on messages of every length up to a few
// blocks, with varied content.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <random>
#include <vector>

#include "sha256.hpp"

namespace {

TEST(Sha256OpenSsl, EveryLengthUpToFiveBlocks) {
    std::mt19937 random(20261216);
    for (std::size_t length = 0; length <= 320; ++length) {
        std::vector<unsigned char> message(length);
        for (unsigned char &b : message) b = static_cast<unsigned char>(random());
        unsigned char expected[SHA256_DIGEST_LENGTH];
        SHA256(message.data(), message.size(), expected);
        const drelokey::Sha256Digest got = drelokey::sha256(message);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), expected)) << "length " << length;
    }
}

}  // namespace
