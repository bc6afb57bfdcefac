// What inspect reads from a token's text before any key is tried: the
// query string of what was pasted, the parameters, and the damage that
// shows in a DATA text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "token_text.hpp"

namespace {

using drelokey::readTokenText;

TEST(TokenText, TheQueryStringOfWhatWasPasted) {
    struct Case {
        std::string input;
        std::string query;
    };
    const Case cases[] = {
        {"PID=ABC&CRYPTO=1&DATA=x", "PID=ABC&CRYPTO=1&DATA=x"},
        {"  PID=ABC&DATA=x\r\n", "PID=ABC&DATA=x"},
        {"https://shop.example/p/?PID=ABC&DATA=x#top", "PID=ABC&DATA=x"},
        {"/p?PID=ABC&DATA=a?b", "PID=ABC&DATA=a?b"},  // the first '?' only
        {"PID=ABC&DATA=a b", "PID=ABC&DATA=a b"},     // blanks inside are kept
        {"?", ""},
        {" \t\n", ""},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(drelokey::queryStringOf(c.input), c.query) << c.input;

    const std::vector<drelokey::RawParameter> parameters =
        drelokey::splitParameters("PID=ABC&&flag&DATA=a=b&=v");
    ASSERT_EQ(parameters.size(), 4u);
    EXPECT_EQ(parameters[1].name, "flag");
    EXPECT_EQ(parameters[1].value, "");
    EXPECT_EQ(parameters[2].value, "a=b");
    EXPECT_EQ(parameters[3].name, "");

    EXPECT_EQ(drelokey::unescapeStrict("a%2Bb%2f+").value_or("?"), "a+b/+");
    for (const char *broken : {"%", "a%2", "%G0", "%2G"}) {
        EXPECT_FALSE(drelokey::unescapeStrict(broken).has_value()) << broken;
    }
}

TEST(TokenText, TheTokenTheLibraryIsGiven) {
    // Modes 0 and 1 are PID, CRYPTO and DATA alone.
    auto text = readTokenText("utm=1&PID=ABC%300&CRYPTO=1&gclid=x&DATA=AAAAAAAAAAAB");
    EXPECT_EQ(text.token, "PID=ABC%300&CRYPTO=1&DATA=AAAAAAAAAAAB");
    EXPECT_EQ(text.ignored, (std::vector<std::string>{"utm", "gclid"}));
    EXPECT_EQ(text.pid.value_or("?"), "ABC00");
    EXPECT_EQ(text.mode.value_or(-1), 1);
    EXPECT_EQ(text.damage, "");
    EXPECT_EQ(text.dataBytes.value_or(0), 8u);
    // A mode 3 token is all of its parameters.
    text = readTokenText("PID=ABC&CRYPTO=3&N=1&DATA=x");
    EXPECT_EQ(text.token, "PID=ABC&CRYPTO=3&N=1&DATA=x");
    EXPECT_TRUE(text.ignored.empty());
    // No CRYPTO digit: given as it is.
    text = readTokenText("PID=ABC&CRYPTO=12&X=1");
    EXPECT_EQ(text.token, "PID=ABC&CRYPTO=12&X=1");
    EXPECT_FALSE(text.mode.has_value());
    EXPECT_FALSE(readTokenText("CRYPTO=1&DATA=x").pid.has_value());
}

// The DATA text of a mode 1 token: Base64 of whole 8-byte blocks, padded
// to 3-byte groups with k bytes of value k.  "AAAAAAAAAAAB" is 8 zero
// bytes and one byte 1: whole.
TEST(TokenText, DamageThatShowsInTheDataText) {
    struct Case {
        const char *data;
        const char *damage;  // the start of it; "" for none
    };
    const Case cases[] = {
        {"AAAAAAAAAAAB", ""},
        {"AAAAAAAAAAAAAAAAAAAAAAIC", ""},  // 16 bytes and 2, 2
        {"AAAAAAAAAAA", "its DATA text has 11 Base64 characters, not whole groups of 4"},
        {"AAAAAAAAAAAA", "its DATA text does not end in the padding every token ends in"},
        {"AAAAAAAAAAAE", "its DATA text does not end in the padding"},  // 4 > 3
        {"AAAAAAAAAAAC", "its DATA text does not end in the padding"},  // 0, 2 is not 2, 2
        {"AAAB", "its enciphered part is 2 bytes, not whole 8-byte blocks"},
        {"AAAAAAAA%2", "its DATA text has a broken %-escape"},
        {"AAAA*AAAAAAB", "its DATA text holds 1 character that Base64 has not"},
        {"", "its DATA text is empty"},
    };
    for (const Case &c : cases) {
        const auto text = readTokenText(std::string("PID=ABC&CRYPTO=1&DATA=") + c.data);
        EXPECT_EQ(text.damage.rfind(c.damage, 0), 0u) << c.data << ": " << text.damage;
        if (c.damage[0] == '\0') {
            EXPECT_EQ(text.damage, "") << c.data;
        }
    }

    // A '+' that became a blank or stayed a raw '+': mended as %2B, and the
    // text judged as it was.
    const auto blank = readTokenText("PID=ABC&CRYPTO=1&DATA=AAAA AAAAAAA+gIC&x=1");
    EXPECT_EQ(blank.mended.value_or("?"), "PID=ABC&CRYPTO=1&DATA=AAAA%2BAAAAAAA%2BgIC");
    EXPECT_EQ(blank.damage,
              "its enciphered part is 10 bytes, not whole 8-byte blocks: the token "
              "was cut on the way (its end lost)");
    EXPECT_FALSE(readTokenText("PID=ABC&CRYPTO=1&DATA=AAAA%2BAAAAAAA%2BgIC").mended.has_value());
}

}  // namespace
