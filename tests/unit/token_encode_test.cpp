// zemEncodeUrl: the token format byte for byte, the argument checks in their
// order, and the state each failure leaves behind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dreloCrypt.h"
#include "token_calls.hpp"

namespace {

using drelo::test::encode;
using drelo::test::sampleKeyDir;

using drelo::test::kMissingKeyDir;
using drelo::test::kSampleKeyDir;

// No key path is needed in mode 0. The length leaves out the terminator: 26 characters up to and
// including "DATA=", 28 Base64 letters, and 2 more for the '/' written as %2F.
TEST(TokenEncode, WorkedExampleModeZero) {
    const auto r = encode("PID=ABC1234&N=12", 0, nullptr);
    ASSERT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.token, "PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB");
    EXPECT_EQ(r.tokenLen, 56);
    EXPECT_TRUE(r.guardIntact);
}

TEST(TokenEncode, PlainModeThree) {
    struct Case {
        const char *url;
        const char *token;
    };
    // In turn: a space inside a value becomes '+'; a CRYPTO parameter moves to the front and '.'
    // is escaped; a name without '=' is dropped but the '&' before it stays; a PID of spaces alone
    // ends up empty.
    const Case cases[] = {
        {"PID=ABC&NOTE=a b", "CRYPTO=3&PID=ABC&NOTE=a+b"},
        {"PID=ABC&CRYPTO=3&X=1.5", "CRYPTO=3&PID=ABC&X=1%2E5"},
        {"PID=ABC&flag", "CRYPTO=3&PID=ABC&"},
        {"PID=   ", "CRYPTO=3&PID="},
    };
    for (const Case &c : cases) {
        const auto r = encode(c.url, 3, nullptr);
        ASSERT_EQ(r.rc, UER_OK) << c.url;
        EXPECT_EQ(r.token, c.token) << c.url;
        EXPECT_EQ(r.tokenLen, static_cast<int>(r.token.size()));
    }
}

TEST(TokenEncode, HeaderCarriesPidCutToSeven) {
    struct Case {
        const char *url;
        const char *header;
    };
    // The cut affects the header only, and PID is found wherever it stands in the url. The encoder
    // does not unescape its input: "A%25" is four literal characters, and its '%' is escaped
    // again.
    const Case cases[] = {
        {"PID=ABCDEFGHI&N=1", "PID=ABCDEFG&CRYPTO=0&DATA="},
        {"PID=AB&N=1", "PID=AB&CRYPTO=0&DATA="},
        {"PID=&N=1", "PID=&CRYPTO=0&DATA="},
        {"N=1&PID=XYZ", "PID=XYZ&CRYPTO=0&DATA="},
        // "+" and "%" travel escaped so that the receiver's unescaping gives
        // back the value the enclosed text carries.
        {"PID=A+B&N=1", "PID=A%2BB&CRYPTO=0&DATA="},
        {"PID=A%25&N=1", "PID=A%2525&CRYPTO=0&DATA="},
    };
    for (const Case &c : cases) {
        const auto r = encode(c.url, 0, nullptr);
        ASSERT_EQ(r.rc, UER_OK) << c.url;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(r.token.rfind(c.header, 0), 0u) << r.token;
    }
}

// The argument asks for mode 1 with no key path, which would fail, so UER_OK shows that the
// parameter wins before any key is looked up. Since CRYPTO leaves the url before the text is
// enclosed, the token equals that of the worked example.
TEST(TokenEncode, CryptoParameterOverridesModeAndLeavesUrl) {
    const auto r = encode("PID=ABC1234&CRYPTO=0&N=12", 1, nullptr);
    ASSERT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.url, "PID=ABC1234&N=12");
    EXPECT_EQ(r.token, "PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB");
}

