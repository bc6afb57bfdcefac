#include "settings.hpp"

#include <cstdio>
#include <cstdlib>

#include "status.hpp"

namespace drelode {

RunSettings settings;

int libraryStatus(int resultCode) noexcept {
    if (resultCode == 0) return kStatusOk;
    // 155 keeps the status inside the 8 bits a process can return.  The
    // magnitude is taken in 64 bits: negating INT_MIN overflows an int, and
    // a long where long has 32 bits.
    constexpr long long kMaxMagnitude = 155;
    const long long code = resultCode;
    const long long magnitude = code < 0 ? -code : code;
    return kStatusLibraryBase +
           static_cast<int>(magnitude < kMaxMagnitude ? magnitude : kMaxMagnitude);
}

void cleanExit(int status) noexcept {
    settings.keyPath.release();
    settings.keyId.release();
    settings.data.release();
    settings.outBuf.release();
    // A result or report that could not be written (a full disk, a closed
    // pipe) must not end as success: scripts would take the missing output
    // for the real one.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (status == kStatusOk) status = kStatusWriteError;
    }
    std::exit(status);
}

}  // namespace drelode
