// The tool's internal functions, called directly: URL decoding, the option
// scanner, the atoi-style crypto mode, reading a stream, the creation time
// text and the output sizing (checked against the library itself).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "args.hpp"
#include "buffer.hpp"
#include "dreloCrypt.h"
#include "key_files.hpp"
#include "host.hpp"
#include "input.hpp"
#include "options.hpp"
#include "run.hpp"
#include "settings.hpp"
#include "status.hpp"

namespace {

using drelode::InputResult;

// ---------------------------------------------------------------- urldecode

struct DecodeCase {
    const char *input;
    InputResult result;
    const char *decoded;  // as a C text (ends at a decoded NUL)
};

TEST(ToolUrlDecode, Table) {
    const DecodeCase cases[] = {
        {"", InputResult::ok, ""},
        {"PID=ABC&N=12", InputResult::ok, "PID=ABC&N=12"},
        {"a+b++", InputResult::ok, "a b  "},
        {"%41%42c", InputResult::ok, "ABc"},
        {"%4a%4A", InputResult::ok, "JJ"},
        {"%7e%7E", InputResult::ok, "~~"},
        {"%0D%0A", InputResult::ok, "\n"},    // CR LF written as escapes: one line feed
        {"x%0Dy", InputResult::ok, "xy"},     // %0D alone is dropped too
        {"%0d%0A", InputResult::ok, "\r\n"},  // lower-case d is a real carriage return
        {"%0D%0a", InputResult::ok, "\n"},
        {"%2541", InputResult::ok, "%41"},  // a produced byte is not decoded again
        {"%2B%20", InputResult::ok, "+ "},  // nor is a produced "+"
        {"%2B+", InputResult::ok, "+ "},
        {"\r\n", InputResult::ok, "\r\n"},  // raw bytes are copied
        {"\xC3\xA9", InputResult::ok, "\xC3\xA9"},
        {"%C3%A9", InputResult::ok, "\xC3\xA9"},
        {"PID=ABC%00&N=1", InputResult::ok, "PID=ABC"},  // %00 ends the text
        {"%", InputResult::noData, nullptr},
        {"abc%", InputResult::noData, nullptr},
        {"%4", InputResult::noData, nullptr},  // "%" among the last two bytes
        {"abc%4", InputResult::noData, nullptr},
        {"%G1", InputResult::noData, nullptr},
        {"%4G", InputResult::noData, nullptr},
        {"%%41", InputResult::noData, nullptr},
        {"% 1", InputResult::noData, nullptr},
        {"%-1", InputResult::noData, nullptr},
        {"%\xC3\xA9", InputResult::noData, nullptr},  // bytes of 128 and more are no digits
        {"%00%zz", InputResult::noData, nullptr},     // the pass goes on past a decoded NUL
        {"ok%41ok%", InputResult::noData, nullptr},
    };
    for (const DecodeCase &c : cases) {
        drelode::Buffer decoded;
        const InputResult r = drelode::urldecode(c.input, decoded);
        EXPECT_EQ(r, c.result) << "input \"" << c.input << "\"";
        if (c.result == InputResult::ok) {
            ASSERT_FALSE(decoded.empty()) << c.input;
            EXPECT_STREQ(decoded.chars(), c.decoded) << "input \"" << c.input << "\"";
            EXPECT_LE(decoded.size(), std::strlen(c.input) + 1) << "never longer than the input";
        } else {
            EXPECT_TRUE(decoded.empty()) << "a failed decoding gives no text: " << c.input;
        }
    }
}

TEST(ToolUrlDecode, LeavesInputUnchanged) {
    char text[] = "a+b%41%0D%0A";
    drelode::Buffer decoded;
    ASSERT_EQ(drelode::urldecode(text, decoded), InputResult::ok);
    EXPECT_STREQ(text, "a+b%41%0D%0A");
}

TEST(ToolUrlDecode, EveryByteValueAsEscape) {
    const char hex[] = "0123456789ABCDEF";
    for (int value = 1; value < 256; ++value) {
        const std::string escape = {'%', hex[value >> 4], hex[value & 15]};
        drelode::Buffer decoded;
        ASSERT_EQ(drelode::urldecode(escape.c_str(), decoded), InputResult::ok) << escape;
        const std::string expected = value == 0x0D ? "" : std::string(1, static_cast<char>(value));
        EXPECT_EQ(std::string(decoded.chars()), expected) << escape;
    }
}

TEST(ToolIsHexDigit, ExactlyTheTwentyTwoDigits) {
    const std::string digits = "0123456789ABCDEFabcdef";
    for (int b = 0; b < 256; ++b) {
        const bool expected = b != 0 && digits.find(static_cast<char>(b)) != std::string::npos;
        EXPECT_EQ(drelode::isHexDigit(static_cast<unsigned char>(b)), expected) << "byte " << b;
    }
}

// ----------------------------------------------------------- option scanner

struct ScanCase {
    std::vector<const char *> words;  // argv without argv[0]
    std::string expected;  // letters met; "<x>" after a letter for its argument, "?" for an error
    int endIndex;          // index of the first word not taken as an option
};

std::string scan(const ScanCase &c, int *endIndex) {
    std::vector<char *> argv{const_cast<char *>("drelode")};
    for (const char *w : c.words) argv.push_back(const_cast<char *>(w));
    argv.push_back(nullptr);
    drelode::OptionScanner s = drelode::makeOptionScanner(static_cast<int>(argv.size() - 1),
                                                          argv.data(), drelode::kOptionString);
    std::string seen;
    for (int letter = drelode::nextOption(s); letter != drelode::kOptionsEnd;
         letter = drelode::nextOption(s)) {
        if (letter == drelode::kOptionsError) {
            seen += '?';
            break;  // drelode stops at the first error
        }
        seen += static_cast<char>(letter);
        if (s.argument != nullptr) seen += std::string("<") + s.argument + ">";
    }
    *endIndex = s.index;
    return seen;
}

TEST(ToolOptionScanner, PosixRules) {
    const ScanCase cases[] = {
        {{}, "", 1},
        {{"-v", "-d"}, "vd", 3},
        {{"-vd"}, "vd", 2},                   // letters share a word
        {{"-c1", "-c", "2"}, "c<1>c<2>", 4},  // argument attached or next word
        {{"-vc3", "rest"}, "vc<3>", 2},       // the rest of the word is the argument
        {{"-s", "--"}, "s<-->", 3},           // the next word, whatever it is
        {{"-s", "-v"}, "s<-v>", 3},
        {{"-s", ""}, "s<>", 3},  // an empty argument is an argument
        {{"--", "-v"}, "", 2},   // "--" ends the options and is skipped
        {{"--"}, "", 2},
        {{"-", "-v"}, "", 1},     // a lone "-" is an operand
        {{"data", "-v"}, "", 1},  // no reordering: options stop at an operand
        {{"-v", "data", "-d"}, "v", 2},
        {{"-x", "-v"}, "?", 2},
        {{"-vx"}, "v?", 1},  // error inside a word
        {{"-c"}, "?", 2},    // missing argument
        {{"-vs"}, "v?", 2},
        {{"-:"}, "?", 2},  // ':' only marks arguments
        {{"-?"}, "?", 2},
        {{"-hSV"}, "hSV", 2},  // (drelode acts on -h at once)
        {{"-C", "-i", "-j", "-m", "ABC", "-p", "keys", "-u", "-e"}, "Cijm<ABC>p<keys>ue", 10},
    };
    for (const ScanCase &c : cases) {
        std::string joined;
        for (const char *w : c.words) joined += std::string(w) + " ";
        testing::internal::CaptureStderr();
        int end = 0;
        const std::string seen = scan(c, &end);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(seen, c.expected) << "argv: " << joined;
        if (c.expected.find('?') == std::string::npos) {
            EXPECT_EQ(end, c.endIndex) << "argv: " << joined;
        }
    }
}

TEST(ToolOptionScanner, DiagnosticsInGlibcWording) {
    struct Case {
        std::vector<const char *> words;
        const char *err;
    };
    const Case cases[] = {
        {{"-x"}, "drelode: invalid option -- 'x'\n"},
        {{"-vZ"}, "drelode: invalid option -- 'Z'\n"},
        {{"-:"}, "drelode: invalid option -- ':'\n"},
        {{"-m"}, "drelode: option requires an argument -- 'm'\n"},
        {{"-vp"}, "drelode: option requires an argument -- 'p'\n"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        int end = 0;
        scan(ScanCase{c.words, "", 0}, &end);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    }
}

TEST(ToolOptionScanner, NoProgramName) {
    char *argv[] = {nullptr};
    drelode::OptionScanner s = drelode::makeOptionScanner(0, argv, drelode::kOptionString);
    EXPECT_EQ(drelode::nextOption(s), drelode::kOptionsEnd);
}

// ------------------------------------------------------------- crypto mode

TEST(ToolParseCryptoMode, ReadsLikeAtoi) {
    struct Case {
        const char *text;
        int value;
    };
    const Case cases[] = {
        {"0", 0},
        {"1", 1},
        {"3", 3},
        {"07", 7},
        {" 3", 3},
        {"\t\n\v\f\r 2", 2},
        {"+1", 1},
        {"-2", -2},
        {"2x", 2},
        {"1.5", 1},
        {"0x1", 0},
        {"x", 0},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {" + 1", 0},
        {"--1", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(drelode::parseCryptoMode(c.text), c.value) << '"' << c.text << '"';
}

// ------------------------------------------------------------- readStream

InputResult readBytes(const std::string &bytes, std::string *text) {
    std::FILE *f = std::tmpfile();
    if (f == nullptr) throw std::runtime_error("tmpfile");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    drelode::Buffer buffer;
    const InputResult r = drelode::readStream(f, buffer);
    std::fclose(f);
    if (r == InputResult::ok) {
        *text = std::string(buffer.chars());
    } else {
        EXPECT_TRUE(buffer.empty());
    }
    return r;
}

TEST(ToolReadStream, SmallInputs) {
    struct Case {
        std::string bytes;
        InputResult result;
        std::string text;
    };
    const Case cases[] = {
        {"", InputResult::noData, ""},
        {"PID=ABC\n", InputResult::ok, "PID=ABC\n"},  // the line end stays
        {"a\r\nb\r\n\n", InputResult::ok, "a\r\nb\r\n\n"},
        {std::string("PI\0D=AB\0\0C", 10), InputResult::ok, "PID=ABC"},  // NUL bytes dropped
        {std::string("\0\0", 2), InputResult::ok, ""},  // bytes were read: data, though empty
        {"\xff\x80\x01", InputResult::ok, "\xff\x80\x01"},
    };
    for (const Case &c : cases) {
        std::string text;
        EXPECT_EQ(readBytes(c.bytes, &text), c.result);
        if (c.result == InputResult::ok) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(ToolReadStream, LargeInputAcrossBlocksWithNulBytes) {
    // 3 MB with NUL bytes scattered, some on the 64 KiB block boundaries.
    std::string bytes;
    std::string expected;
    for (std::size_t i = 0; i < 3 * 1024 * 1024; ++i) {
        const bool nul = i % 997 == 0 || i % 65536 == 0 || i % 65536 == 65535;
        const char c = nul ? '\0' : static_cast<char>('A' + i % 26);
        bytes += c;
        if (!nul) expected += c;
    }
    std::string text;
    ASSERT_EQ(readBytes(bytes, &text), InputResult::ok);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);
}

TEST(ToolReadStream, ReadErrorGivesNoText) {
    // A stream opened for writing only cannot be read: the error must not
    // pass as an empty or partial input.
    std::FILE *f = std::fopen("/dev/null", "w");
    ASSERT_NE(f, nullptr);
    drelode::Buffer buffer;
    EXPECT_EQ(drelode::readStream(f, buffer), InputResult::readError);
    EXPECT_TRUE(buffer.empty());
    std::fclose(f);
}

// ------------------------------------------------------------ creation time

class ToolCreationTime : public testing::Test {
protected:
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        savedTz_ = tz != nullptr ? tz : "";
        hadTz_ = tz != nullptr;
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void useZone(const char *zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    static std::string format(long long t) {
        char buf[64];
        drelode::formatCreationTime(t, buf, sizeof buf);
        return buf;
    }

private:
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(ToolCreationTime, CtimeLayoutInUtc) {
    useZone("UTC");
    struct Case {
        long long t;
        const char *text;
    };
    const Case cases[] = {
        {0, "Thu Jan  1 00:00:00 1970\n"},          {946684800, "Sat Jan  1 00:00:00 2000\n"},
        {1000000000, "Sun Sep  9 01:46:40 2001\n"}, {INT32_MAX, "Tue Jan 19 03:14:07 2038\n"},
        {INT32_MIN, "Fri Dec 13 20:45:52 1901\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(format(c.t), c.text) << c.t;
}

TEST_F(ToolCreationTime, LocalTimeWestOfGreenwichAndAgreesWithCtime) {
    useZone("XST+5");  // five hours west, no daylight saving
    EXPECT_EQ(format(0), "Wed Dec 31 19:00:00 1969\n");
    for (long long t : {0LL, 86399LL, 951782400LL, 1234567890LL, -1LL, 2147483647LL}) {
        const std::time_t when = static_cast<std::time_t>(t);
        EXPECT_EQ(format(t), std::ctime(&when)) << t;
    }
}

// ------------------------------------------------------------ output sizing

// Every library result maps to a status a process can return: 100 + the
// magnitude, capped at 255, never 0 for a failure, also for the extremes of
// int (negating INT_MIN must not overflow).
TEST(ToolStatus, LibraryStatusForEveryCode) {
    struct Case {
        int code;
        int status;
    };
    const Case cases[] = {{UER_OK, 0}, {UER_NOKEY, 101}, {UER_BADKEY, 109},  {-154, 254},
                          {-155, 255}, {-156, 255},      {INT_MIN + 1, 255}, {INT_MIN, 255},
                          {1, 101},    {INT_MAX, 255}};
    for (const Case &c : cases) EXPECT_EQ(drelode::libraryStatus(c.code), c.status) << c.code;
}

TEST(ToolOutputSizing, FirstCapacityAndOverflow) {
    EXPECT_EQ(drelode::firstCapacity(0), 0);
    EXPECT_EQ(drelode::firstCapacity(7), 28);
    EXPECT_EQ(drelode::firstCapacity(536870911), 2147483644LL);
    EXPECT_EQ(drelode::firstCapacity(536870912), -1);  // 4 x dataLen beyond int
    EXPECT_EQ(drelode::resultCapacity(drelode::kOpDecrypt, "", static_cast<std::size_t>(INT_MAX)),
              -1);
    for (std::size_t n : {0u, 1u, 7u, 100u}) {
        const std::string text(n, '/');
        EXPECT_GT(drelode::resultCapacity(drelode::kOpEncrypt, text.data(), n),
                  drelode::firstCapacity(n));
        EXPECT_GT(drelode::resultCapacity(drelode::kOpDecrypt, text.data(), n),
                  2 * static_cast<long long>(n) + 10);
    }
}

// The encrypt bound follows the bytes: plain letters need far less than
// bytes that escape to three, and a line feed (escaped to six) the most.
TEST(ToolOutputSizing, EncryptBoundFollowsTheBytes) {
    const std::size_t n = 60000000;
    const std::string letters(n, 'a');
    const std::string slashes(n, '/');
    const std::string lineFeeds(n + n / 2, '\n');
    const long long forLetters = drelode::resultCapacity(drelode::kOpEncrypt, letters.data(), n);
    const long long forSlashes = drelode::resultCapacity(drelode::kOpEncrypt, slashes.data(), n);
    EXPECT_GT(forLetters, 0);
    EXPECT_LE(forLetters, 4 * static_cast<long long>(n) + 128);
    EXPECT_GT(forSlashes, 2 * forLetters);
    // Six bytes per line feed, then 4/3 Base64 and 3 per escape: beyond int.
    EXPECT_EQ(drelode::resultCapacity(drelode::kOpEncrypt, lineFeeds.data(), lineFeeds.size()), -1);
}

// The bound must hold for the library's real tokens: every query string is
// encoded with exactly the worst-case capacity and must fit, in the modes
// that expand most.
TEST(ToolOutputSizing, WorstCaseHoldsForRealTokens) {
    drelo::test::TempDir keys;
    keys.writeKeyFile("ABC", drelo::test::makeKeyRecord({}));
    const std::string fillers[] = {"a", "\n", " x", "%", "+/", "\xC3\xA9", "&", "=", "\r\n"};
    for (const std::string &filler : fillers) {
        for (int count : {0, 1, 2, 3, 5, 8, 13, 40, 300}) {
            std::string query = "PID=ABC1234&V=";
            for (int i = 0; i < count; ++i) query += filler;
            for (int mode : {0, 1, 3}) {
                const long long bound =
                    drelode::resultCapacity(drelode::kOpEncrypt, query.data(), query.size());
                ASSERT_GT(bound, 0);
                std::string url = query;
                std::vector<char> token(static_cast<std::size_t>(bound), '\0');
                int tokenLen = static_cast<int>(bound);
                const int r = zemEncodeUrl(url.data(), static_cast<int>(url.size()), token.data(),
                                           &tokenLen, mode, keys.path().c_str());
                EXPECT_EQ(r, UER_OK) << "mode " << mode << " query " << query;
                if (r == UER_OK) {
                    EXPECT_LT(tokenLen, bound);
                }
            }
        }
    }
}

}  // namespace
