// zemDecodeUrl: opening tokens of every mode, the failure table, tampered
// tokens, and the bounds on the caller's url buffer.
#include <gtest/gtest.h>

#include <zlib.h>

#include <ostream>
#include <string>

#include "dreloCipher.h"
#include "dreloCrypt.h"
#include "token_calls.hpp"

namespace {

using drelo::test::decode;
using drelo::test::encode;
using drelo::test::sampleKeyDir;

using drelo::test::kMissingKeyDir;
using drelo::test::kSampleKeyDir;
// The block behind this DATA is 21 bytes: 16 of text ("PID=ABC1234&N=12"), 4 of checksum and 1 pad
// byte of value 1, since 20 leaves 2 over a multiple of 3. They make 28 Base64 letters, one of
// them a '/' that travels as %2F.
const std::string kExample = "PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB";

// EXPECT_EQ rather than ASSERT_EQ, because a function that returns a value cannot use the fatal
// form; after a failure the caller goes on with whatever token came back. The key directory is
// passed in every mode, as mode 3 needs it too when the url carries an enciphered DATA.
std::string tokenFor(const std::string &url, int mode) {
    const auto r = encode(url, mode, kSampleKeyDir.c_str());
    EXPECT_EQ(r.rc, UER_OK) << url;
    return r.token;
}

// Takes everything to the end of the token, so DATA must be present and must be the last
// parameter. The text is returned still escaped.
std::string dataOf(const std::string &token) { return token.substr(token.find("DATA=") + 5); }

// A plain token laid out as the encoder lays it out, carrying a DATA text
// that does not open for it (the encoder refuses to make such a token).
// Escaping a DATA text once more only turns each '%' of its escapes into %25.
std::string plainTokenCarrying(const std::string &query, const std::string &dataText) {
    // In a plain token the DATA text is itself a parameter value and is escaped a second time: %2F
    // travels as %252F, and reading the parameter gives back %2F for the block's own decoding. The
    // query is copied as it is, so it must hold nothing that needs escaping.
    std::string escaped;
    for (char c : dataText) escaped += c == '%' ? std::string("%25") : std::string(1, c);
    return "CRYPTO=3&" + query + "&DATA=" + escaped;
}

// A mode 0 token over an arbitrary block: text, big-endian CRC, pad to 3.
std::string modeZeroToken(const std::string &pid, const std::string &text, bool goodCrc = true) {
    // The pid goes into the clear header only and need not match the one in text, which is how the
    // rows about a foreign enclosed PID are made.
    std::string block = text;
    uLong crc =
        crc32(0L, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(text.size()));
    // Flipping one bit leaves length and padding valid, so the checksum alone can refuse the
    // block.
    if (!goodCrc) crc ^= 1;
    for (int shift = 24; shift >= 0; shift -= 8) block += static_cast<char>((crc >> shift) & 0xFF);
    // Between 1 and 3, never 0, so the last byte of a block is a pad count. "PID=ABC&N=1" is 11
    // bytes, 15 with the checksum, and gets three bytes of value 3; "PID=ABD" reaches 11 and gets
    // a single 1.
    const char pad = static_cast<char>(3 - block.size() % 3);
    block.append(static_cast<std::size_t>(pad), pad);
    // The padded block is a multiple of 3, so the Base64 is exactly 4/3 of it and needs no '='.
    // The extra byte is room for the terminator and is cut off again below.
    std::string b64(block.size() / 3 * 4 + 1, '\0');
    HTUU_encode(reinterpret_cast<const unsigned char *>(block.data()),
                static_cast<uint32_t>(block.size()), b64.data());
    b64.resize(b64.size() - 1);
    std::string escaped;
    // A bare '+' would be unescaped to a space by the decoder and lost as a Base64 letter.
    for (char c : b64) escaped += c == '+' ? "%2B" : c == '/' ? "%2F" : std::string(1, c);
    return "PID=" + pid + "&CRYPTO=0&DATA=" + escaped;
}

// The key directory does not exist, so success also shows that mode 0 needs no key. When the
// caller does not ask for the mode, it is appended to the text as "&CRYPTO=0", 9 characters on top
// of 16.
TEST(TokenDecode, WorkedExampleBothWays) {
    const auto withoutMode = decode(kExample, kMissingKeyDir, false);
    ASSERT_EQ(withoutMode.rc, UER_OK);
    EXPECT_EQ(withoutMode.url, "PID=ABC1234&N=12&CRYPTO=0");
    EXPECT_EQ(withoutMode.urlLen, 25);

    const auto withMode = decode(kExample, kMissingKeyDir, true);
    ASSERT_EQ(withMode.rc, UER_OK);
    EXPECT_EQ(withMode.url, "PID=ABC1234&N=12");
    EXPECT_EQ(withMode.urlLen, 16);
    EXPECT_EQ(withMode.mode, 0);
}

// X stands outside DATA and is dropped: in mode 0 the result comes from the block alone.
TEST(TokenDecode, ParameterOrderDoesNotMatter) {
    const std::string reordered =
        "DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB&X=ignored&PID=ABC1234&CRYPTO=0";
    const auto r = decode(reordered, kMissingKeyDir, true);
    ASSERT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.url, "PID=ABC1234&N=12");
}

