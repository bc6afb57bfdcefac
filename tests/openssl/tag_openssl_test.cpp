// The integrity tag computed a second time without the library: the key
// derived with OpenSSL's HKDF from the key file's bytes, the tag with its
// HMAC-SHA256, over the text a receiver without the convention reads.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dreloCrypt.h"
#include "dreloToken.h"

namespace {

// Each round encodes a random query with the integrity option set, decodes the token with
// zemDecodeUrl and splits the result at its last "&MAC=" into covered text and tag. hexTag must
// then reach the same tag from a key that hkdf derives once, before the loop. The queries
// therefore all start with the identifier of the one key file read, ABC.
const std::string kKeyDir = std::string(DRELO_VECTOR_DIR) + "/keys";

// A file that cannot be opened gives an empty vector, which the size assertion in the test
// catches.
std::vector<unsigned char> fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> hkdf(const std::vector<unsigned char> &ikm, const std::string &info) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    std::vector<unsigned char> out(32);
    char digest[] = "SHA256";
    std::vector<unsigned char> key = ikm;
    std::string infoCopy = info;
    // The parameters hold pointers, not copies, so digest, key and infoCopy must live until the
    // derivation is done. The length 0 lets OpenSSL measure the digest name itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), key.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), infoCopy.size()),
        OSSL_PARAM_construct_end()};
    // EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), out.size(), params), 1);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    return out;
}

std::string hexTag(const std::vector<unsigned char> &key, const std::string &message) {
    unsigned char mac[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(message.data()), message.size(), mac, &len);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Only the first 16 of the 32 MAC bytes count, giving 32 lower-case digits; a byte 0xA5
    // becomes "a5".
    for (int i = 0; i < 16; ++i) {
        hex += digits[mac[i] >> 4];
        hex += digits[mac[i] & 15];
    }
    return hex;
}

std::string randomQuery(std::mt19937 &rng) {
    static const char chars[] = "abcXYZ019 +%&=\n~.\xc3\xa9";
    std::string q = "PID=ABC" + std::to_string(rng() % 10000);
    const std::size_t params = rng() % 8;
    for (std::size_t p = 0; p < params; ++p) {
        q += "&K" + std::to_string(p) + "=";
        const std::size_t len = rng() % 40;
        for (std::size_t i = 0; i < len; ++i) {
            const char c = chars[rng() % (sizeof chars - 1)];
            // Dropping the separators keeps a value from starting a parameter of its own, so no
            // query holds "&MAC=". Values may come out shorter than len, or empty.
            if (c != '&' && c != '=') q += c;
        }
    }
    return q;
}

TEST(TagOpenSsl, TagsOfRandomQueriesMatchAnIndependentComputation) {
    const std::vector<unsigned char> record = fileBytes(kKeyDir + "/ABC.des");
    ASSERT_EQ(record.size(), 38u);
    // The key material is the 24 bytes from offset 14 to the end of the 38-byte record.
    const std::vector<unsigned char> ikm(record.begin() + 14, record.end());
    // The length is explicit because the text holds a NUL: 17 characters, the NUL and "ABC" make
    // 21.
    const std::vector<unsigned char> key = hkdf(ikm, std::string("dreloCrypt tag v1\0ABC", 21));
    std::mt19937 rng(20270103);
    for (int round = 0; round < 300; ++round) {
        const std::string q = randomQuery(rng);
        const int mode = round % 2;
        drelo_encode_opts o = DRELO_ENCODE_OPTS_INIT;
        o.mode = mode;
        o.key_dir = kKeyDir.c_str();
        o.integrity = 1;
        // Against the alternating mode, every third round pairs both modes with and without a
        // lifetime within six rounds.
        if (round % 3 == 0) {
            o.has_lifetime = 1;
            o.lifetime = 600;
            o.now = 1767225600;
        }
        std::string token(drelo_encode_bound(&o, q.data(), q.size()), '\0');
        std::size_t len = token.size();
        drelo_error err;
        ASSERT_EQ(drelo_encode(&o, q.data(), q.size(), token.data(), &len, &err), DRELO_OK)
            << q << ": " << err.message;
        token.resize(len);
        // What a receiver without the convention reads.
        std::string out(token.size() + 64, '\0');
        int outLen = static_cast<int>(out.size());
        int tokenMode = -1;
        ASSERT_EQ(zemDecodeUrl(token.data(), static_cast<int>(token.size()), out.data(), &outLen,
                               &tokenMode, kKeyDir.c_str()),
                  UER_OK);
        out.resize(static_cast<std::size_t>(outLen));
        const std::size_t at = out.rfind("&MAC=");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string r = out.substr(0, at);
        // The MAC input is the mode digit, "&" and the decoded text before the tag, such as
        // "1&PID=ABC42". Comparing the whole rest of out also proves that nothing follows the tag.
        EXPECT_EQ(out.substr(at + 5), hexTag(key, std::to_string(mode) + "&" + r)) << q;
    }
}

}  // namespace
