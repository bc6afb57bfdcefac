// Query-string toolkit: the escaping scheme both ways (with its lossy
// corners exactly as peers have them), formatting, and finding, reading and
// removing parameters.
//
// In-place functions run on heap blocks of exactly the size they may use,
// so that a sanitizer build reports any access beyond it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dreloCrypt.h"
#include "querystring.hpp"
#include "test_seams.hpp"

namespace {

using namespace drelo;

// A writable copy of text in a heap block of exactly room bytes (at least
// the text and its terminator).
std::unique_ptr<char[]> writable(const std::string &text, std::size_t room = 0) {
    const std::size_t size = std::max(room, text.size() + 1);
    std::unique_ptr<char[]> p(new char[size]);
    std::memset(p.get(), 0x5A, size);
    std::memcpy(p.get(), text.c_str(), text.size() + 1);
    return p;
}

std::string escaped(const std::string &text, std::size_t expectedLen) {
    auto buf = writable(text, expectedLen + 1);
    EXPECT_EQ(urlencode(buf.get()), buf.get());
    return buf.get();
}

std::string unescaped(const std::string &text) {
    auto buf = writable(text);
    reformatUrl(buf.get());
    return buf.get();
}

std::string formatted(const std::string &text) {
    ScratchBuffer r = formatUrl(text.c_str());
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? std::string(r.chars()) : std::string("<null>");
}

TEST(QueryHexDigits, Char2Hex) {
    struct Case {
        char c;
        int value;
    };
    const Case cases[] = {
        {'0', 0},      {'9', 9},       {'A', 10},     {'F', 15},
        {'a', 42},     {'f', 47},  // lower case is not recognised
        {'G', 16},     {'%', -18},     {' ', -23},    {'\0', -55},
        {'\xE9', -78}, {'\x80', -183}, {'\xFF', -56},  // signed 8-bit
    };
    for (const Case &c : cases) EXPECT_EQ(char2hex(c.c), c.value) << int(c.c);
}

TEST(QueryHexDigits, Hex2CharIsUpperCase) {
    std::string digits;
    for (unsigned v = 0; v < 16; ++v) {
        digits.push_back(hex2char(v));
        EXPECT_EQ(char2hex(hex2char(v)), static_cast<int>(v));
    }
    EXPECT_EQ(digits, "0123456789ABCDEF");
}

TEST(QueryRtrim, CutsTrailingBlanksOnly) {
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"", ""},         {" ", ""},       {"    ", ""},    {"a  ", "a"},   {" a ", " a"},
        {"a \t", "a \t"}, {"a\t ", "a\t"}, {"a\n ", "a\n"}, {"a b", "a b"},
    };
    for (const Case &c : cases) {
        auto buf = writable(c.in);
        rtrim(buf.get());
        EXPECT_STREQ(buf.get(), c.out) << "\"" << c.in << "\"";
    }
}

TEST(QueryStrrcpy, MovesATailTowardsTheEnd) {
    char buf[16] = "abcdef";
    EXPECT_EQ(strrcpy(buf + 4, buf + 2), buf + 4);
    EXPECT_STREQ(buf, "abcdcdef");
    EXPECT_EQ(strrcpy(buf + 1, buf + 1), buf + 1);  // onto itself
    EXPECT_STREQ(buf, "abcdcdef");
    char empty[4] = "";
    strrcpy(empty + 2, empty);
    EXPECT_EQ(empty[2], '\0');
}

// The escaping table, with the growth each kind of byte causes.
TEST(QueryUrlencode, EscapingTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"a.b", "a%2Eb"},
        {"a b", "a+b"},
        {"\n", "%0D%0A"},
        {"\r\n", "%0D%0D%0A"},
        {"\xE9", "%E9"},
        {"+", "%2B"},
        {"/", "%2F"},
        {"%", "%25"},
        {"=&", "%3D%26"},
        {"-_.~", "%2D%5F%2E%7E"},  // no byte outside letters and digits stays
        {"\x01\x7F\x80\xFF", "%01%7F%80%FF"},
        {"a\n\nb c", "a%0D%0A%0D%0Ab+c"},
        {"%41", "%2541"},  // escapes are escaped again, once
    };
    for (const Case &c : cases) EXPECT_EQ(escaped(c.in, c.out.size()), c.out) << c.in;
}

