// Tagged tokens changed in transit or on purpose: under require_integrity
// (or require_expiry) none of them opens, whatever was changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dreloCipher.h"
#include "token_calls.hpp"

namespace {

using namespace drelo::token_tests;

constexpr char kTamperQuery[] = "PID=ABC1234&ORDER=4711&AMOUNT=99.50&CURRENCY=EUR&CUSTOMER=1234567";

// The DATA text of a mode 0/1 token, unescaped, and its header.
struct Split {
    std::string header;
    std::string data;
};

Split split(const std::string &token) {
    const std::size_t at = token.find("&DATA=") + 6;
    std::string data;
    for (std::size_t i = at; i < token.size(); ++i) {
        if (token[i] == '%') {
            data += static_cast<char>(std::stoi(token.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            data += token[i];
        }
    }
    return {token.substr(0, at), data};
}

std::string escapeData(const std::string &data) {
    std::string out;
    for (char c : data) {
        if (c == '+')
            out += "%2B";
        else if (c == '/')
            out += "%2F";
        else if (c == '=')
            out += "%3D";
        else
            out += c;
    }
    return out;
}

std::vector<unsigned char> base64Decode(const std::string &text) {
    std::vector<unsigned char> out(text.size());
    std::string copy = text;
    const int n = HTUU_decode(copy.data(), out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string base64Encode(const std::vector<unsigned char> &bytes) {
    std::string out(bytes.size() / 3 * 4 + 8, '\0');
    const int n = HTUU_encode(bytes.data(), static_cast<std::uint32_t>(bytes.size()), out.data());
    out.resize(static_cast<std::size_t>(n));
    return out;
}

class TaggedTokenTampering : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Modes, TaggedTokenTampering, ::testing::Values(0, 1),
                         [](const auto &param) { return "mode" + std::to_string(param.param); });

TEST_P(TaggedTokenTampering, NoSingleBitFlipOfTheTokenOpens) {
    const Encoded made = encode(encodeOptions(GetParam(), kKeys, true), kTamperQuery);
    ASSERT_EQ(made.kind, DRELO_OK) << made.err.message;
    DecodeOptions d({&kKeys}, DRELO_MODE(0) | DRELO_MODE(1));
    d.o.require_integrity = 1;
    ASSERT_EQ(decode(d.o, made.token).kind, DRELO_OK);
    const std::size_t dataAt = made.token.find("&DATA=") + 6;
    int opened = 0;
    for (std::size_t i = dataAt; i < made.token.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string t = made.token;
            t[i] = static_cast<char>(t[i] ^ (1 << bit));
            if (t[i] == '\0') continue;
            if (decode(d.o, t).kind == DRELO_OK) {
                ++opened;
                ADD_FAILURE() << "opened after flipping bit " << bit << " of character " << i;
            }
        }
    }
    EXPECT_EQ(opened, 0);
}

TEST_P(TaggedTokenTampering, NoTruncationOpens) {
    const Encoded made = encode(encodeOptions(GetParam(), kKeys, true), kTamperQuery);
    DecodeOptions d({&kKeys}, DRELO_MODE(0) | DRELO_MODE(1));
    d.o.require_integrity = 1;
    for (std::size_t len = 0; len < made.token.size(); ++len)
        EXPECT_NE(decode(d.o, made.token.substr(0, len)).kind, DRELO_OK) << len;
}

// Blocks of two tokens under one key, spliced: with a fixed IV every block
// of a harvested token has a known decryption, so splices are the
// attacker's raw material.  The CRC may even come out right; the tag may
// not.
TEST(TaggedTokenSplicing, BlocksOfTwoTokensSplicedNeverOpen) {
    const Encoded a =
        encode(encodeOptions(1, kKeys, true), "PID=ABC1234&ORDER=1&AMOUNT=1.00&X=aaaaaaaaaaaaaaaa");
    const Encoded b = encode(encodeOptions(1, kKeys, true),
                             "PID=ABC1234&ORDER=2&AMOUNT=999999.00&Y=bbbbbbbbbbbbbbbbbbbb");
    const std::vector<unsigned char> ca = base64Decode(split(a.token).data);
    const std::vector<unsigned char> cb = base64Decode(split(b.token).data);
    ASSERT_GE(ca.size(), 32u);
    ASSERT_GE(cb.size(), 32u);
    DecodeOptions d;
    d.o.require_integrity = 1;
    int tried = 0;
    for (std::size_t cutA = 8; cutA < ca.size(); cutA += 8) {
        for (std::size_t cutB = 8; cutB < cb.size(); cutB += 8) {
            std::vector<unsigned char> spliced(ca.begin(), ca.begin() + static_cast<long>(cutA));
            spliced.insert(spliced.end(), cb.begin() + static_cast<long>(cutB), cb.end());
            while (spliced.size() % 3 != 0) spliced.push_back(0);
            const std::string token = split(a.token).header + escapeData(base64Encode(spliced));
            // Both start with the same blocks (one key, a fixed IV): a
            // splice there gives back one of the tokens themselves.
            if (token == a.token || token == b.token) continue;
            ++tried;
            EXPECT_NE(decode(d.o, token).kind, DRELO_OK) << cutA << " " << cutB;
        }
    }
    EXPECT_GT(tried, 10);
}

// A mode 1 token's enclosed text re-made as a mode 0 token: the tag names
// the mode it was made for.
TEST(TaggedTokenSplicing, MadeAgainInAnotherModeDoesNotOpen) {
    const Encoded m1 = encode(encodeOptions(1, kKeys, true), kTamperQuery);
    DecodeOptions all({&kKeys}, DRELO_MODE(0) | DRELO_MODE(1) | DRELO_MODE(3));
    const Decoded opened = decode(all.o, m1.token);
    ASSERT_EQ(opened.kind, DRELO_OK);
    // The receiver's text with its tag, as a plain encoding would carry it.
    drelo_encode_opts plain = encodeOptions(0, "");
    std::string withTag;
    {
        // Read the tag itself through a receiver without the convention.
        std::string token = m1.token;
        std::string out(token.size() + 64, '\0');
        int len = static_cast<int>(out.size());
        int mode = 0;
        ASSERT_EQ(zemDecodeUrl(token.data(), static_cast<int>(token.size()), out.data(), &len,
                               &mode, kKeys.c_str()),
                  UER_OK);
        withTag.assign(out.data(), static_cast<std::size_t>(len));
    }
    ASSERT_NE(withTag.find("&MAC="), std::string::npos);
    const Encoded m0 = encode(plain, withTag);
    ASSERT_EQ(m0.kind, DRELO_OK);
    all.o.require_integrity = 1;
    const Decoded again = decode(all.o, m0.token);
    EXPECT_EQ(again.kind, DRELO_INVALID_TOKEN);
    EXPECT_EQ(again.err.reason, DRELO_REASON_TAG_MISMATCH);
}

// What a receiver without the convention sees: MAC as one more parameter.
TEST(TaggedTokenSplicing, AnOlderReceiverSeesTheTagAsAParameter) {
    const Encoded m1 = encode(encodeOptions(1, kKeys, true), kTamperQuery);
    std::string token = m1.token;
    std::string out(token.size() + 64, '\0');
    int len = static_cast<int>(out.size());
    int mode = 0;
    ASSERT_EQ(zemDecodeUrl(token.data(), static_cast<int>(token.size()), out.data(), &len, &mode,
                           kKeys.c_str()),
              UER_OK);
    const std::string seen(out.data(), static_cast<std::size_t>(len));
    EXPECT_EQ(seen.rfind(std::string(kTamperQuery) + "&MAC=", 0), 0u) << seen;
    EXPECT_EQ(seen.size(), sizeof kTamperQuery - 1 + 5 + 32);
}

}  // namespace