TEST(TokenDecode, UnescapedLengthIsReported) {
    const auto r = decode(tokenFor("PID=ABC&N=1.5", 0), kMissingKeyDir, true);
    ASSERT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.url, "PID=ABC&N=1.5");
    EXPECT_EQ(r.urlLen, 13);
}

// The token is built by hand because the encoder acts on a CRYPTO parameter in its url instead of
// enclosing it.
TEST(TokenDecode, EnclosedCryptoParameterIsNotRepeated) {
    // An enclosed CRYPTO parameter (here glued into a name) keeps the
    // decoder from appending its own.
    const auto r = decode(modeZeroToken("ABC", "PID=ABC&CRYPTO=5"), kMissingKeyDir, false);
    ASSERT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.url, "PID=ABC&CRYPTO=5");
}

// The space and the '+' must come back distinct, although a '+' in the token's own parameters
// reads as a space.
TEST(TokenDecode, ModeOneOpensWithTheKey) {
    const auto r = decode(tokenFor("PID=ABC1234&N=12&M=a b+c", 1), kSampleKeyDir.c_str(), false);
    ASSERT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.url, "PID=ABC1234&N=12&M=a b+c&CRYPTO=1");
}

// Here the mode stands in front instead of being appended: "CRYPTO=3&" stays when the mode is not
// asked for (9 + 16 = 25) and is removed when it is.
TEST(TokenDecode, PlainModeThree) {
    const auto withoutMode = decode("CRYPTO=3&PID=ABC&NOTE=a+b", kMissingKeyDir, false);
    ASSERT_EQ(withoutMode.rc, UER_OK);
    EXPECT_EQ(withoutMode.url, "CRYPTO=3&PID=ABC&NOTE=a b");
    EXPECT_EQ(withoutMode.urlLen, 25);

    const auto withMode = decode("CRYPTO=3&PID=ABC&NOTE=a+b", kMissingKeyDir, true);
    ASSERT_EQ(withMode.rc, UER_OK);
    EXPECT_EQ(withMode.url, "PID=ABC&NOTE=a b");
    EXPECT_EQ(withMode.urlLen, 16);
    EXPECT_EQ(withMode.mode, 3);
}

TEST(TokenDecode, ModeThreeMergesEncipheredData) {
    const std::string inner = tokenFor("PID=ABC1234&N=12&M=x y", 1);
    // The inner DATA is already escaped and the encoder escapes it once more as a plain value.
    // Decoding replaces the DATA parameter by the enclosed text without its PID, so PID appears
    // once in the result and the enclosed parameters follow X.
    const std::string plain = tokenFor("PID=ABC1234&X=plain&DATA=" + dataOf(inner), 3);

    const auto withMode = decode(plain, kSampleKeyDir.c_str(), true);
    ASSERT_EQ(withMode.rc, UER_OK);
    EXPECT_EQ(withMode.url, "PID=ABC1234&X=plain&N=12&M=x y");
    EXPECT_EQ(withMode.mode, 3);

    const auto withoutMode = decode(plain, kSampleKeyDir.c_str(), false);
    ASSERT_EQ(withoutMode.rc, UER_OK);
    EXPECT_EQ(withoutMode.url, "CRYPTO=3&PID=ABC1234&X=plain&N=12&M=x y");

    // Enclosed text holding nothing but PID: the result ends in "&".
    const std::string pidOnly =
        tokenFor("PID=ABC1234&DATA=" + dataOf(tokenFor("PID=ABC1234", 1)), 3);
    EXPECT_EQ(decode(pidOnly, kSampleKeyDir.c_str(), true).url, "PID=ABC1234&");
}

