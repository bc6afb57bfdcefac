#include "input.hpp"

#include <cstddef>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#endif

namespace drelode {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

int hexValue(unsigned char digit) noexcept {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return digit - 'A' + 10;
}

// Moves the non-NUL bytes of bytes[0, length) to its front; returns how
// many there are.
std::size_t dropNulBytes(char *bytes, std::size_t length) noexcept {
    char *nul = static_cast<char *>(std::memchr(bytes, '\0', length));
    if (nul == nullptr) return length;
    std::size_t kept = static_cast<std::size_t>(nul - bytes);
    for (std::size_t i = kept + 1; i < length; ++i) {
        if (bytes[i] != '\0') bytes[kept++] = bytes[i];
    }
    return kept;
}

}  // namespace

InputResult readStream(std::FILE *stream, Buffer &text) noexcept {
    text.release();
    Buffer buffer;
    std::size_t used = 0;      // data bytes kept so far
    bool anyByteRead = false;  // NUL bytes count as read, though not kept

    for (;;) {
        // Room for one more block and the terminator.
        if (buffer.size() - used < kReadBlock + 1) {
            const std::size_t wanted = used + kReadBlock + 1;
            std::size_t newSize = buffer.size() < kReadBlock ? kReadBlock + 1 : buffer.size();
            while (newSize < wanted) {
                if (newSize > static_cast<std::size_t>(-1) / 2) return InputResult::noMemory;
                newSize *= 2;
            }
            if (!buffer.grow(newSize)) return InputResult::noMemory;
        }
        const std::size_t got = std::fread(buffer.chars() + used, 1, kReadBlock, stream);
        if (got > 0) {
            anyByteRead = true;
            used += dropNulBytes(buffer.chars() + used, got);
        }
        if (got < kReadBlock) {
            if (std::ferror(stream)) return InputResult::readError;
            if (std::feof(stream)) break;
        }
    }
    if (!anyByteRead) return InputResult::noData;
    // There is always room: the loop keeps a block and a terminator free.
    buffer.chars()[used] = '\0';
    text = std::move(buffer);
    return InputResult::ok;
}

InputResult readStdin(Buffer &text) noexcept {
#if defined(_WIN32)
    // Every byte goes into the data unchanged: no CR LF translation.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return readStream(stdin, text);
}

bool isHexDigit(unsigned char byte) noexcept {
    if (byte >= 0x80) return false;
    if (byte >= '0' && byte <= '9') return true;
    const unsigned char upper =
        (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
    return upper >= 'A' && upper <= 'F';
}

InputResult urldecode(const char *text, Buffer &decoded) noexcept {
    decoded.release();
    const std::size_t length = std::strlen(text);
    Buffer out;
    // Decoding never lengthens the text.
    if (!out.allocate(length + 1)) return InputResult::noMemory;

    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    char *dst = out.chars();
    std::size_t i = 0;
    while (i < length) {
        const unsigned char c = in[i];
        if (c == '+') {
            *dst++ = ' ';
            ++i;
        } else if (c == '%') {
            // Both digits must lie inside the text; strlen guarantees that
            // in[i + 1] is readable, and in[i + 2] is read only when
            // in[i + 1] is a digit (so not the terminator).
            if (!isHexDigit(in[i + 1]) || !isHexDigit(in[i + 2])) return InputResult::noData;
            if (in[i + 1] == '0' && in[i + 2] == 'D') {
                // A carriage return written as %0D is dropped: "%0D%0A" is
                // one line feed.
            } else {
                *dst++ = static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            }
            i += 3;
        } else {
            *dst++ = static_cast<char>(c);
            ++i;
        }
    }
    *dst = '\0';
    decoded = std::move(out);
    return InputResult::ok;
}

}  // namespace drelode
