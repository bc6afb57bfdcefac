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
// The result code must be the one the arguments call for, and every token
// must open again, with and without a place for the crypto mode and with a
// tight and a roomy capacity, to the query string as the receiver sees it.
// A token is made in one of two forms: names as written, the form every
// token had so far, whenever that opens; otherwise names with "%" and "+"
// escaped and, in modes 0 and 1, the header PID as the enclosed text
// carries it, which the receiver reads back as the caller wrote it (CRYPTO
// removed, trailing blanks cut, a trailing part without "=" dropped).  A
// plain token with a DATA part opens only if that part does: the encoder
// refuses one that opens in neither form under the key directory given.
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

Encoded encodeCall(const std::string &url, int urlLen, int capacity, int mode,
                   const char *keyPath) {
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
    (void)drelo::zemDelParam(copy.data(), name);  // absent leaves the text as it is
    return copy.str();
}

std::string formatted(const std::string &url, drelo::NameForm names) {
    drelo::ScratchBuffer f = drelo::formatUrl(url.c_str(), names);
    FUZZ_CHECK(f.ok());
    return std::string(f.chars());
}

std::string unescaped(const std::string &text) {
    ExactText copy(text);
    drelo::reformatUrl(copy.data());
    return copy.str();
}

// The query string as its writer sees it once formatted: trailing blanks
// cut, and after the last value a trailing part without "=" dropped, its
// "&" kept.
std::string asWritten(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    const std::size_t lastEq = s.rfind('=');
    if (lastEq == std::string::npos) return "";
    const std::size_t amp = s.find('&', lastEq);
    return amp == std::string::npos ? s : s.substr(0, amp + 1);
}

// The two forms a token's text can take, and what the receiver reads in
// each after unescaping.
struct Forms {
    std::string legacy, legacyView;
    std::string mended, mendedView;
};

