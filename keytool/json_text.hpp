// Text as a JSON string (RFC 8259), for list --json.
#ifndef DRELOKEY_JSON_TEXT_HPP
#define DRELOKEY_JSON_TEXT_HPP

#include <string>

namespace drelokey {

// text between quotes, with quotes, backslashes and control characters
// escaped.  Text that is valid UTF-8 stays as it is; in other text (a
// path's bytes need not be UTF-8) each byte from 0x80 up becomes the
// character of that value, so that the output is always valid JSON.
std::string jsonString(const std::string &text);

}  // namespace drelokey

#endif
