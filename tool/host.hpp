// Identification of the host for the system-information report: the five
// texts of POSIX uname, or their nearest Windows equivalents.
#ifndef DRELODE_HOST_HPP
#define DRELODE_HOST_HPP

#include <cstddef>

namespace drelode {

struct HostInfo {
    // Long enough for every platform's uname fields (Solaris: 257 bytes).
    char systemName[320];
    char nodeName[320];
    char release[320];
    char version[320];
    char machine[320];
};

// Fills info; false when the host cannot be identified.
bool queryHost(HostInfo &info) noexcept;

// Local calendar time of t in the 24-character layout of ctime
// ("Thu Jan  1 00:00:00 1970") followed by a line feed, written into buf.
// Day and month names are English whatever the locale.  A time the
// platform cannot convert gives "(unknown time)" and a line feed.
void formatCreationTime(long long t, char *buf, std::size_t size) noexcept;

}  // namespace drelode

#endif
