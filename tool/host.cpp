/*
 * Fills a HostInfo from the operating system, with one queryHost per platform chosen at compile
 * time. Both make their failing checks before the first field is written, so info is unchanged
 * when they return false.
 */
#include "host.hpp"

#include <cstdio>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <sys/utsname.h>
#endif

namespace drelode {

namespace {

// Taking the array by reference keeps sizeof at 320; a pointer parameter would give the pointer's
// size. Longer text is cut to 319 characters plus the terminator.
void copyField(char (&field)[320], const char *text) noexcept {
    std::snprintf(field, sizeof field, "%s", text);
}

}  // namespace

#if defined(_WIN32)

bool queryHost(HostInfo &info) noexcept {
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // On input this is the buffer size including the terminator.
    DWORD computerLen = sizeof computer;
    if (!GetComputerNameA(computer, &computerLen)) return false;

    OSVERSIONINFOA version = {};
    // GetVersionExA recognises the structure by this size and fails if it is not set beforehand.
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return false;

    SYSTEM_INFO system = {};
    // The native call reports the real processor even to a 32-bit process running on 64-bit
    // Windows.
    GetNativeSystemInfo(&system);
    const char *machine = "unknown";
    switch (system.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: machine = "x86_64"; break;
    case PROCESSOR_ARCHITECTURE_INTEL: machine = "i386"; break;
    case PROCESSOR_ARCHITECTURE_ARM64: machine = "arm64"; break;
    default: break;
    }

    copyField(info.systemName, "Windows_NT");
    copyField(info.nodeName, computer);
    std::snprintf(info.release, sizeof info.release, "%lu.%lu",
                  static_cast<unsigned long>(version.dwMajorVersion),
                  static_cast<unsigned long>(version.dwMinorVersion));
    std::snprintf(info.version, sizeof info.version, "Build %lu %s",
                  static_cast<unsigned long>(version.dwBuildNumber), version.szCSDVersion);
    copyField(info.machine, machine);
    return true;
}

#else

bool queryHost(HostInfo &info) noexcept {
    struct utsname names = {};
    // Success is any non-negative value, not necessarily 0, so only a negative result counts as
    // failure.
    if (uname(&names) < 0) return false;
    copyField(info.systemName, names.sysname);
    copyField(info.nodeName, names.nodename);
    copyField(info.release, names.release);
    copyField(info.version, names.version);
    copyField(info.machine, names.machine);
    return true;
}

#endif

}  // namespace drelode
