// Base64 codec: RFC 4648 known answers, the decoder's counts for every run
// length and capacity, and its bounds (nothing stored at or beyond the
// capacity, nothing read past the text's NUL, nothing read past length).
//
// Texts and inputs are copied into heap blocks of exactly their size, so
// that a sanitizer build reports any read past their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dreloCipher.h"

namespace {

// A NUL-terminated copy of text in a heap block of exactly its size.
std::unique_ptr<char[]> exactText(const std::string &text) {
    std::unique_ptr<char[]> p(new char[text.size() + 1]);
    std::memcpy(p.get(), text.c_str(), text.size() + 1);
    return p;
}

std::string encode(const std::string &bytes) {
    // The input lives in a block of exactly its length: the encoder must not
    // look at the bytes after it.
    std::unique_ptr<unsigned char[]> in(new unsigned char[bytes.size() + 1]);
    std::memcpy(in.get(), bytes.data(), bytes.size());
    const std::size_t room = (bytes.size() + 2) / 3 * 4 + 1;
    std::vector<char> out(room + 8, '#');
    const int n = HTUU_encode(in.get(), static_cast<uint32_t>(bytes.size()), out.data());
    EXPECT_EQ(n, static_cast<int>(room - 1)) << "count for " << bytes.size() << " bytes";
    EXPECT_EQ(out[room - 1], '\0') << "terminator right after the text";
    for (std::size_t i = room; i < out.size(); ++i)
        EXPECT_EQ(out[i], '#') << "written past the terminator at " << i;
    return std::string(out.data());
}

// Decodes text with the given capacity into a guard-filled buffer and checks
// that nothing at or beyond the capacity was touched.
struct Base64Decoded {
    int count;
    std::vector<unsigned char> buffer;  // capacity bytes, then guards
};
constexpr unsigned char kBase64Guard = 0xA5;
constexpr int kGuardBytes = 16;

Base64Decoded decode(const std::string &text, int capacity) {
    auto t = exactText(text);
    const int room = capacity < 0 ? 0 : capacity;
    Base64Decoded d{
        0, std::vector<unsigned char>(static_cast<std::size_t>(room + kGuardBytes), kBase64Guard)};
    d.count = HTUU_decode(t.get(), d.buffer.data(), capacity);
    for (std::size_t i = static_cast<std::size_t>(room); i < d.buffer.size(); ++i)
        EXPECT_EQ(d.buffer[i], kBase64Guard)
            << "stored at " << i << " beyond capacity " << capacity << " for \"" << text << "\"";
    return d;
}

std::string bytesOf(const Base64Decoded &d, int n) {
    return std::string(reinterpret_cast<const char *>(d.buffer.data()),
                       static_cast<std::size_t>(n));
}

std::string unhex(const char *hex) {
    std::string out;
    for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

std::string withoutPads(std::string text) {
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

// RFC 4648, section 10 (test vectors) and section 9 (illustrations).
struct KnownAnswer {
    std::string bytes;
    const char *text;
};
const std::vector<KnownAnswer> &knownAnswers() {
    static const std::vector<KnownAnswer> table = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {unhex("14fb9c03d97e"), "FPucA9l+"},
        {unhex("14fb9c03d9"), "FPucA9k="},
        {unhex("14fb9c03"), "FPucAw=="},
    };
    return table;
}

TEST(Base64KnownAnswers, EncodeGivesTheRfcText) {
    for (const KnownAnswer &ka : knownAnswers())
        EXPECT_EQ(encode(ka.bytes), ka.text) << "encoding of " << ka.bytes.size() << " bytes";
}

TEST(Base64KnownAnswers, DecodeWithAndWithoutPads) {
    for (const KnownAnswer &ka : knownAnswers()) {
        const int want = static_cast<int>(ka.bytes.size());
        for (const std::string &text : {std::string(ka.text), withoutPads(ka.text)}) {
            // Room for whole groups, as the token decoder gives.
            const Base64Decoded d = decode(text, static_cast<int>(text.size()) + 3);
            EXPECT_EQ(d.count, want) << "\"" << text << "\"";
            EXPECT_EQ(bytesOf(d, want), ka.bytes) << "\"" << text << "\"";
        }
    }
}

TEST(Base64Encode, ZeroBytesWritesOnlyTheTerminator) {
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(HTUU_encode(reinterpret_cast<const unsigned char *>("x"), 0, out), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], '#');
}

TEST(Base64Encode, CountsAndPadsByLength) {
    struct Case {
        std::size_t length;
        int count;
        std::size_t pads;
    };
    const Case cases[] = {{1, 4, 2}, {2, 4, 1}, {3, 4, 0}, {4, 8, 2},
                          {5, 8, 1}, {6, 8, 0}, {7, 12, 2}};
    for (const Case &c : cases) {
        const std::string text = encode(std::string(c.length, '\xC3'));
        ASSERT_EQ(text.size(), static_cast<std::size_t>(c.count));
        EXPECT_EQ(text.size() - withoutPads(text).size(), c.pads) << c.length << " bytes";
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    }
}

TEST(Base64Encode, EveryByteValueUsesTheStandardAlphabet) {
    // The 256 byte values cover every character of the alphabet, the high
    // bytes included; '+' and '/' appear, the URL-safe '-' and '_' do not.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string text = encode(all);
    EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
    EXPECT_EQ(text.substr(text.size() - 8), "/P3+/w==");
    EXPECT_EQ(text.find_first_of("-_"), std::string::npos);
    const Base64Decoded d = decode(text, static_cast<int>(text.size()));
    ASSERT_EQ(d.count, 256);
    EXPECT_EQ(bytesOf(d, 256), all);
}

TEST(Base64Encode, NullArgumentsDoNotCrash) {
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(HTUU_encode(nullptr, 5, out), 0);
    EXPECT_EQ(out[0], '\0');
    const unsigned char in[3] = {1, 2, 3};
    EXPECT_EQ(HTUU_encode(in, 3, nullptr), 0);
}

// What the decoder counts for each shape of run, with room to spare.
TEST(Base64Decode, CountByRunLength) {
    struct Case {
        const char *text;
        int count;
    };
    const Case cases[] = {
        {"", 0},          {"QUJD", 3},   // 4k
        {"QUJDRA", 4},                   // 4k + 2, simply stops
        {"QUJDRA==", 4},                 // 4k + 2, padded
        {"QUJDREU", 5},                  // 4k + 3
        {"QUJDREU=", 5},  {"QUJDR", 4},  // 4k + 1 ended by the NUL
        {"QUJDR=", 4},                   // 4k + 1, next character the NUL
        {"QUJDR==", 4},                  // 4k + 1, next character outside
        {"QUJDR=A", 5},                  // 4k + 1, next character in the alphabet
        {"QUJDR\nAB", 5},                // a line end ends the run like '='
        {"Q", 1},                        // 4k + 1 with k = 0
        {"QU", 1},        {"QUJ", 2},
        {"QU=", 1},       {"QU==QUJD", 1},  // nothing after the first '=' is decoded
        {"QU JD", 1},                       // a blank inside ends the run
        {"QU\tJD", 1},    {"-_-_", 0},      // the URL-safe alphabet is not Base64 here
    };
    for (const Case &c : cases) {
        const Base64Decoded d = decode(c.text, 64);
        EXPECT_EQ(d.count, c.count) << "\"" << c.text << "\"";
    }
}

TEST(Base64Decode, FourKPlusOneKeepsTheFirstGroup) {
    for (const char *text : {"QUJDR", "QUJDR=", "QUJDR=A"}) {
        const Base64Decoded d = decode(text, 64);
        EXPECT_EQ(bytesOf(d, 3), "ABC") << text;
    }
}

TEST(Base64Decode, LeadingBlanksAndTabsSkippedLineEndsNot) {
    struct Case {
        const char *text;
        int count;
    };
    const Case cases[] = {
        {"  Zm9v", 3},   {"\t\tZm9v", 3}, {" \t \tZm9vYg", 4}, {"\nZm9v", 0},
        {"\r\nZm9v", 0}, {" \nZm9v", 0},  {"\vZm9v", 0},       {"\fZm9v", 0},
    };
    for (const Case &c : cases) {
        const Base64Decoded d = decode(c.text, 16);
        EXPECT_EQ(d.count, c.count) << "\"" << c.text << "\"";
        if (c.count == 3) {
            EXPECT_EQ(bytesOf(d, 3), "foo");
        }
    }
}

TEST(Base64Decode, HighBytesAreOutsideTheAlphabet) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string lead(1, static_cast<char>(b));
        const Base64Decoded first = decode(lead + "Zm9v", 16);
        EXPECT_EQ(first.count, 0) << "leading byte " << b;
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(first.buffer[static_cast<std::size_t>(i)], kBase64Guard);
        EXPECT_EQ(decode("Zm9v" + lead + "Zm9v", 16).count, 3) << "inner byte " << b;
    }
}

