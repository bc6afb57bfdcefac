// A POSIX option scanner: the getopt rules, with no global state and the
// same behaviour on every platform.
//
// - Options are recognised only up to the first operand; the command line
//   is never reordered.  A lone "-" is an operand; "--" ends the options
//   and is itself skipped.
// - Several options may share one word ("-vd"); an option argument may be
//   attached ("-c1") or be the next word ("-c 1"), whatever that word is.
// - An unknown letter or a missing argument writes the diagnostic glibc's
//   getopt writes, to standard error:
//       "<prog>: invalid option -- '<c>'"
//       "<prog>: option requires an argument -- '<c>'"
#ifndef DRELODE_OPTIONS_HPP
#define DRELODE_OPTIONS_HPP

namespace drelode {

constexpr int kOptionsEnd = -1;     // no more options; operands start at index
constexpr int kOptionsError = '?';  // diagnostic written

struct OptionScanner {
    int argc = 0;
    char *const *argv = nullptr;
    const char *optionString = "";   // letters; a letter followed by ':' takes an argument
    int index = 1;                   // the word being looked at
    int offset = 1;                  // the letter within that word
    const char *argument = nullptr;  // argument of the last option returned
};

OptionScanner makeOptionScanner(int argc, char *const *argv, const char *optionString) noexcept;

// The next option letter, kOptionsEnd or kOptionsError.
int nextOption(OptionScanner &scanner) noexcept;

}  // namespace drelode

#endif
