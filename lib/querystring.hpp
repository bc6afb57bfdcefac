// Query-string toolkit: finding, reading and removing name=value parameters
// joined by '&', and the library's own URL escaping.  Internal; nothing here
// is exported.  All functions work in place on NUL-terminated 8-bit texts.
#ifndef DRELO_LIB_QUERYSTRING_HPP
#define DRELO_LIB_QUERYSTRING_HPP

#include <cstddef>

#include "scratch.hpp"

namespace drelo {

// Value of a hexadecimal digit: c - '0' for '0'..'9', c - 55 for anything
// else (so 'A'..'F' give 10..15; lower case is not recognised).  c is taken
// as a signed 8-bit value.
int char2hex(char c) noexcept;

// Digit character of a value 0..15: '0'..'9', then 'A'..'F'.
char hex2char(unsigned v) noexcept;

// Cuts trailing blanks (0x20 only) in place.
void rtrim(char *s) noexcept;

// Copies src with its terminator to dst, last byte first, so that a tail can
// move towards the end of its own buffer.  Returns dst.
char *strrcpy(char *dst, const char *src) noexcept;

// Escapes s in place: letters and digits stay, ' ' becomes '+', '\n' becomes
// "%0D%0A", any other byte "%XX" (upper-case hex).  s must have room for the
// growth (3 bytes per byte, 6 per line feed).  Returns s.
char *urlencode(char *s) noexcept;

// Length of the len bytes at s once escaped as urlencode does it.
std::size_t urlencodedLength(const char *s, std::size_t len) noexcept;

// Escapes the len bytes at src as urlencode does into dst, which holds
// urlencodedLength(src, len) + 1 bytes, and terminates it.  Returns the
// escaped length.
std::size_t urlencodeTo(char *dst, const char *src, std::size_t len) noexcept;

// How formatUrl writes parameter names.  The receiver unescapes a whole
// query string before it looks up parameters, so a '%' or '+' in a name
// changes what it reads: "P%49D=x" reads as "PID=x", and "X%=&PID=1" loses
// its '=', its '&' and the PID after them.
enum class NameForm {
    AsWritten,    // names copied unchanged
    Unescapable,  // '%' and '+' in names written as %25 and %2B, so that the
                  // receiver reads every name as the caller wrote it
};

// The formatted query string of s: trailing blanks cut, every parameter
// value escaped with urlencode, names written in the given form, a trailing
// part without '=' dropped.  The buffer holds room bytes more after the
// terminator, for a caller that goes on working on the text in place.
// Returns an empty ScratchBuffer when memory runs out.
ScratchBuffer formatUrl(const char *s, NameForm names = NameForm::AsWritten,
                        std::size_t room = 0) noexcept;

// True when a parameter name of s (as formatUrl splits s) holds '%' or '+',
// that is when the receiver would read some name other than written unless
// the names travel in NameForm::Unescapable.
bool namesChangeWhenUnescaped(const char *s) noexcept;

// Unescapes s in place: '+' to blank, "%0D%0A" (upper case) to '\n', "%XY"
// to the byte char2hex(X) * 16 + char2hex(Y).  A '%' with fewer than two
// bytes after it stays as it is.  Never reads past the terminator.  Returns
// the length written, which is longer than strlen(s) afterwards when an
// escape gave a NUL byte.
std::size_t reformatUrl(char *s) noexcept;

// Position of the first character of the value of parameter name, or null.
const char *zemFindParam(const char *url, const char *name) noexcept;
char *zemFindParam(char *url, const char *name) noexcept;

// Copies at most maxLen characters of the value of name into value (which
// needs maxLen + 1 bytes) and terminates it.  UER_OK, UER_BADURL (no such
// parameter) or UER_BADPARM (a null argument).
[[nodiscard]] int zemGetParam(const char *url, const char *name, char *value, int maxLen) noexcept;

// Removes the parameter name with one of its '&' separators.  UER_OK, or
// UER_BADURL (url unchanged) when there is no such parameter, UER_BADPARM
// for a null argument.
[[nodiscard]] int zemDelParam(char *url, const char *name) noexcept;

}  // namespace drelo

#endif
