// Argument processing of drelode.
#ifndef DRELODE_ARGS_HPP
#define DRELODE_ARGS_HPP

namespace drelode {

// The option letters; a letter followed by ':' takes an argument.
constexpr const char *kOptionString = "edc:Chijm:p:vs:SuV";

// Reads TYPE of -c the way atoi does: leading white space, an optional
// sign, decimal digits up to the first other character; no digits give 0.
// A value beyond int is held at INT_MAX or INT_MIN (the library refuses it
// like any other mode outside 0 to 3).
int parseCryptoMode(const char *text) noexcept;

// Fills the run settings from the command line, then obtains the data
// (standard input or -s, URL-decoded under -u) unless -i is given.
// Returns 0, 3 (no data), 4 (-i without -m), 20 (operand), 21 (bad option)
// or 30 (memory).  -h, -S and -V end the process at once (10, 0, 0).
int parseArgs(int argc, char **argv) noexcept;

}  // namespace drelode

#endif
