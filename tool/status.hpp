// Exit statuses of drelode, one per outcome.  Scripts that call the tool
// rely on these numbers.
#ifndef DRELODE_STATUS_HPP
#define DRELODE_STATUS_HPP

namespace drelode {

constexpr int kStatusOk = 0;             // result or report printed; also -S and -V
constexpr int kStatusNoData = 3;         // empty or unreadable input, bad escape under -u
constexpr int kStatusNoKeyId = 4;        // -i without -m
constexpr int kStatusUsage = 10;         // -h
constexpr int kStatusOperand = 20;       // an operand follows the options
constexpr int kStatusBadOption = 21;     // unknown option letter or missing argument
constexpr int kStatusNoMemory = 30;      // memory ran out (or a size beyond int)
constexpr int kStatusWriteError = 40;    // standard output could not be written
constexpr int kStatusLibraryBase = 100;  // + magnitude of the library's result code

// The exit status for a library result code: 0 for UER_OK, 100 + the
// code's magnitude for a failure.  A code the library does not define
// still gives a failure status (never 0, never above 255).
int libraryStatus(int resultCode) noexcept;

// The status the process ends with once the run's status is known:
// standard output is flushed, and a result or report that could not be
// written (a full disk, a closed pipe) turns success into
// kStatusWriteError, so that scripts never take the missing output for the
// real one.
int flushedStatus(int status) noexcept;

}  // namespace drelode

#endif