// The name also becomes the end of the test's name, so it must be unique in the table and hold
// only letters, digits and underscores.
struct DecodeFailureCase {
    const char *name;
    std::string token;
    bool keyed;  // use the sample key directory, else one that does not exist
    int rc;
};

// GoogleTest names a case by this in its messages (not by its bytes, which
// hold addresses).
void PrintTo(const DecodeFailureCase &c, std::ostream *os) { *os << c.name; }

class TokenDecodeFailure : public ::testing::TestWithParam<DecodeFailureCase> {};

// Each row runs with and without a mode pointer, and the result must be the same. The guard check
// shows that a refused token has not written past the url buffer.
TEST_P(TokenDecodeFailure, Result) {
    const DecodeFailureCase &c = GetParam();
    for (bool wantMode : {false, true}) {
        const auto r = decode(c.token, c.keyed ? kSampleKeyDir.c_str() : kMissingKeyDir, wantMode);
        EXPECT_EQ(r.rc, c.rc) << c.token;
        EXPECT_TRUE(r.guardIntact);
        // Tokens that begin with CRYPTO=3 are left out, so nothing is asserted about the mode they
        // leave.
        if (c.rc != UER_OK && !(c.token.rfind("CRYPTO=3", 0) == 0)) {
            EXPECT_EQ(r.mode, -1) << "mode must not be written on failure";
        }
    }
}

