// Drawing key sets through scripted random sources: every listed weak or
// semi-weak key, and K1 = K2, is drawn again; broken sources stop the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "des_keys.hpp"
#include "key_generation.hpp"
#include "system_random.hpp"

namespace {

using drelokey::DesKey;
using drelokey::KeySet;

using Draw = std::array<unsigned char, 24>;

// K1 fills bytes 0 to 7, K2 bytes 8 to 15 and the IV bytes 16 to 23. The three copies must cover
// all 24 bytes between them, because d starts out uninitialised.
Draw draw(const DesKey &k1, const DesKey &k2, const DesKey &iv) {
    Draw d;
    std::copy(k1.begin(), k1.end(), d.begin());
    std::copy(k2.begin(), k2.end(), d.begin() + 8);
    std::copy(iv.begin(), iv.end(), d.begin() + 16);
    return d;
}

// Hands out the scripted draws in turn and counts the requests; fails once
// the script is used up.
struct ScriptedSource {
    std::vector<Draw> script;
    // Index of the next draw and, equally, the number of requests served so far. A refused request
    // leaves it unchanged.
    std::size_t used = 0;

    // The callable keeps a pointer to this source, not a copy, which lets a test read used
    // afterwards. The source must therefore outlive it and stay where it is.
    drelokey::RandomFill fill() {
        return [this](std::span<unsigned char> out, std::string &error) {
            // The first test also guards the index into script below. A request for anything but a
            // whole 24-byte draw is refused with the same message.
            if (used == script.size() || out.size() != sizeof(Draw)) {
                error = "script exhausted";
                return false;
            }
            std::memcpy(out.data(), script[used++].data(), out.size());
            return true;
        };
    }
};

// Both sound keys already have odd parity in every byte (0x13 has three bits set), so setting the
// parity leaves them unchanged and the tests can compare results with plain equality.
const DesKey kSoundA = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
const DesKey kSoundB = {0x80, 0x94, 0x1a, 0xa8, 0x1c, 0x04, 0x04, 0x0d};
const DesKey kIv = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x78};

std::vector<DesKey> listedKeys() {
    std::vector<DesKey> all(drelokey::kWeakKeys.begin(), drelokey::kWeakKeys.end());
    all.insert(all.end(), drelokey::kSemiWeakKeys.begin(), drelokey::kSemiWeakKeys.end());
    return all;
}

// A listed key as a raw draw may come with any parity bits: the draw's
// parity is set before the check.  Both forms must be refused.
TEST(DrawKeySet, EveryListedKeyIsDrawnAgainInEitherPosition) {
    for (const DesKey &listed : listedKeys()) {
        DesKey rawForm = listed;
        for (unsigned char &b : rawForm) b &= 0xFE;
        for (const DesKey &bad : {listed, rawForm}) {
            for (int position = 1; position <= 2; ++position) {
                SCOPED_TRACE("key " + std::to_string(bad[0]) + "," + std::to_string(bad[4]) +
                             " as K" + std::to_string(position));
                ScriptedSource source;
                // The whole draw must be replaced, not just the bad key: with the bad key as K1,
                // the first draw's K2 is kSoundA, yet K2 has to end up as the second draw's
                // kSoundB.
                source.script = {position == 1 ? draw(bad, kSoundA, kIv) : draw(kSoundA, bad, kIv),
                                 draw(kSoundA, kSoundB, kIv)};
                KeySet keys;
                std::string error;
                ASSERT_TRUE(drelokey::drawKeySet(source.fill(), keys, error)) << error;
                EXPECT_EQ(source.used, 2u);
                EXPECT_EQ(keys.key1, kSoundA);
                EXPECT_EQ(keys.key2, kSoundB);
            }
        }
    }
}

TEST(DrawKeySet, EqualKeysAreDrawnAgainEvenWhenOnlyParityDiffers) {
    DesKey otherParity = kSoundA;
    for (unsigned char &b : otherParity) b ^= 0x01;
    ScriptedSource source;
    // The second draw differs from the first only in parity bits (0x13 against 0x12), so it is
    // still K1 = K2. The third has its keys in the opposite order, so the result can only have
    // come from there.
    source.script = {draw(kSoundA, kSoundA, kIv), draw(kSoundA, otherParity, kIv),
                     draw(kSoundB, kSoundA, kIv)};
    KeySet keys;
    std::string error;
    ASSERT_TRUE(drelokey::drawKeySet(source.fill(), keys, error)) << error;
    EXPECT_EQ(source.used, 3u);
    EXPECT_EQ(keys.key1, kSoundB);
    EXPECT_EQ(keys.key2, kSoundA);
}