// Every pair of byte values survives escaping and unescaping: the only
// six-character escape that unescaping reads as one ("%0D%0A") is never
// produced by a carriage return followed by another byte.
TEST(QueryUrlencode, EveryBytePairRoundTrips) {
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            const std::string in{static_cast<char>(a), static_cast<char>(b)};
            auto buf = writable(in, 13);
            urlencode(buf.get());
            reformatUrl(buf.get());
            ASSERT_EQ(std::string(buf.get()), in) << a << " " << b;
        }
    }
}

TEST(QueryUrlencode, RandomTextRoundTrips) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int round = 0; round < 200; ++round) {
        std::string in;
        const int len = round * 3;
        for (int i = 0; i < len; ++i) {
            // Plenty of line ends and carriage returns, to meet in every order.
            const int pick = byte(rng);
            in.push_back(pick < 40 ? '\n' : pick < 80 ? '\r' : static_cast<char>(pick));
        }
        auto buf = writable(in, in.size() * 6 + 1);
        urlencode(buf.get());
        reformatUrl(buf.get());
        ASSERT_EQ(std::string(buf.get()), in);
    }
}

// Megabytes of text that grows at every byte: a walk that moved the rest of
// the string for each escape would take hours here.
TEST(QueryUrlencode, LargeInputInLinearTime) {
    const std::size_t n = 4u << 20;
    std::string in(n, '.');
    in[n / 2] = '\n';
    auto buf = writable(in, 3 * n + 3 + 1);
    const auto start = std::chrono::steady_clock::now();
    urlencode(buf.get());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20));
    const std::size_t len = std::strlen(buf.get());
    ASSERT_EQ(len, 3 * n + 3);
    EXPECT_EQ(std::string(buf.get(), 6), "%2E%2E");
    EXPECT_EQ(std::string(buf.get() + 3 * (n / 2), 9), "%0D%0A%2E");
    reformatUrl(buf.get());
    EXPECT_EQ(std::string(buf.get()), in);
}

// Byte-at-a-time models of the escaping rules, written plainly, against
// which the library's window-at-a-time loops are checked.
std::string modelEscape(const std::string &in) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else if (c == '\n') {
            out += "%0D%0A";
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string modelUnescape(const std::string &in) {
    std::string out;
    for (std::size_t r = 0; r < in.size();) {
        if (in.compare(r, 6, "%0D%0A") == 0) {
            out += '\n';
            r += 6;
        } else if (in[r] == '%' && r + 2 < in.size()) {
            out += static_cast<char>((char2hex(in[r + 1]) * 16 + char2hex(in[r + 2])) & 0xFF);
            r += 3;
        } else {
            out += in[r] == '+' ? ' ' : in[r];
            r += 1;
        }
    }
    // A NUL produced by an escape ends the text.
    return out.substr(0, out.find('\0'));
}

std::string modelFormat(std::string in) {
    while (!in.empty() && in.back() == ' ') in.pop_back();
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t eq = in.find('=', pos);
        if (eq == std::string::npos) break;
        out += in.substr(pos, eq + 1 - pos);
        const std::size_t amp = in.find('&', eq + 1);
        out += modelEscape(in.substr(eq + 1, amp == std::string::npos ? amp : amp - eq - 1));
        if (amp == std::string::npos) break;
        out += '&';
        pos = amp + 1;
    }
    return out;
}

// Texts made mostly of runs of letters and digits, with the bytes that need
// work at every offset from the start of a run: the loops go a window of
// sixteen bytes at a time and take a different road for a run that fills
// its window, one cut short by an escape, and the last bytes of the text.
std::string mixedText(std::mt19937 &rng, std::size_t len, const std::string &specials) {
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<std::size_t> which(0, specials.size() - 1);
    static const char kAlnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> alnum(0, sizeof kAlnum - 2);
    const int specialPercent = pick(rng) < 50 ? 5 : 40;
    std::string s;
    while (s.size() < len)
        s += pick(rng) < specialPercent ? specials[which(rng)] : kAlnum[alnum(rng)];
    return s;
}

