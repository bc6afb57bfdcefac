// What the subcommands share: their complaints on standard error, the
// clock and the random source.
#ifndef DRELOKEY_RUN_SUPPORT_HPP
#define DRELOKEY_RUN_SUPPORT_HPP

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "command_line.hpp"
#include "key_access.hpp"
#include "key_file_io.hpp"
#include "key_generation.hpp"
#include "system_random.hpp"

namespace drelokey {

// "drelokey: <subject>: <reason>"
inline void complain(const std::string &subject, const std::string &reason) {
    std::fprintf(stderr, "drelokey: %s: %s\n", subject.c_str(), reason.c_str());
}

// "drelokey: <line>"
inline void notice(const std::string &line) {
    std::fprintf(stderr, "drelokey: %s\n", line.c_str());
}

inline std::int64_t currentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

inline const RandomFill &systemRandomFill() {
    static const RandomFill fill = [](std::span<unsigned char> out, std::string &error) {
        return systemRandom(out, error);
    };
    return fill;
}

// The read access of --group, or false after a complaint.
inline bool readAccessOf(const CommandLine &line, ReadAccess &access) {
    if (!line.group) return true;
    std::string error;
    if (groupIdOf(*line.group, access.group, error)) return true;
    complain("--group " + *line.group, error);
    return false;
}

}  // namespace drelokey

#endif
