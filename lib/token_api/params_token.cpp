#include "params_token.hpp"

#include <cstring>

#include "bounds.hpp"
#include "querystring.hpp"

namespace drelo::api {
namespace {

constexpr char kLineFeed[] = "%0D%0A";

// How a text goes back into a token.
enum class Escape {
    Header,  // PID and CRYPTO in the header: "%" and "+" as %25 and %2B, the rest as is
    Name,    // a name: as the header, and CR LF as %0D%0A
    Value,   // a value: the encoder's escaping, and CR LF as %0D%0A
};

// A framework unescapes the encoder's %0D%0A (a line feed) to CR LF; the
// pair goes back as %0D%0A, so that the decoder reads the line feed again.
bool isLineBreak(const char *p, std::size_t left) noexcept {
    return left >= 2 && p[0] == '\r' && p[1] == '\n';
}

// Writes the escaped form of the len bytes at src to dst and returns its
// length: at most 3 bytes per byte of a header value or a name (%XX; a CR LF
// pair 6 for 2), 6 per byte of any other value, where the encoder's
// escaping writes a lone line feed as %0D%0A.
std::size_t escapeTo(char *dst, const char *src, std::size_t len, Escape how) noexcept {
    std::size_t n = 0, i = 0;
    while (i < len) {
        if (how != Escape::Header && isLineBreak(src + i, len - i)) {
            std::memcpy(dst + n, kLineFeed, 6);
            n += 6;
            i += 2;
            continue;
        }
        if (how == Escape::Value) {
            // The run up to the next CR LF pair, escaped as the encoder does.
            std::size_t end = i + 1;
            while (end < len && !isLineBreak(src + end, len - end)) ++end;
            n += urlencodeTo(dst + n, src + i, end - i);
            i = end;
            continue;
        }
        const char c = src[i++];
        if (c == '%' || c == '+') {
            const auto v = static_cast<unsigned char>(c);
            dst[n++] = '%';
            dst[n++] = hex2char(v >> 4);
            dst[n++] = hex2char(v & 15U);
        } else {
            dst[n++] = c;
        }
    }
    return n;
}

bool named(const drelo_param &p, const char *name) noexcept {
    const std::size_t len = std::strlen(name);
    return p.name_len == len && p.name != nullptr && std::memcmp(p.name, name, len) == 0;
}

bool isHeaderName(const drelo_param &p) noexcept {
    return named(p, "PID") || named(p, "CRYPTO") || named(p, "DATA");
}

// The token is mode 3 when its CRYPTO parameter says so; then every
// parameter goes into it, else PID, CRYPTO and DATA alone.
bool isPlainToken(const drelo_param *params, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i)
        if (named(params[i], "CRYPTO"))
            return params[i].value_len > 0 && params[i].value != nullptr &&
                   params[i].value[0] == '3';
    return false;
}

}  // namespace

std::size_t paramsTokenBound(const drelo_param *params, std::size_t count) noexcept {
    std::size_t need = 1;
    for (std::size_t i = 0; i < count; ++i) {
        // 3 bytes a byte of the name, 6 of the value (escapeTo), '=' and '&'.
        const std::size_t most = (kMaxText - need) / 6;
        if (params[i].name_len + 2 > most || params[i].value_len > most - params[i].name_len - 2)
            return 0;
        need += 3 * params[i].name_len + 6 * params[i].value_len + 2;
    }
    return need;
}

int writeParamsToken(const drelo_param *params, std::size_t count, char *out, std::size_t capacity,
                     std::size_t *len) noexcept {
    const bool plain = isPlainToken(params, count);
    int pid = 0, crypto = 0, data = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const drelo_param &p = params[i];
        if ((p.name == nullptr && p.name_len > 0) || (p.value == nullptr && p.value_len > 0))
            return DRELO_REASON_NULL_ARGUMENT;
        pid += named(p, "PID");
        crypto += named(p, "CRYPTO");
        data += named(p, "DATA");
        if (!plain && !isHeaderName(p)) continue;
        if ((p.name_len > 0 && std::memchr(p.name, '\0', p.name_len) != nullptr) ||
            (p.value_len > 0 && std::memchr(p.value, '\0', p.value_len) != nullptr))
            return DRELO_REASON_NUL_IN_TOKEN;
    }
    if (pid > 1 || crypto > 1 || data > 1) return DRELO_REASON_DUPLICATE;
    if (capacity < paramsTokenBound(params, count)) return DRELO_REASON_BUFFER_TOO_SMALL;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const drelo_param &p = params[i];
        if (!plain && !isHeaderName(p)) continue;
        if (n > 0) out[n++] = '&';
        n += escapeTo(out + n, p.name, p.name_len, Escape::Name);
        out[n++] = '=';
        const Escape how = plain || named(p, "DATA") ? Escape::Value : Escape::Header;
        n += escapeTo(out + n, p.value, p.value_len, how);
    }
    out[n] = '\0';
    *len = n;
    return DRELO_REASON_NONE;
}

}  // namespace drelo::api