// Padding: text + checksum a multiple of 3 gets three Base64 pad bytes; in
// mode 1 a multiple of 8 gets a whole cipher padding block.  Token length
// follows 19 + p + 4b/3 + 2 * (number of '+' and '/').
TEST(TokenEncode, TokenLengthFollowsBlockSize) {
    for (int mode : {0, 1}) {
        // Forty consecutive lengths cover every combination of remainders modulo 3 and modulo 8.
        for (int valueLen = 0; valueLen < 40; ++valueLen) {
            const std::string url =
                "PID=ABC&V=" + std::string(static_cast<std::size_t>(valueLen), 'x');
            const auto r = encode(url, mode, kSampleKeyDir.c_str());
            ASSERT_EQ(r.rc, UER_OK) << url;
            const int t = static_cast<int>(url.size());
            // With two 'x' in mode 1, t is 12 and 16 with the checksum; being a multiple of 8 it
            // grows to 24, and being a multiple of 3 that grows to 27, which is 36 Base64 letters.
            int b = t + 4;
            if (mode == 1) b += 8 - b % 8;
            b += 3 - b % 3;
            const std::size_t data = r.token.find("DATA=") + 5;
            int escapes = 0;
            for (std::size_t i = data; i < r.token.size(); ++i) escapes += r.token[i] == '%';
            // The 19 is "PID=" (4), "&CRYPTO=0" (9) and "&DATA=" (6); the 3 is the PID "ABC". An
            // escaped letter takes three characters in place of one, hence two more for each '%'.
            EXPECT_EQ(r.tokenLen, 19 + 3 + 4 * b / 3 + 2 * escapes) << url;
        }
    }
}

TEST(TokenEncode, CapacityIsExactlyTokenPlusTerminator) {
    for (int mode : {0, 1, 3}) {
        const std::string url = "PID=ABC1234&N=12&NOTE=capacity check";
        const auto full = encode(url, mode, kSampleKeyDir.c_str());
        ASSERT_EQ(full.rc, UER_OK);
        // tokenLen goes in as a capacity that includes the terminator and comes out as a length
        // without it.
        const int need = full.tokenLen + 1;

        const auto exact = encode(url, mode, kSampleKeyDir.c_str(), need);
        EXPECT_EQ(exact.rc, UER_OK) << mode;
        EXPECT_EQ(exact.token, full.token);
        EXPECT_TRUE(exact.guardIntact);

        // The characters of the token would fit here, but not their terminator. The caller's value
        // is replaced by a length only on success, so it can be used again after a failure.
        const auto shorter = encode(url, mode, kSampleKeyDir.c_str(), need - 1);
        EXPECT_EQ(shorter.rc, UER_BADSIZE) << mode;
        EXPECT_EQ(shorter.tokenLen, need - 1) << "capacity must be kept on failure";
        EXPECT_TRUE(shorter.guardIntact);
    }
}

struct EncodeFailureCase {
    const char *name;
    const char *url;
    int mode;
    // Pointers are stored, not copies, so a path made at run time needs an owner that outlives the
    // tests; kKeysStr is that owner.
    const char *keyPath;
    int capacity;
    // Every row is a failure, and the test expects tokenLen to come back equal to capacity.
    int rc;
    // Differs from url once a valid CRYPTO parameter has been taken out: "PID=ABC&CRYPTO=2&N=1" is
    // left as "PID=ABC&N=1". With CRYPTO=7 or an empty value the call fails before that and the
    // url stays whole.
    const char *urlAfter;    // the caller's url after the call
    // The header is written before the mode 2 refusal, the key lookup and the size check of the
    // whole token, so those failures leave it in the buffer.
    const char *tokenAfter;  // what the token buffer holds ("" = untouched)
};

// GoogleTest names a case by this in its messages (not by its bytes, which
// hold addresses).
void PrintTo(const EncodeFailureCase &c, std::ostream *os) { *os << c.name; }

class TokenEncodeFailure : public ::testing::TestWithParam<EncodeFailureCase> {};

// Besides the result, this pins how far the call got, so moving a check to another place in
// zemEncodeUrl can break a row even when the error code stays the same.
TEST_P(TokenEncodeFailure, ResultAndStateLeft) {
    const EncodeFailureCase &c = GetParam();
    const auto r = encode(c.url, c.mode, c.keyPath, c.capacity);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.url, c.urlAfter);
    EXPECT_EQ(r.token, c.tokenAfter);
    EXPECT_EQ(r.tokenLen, c.capacity);
    EXPECT_TRUE(r.guardIntact);
}

// At namespace scope so that the c_str() stored in the table stays valid while the tests run.
const std::string kKeysStr = sampleKeyDir();

