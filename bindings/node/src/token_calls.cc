#include "token_calls.hpp"

#include <climits>
#include <new>

namespace drelonode {
namespace {

const char *pathOrNull(const KeyDir &dir) { return dir ? dir->c_str() : nullptr; }

// A writable, NUL-terminated copy: the library unescapes tokens and removes
// CRYPTO from query strings in place, and the caller's data stays intact.
std::vector<char> terminatedCopy(const std::string &text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return copy;
}

bool rotationMaySkip(int code) {
    switch (code) {
    case UER_NOFILE:
    case UER_NOKEY:
    case UER_BADKEY:
    case UER_BADPAD:
    case UER_CRC:
    case UER_BADURL: return true;
    default: return false;
    }
}

// Longest header: "PID=" + 7 PID characters, each written as three when it
// is "+" or "%", + "&CRYPTO=n&DATA=".
constexpr std::size_t kMaxHeader = 4 + 7 * 3 + 9 + 6;
// The protected block adds a 4-byte checksum, at most 8 bytes of cipher
// padding and at most 3 of Base64 padding to the formatted query string.
constexpr std::size_t kMaxBlockGrowth = 4 + 8 + 3;

DecodeResult decodeWithCapacity(const std::string &token, const KeyDir &keyDir,
                                std::size_t capacity) {
    DecodeResult result;
    std::vector<char> copy = terminatedCopy(token);
    std::vector<char> out(capacity, '\0');
    int outLen = static_cast<int>(capacity);
    int mode = -1;
    result.code = zemDecodeUrl(copy.data(), static_cast<int>(token.size()), out.data(), &outLen,
                               &mode, pathOrNull(keyDir));
    if (result.code == UER_OK) {
        result.query.assign(out.data(), static_cast<std::size_t>(outLen));
        result.mode = mode;
    }
    return result;
}

DecodeResult decodeIn(const std::string &token, const KeyDir &keyDir) {
    // Modes 0 to 2 give back less than the token; a mode 3 token with an
    // enciphered part gives its plain part, "&" and the enclosed text, each
    // no longer than the token: twice the token and a terminator bound
    // every result.
    DecodeResult result = decodeWithCapacity(token, keyDir, token.size() + 1);
    if (result.code == UER_BADSIZE)
        result = decodeWithCapacity(token, keyDir, 2 * token.size() + 2);
    return result;
}

}  // namespace

std::size_t maxQueryBytes() {
    // encodeCapacity grows at most 24-fold (a line feed is escaped to six
    // bytes, the block's Base64 text is escaped to four per block byte).
    return (static_cast<std::size_t>(INT_MAX) - 4 * kMaxBlockGrowth - kMaxHeader - 1) / 24;
}

std::size_t maxTokenBytes() { return (static_cast<std::size_t>(INT_MAX) - 2) / 2; }

std::size_t encodeCapacity(const std::string &query) {
    // The formatted query string keeps letters, digits and blanks at one
    // byte each (a blank becomes "+"), escapes a line feed into six and any
    // other byte into at most three (names and separators stay as they are,
    // which is less).  The block's Base64 text is four thirds of the block,
    // and escaping makes each Base64 character at most three: four bytes per
    // block byte.  A mode 3 token ("CRYPTO=3&" and the formatted text) is
    // shorter than that.
    std::size_t formatted = 0;
    for (const char c : query) {
        const unsigned char b = static_cast<unsigned char>(c);
        const bool alnum =
            (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        formatted += (alnum || b == ' ') ? 1 : b == '\n' ? 6 : 3;
    }
    return kMaxHeader + 4 * (formatted + kMaxBlockGrowth) + 1;
}

EncodeResult encodeToken(const std::string &query, int mode, const KeyDir &keyDir) {
    EncodeResult result;
    try {
        std::vector<char> url = terminatedCopy(query);
        const std::size_t capacity = encodeCapacity(query);
        std::vector<char> token(capacity, '\0');
        int tokenLen = static_cast<int>(capacity);
        result.code = zemEncodeUrl(url.data(), static_cast<int>(query.size()), token.data(),
                                   &tokenLen, mode, pathOrNull(keyDir));
        if (result.code == UER_OK)
            result.token.assign(token.data(), static_cast<std::size_t>(tokenLen));
    } catch (const std::bad_alloc &) {
        result = EncodeResult{UER_NOMEM, {}};
    }
    return result;
}

DecodeResult decodeToken(const std::string &token, const std::vector<KeyDir> &keyDirs) {
    DecodeResult first;
    try {
        for (std::size_t i = 0; i < keyDirs.size(); ++i) {
            DecodeResult attempt = decodeIn(token, keyDirs[i]);
            if (attempt.code == UER_OK) return attempt;
            if (i == 0) first = attempt;
            if (!rotationMaySkip(attempt.code)) return attempt;
        }
    } catch (const std::bad_alloc &) {
        return DecodeResult{UER_NOMEM, {}, -1};
    }
    return first;
}

KeyInfoResult readKeyInfo(const std::string &keyId, const KeyDir &keyDir) {
    KeyInfoResult result;
    result.code = zemGetKeyInfo(&result.info, pathOrNull(keyDir), keyId.c_str());
    result.filled = result.code == UER_OK || result.code == UER_BADKEY;
    return result;
}

std::string libraryVersion() {
    char small[16];
    int len = static_cast<int>(sizeof small);
    if (zemGetLibVersion(small, &len) == UER_OK) return std::string(small);
    if (len <= 0) return std::string();
    std::vector<char> buffer(static_cast<std::size_t>(len), '\0');
    if (zemGetLibVersion(buffer.data(), &len) != UER_OK) return std::string();
    return std::string(buffer.data());
}

}  // namespace drelonode
