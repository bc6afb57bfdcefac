/*
 * Checks how zemGetLibVersion treats the capacity passed in len: too little room is refused with
 * the required size, enough room yields the text and leaves len alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "dreloCrypt.h"

namespace {

TEST(LibVersion, CapacityRules) {
    const std::string version = DRELO_TEST_EXPECTED_VERSION;
    const int needed = static_cast<int>(version.size()) + 1;

    struct Case {
        int capacity;
        int expectedResult;
        int expectedLen;
    };
    // For a version of 5 characters needed is 6: capacity 5 gives UER_BADSIZE and len 6, while
    // capacity 10 succeeds and len stays 10.
    const Case cases[] = {
        {needed - 1, UER_BADSIZE, needed}, {0, UER_BADSIZE, needed}, {-5, UER_BADSIZE, needed},
        {needed, UER_OK, needed},          {10, UER_OK, 10},
    };
    for (const Case &c : cases) {
        char buf[16];
        std::fill(std::begin(buf), std::end(buf), '#');
        int len = c.capacity;
        EXPECT_EQ(zemGetLibVersion(buf, &len), c.expectedResult) << "capacity " << c.capacity;
        EXPECT_EQ(len, c.expectedLen) << "capacity " << c.capacity;
        if (c.expectedResult == UER_OK) {
            EXPECT_EQ(std::string(buf), version);
        } else {
            EXPECT_EQ(buf[0], '#') << "buffer must not be touched";
        }
    }
}

}  // namespace
