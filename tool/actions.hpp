// The main flow of one drelode run: the action the command line asks for,
// each returning the run's status.
#ifndef DRELODE_ACTIONS_HPP
#define DRELODE_ACTIONS_HPP

#include "args.hpp"

namespace drelode {

// Carries out what parsed asks for and returns the status of the run:
//   refuse   the status message of parsed.status under -v; that status
//   usage    the usage report; kStatusUsage
//   sysInfo  the system-information report; kStatusOk
//   version  the version report; kStatusOk
//   keyInfo  the key-information report; its status
//   codec    dataLen set, the banner under -v, then the encrypt or decrypt
//            run; its status
// Standard output is not flushed here (flushedStatus does that).
int runAction(ParsedArgs &parsed) noexcept;

}  // namespace drelode

#endif