TEST(Base64Decode, EmptyOrBlankTextStoresNothing) {
    for (const char *text : {"", " ", "\t \t", "=", "=Zm9v"}) {
        for (int capacity : {-1, 0, 1, 3, 8}) {
            const Base64Decoded d = decode(text, capacity);
            EXPECT_EQ(d.count, 0) << "\"" << text << "\" capacity " << capacity;
            for (unsigned char b : d.buffer) ASSERT_EQ(b, kBase64Guard);
        }
    }
}

TEST(Base64Decode, NullArgumentsDoNotCrash) {
    unsigned char out[4] = {kBase64Guard, kBase64Guard, kBase64Guard, kBase64Guard};
    EXPECT_EQ(HTUU_decode(nullptr, out, 4), 0);
    EXPECT_EQ(out[0], kBase64Guard);
    // With no buffer the count is still given; nothing can be stored.
    EXPECT_EQ(HTUU_decode("Zm9vYmFy", nullptr, 6), 6);
}

// Capacities smaller than the data: only what fits is stored, and the count
// follows the peers' rule, which is not always min(data, capacity).
TEST(Base64Decode, CapacityBelowTheData) {
    const std::string data = "foobar";  // "Zm9vYmFy": eight characters, six bytes
    struct Case {
        const char *text;
        int capacity;
        int count;
        int stored;
    };
    const Case cases[] = {
        {"Zm9vYmFy", 7, 6, 6},  {"Zm9vYmFy", 6, 6, 6}, {"Zm9vYmFy", 5, 5, 5}, {"Zm9vYmFy", 4, 5, 4},
        {"Zm9vYmFy", 3, 6, 3},  {"Zm9vYmFy", 2, 5, 2}, {"Zm9vYmFy", 1, 5, 1}, {"Zm9vYmFy", 0, 6, 0},
        {"Zm9vYmFy", -1, 6, 0},                     // a negative capacity stores nothing
        {"Zm9vYmFy", -7, 6, 0}, {"Zg==", 1, 1, 1},  // two characters and "==" with capacity 1
        {"Zm8=", 1, 2, 1},  // three characters: the count exceeds the capacity
        {"Zg", 1, 1, 1},        {"Zm9vYg==", 4, 4, 4}, {"Zm9vYg==", 3, 6, 3}, {"Zm9vYmE", 4, 5, 4},
        {"Zm9vY", 3, 6, 3},  // 4k + 1 runs: where D exceeds the text length
        {"Zm9vY", 5, 4, 3},     {"Z", 1, 1, 0},        {"Zm", 2, 1, 1},
    };
    for (const Case &c : cases) {
        const Base64Decoded d = decode(c.text, c.capacity);
        EXPECT_EQ(d.count, c.count) << c.text << " capacity " << c.capacity;
        EXPECT_EQ(bytesOf(d, c.stored), data.substr(0, static_cast<std::size_t>(c.stored)))
            << c.text << " capacity " << c.capacity;
    }
}

