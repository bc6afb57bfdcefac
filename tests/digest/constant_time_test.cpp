// equalConstantTime: a difference anywhere, even one bit, makes the
// buffers unequal; nothing is read at length zero.
#include <gtest/gtest.h>

#include <array>

#include "constant_time.hpp"

namespace {

using drelo::equalConstantTime;

TEST(EqualConstantTime, LengthZeroIsEqualAndReadsNothing) {
    EXPECT_TRUE(equalConstantTime(nullptr, nullptr, 0));
    const unsigned char a = 1, b = 2;
    EXPECT_TRUE(equalConstantTime(&a, &b, 0));
}

TEST(EqualConstantTime, EqualBuffers) {
    std::array<unsigned char, 33> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(i * 7);
    const std::array<unsigned char, 33> b = a;
    EXPECT_TRUE(equalConstantTime(a.data(), b.data(), a.size()));
    EXPECT_TRUE(equalConstantTime(a.data(), a.data(), a.size()));
}

// Every position and every bit of it, the first and last bytes among them;
// and the bytes past n are not compared.
TEST(EqualConstantTime, AnyDifferingBitWithinTheLength) {
    const std::array<unsigned char, 32> a{};
    for (std::size_t position = 0; position < a.size(); ++position) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            std::array<unsigned char, 32> b = a;
            b[position] = static_cast<unsigned char>(1u << bit);
            EXPECT_FALSE(equalConstantTime(a.data(), b.data(), a.size()))
                << "byte " << position << ", bit " << bit;
            EXPECT_TRUE(equalConstantTime(a.data(), b.data(), position))
                << "first " << position << " bytes";
        }
    }
}

TEST(EqualConstantTime, EveryByteDiffering) {
    const std::array<unsigned char, 16> a{};
    std::array<unsigned char, 16> b;
    b.fill(0xff);
    EXPECT_FALSE(equalConstantTime(a.data(), b.data(), a.size()));
}

}  // namespace
