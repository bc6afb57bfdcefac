// Helpers for the token tests: call zemEncodeUrl / zemDecodeUrl on copies
// of the inputs, in caller buffers of an exact capacity followed by guard
// bytes, and report the result, the output and whether anything was written
// past the capacity.
#ifndef DRELO_TESTS_TOKEN_CALLS_HPP
#define DRELO_TESTS_TOKEN_CALLS_HPP

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dreloCrypt.h"
#include "key_files.hpp"

namespace drelo::test {

constexpr unsigned char kGuard = 0xA5;
constexpr int kGuardBytes = 32;

struct EncodeResult {
    int rc = 0;
    std::string token;  // the text in the token buffer (up to its NUL)
    int tokenLen = 0;   // *tokenLen after the call
    std::string url;    // the caller's url after the call
    bool guardIntact = true;
};

inline EncodeResult encode(const std::string &url, int mode, const char *keyPath,
                           int capacity = 1 << 16) {
    std::vector<char> in(url.begin(), url.end());
    in.push_back('\0');
    std::vector<unsigned char> out(static_cast<std::size_t>(capacity) + kGuardBytes, kGuard);
    out[0] = '\0';
    EncodeResult r;
    r.tokenLen = capacity;
    r.rc = zemEncodeUrl(in.data(), static_cast<int>(url.size()),
                        reinterpret_cast<char *>(out.data()), &r.tokenLen, mode, keyPath);
    const auto text = reinterpret_cast<const char *>(out.data());
    r.token.assign(text, strnlen(text, static_cast<std::size_t>(capacity)));
    r.url = in.data();
    r.guardIntact =
        std::all_of(out.begin() + capacity, out.end(), [](unsigned char c) { return c == kGuard; });
    return r;
}

struct DecodeResult {
    int rc = 0;
    std::string url;    // the text in the url buffer (up to its NUL)
    int urlLen = 0;     // *urlLen after the call
    int mode = -1;      // *cryptoMode after the call (-1: not written)
    std::string token;  // the token buffer after the call
    bool guardIntact = true;
};

// capacity < 0: room enough; tokenLen < 0: the token's length.
inline DecodeResult decode(const std::string &token, const char *keyPath, bool wantMode,
                           int capacity = -1, int tokenLen = -1) {
    std::vector<char> in(token.begin(), token.end());
    in.push_back('\0');
    if (capacity < 0) capacity = static_cast<int>(token.size()) + 64;
    if (tokenLen < 0) tokenLen = static_cast<int>(token.size());
    std::vector<unsigned char> out(static_cast<std::size_t>(capacity) + kGuardBytes, kGuard);
    DecodeResult r;
    r.urlLen = capacity;
    r.rc = zemDecodeUrl(in.data(), tokenLen, reinterpret_cast<char *>(out.data()), &r.urlLen,
                        wantMode ? &r.mode : nullptr, keyPath);
    const auto text = reinterpret_cast<const char *>(out.data());
    r.url.assign(text, strnlen(text, static_cast<std::size_t>(capacity)));
    r.token = in.data();
    r.guardIntact =
        std::all_of(out.begin() + capacity, out.end(), [](unsigned char c) { return c == kGuard; });
    return r;
}

}  // namespace drelo::test

#endif