// Mode 1 with a null key directory: a caller error on Unix; on Windows the
// key is looked up in the registry, which holds no key ABC here.
#ifdef _WIN32
constexpr int kModeOneNullKeyPathResult = UER_NOKEY;
#else
constexpr int kModeOneNullKeyPathResult = UER_BADPARM;
#endif

// The capacities sit on the edges. "PID=ABC&CRYPTO=0&DATA=" has 22 characters, so 21 cannot hold
// it and 23 holds it with its terminator but no data; the plain token has 20 and needs 21. A
// capacity below the url's own length is UER_BADPARM, not UER_BADSIZE. With 24 and no key file,
// the missing key is reported although the token would not fit either.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenEncodeFailure,
    ::testing::Values(
        EncodeFailureCase{"ModeBelowRange", "PID=ABC&N=1", -1, nullptr, 256, UER_BADPARM,
                          "PID=ABC&N=1", ""},
        EncodeFailureCase{"ModeAboveRange", "PID=ABC&N=1", 4, nullptr, 256, UER_BADPARM,
                          "PID=ABC&N=1", ""},
        EncodeFailureCase{"ModeArgumentTestedBeforeCryptoParameter", "PID=ABC&CRYPTO=0", 4, nullptr,
                          256, UER_BADPARM, "PID=ABC&CRYPTO=0", ""},
        EncodeFailureCase{"UrlLongerThanCapacityAllows", "PID=ABC&N=123456789012345678901", 0,
                          nullptr, 10, UER_BADPARM, "PID=ABC&N=123456789012345678901", ""},
        EncodeFailureCase{"NoPidModeZero", "N=1&XPID=2", 0, nullptr, 256, UER_BADURL, "N=1&XPID=2",
                          ""},
        EncodeFailureCase{"NoPidModeThree", "N=1", 3, nullptr, 256, UER_BADURL, "N=1", ""},
        EncodeFailureCase{"CryptoSeven", "PID=ABC&CRYPTO=7&N=1", 0, nullptr, 256, UER_BADURL,
                          "PID=ABC&CRYPTO=7&N=1", ""},
        EncodeFailureCase{"CryptoEmpty", "PID=ABC&CRYPTO=&N=1", 0, nullptr, 256, UER_BADURL,
                          "PID=ABC&CRYPTO=&N=1", ""},
        EncodeFailureCase{"ModeTwoArgument", "PID=ABC&N=1", 2, nullptr, 256, UER_BADPARM,
                          "PID=ABC&N=1", "PID=ABC&CRYPTO=2&DATA="},
        EncodeFailureCase{"ModeTwoParameter", "PID=ABC&CRYPTO=2&N=1", 0, nullptr, 256, UER_BADPARM,
                          "PID=ABC&N=1", "PID=ABC&CRYPTO=2&DATA="},
        EncodeFailureCase{"ModeOneNullKeyPath", "PID=ABC&CRYPTO=1&N=1", 0, nullptr, 256,
                          kModeOneNullKeyPathResult, "PID=ABC&N=1", "PID=ABC&CRYPTO=1&DATA="},
        EncodeFailureCase{"ModeOneNoKeyFile", "PID=QQQ&N=1", 1, kMissingKeyDir, 256, UER_NOFILE,
                          "PID=QQQ&N=1", "PID=QQQ&CRYPTO=1&DATA="},
        EncodeFailureCase{"ModeOneKeyFailsBeforeSizeCheck", "PID=QQQ&N=1", 1, kMissingKeyDir, 24,
                          UER_NOFILE, "PID=QQQ&N=1", "PID=QQQ&CRYPTO=1&DATA="},
        EncodeFailureCase{"ModeOneIdentifierWithoutFile", "PID=ABX&N=1", 1, kKeysStr.c_str(), 256,
                          UER_NOFILE, "PID=ABX&N=1", "PID=ABX&CRYPTO=1&DATA="},
        EncodeFailureCase{"HeaderDoesNotFit", "PID=ABC&N=1", 0, nullptr, 21, UER_BADSIZE,
                          "PID=ABC&N=1", ""},
        EncodeFailureCase{"HeaderFitsTokenDoesNot", "PID=ABC&N=1", 0, nullptr, 23, UER_BADSIZE,
                          "PID=ABC&N=1", "PID=ABC&CRYPTO=0&DATA="},
        EncodeFailureCase{"PlainTokenDoesNotFit", "PID=ABC&N=1", 3, nullptr, 20, UER_BADSIZE,
                          "PID=ABC&N=1", ""}),
    [](const ::testing::TestParamInfo<EncodeFailureCase> &p) { return std::string(p.param.name); });

