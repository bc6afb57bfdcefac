// Everything drelode writes besides a successful run's result: the usage,
// version, system-information and key-information reports (standard
// output), the verbose texts and status messages (standard error), and the
// names of the library's result codes and operation modes.
#ifndef DRELODE_REPORTS_HPP
#define DRELODE_REPORTS_HPP

#include "settings.hpp"

namespace drelode {

// Operation-mode names, by opMode (0 "encrypt", 1 "decrypt").
extern const char *const modeNames[2];

// The name of a library result code (zemResultName): "UER_OK" to
// "UER_BADKEY", "UER_UNKNOWN" for a code outside 0..-9.
const char *uerName(int resultCode) noexcept;
// modeNames entry for an operation mode; never reads outside the table.
const char *modeName(int opMode) noexcept;

// The message -v adds when argument processing ends with status, or null
// when that status has none.
const char *statusMessage(int status) noexcept;

void printUsage() noexcept;
void printVersion() noexcept;
void printSysInfo() noexcept;
// Runs the key-information query for the settings' keyId and keyPath,
// writes the report and returns the run's status (0 or 100 + n).
int printKeyInfo(const RunSettings &settings) noexcept;

// Verbose texts of an encrypt or decrypt run (standard error).  The banner
// shows the settings' data, all dataLen bytes of it, once.
void printBanner(const RunSettings &settings) noexcept;
void printModeLine(int opMode) noexcept;
void printSuccess(int resultLength) noexcept;
void printLibraryError(int resultCode) noexcept;
// The run ends with kStatusNoMemory before the library is called: the data
// is too large for the library's int lengths or for the memory at hand.
void printDataTooLarge() noexcept;

}  // namespace drelode

#endif
