// The run settings of one drelode run: filled by parseArgs, read by the
// action the command line asks for.
#ifndef DRELODE_SETTINGS_HPP
#define DRELODE_SETTINGS_HPP

#include <cstddef>

#include "buffer.hpp"

namespace drelode {

constexpr int kOpEncrypt = 0;
constexpr int kOpDecrypt = 1;

// Key directory used when -p is not given.
constexpr const char *kDefaultKeyPath = "./";

struct RunSettings {
    int opMode = kOpEncrypt;      // -e / -d
    int cryptoMode = 1;           // -c TYPE
    bool keepCrypto = false;      // -C
    bool keyInfo = false;         // -i
    bool keyInfoOnError = false;  // -j
    Buffer keyId;                 // -m, empty when not given
    Buffer keyPath;               // -p, empty means kDefaultKeyPath
    bool verbose = false;         // -v
    bool urlDecode = false;       // -u
    bool readFromStdin = true;    // -s turns it off
    Buffer data;                  // -s DATA or standard input, decoded under -u
    std::size_t dataLen = 0;      // byte length of data, set after argument processing

    const char *keyPathText() const noexcept {
        return keyPath.empty() ? kDefaultKeyPath : keyPath.chars();
    }
    const char *keyIdText() const noexcept { return keyId.empty() ? "" : keyId.chars(); }
};

}  // namespace drelode

#endif