// Key records that load but must not be used, and one too large to load.
TEST(TokenEncode, KeyRecordFailures) {
    using drelo::test::KeyFields;
    using drelo::test::makeKeyRecord;
    drelo::test::TempDir dir;
    KeyFields oldVersion;
    oldVersion.version = 1;
    KeyFields otherMarket;
    otherMarket.marketId = "ABD";
    drelo::test::Bytes tooLong = makeKeyRecord(KeyFields{});
    tooLong.push_back(0);
    // The PID selects the file, so each PID below meets one kind of record. ABG gets no file,
    // which keeps UER_NOFILE apart from the records that exist: one byte too many is UER_NOKEY, a
    // record that loads but is refused is UER_BADKEY.
    dir.writeKeyFile("ABC", makeKeyRecord(oldVersion));
    dir.writeKeyFile("ABD", makeKeyRecord(KeyFields{}));  // marketId ABC in file ABD
    dir.writeKeyFile("ABE", tooLong);
    dir.writeKeyFile("ABF", drelo::test::Bytes(20, 0));
    struct Case {
        const char *pid;
        int rc;
    };
    for (const Case &c : {Case{"ABC", UER_BADKEY}, Case{"ABD", UER_BADKEY}, Case{"ABE", UER_NOKEY},
                          Case{"ABF", UER_BADKEY}, Case{"ABG", UER_NOFILE}}) {
        const auto r = encode(std::string("PID=") + c.pid + "&N=1", 1, dir.path().c_str());
        EXPECT_EQ(r.rc, c.rc) << c.pid;
        EXPECT_EQ(r.token, std::string("PID=") + c.pid + "&CRYPTO=1&DATA=");
        // The same records refuse to open a token made with a good key.
        const std::string good = encode(std::string("PID=") + c.pid + "&N=1", 0, nullptr).token;
        // Only the mode digit changes, so the header sends the decoder to the key while the block
        // stays unenciphered. The expected code is the key's own, which shows that a key failure
        // is reported ahead of anything wrong with the deciphered block.
        std::string modeOne = good;
        modeOne.replace(modeOne.find("CRYPTO=0"), 8, "CRYPTO=1");
        EXPECT_EQ(drelo::test::decode(modeOne, dir.path().c_str(), true).rc, c.rc) << c.pid;
    }
}

// Called directly, with 11 as the length of url. Neither the buffer nor len may change when a
// pointer is refused.
TEST(TokenEncode, NullPointersAreRefused) {
    char url[] = "PID=ABC&N=1";
    char token[64] = "untouched";
    int len = sizeof token;
    EXPECT_EQ(zemEncodeUrl(nullptr, 11, token, &len, 0, nullptr), UER_BADPARM);
    EXPECT_EQ(zemEncodeUrl(url, 11, nullptr, &len, 0, nullptr), UER_BADPARM);
    EXPECT_STREQ(token, "untouched");
    EXPECT_EQ(len, static_cast<int>(sizeof token));
}

// Nothing random enters a token: equal text, mode and key give equal tokens. The PID stays
// readable in the header in mode 1 too, since the receiver needs it to find the key.
TEST(TokenEncode, EnciphersDeterministically) {
    const auto a = encode("PID=ABC&N=1&M=x y", 1, kSampleKeyDir.c_str());
    const auto b = encode("PID=ABC&N=1&M=x y", 1, kSampleKeyDir.c_str());
    ASSERT_EQ(a.rc, UER_OK);
    EXPECT_EQ(a.token, b.token);
    EXPECT_EQ(a.token.rfind("PID=ABC&CRYPTO=1&DATA=", 0), 0u);
    EXPECT_NE(a.token, encode("PID=ABC&N=1&M=x y", 0, nullptr).token);
}

}  // namespace
