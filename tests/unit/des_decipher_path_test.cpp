// Every triple-DES CBC decipher path (table, AVX2 and AVX-512 bitsliced)
// against ciphertext made by the enciphering pass: every length from none
// to three 512-block batches and one block, chains continued over split
// calls, tail bytes left alone, keys varied.  A path the processor or the
// build lacks is skipped with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "des_decipher.hpp"
#include "dreloCipher.h"
#include "random_bytes.hpp"

namespace {

using drelo::des::DecipherPath;
using Bytes = std::vector<unsigned char>;
using drelo::test::Block;
using drelo::test::randomBlock;
using drelo::test::randomBytes;

constexpr std::size_t kMaxBlocks = 3 * 512 + 1;
constexpr unsigned char kTailByte = 0xA5;

using DecipherFn = void (*)(Des3Info &, unsigned char *, std::size_t) noexcept;

struct PathCase {
    DecipherPath path;
    DecipherFn decipher;
};

// GoogleTest names a case by this in its messages (not by its bytes, which
// hold a function's address).
void PrintTo(const PathCase &c, std::ostream *os) { *os << drelo::des::decipherPathName(c.path); }

const PathCase kPaths[] = {
    {DecipherPath::table, drelo::des::cbcDecipherTable},
    {DecipherPath::avx2, drelo::des::cbcDecipherAvx2},
    {DecipherPath::avx512, drelo::des::cbcDecipherAvx512},
};

// A context, plaintext and its ciphertext under that context.
struct Message {
    Des3Info start;
    Bytes plain;
    Bytes cipher;
};

Message makeMessage(std::mt19937 &rng, std::size_t blocks) {
    Message m;
    const Block key1 = randomBlock(rng);
    const Block key2 = randomBlock(rng);
    const Block iv = randomBlock(rng);
    des3InitKey(&m.start, key1.data(), key2.data(), iv.data());
    m.plain = randomBytes(rng, 8 * blocks);
    m.cipher = m.plain;
    Des3Info enc = m.start;
    des3CBC(&enc, m.cipher.data(), static_cast<int>(m.cipher.size()), DES_ENCRYPT);
    return m;
}

class DecipherPathTest : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        if (!drelo::des::decipherPathAvailable(GetParam().path)) {
            GTEST_SKIP() << "the " << drelo::des::decipherPathName(GetParam().path)
                         << " path is not available on this processor or in this build";
        }
    }
};

TEST_P(DecipherPathTest, EveryLengthUpToThreeBatchesAndOneBlock) {
    std::mt19937 rng(151);
    const Message m = makeMessage(rng, kMaxBlocks);
    for (std::size_t n = 0; n <= kMaxBlocks; ++n) {
        Des3Info info = m.start;
        Bytes buffer(m.cipher.begin(), m.cipher.begin() + static_cast<std::ptrdiff_t>(8 * n));
        buffer.insert(buffer.end(), 7, kTailByte);  // bytes past the blocks stay as they are
        GetParam().decipher(info, buffer.data(), n);
        ASSERT_TRUE(std::equal(
            m.plain.begin(), m.plain.begin() + static_cast<std::ptrdiff_t>(8 * n), buffer.begin()))
            << n << " blocks";
        ASSERT_TRUE(std::all_of(buffer.end() - 7, buffer.end(),
                                [](unsigned char c) { return c == kTailByte; }))
            << n << " blocks";
        // The chain is the last ciphertext block, or the IV untouched.
        const unsigned char *expectedChain = n == 0 ? m.start.chain : m.cipher.data() + 8 * (n - 1);
        ASSERT_EQ(std::memcmp(info.chain, expectedChain, 8), 0) << n << " blocks";
        ASSERT_EQ(std::memcmp(info.iv, m.start.iv, 8), 0) << n << " blocks";
    }
}

TEST_P(DecipherPathTest, SplitCallsContinueTheChain) {
    std::mt19937 rng(152);
    for (int round = 0; round < 20; ++round) {
        const std::size_t blocks = 1 + rng() % 2100;
        const Message m = makeMessage(rng, blocks);
        Des3Info info = m.start;
        Bytes buffer = m.cipher;
        std::size_t done = 0;
        while (done < blocks) {
            // Pieces from one block to past a batch, so cuts fall inside
            // batches and on their edges.
            const std::size_t piece = std::min<std::size_t>(1 + rng() % 700, blocks - done);
            GetParam().decipher(info, buffer.data() + 8 * done, piece);
            done += piece;
        }
        ASSERT_EQ(buffer, m.plain) << "round " << round << ", " << blocks << " blocks";
    }
}

TEST_P(DecipherPathTest, AgreesWithTablePathUnderManyKeys) {
    std::mt19937 rng(153);
    constexpr std::size_t kLengths[] = {1, 31, 255, 256, 511, 513};
    for (std::size_t round = 0; round < 60; ++round) {
        const std::size_t blocks = kLengths[round % std::size(kLengths)];
        Des3Info ours{};
        const Block key1 = randomBlock(rng);
        const Block key2 = randomBlock(rng);
        const Block iv = randomBlock(rng);
        des3InitKey(&ours, key1.data(), key2.data(), iv.data());
        Des3Info reference = ours;
        const Bytes input = randomBytes(rng, 8 * blocks);
        Bytes a = input;
        Bytes b = input;
        GetParam().decipher(ours, a.data(), blocks);
        drelo::des::cbcDecipherTable(reference, b.data(), blocks);
        ASSERT_EQ(a, b) << "round " << round;
        ASSERT_EQ(std::memcmp(ours.chain, reference.chain, 8), 0) << "round " << round;
    }
}

std::string pathLabel(const testing::TestParamInfo<PathCase> &info) {
    return drelo::des::decipherPathName(info.param.path);
}

INSTANTIATE_TEST_SUITE_P(Paths, DecipherPathTest, testing::ValuesIn(kPaths), pathLabel);

}  // namespace
