// Argument processing of drelode: the command line read into a value.
#ifndef DRELODE_ARGS_HPP
#define DRELODE_ARGS_HPP

#include "settings.hpp"
#include "status.hpp"

namespace drelode {

// The option letters; a letter followed by ':' takes an argument.
constexpr const char *kOptionString = "edc:Chijm:p:vs:SuV";

// What a command line asks drelode to do.
enum class Action {
    codec,    // encrypt or decrypt the data (the default)
    keyInfo,  // -i: the key-information report
    usage,    // -h
    sysInfo,  // -S
    version,  // -V
    refuse,   // argument processing failed; the status says why
};

struct ParsedArgs {
    Action action = Action::codec;
    int status = kStatusOk;  // with refuse: 3, 4, 20, 21 or 30
    RunSettings settings;
};

// Reads TYPE of -c the way atoi does: leading white space, an optional
// sign, decimal digits up to the first other character; no digits give 0.
// A value beyond int is held at INT_MAX or INT_MIN (the library refuses it
// like any other mode outside 0 to 3).
int parseCryptoMode(const char *text) noexcept;

// Reads the command line into its settings and action, then obtains the
// data (standard input or -s, URL-decoded under -u) for an encrypt or
// decrypt run.  -h, -S and -V are acted on the moment they are met: the
// options after them are never looked at, and no data is read.  An unknown
// letter or a missing argument stops at once as well (status 21, after the
// scanner's diagnostic).  Nothing else is written and the process is never
// ended here.
ParsedArgs parseArgs(int argc, char **argv) noexcept;

}  // namespace drelode

#endif
