// SHA-256, HMAC-SHA256 and HKDF-SHA256 against OpenSSL's, on random
// inputs of many lengths.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>

#include <memory>
#include <random>
#include <vector>

#include "hkdf_sha256.hpp"
#include "hmac_sha256.hpp"
#include "sha256.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes randomBytes(std::mt19937 &random, std::size_t length) {
    Bytes bytes(length);
    for (unsigned char &b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

std::size_t randomLength(std::mt19937 &random, std::size_t max) {
    return std::uniform_int_distribution<std::size_t>(0, max)(random);
}

TEST(Sha256OpenSsl, EveryLengthUpToFiveBlocks) {
    std::mt19937 random(20261216);
    for (std::size_t length = 0; length <= 320; ++length) {
        const Bytes message = randomBytes(random, length);
        unsigned char expected[SHA256_DIGEST_LENGTH];
        SHA256(message.data(), message.size(), expected);
        const drelo::Sha256Digest got = drelo::sha256(message);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), expected)) << "length " << length;
    }
}

// Every data length from 0 to 300 bytes, each with a key of random length
// from 0 to 200 (so on both sides of the block size).
TEST(HmacSha256OpenSsl, RandomKeysAndLengths) {
    std::mt19937 random(20240611);
    for (std::size_t length = 0; length <= 300; ++length) {
        const Bytes key = randomBytes(random, randomLength(random, 200));
        const Bytes data = randomBytes(random, length);
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int expectedLength = 0;
        ASSERT_NE(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(),
                       data.size(), expected, &expectedLength),
                  nullptr);
        ASSERT_EQ(expectedLength, drelo::kSha256DigestSize);
        const drelo::Sha256Digest got = drelo::hmacSha256(key, data);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), expected))
            << "key of " << key.size() << " bytes, data of " << length;
    }
}

Bytes opensslHkdf(const Bytes &salt, const Bytes &ikm, const Bytes &info, std::size_t length) {
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    Bytes out(length);
    std::size_t outLength = length;
    // OpenSSL refuses a null pointer even at length zero: an empty salt or
    // info is left unset (its default, as RFC 5869 has it).
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        (!salt.empty() &&
         EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), static_cast<int>(salt.size())) <= 0) ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikm.data(), static_cast<int>(ikm.size())) <= 0 ||
        (!info.empty() &&
         EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), info.data(), static_cast<int>(info.size())) <= 0) ||
        EVP_PKEY_derive(ctx.get(), out.data(), &outLength) <= 0 || outLength != length) {
        out.clear();
    }
    return out;
}

// Salts, keying material and infos of random lengths (OpenSSL wants some
// keying material), outputs from a byte to a few dozen blocks.
TEST(HkdfSha256OpenSsl, RandomInputsAndLengths) {
    std::mt19937 random(20100501);
    for (int round = 0; round < 200; ++round) {
        const Bytes salt = randomBytes(random, randomLength(random, 100));
        const Bytes ikm = randomBytes(random, 1 + randomLength(random, 99));
        const Bytes info = randomBytes(random, randomLength(random, 100));
        const std::size_t length = 1 + randomLength(random, 1000);
        const Bytes expected = opensslHkdf(salt, ikm, info, length);
        ASSERT_EQ(expected.size(), length) << "OpenSSL's HKDF failed";
        Bytes got(length);
        ASSERT_TRUE(drelo::hkdfSha256(salt, ikm, info, got));
        ASSERT_EQ(got, expected) << "salt " << salt.size() << ", ikm " << ikm.size() << ", info "
                                 << info.size() << ", output " << length;
    }
}

}  // namespace
