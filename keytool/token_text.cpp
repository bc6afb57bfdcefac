/*
 * Takes a token apart as text, without any key, and judges whether its DATA can be whole.
 * queryStringOf cuts the query string out of a pasted link. readTokenText splits such a string,
 * picks out PID, CRYPTO and DATA, builds the token to decode and lets damageOf check the Base64
 * text and its padding. Values stay escaped in the token it builds, and unescaping serves
 * inspection only. Where DATA holds a blank or '+', a mended second form is built for the caller
 * to try.
 */
#include "token_text.hpp"

#include <algorithm>

namespace drelokey {

namespace {

constexpr const char *kBlanks = " \t\r\n";
constexpr std::size_t kBase64Group = 4;  // characters, for 3 bytes
constexpr std::size_t kGroupBytes = 3;
constexpr std::size_t kCipherBlock = 8;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of a Base64 character (RFC 4648, section 4), or -1.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string plural(std::size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Why the Base64 text base64 (unescaped, blanks read as '+') cannot be a
// whole DATA text of a token of mode, or an empty text; the bytes it
// carries in bytes when it can.
std::string damageOf(const std::string &base64, std::optional<int> mode,
                     std::optional<std::size_t> &carried) {
    // Must come first: a length of 0 would pass the test for whole groups, and last would then
    // point before the text.
    if (base64.empty()) return "its DATA text is empty";
    // '=' has no value in base64Value either, so it counts as foreign. Past this test each
    // character is worth 0 to 63, which the shifts below rely on.
    const std::size_t foreign = static_cast<std::size_t>(
        std::count_if(base64.begin(), base64.end(), [](char c) { return base64Value(c) < 0; }));
    if (foreign != 0) {
        return "its DATA text holds " + plural(foreign, "character", "characters") +
               " that Base64 has not: the token was changed or damaged on the way";
    }
    if (base64.size() % kBase64Group != 0) {
        return "its DATA text has " +
               plural(base64.size(), "Base64 character", "Base64 characters") +
               ", not whole groups of 4: the token was cut on the way (its end lost)";
    }
    // The last group holds the last 3 bytes, the padding among them.
    const char *last = base64.data() + base64.size() - kBase64Group;
    // Four 6-bit values make 24 bits, that is three bytes: "QQIC" is 16, 16, 8, 2 and gives 0x41,
    // 0x02, 0x02.
    unsigned group = 0;
    for (std::size_t i = 0; i < kBase64Group; ++i) {
        group = (group << 6) | static_cast<unsigned>(base64Value(last[i]));
    }
    const unsigned char tail[kGroupBytes] = {static_cast<unsigned char>(group >> 16),
                                             static_cast<unsigned char>(group >> 8),
                                             static_cast<unsigned char>(group)};
    const unsigned padding = tail[kGroupBytes - 1];
    // The last byte tells how many bytes are padding, and each of those must hold that number:
    // 0x41, 0x02, 0x02 passes with 2. Testing the range 1 to 3 first keeps the start of the
    // comparison inside tail.
    const bool padded = padding >= 1 && padding <= kGroupBytes &&
                        std::all_of(tail + kGroupBytes - padding, tail + kGroupBytes,
                                    [&](unsigned char b) { return b == padding; });
    if (!padded) {
        return "its DATA text does not end in the padding every token ends in: the token was "
               "cut on the way (its end lost) or changed";
    }
    // 12 characters with padding 1 carry 3 * 3 - 1 = 8 bytes, one cipher block; 16 characters with
    // padding 2 carry 10, which mode 1 cannot have.
    const std::size_t bytes = base64.size() / kBase64Group * kGroupBytes - padding;
    if (mode == 1 && (bytes == 0 || bytes % kCipherBlock != 0)) {
        return "its enciphered part is " + plural(bytes, "byte", "bytes") +
               ", not whole 8-byte blocks: the token was cut on the way (its end lost)";
    }
    // Set only here, so a caller that finds no value knows the text was damaged or not checked.
    carried = bytes;
    return {};
}

}  // namespace

// From "page?PID=ABC&CRYPTO=1#top" it returns "PID=ABC&CRYPTO=1". Input without a '?' is taken to
// be a query string already and is only trimmed; blank input gives an empty text.
std::string queryStringOf(const std::string &input) {
    const std::size_t first = input.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    std::string text = input.substr(first, input.find_last_not_of(kBlanks) - first + 1);
    const std::size_t question = text.find('?');
    if (question == std::string::npos) return text;
    text = text.substr(question + 1);
    return text.substr(0, text.find('#'));
}

// Keeps order, duplicates and escapes as written. "a&&b=1=2" gives a with an empty value and b
// with "1=2": empty parts are dropped, and only the first '=' separates.
std::vector<RawParameter> splitParameters(const std::string &query) {
    std::vector<RawParameter> parameters;
    std::size_t start = 0;
    // start may equal the size, after a final '&' or for an empty query; that part is empty and
    // skipped, and the next start ends the loop.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        if (!part.empty()) {
            const std::size_t equals = part.find('=');
            parameters.push_back({part.substr(0, equals),
                                  equals == std::string::npos ? "" : part.substr(equals + 1)});
        }
        start = end + 1;
    }
    return parameters;
}

