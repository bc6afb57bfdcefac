// Getting the data of a run: reading standard input to its end and the
// optional URL decoding (-u).
#ifndef DRELODE_INPUT_HPP
#define DRELODE_INPUT_HPP

#include <cstdio>

#include "buffer.hpp"

namespace drelode {

enum class InputResult {
    ok,         // the text is complete
    noData,     // end of file before the first byte (readStdin), or a bad escape (urldecode)
    readError,  // the stream reported an error: what was read is not the whole input
    noMemory,   // memory ran out: what was read is not the whole input
};

// Reads stream to end of file into text, a NUL-terminated text.  NUL bytes
// in the input are dropped and the bytes around them join up; every other
// byte, line ends included, is kept in order.  Reads in large blocks; only
// memory limits the size.  On anything but ok, text is empty: a partial
// input never looks like a whole one.
InputResult readStream(std::FILE *stream, Buffer &text) noexcept;

// readStream on standard input (switched to byte mode where the platform
// distinguishes text mode).
InputResult readStdin(Buffer &text) noexcept;

// True for "0"-"9", "A"-"F" and "a"-"f"; never for a byte of 128 or more.
bool isHexDigit(unsigned char byte) noexcept;

// Decodes text into decoded, in one pass:
//   "+" becomes a space;
//   "%0D" (digit zero, upper-case D) gives nothing, so "%0D%0A" becomes one
//   line feed;
//   any other "%" followed by two hex digits gives the byte they spell;
//   a "%" not followed by two hex digits fails the whole decoding (noData);
//   every other byte is copied.
// A produced byte is never decoded again.  An escape "%00" gives a NUL byte,
// so the decoded text, read as a C text, ends there.  text is not changed.
InputResult urldecode(const char *text, Buffer &decoded) noexcept;

}  // namespace drelode

#endif
