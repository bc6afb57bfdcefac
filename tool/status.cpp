#include "status.hpp"

#include <cstdio>

namespace drelode {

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

int flushedStatus(int status) noexcept {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (status == kStatusOk) return kStatusWriteError;
    }
    return status;
}

}  // namespace drelode
