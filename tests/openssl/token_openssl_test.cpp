// Every mode 1 token is opened a second time without the library: its DATA
// text unescaped by hand, Base64-decoded and deciphered with OpenSSL's
// two-key triple DES in CBC mode under the sample key, its padding and CRC
// checked with zlib, and its text compared with the formatted query string.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dreloCrypt.h"
#include "querystring.hpp"
#include "token_calls.hpp"

namespace {

using drelo::test::encode;
using drelo::test::sampleKeyDir;

// A file that cannot be opened gives an empty vector rather than an error; the caller's check for
// 38 bytes catches that.
std::vector<unsigned char> readSampleKey() {
    std::ifstream in(sampleKeyDir() + "/ABC.des", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Undoes just the two escapes %2B and %2F, with capital hex digits; every other character, a stray
// percent sign included, is copied as it stands.
std::string unescapeBase64(const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Near the end of the text compare() looks at the characters that are left, so it cannot
        // run past them. The i += 2 and the loop's own ++i together step over the three characters
        // of an escape.
        if (s.compare(i, 3, "%2B") == 0) {
            out += '+';
            i += 2;
        } else if (s.compare(i, 3, "%2F") == 0) {
            out += '/';
            i += 2;
        } else
            out += s[i];
    }
    return out;
}

// Returns the enclosed text, or fails the test.
std::string openWithOpenSsl(const std::string &token, const std::vector<unsigned char> &key) {
    // Takes everything after "DATA=" to the end of the token, so DATA has to be the last field.
    const std::string b64 = unescapeBase64(token.substr(token.find("DATA=") + 5));
    std::vector<unsigned char> block(b64.size());
    const int n = EVP_DecodeBlock(block.data(), reinterpret_cast<const unsigned char *>(b64.data()),
                                  static_cast<int>(b64.size()));
    EXPECT_GT(n, 0);
    EXPECT_EQ(n % 3, 0) << "the block is padded to a multiple of 3 before Base64";
    block.resize(static_cast<std::size_t>(n));
    // Base64 padding: k bytes of value k.
    const unsigned k3 = block.back();
    // For example, 24 enciphered bytes are followed by three bytes of value 3, making 27, or 36
    // Base64 characters.
    EXPECT_TRUE(k3 >= 1 && k3 <= 3);
    block.resize(block.size() - k3);
    EXPECT_EQ(block.size() % 8, 0u);

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // In the 38-byte key record the two DES keys lie at offsets 14 to 29 and the initial vector at
    // 30 to 37.
    EXPECT_EQ(
        EVP_DecryptInit_ex(ctx.get(), EVP_des_ede_cbc(), nullptr, key.data() + 14, key.data() + 30),
        1);
    // With OpenSSL's padding off, the padding bytes stay in the output, where they are checked one
    // by one below.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::vector<unsigned char> plain(block.size() + 8);
    int outLen = 0, finalLen = 0;
    EXPECT_EQ(EVP_DecryptUpdate(ctx.get(), plain.data(), &outLen, block.data(),
                                static_cast<int>(block.size())),
              1);
    EXPECT_EQ(EVP_DecryptFinal_ex(ctx.get(), plain.data() + outLen, &finalLen), 1);
    plain.resize(static_cast<std::size_t>(outLen + finalLen));

    // The padding covers text and CRC together: 12 bytes of text and 4 of CRC fill two blocks, so
    // a third block of eight 8s follows.
    const unsigned k8 = plain.back();
    EXPECT_TRUE(k8 >= 1 && k8 <= 8);
    for (std::size_t i = plain.size() - k8; i < plain.size(); ++i) EXPECT_EQ(plain[i], k8);
    plain.resize(plain.size() - k8);
    EXPECT_GE(plain.size(), 4u);
    const std::size_t textLen = plain.size() - 4;
    const uLong crc = crc32(0L, plain.data(), static_cast<uInt>(textLen));
    // The CRC follows the text with its high byte first.
    const uLong carried = (uLong{plain[textLen]} << 24) | (uLong{plain[textLen + 1]} << 16) |
                          (uLong{plain[textLen + 2]} << 8) | uLong{plain[textLen + 3]};
    EXPECT_EQ(crc, carried);
    return std::string(plain.begin(), plain.begin() + static_cast<long>(textLen));
}

TEST(TokenOpenSsl, ModeOneTokensDecipherWithOpenSsl) {
    const std::vector<unsigned char> key = readSampleKey();
    ASSERT_EQ(key.size(), 38u);
    const std::string keys = sampleKeyDir();
    const char *const samples[] = {"PID=ABC1234&N=12", "PID=ABC", "PID=ABC&V=a b+c/d%e\n\r\n",
                                   "PID=ABCDEFGHIJ&X=\xE9\xFF\x80&flag&Y=1   "};
    std::vector<std::string> urls(std::begin(samples), std::end(samples));
    // Lengths growing by one byte move the end of the text across the 8-byte block boundaries.
    for (int len = 0; len < 30; ++len)
        urls.push_back("PID=ABC&L=" + std::string(static_cast<std::size_t>(len), '.'));
    for (const std::string &url : urls) {
        const auto r = encode(url, 1, keys.c_str());
        ASSERT_EQ(r.rc, UER_OK) << url;
        // The token encloses the formatted query string, not the raw one, so that is the text to
        // expect.
        drelo::ScratchBuffer formatted = drelo::formatUrl(url.c_str());
        ASSERT_TRUE(formatted.ok());
        EXPECT_EQ(openWithOpenSsl(r.token, key), std::string(formatted.chars())) << url;
    }
}

}  // namespace
