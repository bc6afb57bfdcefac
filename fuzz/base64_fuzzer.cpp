// HTUU_decode on arbitrary text with arbitrary capacities, and HTUU_encode
// followed by HTUU_decode on arbitrary bytes.
//
// Input: [capacity kind][capacity byte][bytes...]
//   The bytes up to the first NUL are decoded as text (a heap copy of
//   exactly its size, so a read past the NUL is caught), with a capacity of
//   the text's length, a small absolute value, the length minus a little,
//   the length plus a little, or a negative value.  All the bytes, NULs
//   included, are then encoded and decoded again.
//
// Oracles: a plain RFC 4648 decoder and encoder written here, and the count
// rule of the codec: D = 3 bytes per started group of four characters of
// the run; when D exceeds the capacity only (capacity * 4) / 3 characters
// are decoded; the result is D, or D - 1 or D - 2 after an incomplete last
// group.  Nothing is ever stored at or beyond the capacity, nor beyond D.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dreloCipher.h"
#include "fuzz_support.hpp"

namespace {

using namespace drelo::fuzz;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(unsigned char c) {
    const char *p = c == 0 ? nullptr : std::strchr(kAlphabet, c);
    return p == nullptr ? 64 : static_cast<int>(p - kAlphabet);
}

// RFC 4648 encoding with "=" padding.
std::string referenceEncode(const std::vector<std::uint8_t> &in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, in.size() - i);
        std::uint32_t group = static_cast<std::uint32_t>(in[i]) << 16;
        if (n > 1) group |= static_cast<std::uint32_t>(in[i + 1]) << 8;
        if (n > 2) group |= in[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

// The bytes a run of alphabet characters stands for: six bits each, whole
// bytes only.
std::vector<std::uint8_t> referenceDecodeRun(const std::string &run) {
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : run) {
        bits = (bits << 6) | static_cast<std::uint32_t>(sextet(static_cast<unsigned char>(c)));
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>((bits >> held) & 0xFF));
        }
    }
    return out;
}

void checkDecode(const std::string &text, int capacity) {
    // The run: after leading blanks and tabs, the alphabet characters up to
    // the first other byte.
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    std::size_t end = start;
    while (end < text.size() && sextet(static_cast<unsigned char>(text[end])) < 64) ++end;
    const std::string run = text.substr(start, end - start);
    const long long n = static_cast<long long>(run.size());
    const long long full = (n + 3) / 4 * 3;  // D

    ExactText in(text);
    const std::size_t room = capacity < 0 ? 0 : static_cast<std::size_t>(capacity);
    GuardedBuffer out(room, 0xA5);
    const int result = HTUU_decode(in.data(), out.bytes(), capacity);
    FUZZ_CHECK(out.intact());
    FUZZ_CHECK(in.str() == text);
    if (capacity < 0) {
        FUZZ_CHECK(out.untouched());
        return;
    }
    FUZZ_CHECK(result >= 0);
    FUZZ_CHECK(result <= full && result >= full - 2);
    if (full <= capacity && n % 4 != 1) {
        // Well-formed text: exactly the data bytes.
        FUZZ_CHECK(static_cast<std::size_t>(result) == referenceDecodeRun(run).size());
    }

    // The bytes stored below the capacity are the data bytes of the run.
    const std::vector<std::uint8_t> expected = referenceDecodeRun(run);
    const std::size_t compared = std::min(room, expected.size());
    FUZZ_CHECK(compared == 0 || std::memcmp(out.bytes(), expected.data(), compared) == 0);
    // Nothing at or beyond D: whole groups only, and only those of the run.
    for (std::size_t i = static_cast<std::size_t>(std::min<long long>(full, capacity)); i < room;
         ++i)
        FUZZ_CHECK(out.bytes()[i] == 0xA5);
}

void checkRoundTrip(const std::vector<std::uint8_t> &bytes) {
    const std::string expectedText = referenceEncode(bytes);
    GuardedBuffer text(expectedText.size() + 1, 0xA5);
    const int written =
        HTUU_encode(bytes.data(), static_cast<std::uint32_t>(bytes.size()), text.chars());
    FUZZ_CHECK(text.intact());
    FUZZ_CHECK(written == static_cast<int>(expectedText.size()));
    FUZZ_CHECK(text.chars()[written] == '\0');
    FUZZ_CHECK(text.text() == expectedText);

    const int length = static_cast<int>(bytes.size());
    // With the exact capacity, with one byte less, and without the pads.
    std::string unpadded = expectedText;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    for (const std::string &t : {expectedText, unpadded}) {
        ExactText in(t);
        GuardedBuffer out(bytes.size(), 0xA5);
        FUZZ_CHECK(HTUU_decode(in.data(), out.bytes(), length) == length);
        FUZZ_CHECK(out.intact());
        FUZZ_CHECK(bytes.empty() || std::memcmp(out.bytes(), bytes.data(), bytes.size()) == 0);
    }
    if (length > 0) {
        ExactText in(expectedText);
        GuardedBuffer out(bytes.size() - 1, 0xA5);
        const int result = HTUU_decode(in.data(), out.bytes(), length - 1);
        FUZZ_CHECK(out.intact());
        FUZZ_CHECK(result >= length - 1);
        FUZZ_CHECK(std::memcmp(out.bytes(), bytes.data(), bytes.size() - 1) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input input(data, size);
    const std::uint8_t kind = input.byte();
    const std::uint8_t amount = input.byte();
    const std::vector<std::uint8_t> bytes = input.rest();
    const std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), std::uint8_t{0}));

    const int length = static_cast<int>(text.size());
    int capacity = length;
    switch (kind % 5) {
    case 1: capacity = amount; break;
    case 2: capacity = length - amount % 8; break;
    case 3: capacity = length + amount % 8; break;
    case 4: capacity = -1 - amount; break;
    default: break;
    }
    if (kind % 5 == 2 && capacity < 0) capacity = 0;
    checkDecode(text, capacity);
    checkRoundTrip(bytes);
    return 0;
}
