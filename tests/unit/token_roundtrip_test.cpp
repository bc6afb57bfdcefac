// Round trips through zemEncodeUrl and zemDecodeUrl over generated query
// strings, in modes 0, 1 and 3; several threads at once; and every scratch
// allocation failed in turn.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dreloCrypt.h"
#include "scratch.hpp"
#include "test_seams.hpp"
#include "token_calls.hpp"

namespace {

using drelo::test::decode;
using drelo::test::encode;
using drelo::test::sampleKeyDir;

using drelo::test::kSampleKeyDir;

// What a receiver gets back for a query string: trailing blanks cut, and
// after the last value a trailing part without "=" dropped, leaving its "&".
std::string expectedResult(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    const std::size_t lastEq = s.rfind('=');
    if (lastEq == std::string::npos) return "";
    const std::size_t amp = s.find('&', lastEq);
    return amp == std::string::npos ? s : s.substr(0, amp + 1);
}

// Query strings made of the characters that matter to the escaping rules.
class QueryGenerator {
public:
    explicit QueryGenerator(unsigned seed) : rng_(seed) {}

    std::string next() {
        std::string s = "PID=";
        s += pid();
        const int params = pick(0, 5);
        for (int i = 0; i < params; ++i) {
            s += '&';
            s += 'P';
            s += std::to_string(i);
            if (pick(0, 6) != 0) {  // sometimes no "="
                s += '=';
                s += value(pick(0, 24));
            }
        }
        // Trailing blanks, but not right after the PID value: those are cut
        // from the header too, a case of its own (token_opens_test.cpp).
        if (params > 0 && pick(0, 3) == 0)
            s += std::string(static_cast<std::size_t>(pick(1, 3)), ' ');
        return s;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::string pid() {
        static const char kChars[] = "ABCDEFGHIJKLMNOP0123456789+%x ";
        std::string p = "ABC";  // key identifier of the sample key
        const int extra = pick(0, 6);
        for (int i = 0; i < extra; ++i) p += kChars[pick(0, sizeof kChars - 2)];
        while (!p.empty() && p.back() == ' ') p.pop_back();
        return p;
    }

    std::string value(int len) {
        static const std::string kSpecial[] = {" ",    "=",    "%", "+",      "/",
                                               "\n",   "\r\n", ".", "%0D%0A", "\x80",
                                               "\xE9", "\xFF", "~", "?",      "#"};
        std::string v;
        for (int i = 0; i < len; ++i) {
            if (pick(0, 2) == 0) {
                v += kSpecial[pick(0, static_cast<int>(std::size(kSpecial)) - 1)];
            } else {
                v += static_cast<char>("abcXYZ019"[pick(0, 8)]);
            }
        }
        return v;
    }

    std::mt19937 rng_;
};

TEST(TokenRoundTrip, GeneratedQueryStrings) {
    QueryGenerator gen(20261215);
    for (int i = 0; i < 300; ++i) {
        const std::string url = gen.next();
        const std::string want = expectedResult(url);
        for (int mode : {0, 1, 3}) {
            const auto e = encode(url, mode, kSampleKeyDir.c_str());
            ASSERT_EQ(e.rc, UER_OK) << "mode " << mode << " url [" << url << "]";
            const auto d = decode(e.token, kSampleKeyDir.c_str(), true);
            ASSERT_EQ(d.rc, UER_OK) << "mode " << mode << " token " << e.token;
            EXPECT_EQ(d.url, want) << "mode " << mode << " url [" << url << "]";
            EXPECT_EQ(d.mode, mode);
            EXPECT_EQ(d.urlLen, static_cast<int>(want.size()));
        }
    }
}

// Lengths at every padding boundary of both layers (8 and 3 share 24).
TEST(TokenRoundTrip, EveryPaddingBoundary) {
    for (int len = 0; len <= 48; ++len) {
        const std::string url = "PID=ABC&V=" + std::string(static_cast<std::size_t>(len), 'q');
        for (int mode : {0, 1}) {
            const auto e = encode(url, mode, kSampleKeyDir.c_str());
            ASSERT_EQ(e.rc, UER_OK);
            const auto d = decode(e.token, kSampleKeyDir.c_str(), false);
            ASSERT_EQ(d.rc, UER_OK) << e.token;
            EXPECT_EQ(d.url, url + "&CRYPTO=" + std::to_string(mode));
        }
    }
}

TEST(TokenRoundTrip, ConcurrentCallsOnSeparateBuffers) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            QueryGenerator gen(static_cast<unsigned>(1000 + t));
            for (int i = 0; i < kRounds; ++i) {
                const std::string url = gen.next();
                const int mode = (i + t) % 2 == 0 ? 1 : (i % 3 == 0 ? 3 : 0);
                const auto e = encode(url, mode, kSampleKeyDir.c_str());
                const auto d = decode(e.token, kSampleKeyDir.c_str(), true);
                if (e.rc != UER_OK || d.rc != UER_OK || d.url != expectedResult(url))
                    ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

#if defined(DRELO_TEST_SEAMS)
// Fails the first, second, ... scratch allocation of a call until the call
// needs no more; each failure must be UER_NOMEM (the sanitizer build checks
// that nothing leaks), and the call succeeds once nothing fails.
template <typename Call>
void sweepAllocations(const char *what, Call call) {
    drelo::failAllocation(0);
    ASSERT_EQ(call(), UER_OK) << what;
    const long allocations = drelo::allocationCount();
    ASSERT_GT(allocations, 0) << what;
    for (long n = 1; n <= allocations; ++n) {
        drelo::failAllocation(n);
        EXPECT_EQ(call(), UER_NOMEM) << what << ": allocation " << n << " of " << allocations;
    }
    drelo::failAllocation(0);
}

TEST(TokenRoundTrip, EveryAllocationFailureIsNoMem) {
    const std::string url = "PID=ABC1234&N=12&M=a b";
    for (int mode : {0, 1, 3}) {
        sweepAllocations("encode", [&] { return encode(url, mode, kSampleKeyDir.c_str()).rc; });
        const std::string token = encode(url, mode, kSampleKeyDir.c_str()).token;
        sweepAllocations("decode", [&] { return decode(token, kSampleKeyDir.c_str(), true).rc; });
    }
    const std::string inner = encode("PID=ABC1234&N=12", 1, kSampleKeyDir.c_str()).token;
    const std::string merged =
        encode("PID=ABC1234&X=1&DATA=" + inner.substr(inner.find("DATA=") + 5), 3,
               kSampleKeyDir.c_str())
            .token;
    sweepAllocations("decode merged",
                     [&] { return decode(merged, kSampleKeyDir.c_str(), true).rc; });
}
#endif

}  // namespace
