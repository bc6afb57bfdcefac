// Block padding for the cipher (8) and Base64 (3) layers: what AddPad
// appends, what RemovePad accepts and refuses, and that neither touches a
// byte outside the buffer.  Buffers under RemovePad are heap blocks of
// exactly their length, so a sanitizer build reports any read beyond them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "dreloCrypt.h"
#include "padding.hpp"

namespace {

using drelo::AddPad;
using drelo::RemovePad;

constexpr unsigned char kPadGuard = 0xEE;

TEST(AddPad, AppendsKBytesOfValueK) {
    struct Case {
        int len;
        int blockSize;
        int k;
    };
    const Case cases[] = {
        {16, 8, 8}, {17, 8, 7}, {23, 8, 1}, {0, 8, 8}, {1, 8, 7},
        {26, 3, 1}, {27, 3, 3}, {25, 3, 2}, {0, 3, 3}, {5, 1, 1},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> buf(static_cast<std::size_t>(c.len + c.blockSize + 4),
                                       kPadGuard);
        for (int i = 0; i < c.len; ++i) buf[static_cast<std::size_t>(i)] = 0x11;
        int len = c.len;
        ASSERT_EQ(AddPad(buf.data(), &len, c.blockSize), UER_OK);
        EXPECT_EQ(len, c.len + c.k) << c.len << " to " << c.blockSize;
        EXPECT_EQ(len % c.blockSize, 0);
        for (int i = 0; i < c.len; ++i) ASSERT_EQ(buf[static_cast<std::size_t>(i)], 0x11);
        for (int i = c.len; i < len; ++i) EXPECT_EQ(buf[static_cast<std::size_t>(i)], c.k);
        for (std::size_t i = static_cast<std::size_t>(len); i < buf.size(); ++i)
            EXPECT_EQ(buf[i], kPadGuard) << "written past the padding";
    }
}

// Arguments that would divide by zero or write before the buffer are
// refused without writing anything.
TEST(AddPad, RefusesMisuse) {
    struct Case {
        int len;
        int blockSize;
    };
    const Case cases[] = {{8, 0}, {8, -3}, {8, 256}, {-1, 8}, {-9, 3}, {INT_MAX - 1, 8}};
    for (const Case &c : cases) {
        unsigned char buf[32];
        std::memset(buf, kPadGuard, sizeof buf);
        int len = c.len;
        EXPECT_EQ(AddPad(buf + 16, &len, c.blockSize), UER_BADPARM) << c.len << " " << c.blockSize;
        EXPECT_EQ(len, c.len);
        for (unsigned char b : buf) ASSERT_EQ(b, kPadGuard);
    }
    int len = 0;
    EXPECT_EQ(AddPad(nullptr, &len, 8), UER_BADPARM);
    unsigned char one[8];
    EXPECT_EQ(AddPad(one, nullptr, 8), UER_BADPARM);
}

TEST(RemovePad, ChecksAndStrips) {
    struct Case {
        std::vector<unsigned char> bytes;
        int rc;
        int removed;
    };
    const Case cases[] = {
        {{0x41, 3, 3, 3}, UER_OK, 3},
        {{3, 3, 3}, UER_OK, 3},  // the whole buffer is padding
        {{0x41, 2, 3}, UER_BADPAD, 0},
        {{0x41, 1}, UER_OK, 1},
        {{1}, UER_OK, 1},
        {{0x41, 9}, UER_BADPAD, 0},
        {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, UER_BADPAD, 0},  // above 8 even when consistent
        {{0x41, 0}, UER_OK, 0},                           // 0 is accepted and removes nothing
        {{0}, UER_OK, 0},
        {{0x41, 5, 5, 5, 5, 5}, UER_OK, 5},  // above 3 even in the Base64 layer
        {{8, 8, 8, 8, 8, 8, 8, 8}, UER_OK, 8},
        {{8, 8, 8, 8, 8, 8, 7, 8}, UER_BADPAD, 0},
        {{0x41, 4, 4, 4, 4, 4}, UER_OK, 4},  // only the last v bytes are looked at
        {{0x80}, UER_BADPAD, 0},             // read as signed: negative
        {{0x41, 0xFF}, UER_BADPAD, 0},
        {{0x41, 0x88}, UER_BADPAD, 0},
        {{2}, UER_BADPAD, 0},  // shorter than its own count
        {{3, 3}, UER_BADPAD, 0},
        {{8, 8, 8, 8, 8, 8, 8}, UER_BADPAD, 0},
    };
    for (const Case &c : cases) {
        const std::size_t n = c.bytes.size();
        std::unique_ptr<unsigned char[]> buf(new unsigned char[n]);
        std::memcpy(buf.get(), c.bytes.data(), n);
        int len = static_cast<int>(n);
        EXPECT_EQ(RemovePad(buf.get(), &len), c.rc) << "case ending " << int(c.bytes.back());
        EXPECT_EQ(len, static_cast<int>(n) - c.removed) << "case ending " << int(c.bytes.back());
    }
}

TEST(RemovePad, EmptyOrNegativeLengthIsBadPadding) {
    // The byte before the buffer holds a valid-looking count; it must not be
    // read.
    for (int before : {0, 1}) {
        unsigned char buf[4];
        std::memset(buf, before, sizeof buf);
        for (int start : {0, -1, -8}) {
            int len = start;
            EXPECT_EQ(RemovePad(buf + 2, &len), UER_BADPAD) << start;
            EXPECT_EQ(len, start);
        }
    }
}

// Null arguments get the answer every internal function gives them.
TEST(RemovePad, NullArgumentsAreBadParameters) {
    int len = 3;
    EXPECT_EQ(RemovePad(nullptr, &len), UER_BADPARM);
    EXPECT_EQ(len, 3);
    const unsigned char one[1] = {1};
    EXPECT_EQ(RemovePad(one, nullptr), UER_BADPARM);
}

TEST(PaddingRoundTrip, AddThenRemoveRestoresTheLength) {
    for (int blockSize : {3, 8}) {
        for (int len0 = 0; len0 < 40; ++len0) {
            std::vector<unsigned char> buf(static_cast<std::size_t>(len0 + blockSize), 0x77);
            int len = len0;
            ASSERT_EQ(AddPad(buf.data(), &len, blockSize), UER_OK);
            ASSERT_EQ(RemovePad(buf.data(), &len), UER_OK);
            EXPECT_EQ(len, len0) << blockSize;
        }
    }
}

}  // namespace
