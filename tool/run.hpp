// The encrypt or decrypt run: sizing the output buffer, calling the
// library, writing its result and mapping the outcome to an exit status.
#ifndef DRELODE_RUN_HPP
#define DRELODE_RUN_HPP

#include <cstddef>

namespace drelode {

// Output capacity of the first attempt: four times the data length (the
// estimate the verbose banner shows).  -1 when that exceeds int.
long long firstCapacity(std::size_t dataLen) noexcept;

// A capacity certain to hold any result of dataLen bytes of input, the
// terminator included; -1 when it exceeds int.
//   Encrypting: the formatted query string is at most 6 x dataLen bytes
//   (every value byte escaped to three, a line end to "%0D%0A"); the block
//   adds 4 checksum, up to 8 cipher and 3 Base64 padding bytes; Base64
//   makes 4 characters of every 3 bytes, and each of them may be escaped to
//   three; the header takes at most 26 characters.
//   Decrypting: the result is never longer than the token itself plus an
//   appended "&CRYPTO=<digit>"; a margin is added on top.
long long worstCaseCapacity(int opMode, std::size_t dataLen) noexcept;

// Runs the library on the settings' data and writes the result to
// standard output.  Returns 0, 30 (memory) or 100 + n (library code).
int runCodec() noexcept;

}  // namespace drelode

#endif