// Every capacity from 0 up over texts of every length up to a few groups:
// the stored prefix always agrees with a roomy decode, and nothing lands at
// or beyond the capacity (checked inside decode()).
TEST(Base64Decode, EveryCapacityStoresAPrefixOfTheData) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t n = 0; n <= 17; ++n) {
        const std::string text = alphabet.substr(7, n);
        const Base64Decoded full = decode(text, 64);
        for (int capacity = 0; capacity <= 15; ++capacity) {
            const Base64Decoded d = decode(text, capacity);
            const int stored = std::min(capacity, full.count);
            EXPECT_EQ(bytesOf(d, stored), bytesOf(full, stored))
                << n << " chars, capacity " << capacity;
            if ((static_cast<int>(n) + 3) / 4 * 3 <= capacity) {
                EXPECT_EQ(d.count, full.count);
            }
        }
    }
}

TEST(Base64RoundTrip, RandomData) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t len = 0; len < 400; ++len) {
        std::string data;
        for (std::size_t i = 0; i < len; ++i) data.push_back(static_cast<char>(byte(rng)));
        const std::string text = encode(data);
        ASSERT_EQ(text.size(), (len + 2) / 3 * 4);
        // The token decoder's capacity (the text's length), the exact data
        // length, and the unpadded text.
        for (int capacity : {static_cast<int>(text.size()), static_cast<int>(len)}) {
            const Base64Decoded d = decode(text, capacity);
            ASSERT_EQ(d.count, static_cast<int>(len))
                << "length " << len << " capacity " << capacity;
            ASSERT_EQ(bytesOf(d, d.count), data) << "length " << len;
        }
        const Base64Decoded bare = decode(withoutPads(text), static_cast<int>(text.size()));
        ASSERT_EQ(bare.count, static_cast<int>(len));
        ASSERT_EQ(bytesOf(bare, bare.count), data);
    }
}

TEST(Base64RoundTrip, LargeBuffer) {
    std::mt19937 rng(7);
    std::string data(3 * 1024 * 1024 + 2, '\0');
    for (char &c : data) c = static_cast<char>(rng());
    const std::string text = encode(data);
    const Base64Decoded d = decode(text, static_cast<int>(text.size()));
    ASSERT_EQ(d.count, static_cast<int>(data.size()));
    EXPECT_TRUE(bytesOf(d, d.count) == data);
}

}  // namespace