TEST(QueryEscapingModel, WindowedLoopsMatchTheByteAtATimeRules) {
    std::mt19937 rng(2024);
    const std::string escapeSpecials = " \n.%+&=/\x01\x7F\x80\xFF";
    const std::string unescapeSpecials = "%+0DA2BF%%";
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (std::size_t n : {255u, 256u, 257u, 1000u, 4099u}) lengths.push_back(n);
    for (std::size_t len : lengths) {
        for (int round = 0; round < 20; ++round) {
            const std::string plain = mixedText(rng, len, escapeSpecials);
            const std::string expected = modelEscape(plain);
            SCOPED_TRACE("length " + std::to_string(len) + ", round " + std::to_string(round));

            ASSERT_EQ(urlencodedLength(plain.data(), plain.size()), expected.size());
            auto to = writable("", expected.size() + 1);
            ASSERT_EQ(urlencodeTo(to.get(), plain.data(), plain.size()), expected.size());
            ASSERT_EQ(std::string(to.get()), expected);
            if (plain.find('\0') == std::string::npos) {
                ASSERT_EQ(escaped(plain, expected.size()), expected);
                ASSERT_EQ(unescaped(expected), plain);
            }

            const std::string query = mixedText(rng, len, "=& .\n%+");
            ASSERT_EQ(formatted(query), modelFormat(query));

            const std::string token = mixedText(rng, len, unescapeSpecials);
            ASSERT_EQ(unescaped(token), modelUnescape(token)) << token;
        }
    }
}

TEST(QueryReformatUrl, UnescapingTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"a+b%3Dc", "a b=c"},
        {"%41%42", "AB"},
        {"%0D%0A", "\n"},
        {"%0D%0D%0A", "\r\n"},
        {"%0D%0A%0D%0A", "\n\n"},
        {"%0A", "\n"},
        {"%E9%ff", "\xE9\x1F"},  // 'f' counts 47: 47 * 16 + 47 = 799, cut to 0x1F
        {"%2f", "O"},            // lower case decodes by the same arithmetic
        {"%0d%0a", "-*"},        // and so is not a line feed
        {"%G1", "\x01"},         // (71 - 55) * 16 + 1 = 257, cut to 8 bits
        {"%%41",
         "\xE4"
         "1"},         // '%' counts -18: -18 * 16 + 4 = -284
        {"%2B", "+"},  // a produced byte is not looked at again
        {"%25%34%31", "%41"},
        {"%2B%2B+", "++ "},
        {"100%", "100%"},  // '%' with fewer than two bytes after it
        {"%", "%"},
        {"%4", "%4"},
        {"a%4", "a%4"},
        {"%0D%0", "\r%0"},
        {"%0D%0A%", "\n%"},
        {"%0D%0A%4", "\n%4"},
    };
    for (const Case &c : cases) EXPECT_EQ(unescaped(c.in), c.out) << c.in;
}

TEST(QueryReformatUrl, ProducedNulEndsTheTextAndTheWalkStops) {
    // The walk still runs to the original terminator and stays inside the
    // block; what follows the NUL is out of reach of every C-string read.
    for (const std::string in : {"%00", "%00AB", "A%00%41", "%00%", "%00%4", "A%00"}) {
        auto buf = writable(in);
        reformatUrl(buf.get());
        const std::string visible = buf.get();
        EXPECT_EQ(visible, in[0] == 'A' ? "A" : "") << in;
    }
}

TEST(QueryReformatUrl, NeverGrowsAndIsIdempotentOnPlainText) {
    const std::string plain = "PID=ABC1234&N=12&NOTE=hello";
    EXPECT_EQ(unescaped(plain), plain);
}

TEST(QueryFormatUrl, Examples) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"A=100&B=a b&C=x=y", "A=100&B=a+b&C=x%3Dy"},
        {"PID=ABC1234&N=12", "PID=ABC1234&N=12"},
        {"A=1&flag", "A=1&"},              // a trailing part without '=' is dropped
        {"A=1&flag&B=2", "A=1&flag&B=2"},  // an inner one stays glued to the next name
        {"flag", ""},
        {"", ""},
        {"   ", ""},
        {"=x", "=x"},
        {"A=", "A="},
        {"A=&B=", "A=&B="},
        {"A=1&", "A=1&"},
        {"&A=1", "&A=1"},
        {"A=1&&B=2", "A=1&&B=2"},
        {"A=1   ", "A=1"},
        {"A=a b  ", "A=a+b"},
        {"A=1 \t ", "A=1+%09"},  // only blanks are cut
        {"a b=c d", "a b=c+d"},  // names stay as they are
        {"N=1.5", "N=1%2E5"},
        {"A=\xE9", "A=%E9"},
        {"A=line1\nline2", "A=line1%0D%0Aline2"},
        {"A=%41+", "A=%2541%2B"},
        {"PID=ABC&NOTE=a b", "PID=ABC&NOTE=a+b"},
    };
    for (const Case &c : cases) EXPECT_EQ(formatted(c.in), c.out) << c.in;
}

