// zemDecodeUrl on arbitrary tokens.
//
// Input: [flags][key directory][token text...]
//   flags bit 0      a place for the crypto mode, or null
//   flags bits 1-3   the url capacity: the token length (tight), +1, +16,
//                    twice plus 64, one less (refused), or 0
//   flags bits 4-5   tokenLen as passed: the string length, half of it
//                    (understated), or 5 more
//   key directory    keys/, keys/ with a slash, alt/<n> (one damaged or
//                    other ABC record each), a missing directory, or null
//
// Each token is opened twice, into url buffers filled with different bytes;
// the two results must agree (nothing may depend on the buffer's previous
// contents).  Nothing may be written past the capacity, a success must be a
// terminated text of the reported length, and a keyed success needs a valid
// key record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "dreloCrypt.h"
#include "fuzz_support.hpp"
#include "querystring.hpp"

namespace {

using namespace drelo::fuzz;

constexpr int kKeyPathChoices = 2 + kAltKinds + 2;

struct Call {
    int rc = 0;
    int urlLen = 0;
    int mode = -100;
    std::string url;
    std::string tokenAfter;
};

Call openToken(const std::string &token, int tokenLen, int capacity, bool wantMode,
               const char *keyPath, unsigned char fill, bool *intact, bool *untouched) {
    ExactText in(token);
    GuardedBuffer out(static_cast<std::size_t>(capacity < 0 ? 0 : capacity), fill);
    Call c;
    c.urlLen = capacity;
    c.rc = zemDecodeUrl(in.data(), tokenLen, out.chars(), &c.urlLen, wantMode ? &c.mode : nullptr,
                        keyPath);
    c.url = out.text();
    c.tokenAfter = in.str();
    *intact = out.intact();
    *untouched = out.untouched();
    return c;
}

// The value of parameter name cut to maxLen characters, if there is one.
std::optional<std::string> param(const std::string &text, const char *name, int maxLen) {
    std::string value(static_cast<std::size_t>(maxLen) + 1, '\0');
    if (drelo::zemGetParam(text.c_str(), name, value.data(), maxLen) != UER_OK) return std::nullopt;
    return std::string(value.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const KeyDirs &dirs = keyDirs("decode");
    Input input(data, size);
    const std::uint8_t flags = input.byte();
    const int keyChoice = input.byte() % kKeyPathChoices;
    const std::string token = input.textUpToNul();

    const bool wantMode = (flags & 1) != 0;
    const int length = static_cast<int>(token.size());
    int tokenLen = length;
    switch ((flags >> 4) & 3) {
    case 1: tokenLen = length / 2; break;
    case 2: tokenLen = length + 5; break;
    default: break;
    }
    int capacity = tokenLen;
    switch ((flags >> 1) & 7) {
    case 1: capacity = tokenLen + 1; break;
    case 2: capacity = tokenLen + 16; break;
    case 3: capacity = 2 * tokenLen + 64; break;
    case 4: capacity = tokenLen - 1; break;
    case 5: capacity = 0; break;
    default: break;
    }

    const char *keyPath = nullptr;
    std::string keysWithSlash = dirs.keys + "/";
    int altKind = -1;
    if (keyChoice == 0) {
        keyPath = dirs.keys.c_str();
    } else if (keyChoice == 1) {
        keyPath = keysWithSlash.c_str();
    } else if (keyChoice < 2 + kAltKinds) {
        altKind = keyChoice - 2;
        keyPath = dirs.alt[altKind].c_str();
    } else if (keyChoice == 2 + kAltKinds) {
        keyPath = dirs.missing.c_str();
    }  // else null

    bool intactA = false, untouchedA = false, intactB = false, untouchedB = false;
    const Call a =
        openToken(token, tokenLen, capacity, wantMode, keyPath, 0xA5, &intactA, &untouchedA);
    const Call b =
        openToken(token, tokenLen, capacity, wantMode, keyPath, 0x5A, &intactB, &untouchedB);

    FUZZ_CHECK(intactA && intactB);
    FUZZ_CHECK(isResultCode(a.rc));
    FUZZ_CHECK(a.rc != UER_NOMEM);

    // The result may not depend on what the url buffer held before.
    FUZZ_CHECK(a.rc == b.rc);
    FUZZ_CHECK(a.urlLen == b.urlLen);
    FUZZ_CHECK(a.mode == b.mode);
    FUZZ_CHECK(a.tokenAfter == b.tokenAfter);
    if (a.rc == UER_OK) FUZZ_CHECK(a.url == b.url);

    // Argument checks come before anything is touched.
    if (keyPath == nullptr || tokenLen > capacity) {
        FUZZ_CHECK(a.rc == UER_BADPARM);
        FUZZ_CHECK(untouchedA && untouchedB);
        FUZZ_CHECK(a.tokenAfter == token);
        FUZZ_CHECK(a.urlLen == capacity);
        return 0;
    }

    // From here on tokenAfter is the token unescaped in place.
    const std::optional<std::string> outerPidParam = param(a.tokenAfter, "PID", 7);
    const std::string crypto = param(a.tokenAfter, "CRYPTO", 1).value_or("");
    const bool plainMode = crypto == "3";

    if (a.rc != UER_OK) {
        // Only a mode 3 token may leave its plain part behind on failure.
        if (!plainMode) {
            FUZZ_CHECK(a.urlLen == capacity);
            FUZZ_CHECK(a.mode == -100);
        }
        return 0;
    }

    // Success: a terminated text of the reported length within the capacity.
    FUZZ_CHECK(a.urlLen >= 0 && a.urlLen < capacity);
    FUZZ_CHECK(static_cast<std::size_t>(a.urlLen) == a.url.size());
    FUZZ_CHECK(outerPidParam.has_value());
    const std::string outerPid = *outerPidParam;
    FUZZ_CHECK(crypto == "0" || crypto == "1" || plainMode);
    if (wantMode) {
        FUZZ_CHECK(a.mode == crypto[0] - '0');
    } else {
        FUZZ_CHECK(drelo::zemFindParam(a.url.c_str(), "CRYPTO") != nullptr);
    }
    // The result names the same partner as the token.
    FUZZ_CHECK(param(a.url, "PID", 7) == outerPid);

    // Deciphering succeeded, so the key record must have been valid.
    const bool keyed = crypto == "1" ||
                       (plainMode && drelo::zemFindParam(a.tokenAfter.c_str(), "DATA") != nullptr);
    if (keyed) {
        FUZZ_CHECK(keyChoice != 2 + kAltKinds);
        if (altKind >= 0) {
            FUZZ_CHECK(altKeyValid(altKind));
            FUZZ_CHECK(outerPid.compare(0, 3, "ABC") == 0);
        } else {
            FUZZ_CHECK(expectedKeyResult(outerPid.substr(0, 3)) == UER_OK);
        }
    }
    return 0;
}
