// The rules around the calls: options structs of other sizes, null and
// out-of-range arguments, what decoding without a key directory does, key
// rotation's order and outcome, and the lifetime's edges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "token_calls.hpp"

namespace {

using namespace drelo::token_tests;

constexpr char kRulesQuery[] = "PID=ABC1234&N=12";

// The struct passed in is the full one in each case and only its size field lies, so the outcome
// hangs on that number alone. One size_t is too short to hold the options, and eight bytes more
// than the known struct is refused as well, not read as far as it is known.
TEST(TokenOptions, SizeFieldDecidesWhatIsRead) {
    struct Case {
        const char *name;
        std::size_t size;
        int kind;
    } cases[] = {
        {"current", sizeof(drelo_decode_opts), DRELO_OK},
        {"too small", sizeof(std::size_t), DRELO_ARGUMENT},
        {"zero", 0, DRELO_ARGUMENT},
        {"larger than this library knows", sizeof(drelo_decode_opts) + 8, DRELO_ARGUMENT},
    };
    const Encoded made = encode(encodeOptions(1, kKeys), kRulesQuery);
    for (const Case &c : cases) {
        DecodeOptions d;
        // Overwrites the size that the initializer stored; the other fields stay valid, so a
        // refusal can come from nothing else.
        d.o.size = c.size;
        const Decoded got = decode(d.o, made.token);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        if (c.kind == DRELO_ARGUMENT) {
            EXPECT_EQ(got.err.reason, DRELO_REASON_OPTIONS_SIZE) << c.name;
        }
    }
}

// Each case starts from fresh options that are otherwise good and breaks one rule, so the reason
// reported must belong to that rule. The lambdas capture nothing, which lets them convert to the
// plain function pointer in the table.
TEST(TokenOptions, ArgumentErrorsNameOneCause) {
    const Encoded made = encode(encodeOptions(1, kKeys), kRulesQuery);
    struct Case {
        const char *name;
        void (*set)(drelo_decode_opts &);
        int reason;
    } cases[] = {
        {"negative leeway", [](drelo_decode_opts &o) { o.leeway = -1; }, DRELO_REASON_BAD_OPTION},
        {"negative max_lifetime",
         [](drelo_decode_opts &o) {
             // The limit counts only with its flag set; the negative value is given together with
             // the flag so that it is really looked at.
             o.has_max_lifetime = 1;
             o.max_lifetime = -5;
         },
         DRELO_REASON_BAD_OPTION},
        {"modes beyond 3", [](drelo_decode_opts &o) { o.modes = DRELO_MODE(4); },
         DRELO_REASON_BAD_OPTION},
        {"negative clock", [](drelo_decode_opts &o) { o.now = -1; }, DRELO_REASON_BAD_OPTION},
        {"null list with a count", [](drelo_decode_opts &o) { o.key_dirs = nullptr; },
         DRELO_REASON_NULL_ARGUMENT},
        {"directories and a ring", [](drelo_decode_opts &o) { o.key_ring = "/tmp"; },
         DRELO_REASON_KEY_DIRS_AND_RING},
    };
    for (const Case &c : cases) {
        DecodeOptions d;
        // Two cases lean on what the constructor left behind: nulling key_dirs keeps a count of 1,
        // and setting key_ring keeps the directory list, which makes the pair conflict.
        c.set(d.o);
        const Decoded got = decode(d.o, made.token);
        EXPECT_EQ(got.kind, DRELO_ARGUMENT) << c.name;
        EXPECT_EQ(got.err.reason, c.reason) << c.name;
        EXPECT_STRNE(got.err.message, "") << c.name;
    }
    // Here the list itself is there and its second entry is null, which is a different case from
    // the null list in the table above. The count of 2 makes the library reach that entry.
    const char *withNull[] = {kKeys.c_str(), nullptr};
    drelo_decode_opts o = DRELO_DECODE_OPTS_INIT;
    o.key_dirs = withNull;
    o.key_dir_count = 2;
    EXPECT_EQ(decode(o, made.token).err.reason, DRELO_REASON_NULL_ARGUMENT);
}

TEST(TokenOptions, NullPointersAreArgumentErrors) {
    drelo_error e;
    std::size_t len = 10;
    char buf[10];
    // The length is sizeof less one, 17 - 1 = 16, so that the terminating NUL is not counted as
    // part of the query.
    EXPECT_EQ(drelo_encode(nullptr, kRulesQuery, sizeof kRulesQuery - 1, buf, nullptr, &e),
              DRELO_ARGUMENT);
    EXPECT_EQ(drelo_encode(nullptr, nullptr, 3, buf, &len, &e), DRELO_ARGUMENT);
    EXPECT_EQ(drelo_encode(nullptr, kRulesQuery, sizeof kRulesQuery - 1, nullptr, &len, &e),
              DRELO_ARGUMENT);
    EXPECT_EQ(drelo_decode(nullptr, nullptr, 3, buf, &len, nullptr, &e), DRELO_ARGUMENT);
    EXPECT_EQ(drelo_decode(nullptr, "x", 1, buf, nullptr, nullptr, &e), DRELO_ARGUMENT);
    EXPECT_EQ(drelo_decode_params(nullptr, nullptr, 2, buf, &len, nullptr, &e), DRELO_ARGUMENT);
    zemKeyInfo info;
    EXPECT_EQ(drelo_key_info(nullptr, "ABC", &info, &e), DRELO_ARGUMENT);
    EXPECT_EQ(drelo_key_info(kKeys.c_str(), nullptr, &info, &e), DRELO_ARGUMENT);
    // No error struct: the kind alone.
    EXPECT_EQ(drelo_encode(nullptr, kRulesQuery, sizeof kRulesQuery - 1, buf, nullptr, nullptr),
              DRELO_ARGUMENT);
}

TEST(TokenOptions, NulBytes) {
    // The explicit length of 17 keeps the NUL and the X behind it. Built from the literal alone,
    // the string would end at the NUL with 15 characters and the test would have nothing to find.
    const std::string withNul("PID=ABC1234&N=1\0X", 17);
    const Encoded e = encode(encodeOptions(0, ""), withNul);
    EXPECT_EQ(e.kind, DRELO_ARGUMENT);
    EXPECT_EQ(e.err.reason, DRELO_REASON_NUL_BYTE);
    const Encoded made = encode(encodeOptions(1, kKeys), kRulesQuery);
    // A NUL in a query is the caller's argument error, while one in a token makes the token
    // invalid. The length of 1 is needed to append the NUL at all, and the temporary DecodeOptions
    // lives until the call has returned, so its directory list is still there.
    const Decoded d = decode(DecodeOptions().o, made.token + std::string("\0", 1));
    EXPECT_EQ(d.kind, DRELO_INVALID_TOKEN);
    EXPECT_EQ(d.err.reason, DRELO_REASON_NUL_IN_TOKEN);
}

// Every invalid token shows the same message; the reason tells them apart.
TEST(TokenOutcome, InvalidTokensShareOneMessage) {
    const Encoded made = encode(encodeOptions(1, kKeys, true), kRulesQuery);
    std::string badPad = made.token, badCrc = made.token;
    // Swaps in B where an A stands and A otherwise, so the character is sure to change whatever
    // the token ends with.
    badPad.back() = badPad.back() == 'A' ? 'B' : 'A';
    badCrc[badCrc.size() - 20] = badCrc[badCrc.size() - 20] == 'A' ? 'B' : 'A';
    for (const std::string &t : {badPad, badCrc, std::string("garbage")}) {
        const Decoded d = decode(DecodeOptions().o, t);
        EXPECT_EQ(d.kind, DRELO_INVALID_TOKEN);
        EXPECT_STREQ(d.err.message, "invalid token");
    }
}

// The token is made with the second directory's keys. Opening it must report index 1, which also
// shows that the first directory did not open it; that matters for the second half, where the same
// first directory stands last and cannot rescue the call.
TEST(TokenRotation, FirstDirectorysFailureStandsForAllAndKeyIndexNamesTheOpener) {
    const Encoded next = encode(encodeOptions(1, kKeysNext, true), kRulesQuery);
    DecodeOptions both({&kKeys, &kKeysNext});
    const Decoded opened = decode(both.o, next.token);
    ASSERT_EQ(opened.kind, DRELO_OK);
    // The error struct is filled on success too: it carries the index of the directory that opened
    // the token and whether a tag was verified.
    EXPECT_EQ(opened.err.key_dir, 1);
    EXPECT_EQ(opened.err.integrity, 1);
    // Needs a name of its own, because DecodeOptions keeps only the pointer to its characters.
    const std::string missing = "/nonexistent/keys";
    DecodeOptions none({&missing, &kKeys});
    const Decoded failed = decode(none.o, next.token);
    // Both directories fail here, the first for want of its keys and the second because its keys
    // do not fit. The outcome is that of index 0, not of the last one tried.
    EXPECT_EQ(failed.kind, DRELO_KEY);
    EXPECT_EQ(failed.err.key_dir, 0);
}

// The expiry is now + lifetime and has to lie between 1000000000 and 9999999999. With now at
// 9999999999 a lifetime of 0 just fits and 1 gives eleven digits. kNow - 1 would still have ten
// digits, so that case shows that a negative lifetime is refused for itself. 1 << 62 added to kNow
// still fits a long long, but has nineteen digits.
TEST(TokenLifetime, EncodeRefusesWhatCannotBeSaidInTenDigits) {
    struct Case {
        long long now, lifetime;
        int kind;
    } cases[] = {
        {kNow, 0, DRELO_OK},
        {kNow, -1, DRELO_ARGUMENT},
        {9999999999LL, 0, DRELO_OK},
        {9999999999LL, 1, DRELO_ARGUMENT},
        {999999999LL, 0, DRELO_ARGUMENT},  // before 2001-09-09: nine digits
        {kNow, 1LL << 62, DRELO_ARGUMENT},
    };
    for (const Case &c : cases) {
        drelo_encode_opts o = encodeOptions(1, kKeys);
        // The flag sets a lifetime of 0 apart from no lifetime at all; without it the table's
        // zeros would test nothing.
        o.has_lifetime = 1;
        o.now = c.now;
        o.lifetime = c.lifetime;
        EXPECT_EQ(encode(o, kRulesQuery).kind, c.kind) << c.now << " + " << c.lifetime;
    }
}

// The token expires at kNow + 100. Read at kNow + 101 it is late, and the error gives the expiry
// itself, not the time of reading.
TEST(TokenLifetime, ExpiredCarriesTheTimeAndMaxLifetimeCountsTheLeeway) {
    drelo_encode_opts o = encodeOptions(1, kKeys);
    o.has_lifetime = 1;
    o.now = kNow;
    o.lifetime = 100;
    const Encoded made = encode(o, kRulesQuery);
    DecodeOptions d;
    d.o.now = kNow + 101;
    const Decoded late = decode(d.o, made.token);
    EXPECT_EQ(late.kind, DRELO_EXPIRED);
    EXPECT_EQ(late.err.expired_at, kNow + 100);
    EXPECT_STREQ(late.err.message, "token expired");
    // The clock goes back to the time of making, so 100 seconds remain. A limit of 90 with a
    // leeway of 10 allows exactly 100 and opens; with a leeway of 9 it allows 99 and the same
    // token is refused.
    d.o.now = kNow;
    d.o.has_max_lifetime = 1;
    d.o.max_lifetime = 90;
    d.o.leeway = 10;
    EXPECT_EQ(decode(d.o, made.token).kind, DRELO_OK);
    d.o.leeway = 9;
    EXPECT_EQ(decode(d.o, made.token).err.reason, DRELO_REASON_LIFETIME_TOO_LONG);
}

// Eight threads make 300 round trips each. No lifetime is set and the tokens must equal the one
// made up front, so encoding has to give the same text for the same input. The fitting keys stand
// second, which takes each decode past a directory that does not open the token.
TEST(TokenThreads, RoundTripsFromManyThreadsAgree) {
    const Encoded ref = encode(encodeOptions(1, kKeysNext, true), kRulesQuery);
    std::vector<std::thread> threads;
    // One counter per thread, and the vector keeps its size while they run, so no lock is needed.
    // A vector<bool> would not do, since its elements share bytes.
    std::vector<int> bad(8, 0);
    for (std::size_t t = 0; t < bad.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // rest is shared by reference and must outlive the threads.
        threads.emplace_back([&, t] {
            DecodeOptions both({&kKeys, &kKeysNext});
            for (int i = 0; i < 300; ++i) {
                const Encoded e = encode(encodeOptions(1, kKeysNext, true), kRulesQuery);
                const Decoded d = decode(both.o, e.token);
                if (e.token != ref.token || d.query != kRulesQuery || d.err.key_dir != 1) ++bad[t];
            }
        });
    }
    // Joining comes before the counters are read and before the captured locals go away. The
    // checks on the counters then run in the main thread.
    for (auto &th : threads) th.join();
    for (std::size_t t = 0; t < bad.size(); ++t) EXPECT_EQ(bad[t], 0) << t;
}

TEST(TokenNames, EveryReasonHasAName) {
    // The range is a span of numbers, not a list of the reasons: any number in it must give a
    // string, never null, so that callers can print the result unchecked.
    for (int r = 0; r <= 80; ++r) {
        const char *name = drelo_reason_name(r);
        ASSERT_NE(name, nullptr);
    }
    EXPECT_STREQ(drelo_reason_name(DRELO_REASON_PADDING), "padding");
    EXPECT_STREQ(drelo_error_kind_name(DRELO_EXPIRED), "expired");
    // A kind outside the known ones still gets a printable name.
    EXPECT_STREQ(drelo_error_kind_name(99), "unknown");
    EXPECT_STREQ(drelo_key_stage_name(DRELO_STAGE_NEXT), "next");
    EXPECT_STREQ(drelo_version(), DRELO_TEST_PROJECT_VERSION);
}

}  // namespace