TEST(DrawKeySet, ParityOnTheKeysOnlyAndIvAsDrawn) {
    // Some bytes here need their low bit changed and some do not: 0x12 has two bits set and
    // becomes 0x13, while 0x34 has three and stays.
    const DesKey even1 = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    const DesKey even2 = {0x00, 0xfe, 0x28, 0x82, 0x44, 0x66, 0x88, 0xaa};
    // Parity setting would alter this IV, turning 0x00 into 0x01 and 0x03 into 0x02, so the exact
    // comparison below would notice it.
    const DesKey iv = {0x00, 0x00, 0x03, 0x03, 0xff, 0xfe, 0x10, 0x20};
    ScriptedSource source;
    source.script = {draw(even1, even2, iv)};
    KeySet keys;
    std::string error;
    ASSERT_TRUE(drelokey::drawKeySet(source.fill(), keys, error)) << error;
    EXPECT_TRUE(drelokey::hasOddParity(keys.key1));
    EXPECT_TRUE(drelokey::hasOddParity(keys.key2));
    // sameKey ignores the low bits and hasOddParity fixes them, so the two checks together settle
    // every bit of the key.
    EXPECT_TRUE(drelokey::sameKey(keys.key1, even1));
    EXPECT_TRUE(drelokey::sameKey(keys.key2, even2));
    EXPECT_EQ(keys.iv, iv);
}

TEST(DrawKeySet, BrokenSourcesStopWithAReasonAndLeaveNoKeys) {
    // A source stuck on a weak key.
    ScriptedSource stuck;
    // Exactly as many draws as the loop may make: one request more would end in "script exhausted"
    // instead of the message expected below.
    stuck.script.assign(drelokey::kMaxDraws, draw(drelokey::kWeakKeys[2], kSoundA, kIv));
    KeySet keys;
    // Non-zero beforehand, so that the zero IV checked below shows that the failed call cleared
    // it.
    keys.iv.fill(0x5A);
    std::string error;
    EXPECT_FALSE(drelokey::drawKeySet(stuck.fill(), keys, error));
    EXPECT_EQ(stuck.used, static_cast<std::size_t>(drelokey::kMaxDraws));
    EXPECT_NE(error.find("no usable key set"), std::string::npos) << error;
    EXPECT_EQ(keys.key1, DesKey{});
    EXPECT_EQ(keys.iv, DesKey{});

    // A source that fails outright: its reason is passed on.
    ScriptedSource failing;
    // Emptied so that the text compared below cannot be left over from the stuck source. The empty
    // script makes the very first request fail.
    error.clear();
    EXPECT_FALSE(drelokey::drawKeySet(failing.fill(), keys, error));
    EXPECT_EQ(error, "script exhausted");
}

TEST(SystemRandom, FreshSoundSetsEveryTime) {
    const drelokey::RandomFill system = [](std::span<unsigned char> out, std::string &error) {
        return drelokey::systemRandom(out, error);
    };
    std::set<DesKey> seen;
    for (int i = 0; i < 1000; ++i) {
        KeySet keys;
        std::string error;
        ASSERT_TRUE(drelokey::drawKeySet(system, keys, error)) << error;
        ASSERT_TRUE(drelokey::keySetProblem(keys).empty());
        ASSERT_TRUE(drelokey::hasOddParity(keys.key1) && drelokey::hasOddParity(keys.key2));
        seen.insert(keys.key1);
        seen.insert(keys.key2);
        seen.insert(keys.iv);
    }
    // Keys have 56 random bits after parity and IVs 64, so a chance repeat among these values has
    // odds below one in ten billion.
    EXPECT_EQ(seen.size(), 3000u) << "a repeated 8-byte value among 3000 random draws";
}

}  // namespace
