// zemEncodeUrl on arbitrary query strings in every crypto mode, and every
// token it makes opened again with zemDecodeUrl.
//
// Input: [flags][key directory][query string...]
//   flags bits 0-2   the cryptoMode argument: 0, 1, 1, 3, 3, 0, 2, or one
//                    outside 0..3 (bits 6-7 pick -1, 4, INT_MIN or INT_MAX)
//   flags bit 3      in mode 3, also carry the DATA text of a mode 1 token
//                    made from the same query string (the plain token with
//                    an enciphered part)
//   key directory    keys/, keys/ with a slash, null, or a missing directory
//
// The result code must be the one the arguments call for; a token must open
// again, with and without a place for the crypto mode and with a tight and
// a roomy capacity, to what the receiver sees of the query string: its
// formatted form (CRYPTO removed, trailing blanks cut, values escaped)
// unescaped.  Two properties of the format keep some query strings from
// coming back, and only these are let through, as UER_BADURL:
//   - a PID value cut short by the trailing-blank cut (PID last, ending in a
//     blank): the header keeps the blank, the enclosed text loses it;
//   - parameter names are not escaped but the receiver unescapes the whole
//     text, so a name holding "%" or "+" can change which PID it finds.
// Encoding again with a capacity of exactly the token and its terminator
// must give the same token, and one byte less UER_BADSIZE.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dreloCrypt.h"
#include "fuzz_support.hpp"
#include "querystring.hpp"

namespace {

using namespace drelo::fuzz;

constexpr std::size_t kMaxQuery = 1 << 16;

struct Encoded {
    int rc = 0;
    int tokenLen = 0;
    std::string token;
    std::string urlAfter;
};

Encoded encodeCall(const std::string &url, int urlLen, int capacity, int mode, const char *keyPath) {
    ExactText in(url);
    GuardedBuffer out(static_cast<std::size_t>(capacity), 0xA5);
    Encoded e;
    e.tokenLen = capacity;
    e.rc = zemEncodeUrl(in.data(), urlLen, out.chars(), &e.tokenLen, mode, keyPath);
    FUZZ_CHECK(out.intact());
    e.token = out.text();
    e.urlAfter = in.str();
    return e;
}

struct Decoded {
    int rc = 0;
    int urlLen = 0;
    int mode = -100;
    std::string url;
};

Decoded decodeCall(const std::string &token, int capacity, bool wantMode, const char *keyPath) {
    ExactText in(token);
    GuardedBuffer out(static_cast<std::size_t>(capacity), 0xA5);
    Decoded d;
    d.urlLen = capacity;
    d.rc = zemDecodeUrl(in.data(), static_cast<int>(token.size()), out.chars(), &d.urlLen,
                        wantMode ? &d.mode : nullptr, keyPath);
    FUZZ_CHECK(out.intact());
    d.url = out.text();
    return d;
}

// The value of parameter name cut to maxLen characters, if there is one.
std::optional<std::string> param(const std::string &text, const char *name, int maxLen) {
    std::vector<char> value(static_cast<std::size_t>(maxLen) + 1);
    if (drelo::zemGetParam(text.c_str(), name, value.data(), maxLen) != UER_OK) return std::nullopt;
    return std::string(value.data());
}

bool hasParam(const std::string &text, const char *name) {
    return drelo::zemFindParam(text.c_str(), name) != nullptr;
}

std::string withoutParam(const std::string &text, const char *name) {
    ExactText copy(text);
    drelo::zemDelParam(copy.data(), name);
    return copy.str();
}

std::string formatted(const std::string &url) {
    drelo::ScratchBuffer f = drelo::formatUrl(url.c_str());
    FUZZ_CHECK(f.ok());
    return std::string(f.chars());
}

std::string unescaped(const std::string &text) {
    ExactText copy(text);
    drelo::reformatUrl(copy.data());
    return copy.str();
}

// True when a parameter name (the text from the start or an "&" up to the
// next "=") in a formatted query string holds "%" or "+", which the
// receiver's unescaping changes.
bool namesChangeWhenUnescaped(const std::string &formattedText) {
    bool inName = true;
    for (char c : formattedText) {
        if (inName) {
            if (c == '=') inName = false;
            else if (c == '%' || c == '+') return true;
        } else if (c == '&') {
            inName = true;
        }
    }
    return false;
}

// True when cutting the trailing blanks of url shortens the first 7
// characters of its PID value, which runs to the end.
bool pidCutByTrailingBlanks(const std::string &url) {
    const char *value = drelo::zemFindParam(url.c_str(), "PID");
    if (value == nullptr || std::strchr(value, '&') != nullptr) return false;
    std::string v(value);
    const std::string head = v.substr(0, 7);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v.substr(0, 7) != head;
}

bool capacityPrecheckFails(int urlLen, int capacity) {
    return static_cast<long long>(urlLen) > (4 * static_cast<long long>(capacity) + 48) / 3;
}

// The Base64 text of a mode 0/1 token holds letters, digits and the escapes
// %2B and %2F only, four characters per three bytes and no "=".
void checkDataText(const std::string &data) {
    std::size_t base64Chars = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            ++base64Chars;
        } else {
            FUZZ_CHECK(data.compare(i, 3, "%2B") == 0 || data.compare(i, 3, "%2F") == 0);
            i += 2;
            ++base64Chars;
        }
    }
    FUZZ_CHECK(base64Chars > 0 && base64Chars % 4 == 0);
}

