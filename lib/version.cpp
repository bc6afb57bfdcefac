/*
 * Copies the build's version text, with its terminator, into the caller's buffer. When the stated
 * length is too small, it is replaced by the size needed, so the caller can retry.
 */
#include <cstring>

#include "dreloCrypt.h"

#ifndef DRELO_VERSION_STRING
#  error "DRELO_VERSION_STRING must be set by the build (the flavour's version text)"
#endif

extern "C" DRELO_API int zemGetLibVersion(char *versionBuf, int *versionLen) noexcept {
    static constexpr char kVersion[] = DRELO_VERSION_STRING;
    constexpr int needed = static_cast<int>(sizeof kVersion);  // text and terminator
    if (versionBuf == nullptr || versionLen == nullptr) return UER_BADPARM;
    if (*versionLen < needed) {
        *versionLen = needed;
        return UER_BADSIZE;
    }
    std::memcpy(versionBuf, kVersion, sizeof kVersion);
    return UER_OK;
}