// Names in the unescapable form: "%" and "+" escaped, everything else as
// written, values as in the other form, so that the receiver reads every
// name and value as written.  namesChangeWhenUnescaped tells which texts
// differ between the two forms.
TEST(QueryFormatUrl, UnescapableNames) {
    struct Case {
        std::string in;
        std::string out;
        bool changes;
        std::string read;
    };
    const Case cases[] = {
        {"P%49D=x&PID=1", "P%2549D=x&PID=1", true, "P%49D=x&PID=1"},
        {"%=1&+=2", "%25=1&%2B=2", true, "%=1&+=2"},
        {"A+=%&B=+", "A%2B=%25&B=%2B", true, "A+=%&B=+"},
        {"a b=c d&x.y=1", "a b=c+d&x.y=1", false, "a b=c d&x.y=1"},   // only "%" and "+"
        {"A=%41+&B=1", "A=%2541%2B&B=1", false, "A=%41+&B=1"},        // values are not names
        {"A=1&flag%&B=2", "A=1&flag%25&B=2", true, "A=1&flag%&B=2"},  // a part without "="
        {"A=1&flag%", "A=1&", false, "A=1&"},                         // joins a name or is dropped
        {"A=1&=x", "A=1&=x", false, "A=1&=x"},
        {"X%=&PID=ABC  ", "X%25=&PID=ABC", true, "X%=&PID=ABC"},
    };
    for (const Case &c : cases) {
        ScratchBuffer r = formatUrl(c.in.c_str(), NameForm::Unescapable);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.chars(), c.out) << c.in;
        EXPECT_EQ(unescaped(c.out), c.read) << c.in;
        EXPECT_EQ(namesChangeWhenUnescaped(c.in.c_str()), c.changes) << c.in;
        EXPECT_EQ(formatted(c.in) == c.out, !c.changes) << c.in;
    }
    // A name of escaped bytes only reaches the worst-case growth.
    ScratchBuffer r = formatUrl((std::string(1000, '+') + "=").c_str(), NameForm::Unescapable);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::strlen(r.chars()), 3001u);
    EXPECT_LE(3002u, r.size());
}

// Texts that reach the worst-case growth fit the result buffer exactly.
TEST(QueryFormatUrl, WorstCaseGrowthFits) {
    struct Case {
        std::string in;
        std::size_t outLen;
    };
    const Case cases[] = {
        {"=" + std::string(1000, '\n'), 1 + 6000},
        {"=" + std::string(1000, '.'), 1 + 3000},
        {std::string(1000, '='), 1 + 3 * 999},
    };
    for (const Case &c : cases) {
        ScratchBuffer r = formatUrl(c.in.c_str());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(std::strlen(r.chars()), c.outLen);
        EXPECT_LE(c.outLen + 1, r.size());
    }
}

// formatUrl sizes its result first and allocates it once, exactly.
TEST(QueryFormatUrl, AllocationFailureGivesAnEmptyBuffer) {
    failAllocation(1);
    ScratchBuffer failed = formatUrl("A=1&B=2");
    failAllocation(0);
    EXPECT_FALSE(failed.ok());

    ScratchBuffer r = formatUrl("A=1&B=2");
    EXPECT_EQ(allocationCount(), 1);
    EXPECT_EQ(r.size(), 8u);
    ASSERT_TRUE(r.ok());
    EXPECT_STREQ(r.chars(), "A=1&B=2");
}

