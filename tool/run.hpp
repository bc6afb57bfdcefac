// The encrypt or decrypt run: sizing the output buffer, calling the
// library, writing its result and mapping the outcome to an exit status.
#ifndef DRELODE_RUN_HPP
#define DRELODE_RUN_HPP

#include <cstddef>

#include "settings.hpp"

namespace drelode {

// Four times the data length: the output estimate the verbose banner
// shows, and the capacity the run uses whenever it suffices.  -1 when that
// exceeds int.
long long firstCapacity(std::size_t dataLen) noexcept;

// A capacity certain to hold any result for the len bytes at data, the
// terminator included; -1 when it exceeds int.  Computed from the bytes
// themselves, by the library's escaping rules:
//   Encrypting: the formatted query string is at most the escaped length of
//   every byte (a letter, digit or blank stays one byte, a line feed becomes
//   "%0D%0A", any other byte "%XX"); the block adds 4 checksum, up to 8
//   cipher and 3 Base64 padding bytes; Base64 makes 4 characters of every 3
//   bytes, and each of them may be escaped to three; the header takes at
//   most 40 characters ("PID=", seven PID characters escaped to three each,
//   "&CRYPTO=n&DATA=").  A mode 3 token is "CRYPTO=3&" and the formatted
//   text, which is shorter.
//   Decrypting: the result is the token's plain part (at most the token)
//   merged with the enclosed text (at most the token again) and an
//   appended "&CRYPTO=<digit>"; a margin is added on top.
long long resultCapacity(int opMode, const char *data, std::size_t len) noexcept;

// Runs the library on the settings' data and writes the result to
// standard output; under -v, the mode line and the outcome go to standard
// error.  Returns 0, 30 (data too large for the library's int lengths, or
// memory ran out) or 100 + n (library code).
int runCodec(const RunSettings &settings) noexcept;

}  // namespace drelode

#endif
