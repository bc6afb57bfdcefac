#include "settings.hpp"

#include <cstdio>
#include <cstdlib>

#include "status.hpp"

namespace drelode {

RunSettings settings;

int libraryStatus(int resultCode) noexcept {
    if (resultCode == 0) return kStatusOk;
    const long magnitude = resultCode < 0 ? -static_cast<long>(resultCode) : resultCode;
    // 155 keeps the status inside the 8 bits a process can return.
    return kStatusLibraryBase + static_cast<int>(magnitude < 155 ? magnitude : 155);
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
