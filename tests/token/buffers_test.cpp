// Output buffers and the library's own: every size across each boundary
// gives the same token as a roomy buffer, a short buffer is answered with
// the capacity needed, and nothing is written past a capacity.
#include <gtest/gtest.h>

#include <string>

#include "token_calls.hpp"

namespace {

using namespace drelo::token_tests;

// A query string of exactly len bytes.
std::string queryOfLength(std::size_t len) {
    std::string q = "PID=ABC1234&V=";
    while (q.size() < len) q += static_cast<char>('a' + q.size() % 26);
    q.resize(len);
    return q;
}

// Around the library's 2048-byte stack buffers (a query, its copies, the
// token) and 8 KB, where the bindings' own stack space ends.
const std::size_t kBoundaries[] = {2048, 2048 * 3 / 4, 2048 / 3, 8192, 8192 * 3 / 4, 8192 / 3};

TEST(TokenBuffers, EverySizeAcrossTheLocalBuffersRoundTrips) {
    for (const bool tagged : {false, true}) {
        for (const std::size_t boundary : kBoundaries) {
            for (std::size_t len = boundary - 70; len <= boundary + 70; ++len) {
                const std::string q = queryOfLength(len);
                const Encoded e = encode(encodeOptions(1, kKeys, tagged), q);
                ASSERT_EQ(e.kind, DRELO_OK) << len << ": " << e.err.message;
                const Decoded d = decode(DecodeOptions().o, e.token);
                ASSERT_EQ(d.kind, DRELO_OK) << len << ": " << d.err.message;
                ASSERT_EQ(d.query, q) << len;
            }
        }
    }
}

TEST(TokenBuffers, ShortEncodeBufferGetsTheCapacityNeeded) {
    const drelo_encode_opts o = encodeOptions(1, kKeys, true);
    const std::string q = queryOfLength(300);
    const Encoded roomy = encode(o, q);
    ASSERT_EQ(roomy.kind, DRELO_OK);
    // A sizing call: no buffer at all.
    std::size_t len = 0;
    drelo_error e;
    ASSERT_EQ(drelo_encode(&o, q.data(), q.size(), nullptr, &len, &e), DRELO_ARGUMENT);
    EXPECT_EQ(e.reason, DRELO_REASON_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, roomy.token.size() + 1);
    // One byte short, then exactly enough; the byte after the capacity is
    // never written.
    for (const std::size_t capacity : {roomy.token.size(), roomy.token.size() + 1}) {
        std::string buf(capacity + 1, '#');
        len = capacity;
        const int kind = drelo_encode(&o, q.data(), q.size(), buf.data(), &len, &e);
        EXPECT_EQ(buf[capacity], '#');
        if (capacity == roomy.token.size()) {
            EXPECT_EQ(kind, DRELO_ARGUMENT);
            EXPECT_EQ(len, roomy.token.size() + 1);
        } else {
            ASSERT_EQ(kind, DRELO_OK);
            EXPECT_EQ(std::string(buf.data(), len), roomy.token);
        }
    }
}

TEST(TokenBuffers, ShortDecodeBufferGetsTheCapacityNeeded) {
    const std::string q = queryOfLength(500);
    const Encoded made = encode(encodeOptions(1, kKeys, true), q);
    const DecodeOptions d;
    for (const std::size_t capacity : {std::size_t{0}, q.size(), q.size() + 1}) {
        std::string buf(capacity + 1, '#');
        std::size_t len = capacity;
        drelo_error e;
        const int kind = drelo_decode(&d.o, made.token.data(), made.token.size(),
                                      capacity ? buf.data() : nullptr, &len, nullptr, &e);
        EXPECT_EQ(buf[capacity], '#');
        if (capacity <= q.size()) {
            EXPECT_EQ(kind, DRELO_ARGUMENT);
            EXPECT_EQ(e.reason, DRELO_REASON_BUFFER_TOO_SMALL);
            EXPECT_EQ(len, q.size() + 1);
            EXPECT_EQ(buf.substr(0, capacity).find(q.substr(20, 40)), std::string::npos)
                << "the opened text stays behind in a buffer that was too small";
        } else {
            ASSERT_EQ(kind, DRELO_OK) << e.message;
            EXPECT_EQ(std::string(buf.data(), len), q);
        }
    }
}

// A framework may hand over a lone line feed in a value (a raw one in the
// query string), which the rebuilt token escapes as the encoder does, as
// %0D%0A: six bytes for one.  The rebuild stays within its bound (under the
// sanitizers an overrun shows) and the mode 3 token opens to the line feeds.
TEST(TokenBuffers, ParsedValuesOfLineFeedsFitTheRebuild) {
    for (const std::size_t feeds : {std::size_t{1}, std::size_t{700}, std::size_t{1600}}) {
        const std::string value(feeds, '\n');
        const drelo_param params[] = {
            {"CRYPTO", 6, "3", 1}, {"PID", 3, "ABC1234", 7}, {"N", 1, value.data(), value.size()}};
        std::string out(drelo_decode_params_bound(params, 3), '\0');
        ASSERT_GT(out.size(), 6 * feeds);
        std::size_t len = out.size();
        int mode = -1;
        drelo_error e;
        const DecodeOptions o({}, DRELO_MODE(3));
        ASSERT_EQ(drelo_decode_params(&o.o, params, 3, out.data(), &len, &mode, &e), DRELO_OK)
            << feeds << ": " << e.message;
        EXPECT_EQ(std::string(out.data(), len), "PID=ABC1234&N=" + value) << feeds;
        EXPECT_EQ(mode, 3);
    }
}

TEST(TokenBuffers, BoundsOfTextsTooLongAreZero) {
    EXPECT_EQ(drelo_decode_bound(std::size_t{1} << 40), 0u);
    EXPECT_EQ(drelo_encode_bound(nullptr, "x", std::size_t{1} << 40), 0u);
    EXPECT_EQ(drelo_encode_bound(nullptr, nullptr, 5), 0u);
    const drelo_param huge{"PID", 3, "x", std::size_t{1} << 40};
    EXPECT_EQ(drelo_decode_params_bound(&huge, 1), 0u);
}

}  // namespace
