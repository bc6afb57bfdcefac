#include "host.hpp"

#include <cstdio>
#include <ctime>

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

void copyField(char (&field)[320], const char *text) noexcept {
    std::snprintf(field, sizeof field, "%s", text);
}

bool toLocalTime(std::time_t t, std::tm &out) noexcept {
#if defined(_WIN32)
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace

#if defined(_WIN32)

bool queryHost(HostInfo &info) noexcept {
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computerLen = sizeof computer;
    if (!GetComputerNameA(computer, &computerLen)) return false;

    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return false;

    SYSTEM_INFO system = {};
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
    if (uname(&names) < 0) return false;
    copyField(info.systemName, names.sysname);
    copyField(info.nodeName, names.nodename);
    copyField(info.release, names.release);
    copyField(info.version, names.version);
    copyField(info.machine, names.machine);
    return true;
}

#endif

void formatCreationTime(long long t, char *buf, std::size_t size) noexcept {
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local = {};
    const std::time_t when = static_cast<std::time_t>(t);
    if (static_cast<long long>(when) != t || !toLocalTime(when, local) || local.tm_wday < 0 ||
        local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11) {
        std::snprintf(buf, size, "(unknown time)\n");
        return;
    }
    std::snprintf(buf, size, "%s %s %2d %02d:%02d:%02d %d\n", kDays[local.tm_wday],
                  kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
}

}  // namespace drelode
