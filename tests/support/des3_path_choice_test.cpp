// The triple-DES decipher path des3CBC uses, checked in every test program
// that may run with DRELO_DES3_PATH set (tests/CMakeLists.txt), so that a
// forced run on a processor without the path shows up as skipped rather
// than silently testing another path.
#include <gtest/gtest.h>

#include "des_decipher.hpp"

namespace {

using drelo::des::DecipherPath;

// The table path is there on every build and processor.
TEST(DecipherPathChoice, TableAlwaysAvailable) {
    EXPECT_TRUE(drelo::des::decipherPathAvailable(DecipherPath::table));
}

// The path des3CBC deciphers with: the one DRELO_DES3_PATH names, or the
// best available.  A named path the processor lacks is reported as a skip,
// which the forced CTest runs turn into a skipped entry.
TEST(DecipherPathChoice, SelectedPathIsTheRequestedOne) {
    const auto &choice = drelo::des::decipherPathChoice();
    ASSERT_FALSE(choice.unknownName) << "DRELO_DES3_PATH must be table, avx2 or avx512";
    if (choice.forced && choice.selected != choice.requested) {
        GTEST_SKIP() << "DRELO_DES3_PATH=" << drelo::des::decipherPathName(choice.requested)
                     << " names a path this processor or build lacks; des3CBC deciphers with "
                     << drelo::des::decipherPathName(choice.selected) << " instead";
    }
    EXPECT_EQ(choice.selected, choice.requested);
    EXPECT_TRUE(drelo::des::decipherPathAvailable(choice.selected));
    if (!choice.forced) {
        for (DecipherPath better : {DecipherPath::avx512, DecipherPath::avx2}) {
            if (drelo::des::decipherPathAvailable(better)) {
                EXPECT_EQ(choice.selected, better) << "the best available path is chosen";
                break;
            }
        }
    }
}

}  // namespace
