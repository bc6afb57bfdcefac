// Base64 with the standard alphabet (RFC 4648, section 4): HTUU_encode turns
// bytes into padded text without line breaks, HTUU_decode turns the run of
// alphabet characters at the start of a text back into bytes.
//
// Neither function allocates or reports errors.  The decoder accepts text
// with or without its '=' pads and stops at the first character outside the
// alphabet.  Its count is the one existing peers compute, including what it
// says when the output buffer is smaller than the data (the capacity rules
// below), so it is reproduced exactly here; the bytes it stores never reach
// the capacity and the text is never read past its NUL.

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "dreloCipher.h"

namespace {

// Value to character, in alphabet order.
constexpr char six2pr[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "abcdefghijklmnopqrstuvwxyz"
    "0123456789+/";
static_assert(sizeof six2pr == 64 + 1, "the alphabet has 64 characters");

// Marks a byte outside the alphabet in the reverse table: NUL, '=', blanks,
// line ends and every byte from 0x80 up.
constexpr unsigned kOutside = 64;

// Character to value, indexed by the unsigned byte.  Derived from six2pr at
// compile time, so it is complete before any thread can read it.
constexpr std::array<unsigned char, 256> buildReverseTable() {
    std::array<unsigned char, 256> table{};
    for (auto &entry : table) entry = static_cast<unsigned char>(kOutside);
    for (unsigned v = 0; v < 64; ++v)
        table[static_cast<unsigned char>(six2pr[v])] = static_cast<unsigned char>(v);
    return table;
}
constexpr std::array<unsigned char, 256> pr2six = buildReverseTable();

static_assert(pr2six['A'] == 0 && pr2six['Z'] == 25 && pr2six['a'] == 26 && pr2six['z'] == 51 &&
                  pr2six['0'] == 52 && pr2six['9'] == 61 && pr2six['+'] == 62 && pr2six['/'] == 63,
              "reverse table follows the alphabet");
static_assert(pr2six['='] == kOutside && pr2six[0] == kOutside && pr2six[' '] == kOutside &&
                  pr2six['-'] == kOutside && pr2six['_'] == kOutside && pr2six[0x80] == kOutside &&
                  pr2six[0xFF] == kOutside,
              "pads, NUL, blanks, URL-safe letters and high bytes are outside");

constexpr int clampToInt(std::uint64_t v) noexcept {
    return v > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

inline unsigned valueOf(const unsigned char *text, std::size_t pos) noexcept {
    return pr2six[text[pos]];
}

inline void encodeGroup(unsigned b0, unsigned b1, unsigned b2, char *out) noexcept {
    out[0] = six2pr[b0 >> 2];
    out[1] = six2pr[((b0 & 3U) << 4) | (b1 >> 4)];
    out[2] = six2pr[((b1 & 15U) << 2) | (b2 >> 6)];
    out[3] = six2pr[b2 & 63U];
}

}  // namespace

extern "C" int HTUU_encode(const unsigned char *input, uint32_t length, char *output) noexcept {
    if (output == nullptr) return 0;
    if (input == nullptr) length = 0;

    const std::size_t whole = length - length % 3U;
    char *out = output;
    for (std::size_t i = 0; i < whole; i += 3, out += 4)
        encodeGroup(input[i], input[i + 1], input[i + 2], out);

    // A short last group: the missing bytes count as zero and are never
    // read; the characters they alone decide become pads.
    switch (length - whole) {
    case 1:
        encodeGroup(input[whole], 0, 0, out);
        out[2] = '=';
        out[3] = '=';
        out += 4;
        break;
    case 2:
        encodeGroup(input[whole], input[whole + 1], 0, out);
        out[3] = '=';
        out += 4;
        break;
    default: break;
    }
    *out = '\0';
    return clampToInt(static_cast<std::uint64_t>(out - output));
}

extern "C" int HTUU_decode(const char *textIn, unsigned char *output, int capacity) noexcept {
    if (textIn == nullptr) return 0;
    // Nothing can be stored without a buffer; a negative capacity is a caller
    // error and is treated as no room at all.
    const std::size_t cap =
        (output == nullptr || capacity < 0) ? 0 : static_cast<std::size_t>(capacity);

    const unsigned char *text = reinterpret_cast<const unsigned char *>(textIn);
    while (*text == ' ' || *text == '\t') ++text;

    // Whole groups that lie inside the run and whose three bytes all fit are
    // decoded while the run is being measured.  Each character is looked at
    // only after the one before it proved to be in the alphabet, so the NUL
    // is never passed.
    std::size_t pos = 0;
    std::size_t stored = 0;
    while (stored + 3 <= cap) {
        const unsigned a = valueOf(text, pos);
        if (a == kOutside) break;
        const unsigned b = valueOf(text, pos + 1);
        if (b == kOutside) break;
        const unsigned c = valueOf(text, pos + 2);
        if (c == kOutside) break;
        const unsigned d = valueOf(text, pos + 3);
        if (d == kOutside) break;
        output[stored] = static_cast<unsigned char>((a << 2) | (b >> 4));
        output[stored + 1] = static_cast<unsigned char>((b << 4) | (c >> 2));
        output[stored + 2] = static_cast<unsigned char>((c << 6) | d);
        pos += 4;
        stored += 3;
    }

    // The rest of the run, if any, is only measured.
    std::size_t run = pos;
    while (valueOf(text, run) != kOutside) ++run;

    // Three bytes for every started group of four characters.  When they do
    // not fit, only as many characters are decoded as the capacity covers.
    const std::uint64_t full = (static_cast<std::uint64_t>(run) + 3) / 4 * 3;
    const std::uint64_t chars =
        full > cap ? static_cast<std::uint64_t>(cap) * 4 / 3 : static_cast<std::uint64_t>(run);
    const std::size_t groups = static_cast<std::size_t>((chars + 3) / 4);

    // A position at or after the end of the run: the character ending the run
    // is outside the alphabet by definition, and anything past the NUL counts
    // as outside too without being read.
    auto valueAt = [text, run](std::size_t p) noexcept -> unsigned {
        for (std::size_t q = run; q < p; ++q)
            if (text[q] == '\0') return kOutside;
        return valueOf(text, p);
    };

    // The remaining groups: at most the one that straddles the end of the
    // run or the capacity; its bytes are stored only below the capacity.
    for (std::size_t g = pos / 4; g < groups; ++g) {
        const std::size_t at = g * 4;
        const unsigned a = valueAt(at);
        const unsigned b = valueAt(at + 1);
        const unsigned c = valueAt(at + 2);
        const unsigned d = valueAt(at + 3);
        const unsigned char bytes[3] = {static_cast<unsigned char>((a << 2) | (b >> 4)),
                                        static_cast<unsigned char>((b << 4) | (c >> 2)),
                                        static_cast<unsigned char>((c << 6) | d)};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t o = g * 3 + k;
            if (o < cap) output[o] = bytes[k];
        }
    }

    // The count: all of `full` for a whole number of groups, else one or two
    // less, depending on whether the third character of the last group was
    // in the alphabet.  This gives the exact data length for text with or
    // without pads.
    if (chars % 4 == 0) return clampToInt(full);
    const unsigned third = valueAt(groups * 4 - 2);
    return clampToInt(third == kOutside ? full - 2 : full - 1);
}
