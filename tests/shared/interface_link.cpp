// The public headers used from C++: every declaration must carry C linkage,
// or this program fails to link against the shared library (the library
// defines the unmangled names only).  It also calls a few of them to show
// that the calls arrive.
#include <cstdio>
#include <cstring>

#include "dreloCipher.h"
#include "dreloCrypt.h"

namespace {

// Taking every address makes the linker resolve every declaration.
const void *const kEntryPoints[] = {
    reinterpret_cast<const void *>(&zemEncodeUrl),
    reinterpret_cast<const void *>(&zemDecodeUrl),
    reinterpret_cast<const void *>(&zemGetKeyInfo),
    reinterpret_cast<const void *>(&zemGetLibVersion),
    reinterpret_cast<const void *>(&desGenerateSubkeys),
    reinterpret_cast<const void *>(&des_encrypt),
    reinterpret_cast<const void *>(&desBlock),
    reinterpret_cast<const void *>(&desCheckKey),
    reinterpret_cast<const void *>(&des3InitKey),
    reinterpret_cast<const void *>(&des3Block),
    reinterpret_cast<const void *>(&des3CBC),
    reinterpret_cast<const void *>(&HTUU_encode),
    reinterpret_cast<const void *>(&HTUU_decode),
};

}  // namespace

int main() {
    int failures = 0;
    for (const void *entry : kEntryPoints) {
        if (entry == nullptr) {
            ++failures;
        }
    }

    char version[10];
    int versionLen = sizeof version;
    if (zemGetLibVersion(version, &versionLen) != UER_OK) {
        std::fputs("FAILED: zemGetLibVersion\n", stderr);
        ++failures;
    }

    const unsigned char bytes[] = {'f', 'o', 'o'};
    char text[8];
    if (HTUU_encode(bytes, sizeof bytes, text) != 4 || std::strcmp(text, "Zm9v") != 0) {
        std::fputs("FAILED: HTUU_encode\n", stderr);
        ++failures;
    }

    zemKeyInfo info{};
    if (zemGetKeyInfo(&info, nullptr, "ABC") != UER_BADPARM) {
        std::fputs("FAILED: zemGetKeyInfo with a null key directory\n", stderr);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