// One broken escape makes the whole result empty. A '+' stays a '+' and is not read as a blank.
std::optional<std::string> unescapeStrict(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there before they are read: in "%2" i + 2 equals the size, so the
        // escape is broken. "%2B" passes and gives 2 * 16 + 11 = 43, a '+'.
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

TokenText readTokenText(const std::string &query) {
    TokenText text;
    const std::vector<RawParameter> parameters = splitParameters(query);
    // These point into parameters, which must not change while they are in use; the mending below
    // also compares addresses to find the DATA chosen here.
    const RawParameter *pid = nullptr;
    const RawParameter *crypto = nullptr;
    const RawParameter *data = nullptr;
    for (const RawParameter &p : parameters) {
        // The first of several equal names is used for inspection, but the others stay in the
        // token, so the decoder still gets to see the duplicate.
        if (p.name == "PID" && pid == nullptr) pid = &p;
        if (p.name == "CRYPTO" && crypto == nullptr) crypto = &p;
        if (p.name == "DATA" && data == nullptr) data = &p;
    }
    // A PID with a broken escape is kept as written, so pid is missing only when the parameter is.
    if (pid != nullptr) text.pid = unescapeStrict(pid->value).value_or(pid->value);
    // Exactly one digit counts; "01" or an escaped digit leaves mode empty, and the token is then
    // not treated as plain.
    if (crypto != nullptr && crypto->value.size() == 1 && crypto->value[0] >= '0' &&
        crypto->value[0] <= '9') {
        text.mode = crypto->value[0] - '0';
    }

    // Modes 0 and 1 are PID, CRYPTO and DATA alone.
    const bool plainToken = text.mode == 0 || text.mode == 1;
    text.token.clear();
    for (const RawParameter &p : parameters) {
        const bool ours = p.name == "PID" || p.name == "CRYPTO" || p.name == "DATA";
        if (plainToken && !ours) {
            // Parameters added to a link for other purposes are left out of a mode 0 or 1 token,
            // and their names are kept for the caller.
            text.ignored.push_back(p.name);
            continue;
        }
        if (!text.token.empty()) text.token += '&';
        text.token += p.name + "=" + p.value;
    }
    // For other modes the extra parameters may belong to the token, so the query goes on
    // unchanged.
    if (!plainToken) text.token = query;

    if (data == nullptr) return text;
    const std::optional<std::string> unescaped = unescapeStrict(data->value);
    if (!unescaped) {
        text.damage =
            "its DATA text has a broken %-escape: the token was cut on the way (its end "
            "lost) or damaged";
        return text;
    }
    // A '+' escaped as %2B that an unescaping too many made a '+', which a
    // query-string parser reads as a blank, or made a blank outright.
    std::string base64 = *unescaped;
    // Looks at the value as written, so a correctly escaped %2B does not count.
    const bool blanks = std::any_of(data->value.begin(), data->value.end(),
                                    [](char c) { return c == ' ' || c == '+'; });
    if (blanks) {
        std::string mendedData;
        for (const char c : data->value)
            mendedData += (c == ' ' || c == '+') ? "%2B" : std::string(1, c);
        std::string mended;
        for (const RawParameter &p : parameters) {
            // Leaves out the same parameters as the token above, so that for modes 0 and 1 the two
            // forms differ in DATA alone.
            if (plainToken && p.name != "PID" && p.name != "CRYPTO" && p.name != "DATA") continue;
            if (!mended.empty()) mended += '&';
            // Compares the address, not the name: a second DATA keeps its own value.
            mended += p.name + "=" + (&p == data ? mendedData : p.value);
        }
        text.mended = mended;
        // Without this damageOf would count the blanks as foreign characters and report damage
        // where only the escaping was lost.
        std::replace(base64.begin(), base64.end(), ' ', '+');
    }
    // For other modes the text is not judged, so damage and dataBytes stay unset here.
    if (plainToken) text.damage = damageOf(base64, text.mode, text.dataBytes);
    return text;
}

}  // namespace drelokey