TEST(QueryFindParam, Table) {
    struct Case {
        const char *url;
        const char *name;
        int offset;
    };  // -1: none
    const Case cases[] = {
        {"PIDX=1&PID=2", "PID", 11},
        {"X=1&XPID=5", "PID", -1},
        {"PID&PID=7", "PID", 8},
        {"DATA=1&XDATA=2", "DATA", 5},
        {"XDATA=2", "DATA", -1},
        {"A=PID=3", "PID", -1},         // inside a value is no parameter
        {"A=1&PID=2&PID=3", "PID", 8},  // the first one counts
        {"PIDPID=1", "PID", -1},
        {"PID=", "PID", 4},
        {"PID", "PID", -1},
        {"", "PID", -1},
        {"pid=1", "PID", -1},  // names are case-sensitive
        {"=5", "", 1},         // an empty name finds an empty-named parameter
        {"A=1&=5", "", 5},
        {"A=1", "", -1},
    };
    for (const Case &c : cases) {
        const char *found = zemFindParam(c.url, c.name);
        const int offset = found == nullptr ? -1 : static_cast<int>(found - c.url);
        EXPECT_EQ(offset, c.offset) << c.url << " / " << c.name;
    }
    char writableUrl[] = "A=1&B=2";
    char *found = zemFindParam(writableUrl, "B");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, writableUrl + 6);
    EXPECT_EQ(zemFindParam(static_cast<const char *>(nullptr), "PID"), nullptr);
    EXPECT_EQ(zemFindParam("PID=1", nullptr), nullptr);
}

TEST(QueryGetParam, Table) {
    struct Case {
        const char *url;
        const char *name;
        int maxLen;
        int rc;
        const char *value;
    };
    const Case cases[] = {
        {"PID=ABCDEFGHIJ", "PID", 7, UER_OK, "ABCDEFG"},
        {"CRYPTO=12", "CRYPTO", 1, UER_OK, "1"},
        {"CRYPTO=", "CRYPTO", 1, UER_OK, ""},
        {"A=1&B=22&C=3", "B", 10, UER_OK, "22"},
        {"A=1&B=22&C=3", "C", 10, UER_OK, "3"},
        {"A=1&B=22", "B", 2, UER_OK, "22"},
        {"A=1&B=22", "B", 0, UER_OK, ""},
        {"A=1&B=22", "B", -5, UER_OK, ""},      // a negative limit counts as 0
        {"A=%41+b", "A", 10, UER_OK, "%41+b"},  // copied as it stands
        {"A=x=y", "A", 10, UER_OK, "x=y"},
        {"A=1", "B", 10, UER_BADURL, ""},
        {"XB=1", "B", 10, UER_BADURL, ""},
    };
    for (const Case &c : cases) {
        char value[16];
        std::memset(value, '#', sizeof value);
        EXPECT_EQ(zemGetParam(c.url, c.name, value, c.maxLen), c.rc) << c.url << " / " << c.name;
        if (c.rc != UER_OK) {
            EXPECT_EQ(value[0], '#');
            continue;
        }
        EXPECT_STREQ(value, c.value) << c.url << " / " << c.name;
        // Nothing after the terminator.
        const std::size_t used = std::strlen(value) + 1;
        for (std::size_t i = used; i < sizeof value; ++i) ASSERT_EQ(value[i], '#');
    }
}

TEST(QueryDelParam, Table) {
    struct Case {
        const char *url;
        const char *name;
        int rc;
        const char *after;
    };
    const Case cases[] = {
        {"A=1&CRYPTO=1&B=2", "CRYPTO", UER_OK, "A=1&B=2"},
        {"A=1&CRYPTO=1", "CRYPTO", UER_OK, "A=1"},
        {"CRYPTO=1", "CRYPTO", UER_OK, ""},
        {"CRYPTO=1&B=2", "CRYPTO", UER_OK, "B=2"},
        {"A=1&CRYPTO=", "CRYPTO", UER_OK, "A=1"},
        {"CRYPTO=1&CRYPTO=2", "CRYPTO", UER_OK, "CRYPTO=2"},
        {"CRYPTO&CRYPTO=1", "CRYPTO", UER_OK, "CRYPTO"},
        {"A=1&XCRYPTO=1", "CRYPTO", UER_BADURL, "A=1&XCRYPTO=1"},
        {"A=CRYPTO=1", "CRYPTO", UER_BADURL, "A=CRYPTO=1"},
        {"", "CRYPTO", UER_BADURL, ""},
    };
    for (const Case &c : cases) {
        auto buf = writable(c.url);
        EXPECT_EQ(zemDelParam(buf.get(), c.name), c.rc) << c.url;
        EXPECT_STREQ(buf.get(), c.after) << c.url;
    }
}

}  // namespace