// Replaces the first occurrence only. If from is absent the string comes back unchanged, so a row
// must name text its token really holds.
std::string replaced(std::string s, const std::string &from, const std::string &to) {
    const std::size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// One Base64 letter of DATA replaced by another.
std::string letterChanged(const std::string &token) {
    // Offset 9 skips "DATA=" and the first group of four letters. In kExample it turns 'P' into
    // 'Q', which makes the '=' after PID an 'A': the padding stays valid and the checksum no
    // longer fits. Choosing between 'Q' and 'R' guarantees a change.
    std::string t = token;
    const std::size_t at = t.find("DATA=") + 9;
    t[at] = t[at] == 'Q' ? 'R' : 'Q';
    return t;
}

// A mode 1 token whose DATA holds an escaped '+', with that escape undone.
std::string plusUnescaped() {
    // Whether the Base64 of a ciphertext holds a '+' depends on its bytes, so N is varied until
    // one does.
    for (int i = 0; i < 200; ++i) {
        const std::string t = tokenFor("PID=ABC1234&N=" + std::to_string(i), 1);
        if (t.find("%2B") != std::string::npos) return replaced(t, "%2B", "+");
    }
    ADD_FAILURE() << "no token with %2B found";
    return "";
}

// Made while globals are initialised, before any test runs; it relies on the sample key directory
// being set by then.
const std::string kModeOne = tokenFor("PID=ABC1234&N=12", 1);

// The DATA texts are minimal blocks. "AAAJ" is 00 00 09, a pad count above 3; "AAEC" is 00 01 02,
// where the count 2 is not repeated; "AQEB" is 01 01 01, valid padding that leaves 2 bytes, too
// few for a checksum. Bad padding is reported even in mode 2, ahead of the refusal of the mode.
// PID=ABC9999 selects the same key as ABC1234, so that block deciphers and only the comparison
// with the enclosed PID refuses it.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenDecodeFailure,
    ::testing::Values(
        DecodeFailureCase{"NoPid", "CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB", false,
                          UER_BADURL},
        DecodeFailureCase{"NoCrypto", "PID=ABC1234&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB", false,
                          UER_BADURL},
        DecodeFailureCase{"CryptoNine", replaced(kExample, "CRYPTO=0", "CRYPTO=9"), false,
                          UER_BADURL},
        DecodeFailureCase{"CryptoEmpty", replaced(kExample, "CRYPTO=0", "CRYPTO="), false,
                          UER_BADURL},
        DecodeFailureCase{"NoDataModeZero", "PID=ABC&CRYPTO=0", false, UER_BADURL},
        DecodeFailureCase{"NoDataModeOne", "PID=ABC&CRYPTO=1&X=1", true, UER_BADURL},
        DecodeFailureCase{"ModeTwoValidPadding", replaced(kExample, "CRYPTO=0", "CRYPTO=2"), false,
                          UER_BADPARM},
        DecodeFailureCase{"ModeTwoBadPadding", "PID=ABC&CRYPTO=2&DATA=AAAJ", false, UER_BADPAD},
        DecodeFailureCase{"PaddingNine", "PID=ABC&CRYPTO=0&DATA=AAAJ", false, UER_BADPAD},
        DecodeFailureCase{"PaddingMismatch", "PID=ABC&CRYPTO=0&DATA=AAEC", false, UER_BADPAD},
        DecodeFailureCase{"EmptyData", "PID=ABC&CRYPTO=0&DATA=", false, UER_BADPAD},
        DecodeFailureCase{"OneCharacterData", "PID=ABC&CRYPTO=0&DATA=A", false, UER_BADPAD},
        DecodeFailureCase{"TwoCharacterData", "PID=ABC&CRYPTO=0&DATA=AB", false, UER_CRC},
        DecodeFailureCase{"TwoCharacterDataBadPad", "PID=ABC&CRYPTO=0&DATA=BA", false, UER_BADPAD},
        DecodeFailureCase{"FiveCharacterData", "PID=ABC&CRYPTO=0&DATA=ABCDE", false, UER_BADPAD},
        DecodeFailureCase{"BlockShorterThanChecksum", "PID=ABC&CRYPTO=0&DATA=AQEB", false, UER_CRC},
        DecodeFailureCase{"ChecksumDiffers", modeZeroToken("ABC", "PID=ABC&N=1", false), false,
                          UER_CRC},
        DecodeFailureCase{"EnclosedWithoutPid", modeZeroToken("ABC", "N=1&XPID=ABC"), false,
                          UER_BADURL},
        DecodeFailureCase{"EnclosedOtherPid", modeZeroToken("ABC", "PID=ABD"), false, UER_BADURL},
        DecodeFailureCase{"EnclosedPidCaseDiffers", modeZeroToken("ABC", "PID=abc"), false,
                          UER_BADURL},
        DecodeFailureCase{"ModeOneNoKeyFile", kModeOne, false, UER_NOFILE},
        DecodeFailureCase{"ModeOnePidChangedSameKey",
                          replaced(kModeOne, "PID=ABC1234", "PID=ABC9999"), true, UER_BADURL},
        DecodeFailureCase{"ModeThreeWithoutPid", "CRYPTO=3&N=1", false, UER_BADURL},
        DecodeFailureCase{"ModeThreeDataForAnotherPid",
                          plainTokenCarrying("PID=ABC1234", dataOf(tokenFor("PID=ABC9999&N=1", 1))),
                          true, UER_BADURL},
        DecodeFailureCase{"ModeThreeDataNotEnciphered",
                          plainTokenCarrying("PID=ABC1234", dataOf(tokenFor("PID=ABC1234&N=1", 0))),
                          true, UER_BADPAD}),
    [](const ::testing::TestParamInfo<DecodeFailureCase> &p) { return std::string(p.param.name); });

// Which check catches a change depends on where it lands, so either result is accepted.
TEST(TokenDecode, TamperedDataIsRejected) {
    for (const std::string &token :
         {letterChanged(kModeOne), letterChanged(kExample), plusUnescaped()}) {
        const auto r = decode(token, kSampleKeyDir.c_str(), true);
        EXPECT_TRUE(r.rc == UER_BADPAD || r.rc == UER_CRC) << token << " gave " << r.rc;
    }
}

