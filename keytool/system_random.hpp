// The operating system's cryptographically secure random source: getrandom
// on Linux, getentropy on the other Unix systems, BCryptGenRandom on
// Windows.  There is no fallback: when the source fails, no key is made.
#ifndef DRELOKEY_SYSTEM_RANDOM_HPP
#define DRELOKEY_SYSTEM_RANDOM_HPP

#include <span>
#include <string>

namespace drelokey {

// Fills out completely, or returns false with the reason in error.
bool systemRandom(std::span<unsigned char> out, std::string &error);

}  // namespace drelokey

#endif
