/*
 * Builds a quoted JSON string in one pass over the bytes. Before that pass the whole text is
 * checked as UTF-8, and the answer decides how bytes from 0x80 up are written. One malformed
 * sequence anywhere therefore makes every such byte an escape, including those of well-formed
 * characters.
 */
#include "json_text.hpp"

#include <cstdio>

namespace drelokey {

namespace {

// The length of the UTF-8 sequence at text[at], or 0 when none starts
// there (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8SequenceAt(const std::string &text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned value = 0;
    // Leads 0xC0 and 0xC1 could only start overlong forms and are left out. The mask keeps the
    // lead's payload bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
        value = (value << 6) | (byte(at + i) & 0x3Fu);
    }
    // These forms pass the byte pattern but not the value range: E0 80 80 yields 0, an overlong
    // form, and ED A0 80 yields 0xD800, a surrogate.
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF))) {
        return 0;
    }
    return length;
}

bool isUtf8(const std::string &text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = utf8SequenceAt(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void appendEscape(std::string &out, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", value);
    out += escape;
}

}  // namespace

std::string jsonString(const std::string &text) {
    const bool utf8 = isUtf8(text);
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (b < 0x20 || b == 0x7F || (b >= 0x80 && !utf8)) {
                appendEscape(out, b);
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

}  // namespace drelokey
