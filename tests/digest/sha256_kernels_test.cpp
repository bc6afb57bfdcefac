// Each SHA-256 compression kernel this build and processor have, run
// directly: the one-block examples of FIPS 180-4 padded by hand, and long
// runs of blocks against the portable kernel, so that a kernel the digest
// objects do not pick on this machine is still checked wherever it can run.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sha256_kernels.hpp"

namespace {

using drelo::Sha256Kernel;
using drelo::Sha256State;

constexpr Sha256State kInitialHash = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

class Sha256Kernels : public ::testing::TestWithParam<Sha256Kernel> {
protected:
    void SetUp() override {
        if (!drelo::sha256KernelAvailable(GetParam()))
            GTEST_SKIP() << "this build or processor has no such kernel";
    }
};

// "abc" and "" padded to one block (FIPS 180-4, 5.1.1), and their digests
// as the eight words of the hash value.
TEST_P(Sha256Kernels, OneBlockExamples) {
    struct Case {
        std::string message;
        Sha256State digest;
    };
    const Case cases[] = {
        {"abc",
         {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223, 0xb00361a3, 0x96177a9c, 0xb410ff61,
          0xf20015ad}},
        {"",
         {0xe3b0c442, 0x98fc1c14, 0x9afbf4c8, 0x996fb924, 0x27ae41e4, 0x649b934c, 0xa495991b,
          0x7852b855}},
    };
    for (const Case &c : cases) {
        unsigned char block[64] = {};
        for (std::size_t i = 0; i < c.message.size(); ++i)
            block[i] = static_cast<unsigned char>(c.message[i]);
        block[c.message.size()] = 0x80;
        block[63] = static_cast<unsigned char>(8 * c.message.size());
        Sha256State state = kInitialHash;
        drelo::sha256Blocks(GetParam(), state, block, 1);
        EXPECT_EQ(state, c.digest) << '"' << c.message << '"';
    }
}

// Random blocks, from one to seventeen in one call and from random hash
// values: the kernel must end where the portable one ends.
TEST_P(Sha256Kernels, AgreeWithThePortableKernel) {
    std::mt19937 random(20270104);
    for (std::size_t count = 1; count <= 17; ++count) {
        std::vector<unsigned char> blocks(64 * count);
        for (unsigned char &b : blocks) b = static_cast<unsigned char>(random());
        Sha256State start;
        for (std::uint32_t &word : start) word = static_cast<std::uint32_t>(random());
        Sha256State expected = start;
        drelo::sha256BlocksPortable(expected, blocks.data(), count);
        Sha256State got = start;
        drelo::sha256Blocks(GetParam(), got, blocks.data(), count);
        EXPECT_EQ(got, expected) << count << " blocks";
    }
}

INSTANTIATE_TEST_SUITE_P(EachKernel, Sha256Kernels,
                         ::testing::Values(Sha256Kernel::portable, Sha256Kernel::shaExtensions),
                         [](const ::testing::TestParamInfo<Sha256Kernel> &param) {
                             return param.param == Sha256Kernel::portable ? "portable"
                                                                          : "shaExtensions";
                         });

// The digest objects use the fastest kernel the processor can run.
TEST(Sha256KernelInUse, IsTheFastestAvailable) {
    const Sha256Kernel expected = drelo::sha256KernelAvailable(Sha256Kernel::shaExtensions)
                                      ? Sha256Kernel::shaExtensions
                                      : Sha256Kernel::portable;
    EXPECT_EQ(drelo::sha256KernelInUse(), expected);
}

}  // namespace
