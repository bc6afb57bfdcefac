// The Solaris-format report of a failed triple-DES argument check, used by
// the statically linked program and on Unix systems other than glibc ones.
// This file switches the format on for itself, so it runs on any Unix.
#include <gtest/gtest.h>

#ifndef _WIN32

#  ifndef DRELO_ASSERT_SOLARIS_FORMAT
#    define DRELO_ASSERT_SOLARIS_FORMAT 1
#  endif
#  include "des_assert.hpp"

namespace {

#  define CHECK_IN_UNIT(expr) DRELO_DES_ASSERT("des3", "des3.cpp", (expr), #  expr)

int checkedDirection(const unsigned char *buffer, int direction) {
    CHECK_IN_UNIT(buffer);
    CHECK_IN_UNIT(direction == 1 || direction == 0);
    return direction;
}

TEST(DesAssertSolarisFormat, PassingChecksDoNothing) {
    const unsigned char byte = 0;
    EXPECT_EQ(checkedDirection(&byte, 1), 1);
    EXPECT_EQ(checkedDirection(&byte, 0), 0);
}

TEST(DesAssertSolarisFormatDeathTest, ReportsFileLineAndExpression) {
    const unsigned char byte = 0;
    EXPECT_DEATH(checkedDirection(nullptr, 1), "^des3\\.cpp:[0-9]+: failed assertion `buffer'\n$");
    EXPECT_DEATH(checkedDirection(&byte, 2),
                 "^des3\\.cpp:[0-9]+: failed assertion `direction == 1 \\|\\| direction == 0'\n$");
}

}  // namespace

#endif
