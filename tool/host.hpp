// Identification of the host for the system-information report: the five
// texts of POSIX uname, or their nearest Windows equivalents.
#ifndef DRELODE_HOST_HPP
#define DRELODE_HOST_HPP

#include <cstddef>

#include "key_report.hpp"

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

// The key report's creation time text (ctime's layout, local time); its
// home is the key report module shared with drelokey.
using drelo::key_report::formatCreationTime;

}  // namespace drelode

#endif