Forms formsOf(const std::string &url) {
    Forms f;
    f.legacy = formatted(url, drelo::NameForm::AsWritten);
    f.legacyView = unescaped(f.legacy);
    f.mended = formatted(url, drelo::NameForm::Unescapable);
    f.mendedView = unescaped(f.mended);
    FUZZ_CHECK(f.mendedView == asWritten(url));
    FUZZ_CHECK((f.legacy == f.mended) == !drelo::namesChangeWhenUnescaped(url.c_str()));
    return f;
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
            if (!wantMode && !hasParam(expected, "CRYPTO"))
                expected += "&CRYPTO=" + std::to_string(mode);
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

// Results that a refused plain token may give: the key step's own failures,
// or UER_BADURL for a DATA part that does not open.
bool isRefusal(int rc) {
    return rc == UER_BADURL || rc == UER_BADPARM || rc == UER_NOFILE || rc == UER_NOKEY ||
           rc == UER_BADKEY;
}

// Checks a crypto mode 3 result against the two forms of its text: the
// first that opens is the token, and with neither the encoder refuses.  A
// form opens when the receiver finds a PID in it and, if it also finds a
// DATA part, that part opens under keyPath.  Without a key directory (a
// null keyPath, Unix) no DATA part can be opened, and the encoder lets it
// travel unchecked as it always has.  Returns what the receiver reads in
// the token, or nothing when there is none.
std::optional<std::string> checkPlain(const Encoded &e, const Forms &f, const char *keyPath) {
    const std::string legacyToken = "CRYPTO=3&" + f.legacy;
    const std::string mendedToken = "CRYPTO=3&" + f.mended;
    FUZZ_CHECK(hasParam("CRYPTO=3&" + f.mendedView, "PID"));
    auto opens = [keyPath](const std::string &token, const std::string &view) {
        if (!hasParam("CRYPTO=3&" + view, "PID")) return false;
        if (!hasParam(view, "DATA") || keyPath == nullptr) return true;
        return decodeCall(token, static_cast<int>(2 * token.size() + 16), true, keyPath).rc ==
               UER_OK;
    };
    if (opens(legacyToken, f.legacyView)) {
        FUZZ_CHECK(e.rc == UER_OK);
        FUZZ_CHECK(e.token == legacyToken);
        return f.legacyView;
    }
    if (opens(mendedToken, f.mendedView)) {
        FUZZ_CHECK(e.rc == UER_OK);
        FUZZ_CHECK(e.token == mendedToken);
        return f.mendedView;
    }
    if (!isRefusal(e.rc)) {
        std::fprintf(stderr, "plain token %s: result %d, expected a refusal\n", mendedToken.c_str(),
                     e.rc);
        FUZZ_CHECK(isRefusal(e.rc));
    }
    return std::nullopt;
}

// The header PID of a mode 0 or 1 token: the caller's, cut to 7, when the
// receiver reads that in the text with names as written; otherwise the one
// it reads with the names escaped.
std::string headerPidFor(const Forms &f, const std::string &pid) {
    if (param(f.legacyView, "PID", 7) == pid) return pid;
    const std::optional<std::string> enclosed = param(f.mendedView, "PID", 7);
    FUZZ_CHECK(enclosed.has_value());
    return *enclosed;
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
    const char *keyPaths[] = {dirs.keys.c_str(), keysWithSlash.c_str(), nullptr,
                              dirs.missing.c_str()};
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
    std::optional<Forms> forms;
    std::string headerPid;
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
        forms = formsOf(expectedUrl);
        if (mode != 3) headerPid = headerPidFor(*forms, pid);
        if (mode == 2) {
            expectedRc = UER_BADPARM;
        } else if (mode == 1) {
            if (keyPath == nullptr)
                expectedRc = UER_BADPARM;
            else if (keyChoice == 3)
                expectedRc = UER_NOFILE;
            else
                expectedRc = expectedKeyResult(headerPid.substr(0, 3));
        }
    }
    // What the receiver reads in a plain token (nothing: refused).
    std::optional<std::string> plainView;
    if (forms && mode == 3) {
        plainView = checkPlain(e, *forms, keyPath);
    } else {
        FUZZ_CHECK(e.rc == expectedRc);
    }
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

    if (mode == 3) {
        // A DATA part has been opened by checkPlain already (or cannot be,
        // without a key directory); a token without one opens to the plain
        // part alone.
        const std::string &view = *plainView;
        if (!hasParam(view, "DATA")) {
            checkOpens(e.token, 3, UER_OK, false, view, "CRYPTO=3&", 9 + view.size(), openPath);
        }
    } else {
        // Header: the receiver finds the header PID and the mode after
        // unescaping, and the same PID in the enclosed text.
        const std::string opened = unescaped(e.token);
        FUZZ_CHECK(e.token.compare(0, 4, "PID=") == 0);
        FUZZ_CHECK(param(opened, "PID", 7) == headerPid);
        FUZZ_CHECK(param(opened, "CRYPTO", 1) == std::to_string(mode));
        const std::size_t dataAt = e.token.find("&DATA=");
        FUZZ_CHECK(dataAt != std::string::npos);
        checkDataText(e.token.substr(dataAt + 6));

        // A token that opens with the names as written is made that way:
        // with the caller's PID in the header, as it always was, or else
        // with the enclosed one (trailing blanks cut) before the names are
        // escaped.  The header PID and the enclosed text fix every byte.
        const std::string &view =
            param(forms->legacyView, "PID", 7) == headerPid ? forms->legacyView : forms->mendedView;
        checkOpens(e.token, mode, UER_OK, true, view, "", 0, openPath);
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
    if (withData && mode == 3 && !crypto && !hasParam(raw, "DATA") && keyChoice < 2) {
        const std::string sealedPid = headerPidFor(*forms, pid);
        if (expectedKeyResult(sealedPid.substr(0, 3)) != UER_OK) return 0;
        const std::string &sealedView =
            param(forms->legacyView, "PID", 7) == sealedPid ? forms->legacyView : forms->mendedView;
        const Encoded sealed = encodeCall(raw, urlLen, roomy, 1, keyPath);
        FUZZ_CHECK(sealed.rc == UER_OK);
        const std::string dataText = sealed.token.substr(sealed.token.find("&DATA=") + 6);

        const std::string raw3 = raw + "&DATA=" + dataText;
        const int urlLen3 = static_cast<int>(raw3.size());
        const Encoded plain = encodeCall(raw3, urlLen3, 24 * urlLen3 + 256, 3, keyPath);
        const Forms forms3 = formsOf(raw3);
        const std::optional<std::string> view3 = checkPlain(plain, forms3, keyPath);
        // Read as written, the plain token carries the DATA text; it opens
        // exactly when its PID is the enclosed one.
        FUZZ_CHECK(param(forms3.mendedView, "DATA", urlLen3) == dataText);
        if (param(forms3.mendedView, "PID", 7) == sealedPid) FUZZ_CHECK(view3.has_value());
        if (!view3) return 0;
        if (!hasParam(*view3, "DATA")) {
            // Names as written can hide the DATA part; that token always
            // opened, to its plain part alone.
            checkOpens(plain.token, 3, UER_OK, false, *view3, "CRYPTO=3&", 9 + view3->size(),
                       keyPath);
            return 0;
        }
        FUZZ_CHECK(param(*view3, "DATA", urlLen3) == dataText);

        // The plain parameters without DATA, "&", the enclosed ones without
        // their PID.
        const std::string expected =
            withoutParam(*view3, "DATA") + "&" + withoutParam(sealedView, "PID");
        // Without a place for the mode the plain part keeps its CRYPTO=3,
        // so nothing is appended.
        const std::string expectedNoMode =
            withoutParam("CRYPTO=3&" + *view3, "DATA") + "&" + withoutParam(sealedView, "PID");
        FUZZ_CHECK(expectedNoMode == "CRYPTO=3&" + expected);
        checkOpens(plain.token, 3, UER_OK, true, expected, "CRYPTO=3&", 9 + view3->size(), keyPath);
    }
    return 0;
}
