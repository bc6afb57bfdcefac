// A damaged token costs zemDecodeUrl the same work whether its padding or
// its checksum fails: the block is checksummed either way, and in mode 1
// its key is read and the block deciphered either way, so the time taken
// does not tell the two failures apart (bench/token_bench.cpp times them).
//
// The program counts the bytes checksummed by defining zlib's crc32 itself
// and passing each call on to crc32_z: the library's test build takes
// crc32 from zlib's shared object, so the program's own definition is the
// one the library's calls reach.  (The shipped shared object binds its
// calls to its own copy; tests/shared/lying_crc32_host.c shows that.)
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "dreloCipher.h"
#include "dreloCrypt.h"
#include "querystring.hpp"
#include "test_seams.hpp"
#include "token_calls.hpp"

namespace {
std::atomic<unsigned long> g_checksummedBytes{0};
}  // namespace

extern "C" uLong crc32(uLong crc, const Bytef *buf, uInt len) {
    g_checksummedBytes += len;
    return crc32_z(crc, buf, len);
}

namespace {

using drelo::test::decode;
using drelo::test::encode;

using drelo::test::kSampleKeyDir;

// The decoded DATA block of a token, and the token rebuilt around another
// block.
std::vector<unsigned char> blockOf(const std::string &token) {
    std::string data = token.substr(token.find("&DATA=") + 6);
    drelo::reformatUrl(data.data());
    data.resize(std::strlen(data.c_str()));
    std::vector<unsigned char> block(data.size());
    const int n = HTUU_decode(data.c_str(), block.data(), static_cast<int>(block.size()));
    block.resize(static_cast<std::size_t>(n));
    return block;
}

std::string withBlock(const std::string &token, const std::vector<unsigned char> &block) {
    std::string base64(block.size() / 3 * 4 + 1, '\0');
    HTUU_encode(block.data(), static_cast<std::uint32_t>(block.size()), base64.data());
    std::string escaped(base64.size() * 3 + 1, '\0');
    std::memcpy(escaped.data(), base64.c_str(), std::strlen(base64.c_str()) + 1);
    drelo::urlencode(escaped.data());
    return token.substr(0, token.find("&DATA=") + 6) + escaped.c_str();
}

struct Damage {
    const char *what;
    int mode;
    int rc;
    // Changes the block; cipherEnd is where the Base64 padding starts.
    std::function<void(std::vector<unsigned char> &block, std::size_t cipherEnd)> apply;
};

TEST(RefusalWork, PaddingFailuresCostWhatChecksumFailuresCost) {
    const std::string query = "PID=ABC1234&" + std::string(2000, 'q') + "=1";
    const Damage damages[] = {
        {"checksum", 0, UER_CRC, [](auto &b, std::size_t) { b[0] ^= 0x01; }},
        {"Base64 padding", 0, UER_BADPAD, [](auto &b, std::size_t) { b.back() = 0x7F; }},
        {"checksum", 1, UER_CRC, [](auto &b, std::size_t) { b[0] ^= 0x01; }},
        {"Base64 padding", 1, UER_BADPAD, [](auto &b, std::size_t) { b.back() = 0x7F; }},
        // The last byte of the second last cipher block garbles the last
        // byte of the cipher padding.
        {"cipher padding", 1, UER_BADPAD, [](auto &b, std::size_t end) { b[end - 9] ^= 0x5A; }},
    };
    unsigned long checksumFailureBytes[2] = {0, 0};
    for (const Damage &d : damages) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(d.mode) + ", " + d.what);
        const auto e = encode(query, d.mode, kSampleKeyDir.c_str());
        ASSERT_EQ(e.rc, UER_OK);
        std::vector<unsigned char> block = blockOf(e.token);
        ASSERT_FALSE(block.empty());
        d.apply(block, block.size() - block.back());
        const std::string damaged = withBlock(e.token, block);

        drelo::clearKeyCache();
        g_checksummedBytes = 0;
        EXPECT_EQ(decode(damaged, kSampleKeyDir.c_str(), true).rc, d.rc);
        const unsigned long bytes = g_checksummedBytes.load();
        if (d.rc == UER_CRC) {
            checksumFailureBytes[d.mode] = bytes;
            EXPECT_GE(bytes, query.size());
            continue;
        }
        // Within the paddings' lengths of what a checksum failure costs.
        EXPECT_GE(bytes + 11, checksumFailureBytes[d.mode]);
        EXPECT_LE(bytes, checksumFailureBytes[d.mode] + 11);
        if (d.mode == 1) {
            EXPECT_TRUE(drelo::keyCacheHolds(kSampleKeyDir.c_str(), "ABC")) << "the key step ran";
        }
    }
}

}  // namespace
