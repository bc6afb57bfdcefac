// The binding core bindings/common/drelo_calls.h, which the Python, PHP and
// Node bindings compile into themselves: the size bound, the causes of
// failures and their error types, opening tokens without a key directory,
// the token lifetime (EXP) and tokens rebuilt from parameters a web
// framework parsed.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drelo_calls.h"
#include "key_files.hpp"

namespace {

using drelo::test::kSampleKeyDir;

// Where the core puts its texts: a space on the stack, as the bindings'
// calls do, or malloc alone, as their queued calls do.
enum class Texts { inSpace, fromMalloc };

// The space of a helper call, when it has one.
struct CallSpace {
    // The pointer use is what the core gets: the address of space, or null to ask for malloc. It
    // points into the object itself, so a copied CallSpace would still refer to the original's
    // space.
    drelo_space space;
    drelo_space *use;
    explicit CallSpace(Texts where) : use(where == Texts::inSpace ? &space : nullptr) {
        drelo_space_open(&space);
    }
};

// What one encode call gave, copied out so that it stays valid after the core's buffer has been
// given back.
struct CoreEncoded {
    int rc;
    drelo_status st;
    std::string token;
    size_t capacity;
};

// Runs drelo_encode and returns its results by value. The query goes in with its length, so a NUL
// inside it would not cut it short. A failed call that leaves token null yields an empty string
// here.
CoreEncoded coreEncode(const std::string &query, int mode, const char *keyDir,
                       const drelo_lifetime *life = nullptr, Texts where = Texts::inSpace) {
    CallSpace call(where);
    char *token = nullptr;
    int len = 0;
    size_t capacity = 0;
    drelo_status st{};
    const int rc = drelo_encode(call.use, query.data(), query.size(), mode, keyDir, life, &token,
                                &len, &capacity, &st);
    // The copy must come before drelo_give_back, which wipes the text. The capacity goes back with
    // the pointer, as the core reported it.
    CoreEncoded e{rc, st, token ? std::string(token, static_cast<size_t>(len)) : "", capacity};
    drelo_give_back(call.use, token, capacity);
    return e;
}

// What one decode call gave; mode stays -1 when the core does not set it.
struct CoreDecoded {
    int rc;
    drelo_status st;
    std::string query;
    int mode;
};

// Runs drelo_decode over the key directories in the order given. The list may be empty or hold
// null entries, which some tests use on purpose. A null rule leaves the expiry check to the system
// clock, while a test that needs a fixed time passes its own rule.
CoreDecoded coreDecode(const std::string &token, std::vector<const char *> dirs,
                       const drelo_expiry_rule *rule = nullptr, unsigned modes = DRELO_ALL_MODES,
                       Texts where = Texts::inSpace) {
    CallSpace call(where);
    char *query = nullptr;
    int len = 0, mode = -1;
    size_t capacity = 0;
    drelo_status st{};
    const int rc = drelo_decode(call.use, token.data(), token.size(), dirs.data(), dirs.size(),
                                modes, rule, &query, &len, &capacity, &mode, &st);
    CoreDecoded d{rc, st, query ? std::string(query, static_cast<size_t>(len)) : "", mode};
    drelo_give_back(call.use, query, capacity);
    return d;
}

// A token's query split and unescaped as a web framework does it: at "&",
// then at the first "=", then "+" to a blank and %XX to its byte.
std::vector<std::pair<std::string, std::string>> parseLikeFramework(const std::string &token) {
    // An escape is taken when two more characters follow the "%", so "%2F" becomes "/" while a
    // trailing "%2" is copied as it stands. Digits that are not hexadecimal would make std::stoi
    // throw, which is acceptable for tokens the encoder made.
    auto unescape = [](const std::string &s) {
        std::string out;
        for (size_t i = 0; i < s.size(); i++) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                // Skips the two digits; the loop's own step skips the "%".
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> params;
    size_t at = 0;
    // The "<=" keeps an empty last part: "a=1&" gives the pair a, 1 and then a pair of empty
    // strings. Moving to end + 1 after the last part takes the position past the size and ends the
    // loop.
    while (at <= token.size()) {
        size_t end = token.find('&', at);
        if (end == std::string::npos) end = token.size();
        const std::string part = token.substr(at, end - at);
        // Splitting at the first "=" leaves later ones in the value: "A=b=c" gives A and "b=c".
        // Without any "=", the whole part is the name and the value is empty.
        const size_t eq = part.find('=');
        params.emplace_back(unescape(part.substr(0, eq)),
                            eq == std::string::npos ? "" : unescape(part.substr(eq + 1)));
        at = end + 1;
    }
    return params;
}

// The parameters point into the strings of pairs, so pairs must outlive the result and stay
// unchanged. Lengths are passed beside the pointers, which lets a value with a NUL inside reach
// the core whole.
std::vector<drelo_param> asParams(const std::vector<std::pair<std::string, std::string>> &pairs) {
    std::vector<drelo_param> params;
    for (const auto &[name, value] : pairs)
        params.push_back({name.data(), name.size(), value.data(), value.size()});
    return params;
}

// Makes a token from parsed parameters with a null space, so the text comes from malloc. A failure
// becomes the text "<failed>", which shows up readably in a failed comparison.
std::string rebuild(const std::vector<std::pair<std::string, std::string>> &pairs) {
    const auto params = asParams(pairs);
    char *token = nullptr;
    size_t len = 0, capacity = 0;
    if (drelo_token_from_params(nullptr, params.data(), params.size(), &token, &len, &capacity) !=
        UER_OK)
        return "<failed>";
    std::string out(token, len);
    drelo_give_back(nullptr, token, capacity);
    return out;
}

// Checks the counter against std::count for each length up to 40 and each position of a placed
// line feed.
TEST(BindingCore, LineFeedsAreCountedInEveryPlaceOfAWord) {
    // Bytes that differ from a line feed in one bit, or only in the top one,
    // around line feeds at every offset of an eight-byte word and in the
    // bytes after the last whole word.
    const std::string near = std::string("\x8a\x0b\x08\x00\x1a\xff\x0a\x4a", 8);
    // Forty bytes are five whole words, and the lengths between them leave tails of one to seven
    // bytes.
    for (size_t len = 0; len <= 40; len++) {
        for (size_t first = 0; first < len; first++) {
            std::string text;
            // Steps of 5 through eight bytes visit each of them once before repeating, and first
            // shifts the start. The set itself holds one line feed, so the count is not simply 1:
            // with length 8 and first 0 there is one at 0 and another at 6.
            for (size_t i = 0; i < len; i++) text += near[(i * 5 + first) % near.size()];
            text[first] = '\n';
            const auto expected = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
            EXPECT_EQ(drelo_count_line_feeds(text.data(), text.size()), expected)
                << "length " << len << ", first line feed at " << first;
        }
    }
    // A total of 1000 does not fit in one byte, so a count kept in bytes alone would come out
    // wrong here.
    const std::string all(1000, '\n');
    EXPECT_EQ(drelo_count_line_feeds(all.data(), all.size()), 1000u);
}

// Where a text is stored must not show in the result. Each query is encoded both ways, and the
// token is then opened both ways, so a token made in the space is also read with malloc.
TEST(BindingCore, TextsInTheSpaceOrFromMallocMakeTheSameTokens) {
    // Sizes around the space's: everything fits, the token does not, the
    // token's copy does not, nothing fits.
    for (const size_t size : {12u, 300u, 700u, 3000u, 5000u, 9000u}) {
        // The prefix is 14 bytes, so size 12 adds nothing and tests the short query as it is; the
        // other sizes are reached exactly.
        std::string query = "PID=ABC1234&T=";
        // The repeated characters mix plain letters with a blank, a line feed, "/" and "%", which
        // puts bytes that need special handling throughout the text.
        for (size_t i = 0; query.size() < size; i++) query += "ab1 .\n/%"[i % 8];
        for (int mode : {0, 1}) {
            const CoreEncoded inSpace = coreEncode(query, mode, kSampleKeyDir.c_str());
            const CoreEncoded fromMalloc =
                coreEncode(query, mode, kSampleKeyDir.c_str(), nullptr, Texts::fromMalloc);
            ASSERT_EQ(inSpace.rc, UER_OK) << size << " mode " << mode;
            // Comparing the tokens themselves also requires that encoding the same query twice
            // gives the same text, in mode 1 too.
            EXPECT_EQ(inSpace.token, fromMalloc.token) << size << " mode " << mode;
            for (Texts where : {Texts::inSpace, Texts::fromMalloc}) {
                const CoreDecoded d = coreDecode(inSpace.token, {kSampleKeyDir.c_str()}, nullptr,
                                                 DRELO_ALL_MODES, where);
                EXPECT_EQ(d.rc, UER_OK) << size << " mode " << mode;
                EXPECT_EQ(d.query, query) << size << " mode " << mode;
            }
        }
    }
}

// Fills the space with a marker, runs an encode and a decode through it, and then looks for
// leftovers. Mode 0 is used because it opens without a key directory.
TEST(BindingCore, SpaceIsWipedWhenItsTextsAreGivenBack) {
    const std::string query = "PID=ABC1234&CARD=4111111111111111";
    constexpr char kUntouched = '\xa5';  // no text the calls write holds it
    drelo_space space;
    drelo_space_open(&space);
    // The marker is not zero, so a byte the core wiped can be told from one it did not touch.
    std::memset(space.bytes, kUntouched, sizeof space.bytes);
    char *token = nullptr;
    int len = 0;
    size_t capacity = 0;
    drelo_status st{};
    ASSERT_EQ(drelo_encode(&space, query.data(), query.size(), 0, nullptr, nullptr, &token, &len,
                           &capacity, &st),
              UER_OK);
    // Texts in the space start at a multiple of 64 bytes; the opened query below is held to the
    // same rule.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(token) % 64, 0u);
    // The decode below needs this copy, because giving the token back wipes it.
    const std::string copy(token, static_cast<size_t>(len));
    drelo_give_back(&space, token, capacity);
    char *opened = nullptr;
    int mode = -1;
    ASSERT_EQ(drelo_decode(&space, copy.data(), copy.size(), nullptr, 0, DRELO_ALL_MODES, nullptr,
                           &opened, &len, &capacity, &mode, &st),
              UER_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(opened) % 64, 0u);
    EXPECT_EQ(std::string(opened, static_cast<size_t>(len)), query);
    drelo_give_back(&space, opened, capacity);
    // Every byte is either wiped or was never written.
    ASSERT_GT(space.used, 2 * query.size());
    for (size_t i = 0; i < space.used; i++)
        ASSERT_TRUE(space.bytes[i] == 0 || space.bytes[i] == kUntouched) << "byte " << i;
}

// The capacity is computed from the query alone, before encoding, so it must cover the worst case
// of header and escapes.
TEST(BindingCore, EncodeCapacityHoldsTheLongestHeaderAndEveryEscape) {
    // A PID of seven "+" makes the longest header (40 characters).
    EXPECT_EQ(DRELO_MAX_HEADER, 40);
    // Keys for the identifiers of those PIDs, so that mode 1 makes them too.
    drelo::test::TempDir keys;
    // A key is looked up by the first three characters of the PID, so "ABC" serves both ABC1234
    // and ABC.
    for (const char *id : {"+++", "%%%", "ABC"}) {
        drelo::test::KeyFields fields;
        fields.marketId = id;
        keys.writeKeyFile(id, drelo::test::makeKeyRecord(fields));
    }
    // These stress different growth: a PID made of characters that need escapes, many line feeds,
    // long runs of "/" and of 0xFF, and blanks at the end.
    const std::string queries[] = {
        "PID=+++++++",
        "PID=%%%%%%%&A=" + std::string(50, '\n'),
        "PID=ABC1234&B=" + std::string(64, '/') + "&C=" + std::string(64, '\xff'),
        "PID=ABC&" + std::string(3, ' '),
    };
    for (const std::string &query : queries) {
        for (int mode : {0, 1, 3}) {
            const CoreEncoded e = coreEncode(query, mode, keys.path().c_str());
            ASSERT_EQ(e.rc, UER_OK) << query << " mode " << mode;
            // Strictly less, since size() leaves out the terminating NUL and the buffer must have
            // a byte for it.
            EXPECT_LT(e.token.size(), drelo_encode_capacity(query.data(), query.size()));
        }
    }
}

// Each failure is checked at four levels: the returned code, the reason in the status, the error
// type a binding would raise and the message text.
TEST(BindingCore, EncodeFailuresNameTheirCause) {
    struct Case {
        const char *query;
        int mode;
        const char *keyDir;
        int code;
        drelo_reason reason;
        drelo_error_kind kind;
        const char *message;
    };
    const char *keys = kSampleKeyDir.c_str();
    // A CRYPTO parameter in the query takes precedence over the mode argument. Mode 1 with
    // CRYPTO=2 is refused as reserved, and mode 0 with CRYPTO=1 asks for a key directory. The last
    // row has no finer reason than its code, because the key file for QQQ is missing.
    const Case cases[] = {
        {"PID=ABC", 4, keys, UER_BADPARM, DRELO_REASON_MODE_RANGE, DRELO_ERROR_ARGUMENT,
         "crypto mode outside 0 to 3"},
        {"PID=ABC", -1, keys, UER_BADPARM, DRELO_REASON_MODE_RANGE, DRELO_ERROR_ARGUMENT,
         "crypto mode outside 0 to 3"},
        {"PID=ABC", 2, keys, UER_BADPARM, DRELO_REASON_MODE_RESERVED, DRELO_ERROR_ARGUMENT,
         "crypto mode 2 is reserved"},
        {"PID=ABC&CRYPTO=2", 1, keys, UER_BADPARM, DRELO_REASON_MODE_RESERVED, DRELO_ERROR_ARGUMENT,
         "crypto mode 2 is reserved"},
        {"PID=ABC", 1, nullptr, UER_BADPARM, DRELO_REASON_NO_KEY_DIR, DRELO_ERROR_ARGUMENT,
         "a key directory is needed"},
        {"PID=ABC&CRYPTO=1", 0, nullptr, UER_BADPARM, DRELO_REASON_NO_KEY_DIR, DRELO_ERROR_ARGUMENT,
         "a key directory is needed"},
        {"N=1", 0, keys, UER_BADURL, DRELO_REASON_NO_PID, DRELO_ERROR_ARGUMENT,
         "query string without PID"},
        {"PID=ABC&CRYPTO=7", 0, keys, UER_BADURL, DRELO_REASON_BAD_CRYPTO, DRELO_ERROR_ARGUMENT,
         "query string with a CRYPTO value other than 0 to 3"},
        {"PID=ABC&DATA=xyz", 3, keys, UER_BADURL, DRELO_REASON_BAD_DATA_PART, DRELO_ERROR_ARGUMENT,
         "crypto mode 3 query string whose DATA part does not open for its PID"},
        {"PID=QQQ", 1, keys, UER_NOFILE, DRELO_REASON_CODE, DRELO_ERROR_KEY,
         "key file missing or unreadable"},
    };
    for (const Case &c : cases) {
        const CoreEncoded e = coreEncode(c.query, c.mode, c.keyDir);
        EXPECT_EQ(e.rc, c.code) << c.query << " mode " << c.mode;
        EXPECT_EQ(e.st.code, c.code) << c.query;
        EXPECT_EQ(e.st.reason, c.reason) << c.query;
        // The 0 goes with encoding and the decode tests pass 1. The flag matters: UER_BADURL is an
        // argument error when encoding but an invalid token when decoding.
        EXPECT_EQ(drelo_error_kind_of(&e.st, 0), c.kind) << c.query;
        EXPECT_STREQ(drelo_error_message(&e.st, 0), c.message) << c.query;
        EXPECT_EQ(e.token, "");
    }
}

// Opens tokens with an empty directory list. What needs no key must succeed, and a token with a
// fault of its own must report that fault, not the absent directory.
TEST(BindingCore, TokensThatNeedNoKeyOpenWithoutAKeyDirectory) {
    const std::string mode1 = coreEncode("PID=ABC1234&N=1", 1, kSampleKeyDir.c_str()).token;
    // A block ending in 0xFF has no valid padding: refused before any key
    // is read.
    const std::string badPadding = "PID=ABC1234&CRYPTO=1&DATA=QUJD%2F%2F%2F%2F";
    // DATA is the last parameter of the mode 1 token, so everything after its five characters
    // "DATA=" is the value. Put into a mode 3 query with the same PID, it gives a mode 3 token
    // that needs the key as well.
    const std::string data = mode1.substr(mode1.find("DATA=") + 5);
    const std::string mode3 =
        coreEncode("PID=ABC1234&DATA=" + data, 3, kSampleKeyDir.c_str()).token;
    struct Case {
        std::string token;
        int code;
        drelo_error_kind kind;
        const char *query;
    };
    // The last row gives its length of 17 explicitly, 7 before the NUL, the NUL itself and 9 after
    // it; built from the literal alone, the string would end at the NUL.
    const Case cases[] = {
        {"PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB", UER_OK, DRELO_ERROR_OTHER,
         "PID=ABC1234&N=12"},
        {"CRYPTO=3&PID=ABC&NOTE=a+b", UER_OK, DRELO_ERROR_OTHER, "PID=ABC&NOTE=a b"},
        // Needs a key: an argument error that says so ...
        {mode1, UER_BADPARM, DRELO_ERROR_ARGUMENT, ""},
        {mode3, UER_BADPARM, DRELO_ERROR_ARGUMENT, ""},
        // ... but never in place of the token's own error.
        {"PID=ABC1234&CRYPTO=2&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB", UER_BADPARM,
         DRELO_ERROR_INVALID_TOKEN, ""},
        {"PID=ABC1234&CRYPTO=1", UER_BADURL, DRELO_ERROR_INVALID_TOKEN, ""},
        {std::string("PID=ABC\0&CRYPTO=0", 17), UER_BADURL, DRELO_ERROR_INVALID_TOKEN, ""},
    };
    for (const Case &c : cases) {
        const CoreDecoded d = coreDecode(c.token, {});
        EXPECT_EQ(d.rc, c.code) << c.token;
        EXPECT_EQ(d.query, c.query) << c.token;
        // In the rows that open, DRELO_ERROR_OTHER just fills the field and is not compared.
        if (c.code != UER_OK) {
            EXPECT_EQ(drelo_error_kind_of(&d.st, 1), c.kind) << c.token;
        }
    }
    const CoreDecoded needsKey = coreDecode(mode1, {});
    EXPECT_STREQ(drelo_error_message(&needsKey.st, 1),
                 "this token needs a key: give a key directory");
    // A garbled mode 1 token fails its padding before any key is wanted.
    const CoreDecoded garbled = coreDecode(badPadding, {});
    EXPECT_EQ(drelo_error_kind_of(&garbled.st, 1), DRELO_ERROR_INVALID_TOKEN);
}

// With several directories, as during a key change, a failure in one leads to a try with the next.
// If none opens the token, the error of the first try is reported.
TEST(BindingCore, RotationTriesTheNextDirectoryAndReportsTheFirstError) {
    const std::string token = coreEncode("PID=ABC1234&N=1", 1, kSampleKeyDir.c_str()).token;
    const CoreDecoded opened = coreDecode(token, {"/nonexistent", kSampleKeyDir.c_str()});
    EXPECT_EQ(opened.rc, UER_OK);
    EXPECT_EQ(opened.query, "PID=ABC1234&N=1");
    EXPECT_EQ(opened.mode, 1);
    const CoreDecoded missing = coreDecode(token, {"/nonexistent", "/nonexistent2"});
    EXPECT_EQ(missing.rc, UER_NOFILE);
    EXPECT_EQ(drelo_error_kind_of(&missing.st, 1), DRELO_ERROR_KEY);
    // A null entry is no key directory: it opens what needs no key, and an
    // invalid token stays invalid whatever the entries after the first.
    EXPECT_EQ(coreDecode(token, {nullptr, kSampleKeyDir.c_str()}).query, "PID=ABC1234&N=1");
    // The two entries fail differently, which shows whose error is kept: the null entry gives an
    // argument error, while the missing directory alone would give a key error.
    const CoreDecoded needsKey = coreDecode(token, {nullptr, "/nonexistent"});
    EXPECT_EQ(drelo_error_kind_of(&needsKey.st, 1), DRELO_ERROR_ARGUMENT);
    // Here the usable directory comes first and the null entry second; the bad padding must not be
    // replaced by a request for a key directory.
    const CoreDecoded invalid =
        coreDecode("PID=ABC1234&CRYPTO=1&DATA=QUJD%2F%2F%2F%2F", {kSampleKeyDir.c_str(), nullptr});
    EXPECT_EQ(invalid.rc, UER_BADPAD);
    EXPECT_EQ(drelo_error_kind_of(&invalid.st, 1), DRELO_ERROR_INVALID_TOKEN);
    EXPECT_EQ(coreDecode("PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB", {nullptr}).rc,
              UER_OK);
    // The mask has one bit for each accepted mode, and 1u << 0 accepts mode 0 alone. The mode 1
    // token is refused although its key is at hand.
    const CoreDecoded notAccepted = coreDecode(token, {kSampleKeyDir.c_str()}, nullptr, 1u << 0);
    EXPECT_EQ(notAccepted.rc, UER_BADURL);
    EXPECT_EQ(drelo_error_kind_of(&notAccepted.st, 1), DRELO_ERROR_INVALID_TOKEN);
}

// A query counts as expired when now is greater than EXP plus the leeway: with EXP 100 and leeway
// 1, 101 still opens and 102 does not. The rule carries its own time, so the results do not depend
// on the clock.
TEST(BindingCore, ExpiryRule) {
    struct Case {
        const char *query;
        long long now;
        long long leeway;
        int required;
        drelo_reason reason;  // DRELO_REASON_CODE: opens
    };
    // EXP may stand anywhere in the query and may have leading zeros, but it must be digits alone,
    // at most 253402300799, and appear once; even two equal values are malformed. Its absence is
    // an error when the rule requires it.
    const Case cases[] = {
        {"PID=A&EXP=100", 99, 0, 0, DRELO_REASON_CODE},
        {"PID=A&EXP=100", 100, 0, 1, DRELO_REASON_CODE},  // at EXP: still open
        {"PID=A&EXP=100", 101, 0, 0, DRELO_REASON_EXPIRED},
        {"PID=A&EXP=100", 101, 1, 0, DRELO_REASON_CODE},
        {"PID=A&EXP=100", 102, 1, 0, DRELO_REASON_EXPIRED},
        {"EXP=100&PID=A", 102, 0, 0, DRELO_REASON_EXPIRED},
        {"PID=A&EXP=0100", 101, 0, 0, DRELO_REASON_EXPIRED},
        {"PID=A&EXP=253402300799", 253402300799LL, 0, 0, DRELO_REASON_CODE},
        {"PID=A", 5, 0, 0, DRELO_REASON_CODE},
        {"PID=A&XEXP=1&EXP2=1&EXP", 5, 0, 0, DRELO_REASON_CODE},  // none of them is EXP
        {"PID=A", 5, 0, 1, DRELO_REASON_EXP_MISSING},
        {"PID=A&EXP=", 5, 0, 0, DRELO_REASON_EXP_MALFORMED},
        {"PID=A&EXP=12a", 5, 0, 0, DRELO_REASON_EXP_MALFORMED},
        {"PID=A&EXP=-5", 5, 0, 0, DRELO_REASON_EXP_MALFORMED},
        {"PID=A&EXP= 5", 5, 0, 0, DRELO_REASON_EXP_MALFORMED},
        {"PID=A&EXP=253402300800", 5, 0, 0, DRELO_REASON_EXP_MALFORMED},
        {"PID=A&EXP=1000000000000", 5, 0, 0, DRELO_REASON_EXP_MALFORMED},
        {"PID=A&EXP=99999999999999999999999", 5, 0, 0, DRELO_REASON_EXP_MALFORMED},
        {"PID=A&EXP=100&EXP=100", 5, 0, 0, DRELO_REASON_EXP_MALFORMED},
    };
    for (const Case &c : cases) {
        const drelo_expiry_rule rule{c.now, c.leeway, c.required};
        // Starts as a success, so a row that opens passes when the check leaves the reason alone
        // or sets the same one.
        drelo_status st{UER_OK, DRELO_REASON_CODE, 0};
        const int rc = drelo_check_expiry(c.query, &rule, &st);
        EXPECT_EQ(rc, c.reason == DRELO_REASON_CODE ? UER_OK : UER_BADURL) << c.query;
        EXPECT_EQ(st.reason, c.reason) << c.query << " now " << c.now;
        if (c.reason == DRELO_REASON_EXPIRED) {
            // The expired rows all carry the value 100, one of them written 0100. The reported
            // time is EXP itself, without the leeway.
            EXPECT_EQ(st.expired_at, 100);
            EXPECT_EQ(drelo_error_kind_of(&st, 1), DRELO_ERROR_EXPIRED);
        } else if (c.reason != DRELO_REASON_CODE) {
            EXPECT_EQ(drelo_error_kind_of(&st, 1), DRELO_ERROR_INVALID_TOKEN);
        }
    }
}

// A lifetime is a start time and a length in seconds, and their sum is written into the query as
// EXP: 1700000000 and 600 give 1700000600.
TEST(BindingCore, LifetimeIsTheLastParameterOfAModeOneToken) {
    const drelo_lifetime life{1700000000, 600};
    // The two blanks at the end must be gone from the opened query, so that EXP directly follows
    // "a b".
    const CoreEncoded e = coreEncode("PID=ABC1234&N=a b  ", 1, kSampleKeyDir.c_str(), &life);
    ASSERT_EQ(e.rc, UER_OK);
    const CoreDecoded plain = coreDecode(e.token, {kSampleKeyDir.c_str()}, nullptr);
    EXPECT_EQ(plain.rc, UER_BADURL);  // the clock says it is long past
    // The time is exactly EXP, the last moment at which the token opens, and the rule also demands
    // that EXP be there.
    const drelo_expiry_rule at{1700000600, 0, 1};
    EXPECT_EQ(coreDecode(e.token, {kSampleKeyDir.c_str()}, &at).query,
              "PID=ABC1234&N=a b&EXP=1700000600");
    // One second later the same token is expired, though this rule does not require an EXP.
    const drelo_expiry_rule after{1700000601, 0, 0};
    const CoreDecoded expired = coreDecode(e.token, {kSampleKeyDir.c_str()}, &after);
    EXPECT_EQ(drelo_error_kind_of(&expired.st, 1), DRELO_ERROR_EXPIRED);
    EXPECT_EQ(expired.st.expired_at, 1700000600);

    struct Refused {
        const char *query;
        int mode;
        drelo_lifetime life;
        drelo_reason reason;
    };
    // The first three rows end up in a mode other than 1, the third through its CRYPTO parameter.
    // An EXP already in the query would leave two of them, which the expiry check treats as
    // malformed. The last two rows have a negative length and a sum one past the limit.
    const Refused refused[] = {
        {"PID=ABC1234", 0, life, DRELO_REASON_LIFETIME_MODE},
        {"PID=ABC1234", 3, life, DRELO_REASON_LIFETIME_MODE},
        {"PID=ABC1234&CRYPTO=0", 1, life, DRELO_REASON_LIFETIME_MODE},
        {"PID=ABC1234&EXP=5", 1, life, DRELO_REASON_EXP_PRESENT},
        {"PID=ABC1234", 1, {1700000000, -1}, DRELO_REASON_LIFETIME_RANGE},
        {"PID=ABC1234", 1, {DRELO_EXP_MAX, 1}, DRELO_REASON_LIFETIME_RANGE},
    };
    for (const Refused &r : refused) {
        const CoreEncoded f = coreEncode(r.query, r.mode, kSampleKeyDir.c_str(), &r.life);
        EXPECT_EQ(f.rc, UER_BADPARM) << r.query;
        EXPECT_EQ(f.st.reason, r.reason) << r.query;
        EXPECT_EQ(drelo_error_kind_of(&f.st, 0), DRELO_ERROR_ARGUMENT);
    }
}

// A web framework hands over parameters already split and unescaped. Rebuilding must restore the
// encoder's exact bytes, and decoding from the parameters must agree with decoding the token
// directly.
TEST(BindingCore, TokensRebuiltFromParsedParametersAreTheEncodersOwn) {
    const char *keys = kSampleKeyDir.c_str();
    // The values hold characters that a wrong escape would change or split at: blanks, "+", "%",
    // "&" and "=", the three kinds of line end, bytes above 0x7F, an empty value and a PID with
    // "+" and "%".
    const std::string queries[] = {
        "PID=ABC1234&N=12",
        "PID=ABC1234&NOTE=a b+c%d=e&URL=http://x.example/?q=1&r=2",
        "PID=ABC1234&T=line\none\r\ntwo\rthree&U=\xc3\xa9\xff",
        "PID=ABC1234&EMPTY=&LAST=x",
        "PID=ABC+%D&N=1",
    };
    for (const std::string &query : queries) {
        for (int mode : {0, 1, 3}) {
            const CoreEncoded e = coreEncode(query, mode, keys);
            ASSERT_EQ(e.rc, UER_OK) << query;
            const auto pairs = parseLikeFramework(e.token);
            EXPECT_EQ(rebuild(pairs), e.token) << query << " mode " << mode;
            const CoreDecoded direct = coreDecode(e.token, {keys});
            // Points into pairs, which therefore stays in scope until the decode below is done.
            const auto params = asParams(pairs);
            CallSpace call(Texts::inSpace);
            char *out = nullptr;
            int len = 0, gotMode = -1;
            size_t capacity = 0;
            drelo_status st{};
            const char *dirs[] = {keys};
            // The expected code is that of the direct decode, not a fixed UER_OK, so a token that
            // fails one way must fail the same way here.
            ASSERT_EQ(
                drelo_decode_params(call.use, params.data(), params.size(), dirs, 1,
                                    DRELO_ALL_MODES, nullptr, &out, &len, &capacity, &gotMode, &st),
                direct.rc)
                << query << " mode " << mode;
            if (direct.rc == UER_OK) {
                EXPECT_EQ(std::string(out, static_cast<size_t>(len)), direct.query);
                EXPECT_EQ(gotMode, mode);
            }
            // Runs after a failure too, like the helpers above, before the space goes out of
            // scope.
            drelo_give_back(call.use, out, capacity);
        }
    }
}

// Links often pick up extra parameters on their way. In mode 1 the token's own parameters are
// picked out, and the rest must not change the result.
TEST(BindingCore, AddedParametersDoNotStopAnEnclosedToken) {
    const std::string token = coreEncode("PID=ABC1234&N=1", 1, kSampleKeyDir.c_str()).token;
    auto pairs = parseLikeFramework(token);
    // The value contains "&PID=", but it is one parsed value and must not be read as a second PID.
    pairs.insert(pairs.begin(), {"utm_source", "mail&PID=EVIL"});
    // A PID after the token's own must not replace it; the first one counts.
    pairs.push_back({"PID", "XYZ"});
    // A NUL is harmless here because this parameter is not part of the token, unlike the PID in
    // the mode 3 case below.
    pairs.push_back({"fbclid", std::string("a\0b", 3)});
    EXPECT_EQ(rebuild(pairs), token);
    // In mode 3 every parameter is the token, and no token holds a NUL.
    EXPECT_EQ(rebuild({{"CRYPTO", "3"}, {"PID", "ABC"}, {"utm", "x y"}}),
              "CRYPTO=3&PID=ABC&utm=x+y");
    // Kept in a named variable because a temporary would be gone before the call reads the
    // pointers into it.
    const std::vector<std::pair<std::string, std::string>> nulPairs = {
        {"CRYPTO", "3"}, {"PID", std::string("A\0C", 3)}};
    const auto withNul = asParams(nulPairs);  // points into nulPairs
    char *out = nullptr;
    size_t len = 0, capacity = 0;
    EXPECT_EQ(
        drelo_token_from_params(nullptr, withNul.data(), withNul.size(), &out, &len, &capacity),
        UER_BADURL);
    // A refused call hands out no text, so there is nothing to give back.
    EXPECT_EQ(out, nullptr);
}

TEST(BindingCore, WipeZeroesEveryByte) {
    char secret[] = "PID=ABC1234&CARD=4111";
    // The size includes the terminator, 22 bytes in all, and the loop below checks the same range.
    drelo_wipe(secret, sizeof secret);
    for (char c : secret) EXPECT_EQ(c, '\0');
}

}  // namespace