TEST(TokenDecode, ArgumentChecks) {
    char token[] = "PID=ABC&CRYPTO=3";
    char url[64];
    int len = sizeof url;
    int mode = -1;
    EXPECT_EQ(zemDecodeUrl(nullptr, 16, url, &len, &mode, kMissingKeyDir), UER_BADPARM);
    EXPECT_EQ(zemDecodeUrl(token, 16, nullptr, &len, &mode, kMissingKeyDir), UER_BADPARM);
    // One below the tokenLen of 16. A capacity equal to tokenLen passes this check and can only
    // fail later, as UER_BADSIZE.
    len = 15;
    EXPECT_EQ(zemDecodeUrl(token, 16, url, &len, &mode, kMissingKeyDir), UER_BADPARM);
    EXPECT_EQ(len, 15);
    EXPECT_EQ(mode, -1);
}

#ifndef _WIN32
// Stricter than zemEncodeUrl, which accepts a null key path in modes 0 and 3.
TEST(TokenDecode, NullKeyPathIsRefusedInEveryMode) {
    for (const std::string &token : {kExample, std::string("CRYPTO=3&PID=ABC")}) {
        const auto r = decode(token, nullptr, true);
        EXPECT_EQ(r.rc, UER_BADPARM);
        // Decoding unescapes the caller's token in place, so the %2F of kExample would be gone had
        // it begun.
        EXPECT_EQ(r.token, token) << "refused before the token is unescaped";
    }
}
#endif

// Nothing is written past the capacity the caller gives, whatever the mode.
TEST(TokenDecode, ResultThatDoesNotFitIsBadSize) {
    // tokenLen is what the call is told, not the token's true length. kExample has 56 characters,
    // and passing that with a capacity of 25 would be UER_BADPARM, so it is understated to reach
    // the size checks.
    struct Case {
        std::string token;
        bool wantMode;
        int capacity;
        int tokenLen;
        int rc;
        std::string url;
    };
    const std::string plain = "CRYPTO=3&PID=ABC&N=1";  // 20 characters, no escapes
    const std::string merged = tokenFor(
        "PID=ABC1234&DATA=" + dataOf(tokenFor("PID=ABC1234&N=12345678901234567890", 1)), 3);
    // Capacities count the terminator: the 20 characters of plain need 21, and the 25 of the
    // opened example need 26.
    const Case cases[] = {
        {plain, false, 20, 20, UER_BADSIZE, ""},
        {plain, false, 21, 20, UER_OK, plain},
        {kExample, false, 25, 20, UER_BADSIZE, ""},
        {kExample, false, 26, 20, UER_OK, "PID=ABC1234&N=12&CRYPTO=0"},
        // The decoded block (21 bytes) must fit as well as the result.
        {kExample, true, 20, 10, UER_BADSIZE, ""},
        {kExample, true, 21, 10, UER_OK, "PID=ABC1234&N=12"},
        {merged, true, static_cast<int>(merged.size()) + 1, static_cast<int>(merged.size()), UER_OK,
         "PID=ABC1234&N=12345678901234567890"},
    };
    for (const Case &c : cases) {
        const auto r = decode(c.token, kSampleKeyDir.c_str(), c.wantMode, c.capacity, c.tokenLen);
        EXPECT_EQ(r.rc, c.rc) << c.token << " capacity " << c.capacity;
        EXPECT_TRUE(r.guardIntact) << c.token << " capacity " << c.capacity;
        if (c.rc == UER_OK) {
            EXPECT_EQ(r.url, c.url);
        }
    }
}

// A tokenLen that understates the token must not let anything overflow.
TEST(TokenDecode, UnderstatedTokenLength) {
    // The enclosed text is 310 characters, more than every capacity tried, and a tokenLen of 0
    // lets each one through the argument check. Which error comes back is left open.
    const std::string longToken = tokenFor("PID=ABC&N=" + std::string(300, 'z'), 0);
    for (int capacity : {1, 8, 40, 200}) {
        const auto r = decode(longToken, kMissingKeyDir, true, capacity, 0);
        EXPECT_NE(r.rc, UER_OK);
        EXPECT_TRUE(r.guardIntact) << capacity;
    }
}

}  // namespace