// Opens token with both capacities and both ways of reporting the mode.
// expectedWithMode is the result when a place for the mode is given;
// without one, "&CRYPTO=<mode>" is appended unless a CRYPTO parameter is
// there already.  copiedFirst is the length of the unescaped token that a
// mode 3 token copies into url once its PID and CRYPTO are read (0 in other
// modes): a url too small for it gives UER_BADSIZE, also when expectedRc is
// a failure found later (lateFailure).
void checkOpens(const std::string &token, int mode, int expectedRc, bool lateFailure,
                const std::string &expectedWithMode, const std::string &plainPrefix,
                std::size_t copiedFirst, const char *keyPath) {
    const int tokenLen = static_cast<int>(token.size());
    for (int capacity : {tokenLen, tokenLen + 64}) {
        for (bool wantMode : {true, false}) {
            std::string expected = wantMode ? expectedWithMode : plainPrefix + expectedWithMode;
            if (!wantMode && !hasParam(expected, "CRYPTO")) expected += "&CRYPTO=" + std::to_string(mode);
            int rc = expectedRc;
            const std::size_t room = static_cast<std::size_t>(capacity);
            const bool copyFits = copiedFirst + 1 <= room;
            if (rc == UER_OK && (!copyFits || expected.size() + 1 > room)) rc = UER_BADSIZE;
            if (rc != UER_OK && lateFailure && !copyFits) rc = UER_BADSIZE;

            const Decoded d = decodeCall(token, capacity, wantMode, keyPath);
            if (d.rc != rc) {
                std::fprintf(stderr, "token %s capacity %d: result %d, expected %d\n",
                             token.c_str(), capacity, d.rc, rc);
                FUZZ_CHECK(d.rc == rc);
            }
            if (rc != UER_OK) continue;
            FUZZ_CHECK(d.url == expected);
            FUZZ_CHECK(d.urlLen == static_cast<int>(expected.size()));
            if (wantMode) FUZZ_CHECK(d.mode == mode);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const KeyDirs &dirs = keyDirs("encode");
    Input input(data, size);
    const std::uint8_t flags = input.byte();
    const int keyChoice = input.byte() % 4;
    const std::string raw = input.textUpToNul();
    if (raw.size() > kMaxQuery) return 0;

    static const int kBadModes[] = {-1, 4, INT_MIN, INT_MAX};
    static const int kModes[] = {0, 1, 1, 3, 3, 0, 2, 0};
    const int modeArg = (flags & 7) == 7 ? kBadModes[flags >> 6] : kModes[flags & 7];
    const bool withData = (flags & 8) != 0;

    const std::string keysWithSlash = dirs.keys + "/";
    const char *keyPaths[] = {dirs.keys.c_str(), keysWithSlash.c_str(), nullptr, dirs.missing.c_str()};
    const char *keyPath = keyPaths[keyChoice];
    // Opening needs a key directory in every mode.
    const char *openPath = keyPath != nullptr ? keyPath : dirs.keys.c_str();

    const int urlLen = static_cast<int>(raw.size());
    // Room for any token: a line feed is escaped to six bytes, whose Base64
    // text (four characters per three bytes) may in turn be escaped threefold.
    const int roomy = 24 * urlLen + 256;
    const Encoded e = encodeCall(raw, urlLen, roomy, modeArg, keyPath);
    FUZZ_CHECK(isResultCode(e.rc));

    // The result the arguments call for, and the caller's url afterwards.
    const std::optional<std::string> pidParam = param(raw, "PID", 7);
    const std::optional<std::string> crypto = param(raw, "CRYPTO", 1);
    const std::string pid = pidParam.value_or("");
    int expectedRc = UER_OK;
    int mode = modeArg;
    std::string expectedUrl = raw;
    if (modeArg < 0 || modeArg > 3) {
        expectedRc = UER_BADPARM;
    } else if (!pidParam) {
        expectedRc = UER_BADURL;
    } else if (crypto && (crypto->empty() || (*crypto)[0] < '0' || (*crypto)[0] > '3')) {
        expectedRc = UER_BADURL;
    } else {
        if (crypto) {
            mode = (*crypto)[0] - '0';
            expectedUrl = withoutParam(raw, "CRYPTO");
        }
        if (mode == 2) {
            expectedRc = UER_BADPARM;
        } else if (mode == 1) {
            if (keyPath == nullptr) expectedRc = UER_BADPARM;
            else if (keyChoice == 3) expectedRc = UER_NOFILE;
            else expectedRc = expectedKeyResult(pid.substr(0, 3));
        }
    }
    FUZZ_CHECK(e.rc == expectedRc);
    FUZZ_CHECK(e.urlAfter == expectedUrl);

    // The length argument enters only the capacity precheck: a huge one is
    // refused before anything is touched, a negative one passes it.
    const Encoded huge = encodeCall(raw, INT_MAX, roomy, modeArg, keyPath);
    FUZZ_CHECK(huge.rc == UER_BADPARM);
    FUZZ_CHECK(huge.urlAfter == raw);
    FUZZ_CHECK(huge.tokenLen == roomy);
    const Encoded negative = encodeCall(raw, -1, roomy, modeArg, keyPath);
    FUZZ_CHECK(negative.rc == e.rc);
    FUZZ_CHECK(negative.tokenLen == e.tokenLen);
    FUZZ_CHECK(negative.urlAfter == e.urlAfter);
    if (e.rc == UER_OK) FUZZ_CHECK(negative.token == e.token);
    if (e.rc != UER_OK) {
        FUZZ_CHECK(e.tokenLen == roomy);
        return 0;
    }
    FUZZ_CHECK(e.tokenLen == static_cast<int>(e.token.size()));
    FUZZ_CHECK(e.tokenLen < roomy);

    // What the receiver sees: the formatted query string unescaped.
    const std::string formattedText = formatted(e.urlAfter);
    const std::string view = unescaped(formattedText);
    const bool namesChange = namesChangeWhenUnescaped(formattedText);

    if (mode == 3) {
        FUZZ_CHECK(e.token == "CRYPTO=3&" + formattedText);
        // Unescaping a name can swallow the "&" or "=" after it, and with
        // them the PID parameter.
        int rc = UER_OK;
        if (!hasParam("CRYPTO=3&" + view, "PID")) {
            FUZZ_CHECK(namesChange);
            rc = UER_BADURL;
        }
        if (!hasParam(view, "DATA")) {
            checkOpens(e.token, 3, rc, false, view, "CRYPTO=3&", 9 + view.size(), openPath);
        }
    } else {
        // Header: the receiver finds the same PID and mode after unescaping.
        const std::string opened = unescaped(e.token);
        FUZZ_CHECK(e.token.compare(0, 4, "PID=") == 0);
        FUZZ_CHECK(param(opened, "PID", 7) == pid);
        FUZZ_CHECK(param(opened, "CRYPTO", 1) == std::to_string(mode));
        const std::size_t dataAt = e.token.find("&DATA=");
        FUZZ_CHECK(dataAt != std::string::npos);
        checkDataText(e.token.substr(dataAt + 6));

        int rc = UER_OK;
        if (param(view, "PID", 7) != pid) {
            FUZZ_CHECK(pidCutByTrailingBlanks(e.urlAfter) || namesChange);
            rc = UER_BADURL;
        }
        checkOpens(e.token, mode, rc, true, view, "", 0, openPath);
    }

    // Exactly the room the token needs, and one byte less.
    const int tokenLen = e.tokenLen;
    const Encoded fit = encodeCall(raw, urlLen, tokenLen + 1, modeArg, keyPath);
    if (capacityPrecheckFails(urlLen, tokenLen + 1)) {
        FUZZ_CHECK(fit.rc == UER_BADPARM);
    } else {
        FUZZ_CHECK(fit.rc == UER_OK);
        FUZZ_CHECK(fit.token == e.token);
        FUZZ_CHECK(fit.tokenLen == tokenLen);
    }
    const Encoded tight = encodeCall(raw, urlLen, tokenLen, modeArg, keyPath);
    FUZZ_CHECK(tight.rc == (capacityPrecheckFails(urlLen, tokenLen) ? UER_BADPARM : UER_BADSIZE));
    FUZZ_CHECK(tight.tokenLen == tokenLen);

    // A plain token that carries the enciphered DATA text of a mode 1 token
    // made from the same query string.
    if (withData && mode == 3 && !crypto && !hasParam(raw, "DATA") && keyChoice < 2 &&
        expectedKeyResult(pid.substr(0, 3)) == UER_OK && !namesChange) {
        const Encoded sealed = encodeCall(raw, urlLen, roomy, 1, keyPath);
        FUZZ_CHECK(sealed.rc == UER_OK);
        const std::string dataText = sealed.token.substr(sealed.token.find("&DATA=") + 6);

        const std::string raw3 = raw + "&DATA=" + dataText;
        const int urlLen3 = static_cast<int>(raw3.size());
        const Encoded plain = encodeCall(raw3, urlLen3, 24 * urlLen3 + 256, 3, keyPath);
        FUZZ_CHECK(plain.rc == UER_OK);
        const std::string formatted3 = formatted(raw3);
        if (namesChangeWhenUnescaped(formatted3)) return 0;
        const std::string view3 = unescaped(formatted3);
        FUZZ_CHECK(param(view3, "DATA", static_cast<int>(view3.size())) == dataText);

        // The plain parameters without DATA, "&", the enclosed ones without
        // their PID; the enclosed PID must be the plain one.
        const std::string enclosed = view;
        int rc = UER_OK;
        if (param(enclosed, "PID", 7) != param("CRYPTO=3&" + view3, "PID", 7)) {
            FUZZ_CHECK(pidCutByTrailingBlanks(raw));
            rc = UER_BADURL;
        }
        const std::string expected =
            withoutParam(view3, "DATA") + "&" + withoutParam(enclosed, "PID");
        // Without a place for the mode the plain part keeps its CRYPTO=3,
        // so nothing is appended.
        const std::string expectedNoMode =
            withoutParam("CRYPTO=3&" + view3, "DATA") + "&" + withoutParam(enclosed, "PID");
        FUZZ_CHECK(expectedNoMode == "CRYPTO=3&" + expected);
        checkOpens(plain.token, 3, rc, true, expected, "CRYPTO=3&", 9 + view3.size(), keyPath);
    }
    return 0;
}
