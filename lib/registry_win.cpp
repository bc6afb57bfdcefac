// The registry key store of the Windows builds.  A key record can live in
// the value "des" of the registry key
//
//     HKEY_LOCAL_MACHINE\SOFTWARE\OXL\ZEM\Keys\<key identifier>
//
// (key_record::kRegistryKeysPath and kRegistryValueName hold the names)
// instead of a key file; it is read when the caller passes no key directory.
// The lookup is a drop-in replacement for loadFile: the same capacity, the
// same byte count on success, and the record goes through the same validity
// rule afterwards.  Every failure is UER_NOKEY, so a key missing from the
// registry is told apart from a missing key file (UER_NOFILE).
//
// The key is opened with KEY_READ and nothing else, so each DLL reads the
// registry view of its own word size.  The 64-bit DLL calls the wide
// functions, the 32-bit DLL the ANSI ones.
#include "keystore.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

#include "dreloCrypt.h"
#include "key_identifier.hpp"
#include "platform.hpp"

namespace drelo {
namespace {

// The base path ends in the separator, so the identifier follows directly.
constexpr const char *kBasePath = key_record::kRegistryKeysPath;
constexpr std::size_t kBasePathLength = sizeof key_record::kRegistryKeysPath - 1;
// The key path and its terminator fit into this many characters.
constexpr std::size_t kRegistryPathCapacity = 256;

static_assert(kBasePath[kBasePathLength - 1] == '\\', "the base path ends in the separator");

// Forms base path + identifier in path (kRegistryPathCapacity characters).
// False, with nothing written, when the path and its terminator would not
// fit.  CharT is char for the ANSI functions and wchar_t for the wide ones;
// each 8-bit character is widened on its own (as unsigned, so 0x80..0xFF
// become U+0080..U+00FF rather than negative values).
template <typename CharT>
bool formRegistryPath(const char *keyId, CharT (&path)[kRegistryPathCapacity]) noexcept {
    const std::size_t idLength = std::strlen(keyId);
    if (idLength >= kRegistryPathCapacity - kBasePathLength) return false;

    std::size_t out = 0;
    for (std::size_t i = 0; i < kBasePathLength; ++i) {
        path[out++] = static_cast<CharT>(static_cast<unsigned char>(kBasePath[i]));
    }
    for (std::size_t i = 0; i < idLength; ++i) {
        path[out++] = static_cast<CharT>(static_cast<unsigned char>(keyId[i]));
    }
    path[out] = CharT{0};
    return true;
}

#if defined(_WIN64)
using PathChar = wchar_t;

// The value name as wide text, each character widened on its own.
constexpr std::array<wchar_t, sizeof key_record::kRegistryValueName> widenedValueName() noexcept {
    std::array<wchar_t, sizeof key_record::kRegistryValueName> wide{};
    for (std::size_t i = 0; i < wide.size(); ++i) {
        wide[i] =
            static_cast<wchar_t>(static_cast<unsigned char>(key_record::kRegistryValueName[i]));
    }
    return wide;
}
constexpr std::array<wchar_t, sizeof key_record::kRegistryValueName> kWideValueName =
    widenedValueName();
constexpr const wchar_t *kValueName = kWideValueName.data();

LONG openKey(const wchar_t *path, HKEY *key) noexcept {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key);
}

LONG queryValue(HKEY key, unsigned char *buffer, DWORD *size) noexcept {
    DWORD type = 0;  // not examined: any value named "des" that fits is taken
    return RegQueryValueExW(key, kValueName, nullptr, &type, buffer, size);
}
#else
using PathChar = char;
constexpr const char *kValueName = key_record::kRegistryValueName;

LONG openKey(const char *path, HKEY *key) noexcept {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key);
}

LONG queryValue(HKEY key, unsigned char *buffer, DWORD *size) noexcept {
    DWORD type = 0;  // not examined: any value named "des" that fits is taken
    return RegQueryValueExA(key, kValueName, nullptr, &type, buffer, size);
}
#endif

}  // namespace

int loadRegistryKey(const char *keyId, unsigned char *buffer, int *len) noexcept {
    // A null buffer would turn the query into a size probe that reports
    // success without reading anything; a negative capacity would become a
    // huge unsigned byte count.
    if (buffer == nullptr || len == nullptr || *len < 0) return UER_NOKEY;
    if (!usableIdentifier(keyId)) return UER_NOKEY;

    PathChar path[kRegistryPathCapacity];
    if (!formRegistryPath(keyId, path)) return UER_NOKEY;

    HKEY key = nullptr;
    if (openKey(path, &key) != ERROR_SUCCESS) return UER_NOKEY;

    // The byte count starts at the capacity; the query refuses data that
    // does not fit (ERROR_MORE_DATA) and then leaves *len as it was.
    const DWORD capacity = static_cast<DWORD>(*len);
    DWORD size = capacity;
    if (queryValue(key, buffer, &size) != ERROR_SUCCESS || size > capacity) {
        RegCloseKey(key);
        return UER_NOKEY;
    }
    *len = static_cast<int>(size);

    // A handle that cannot be closed is reported even though the record
    // has already been delivered.
    if (RegCloseKey(key) != ERROR_SUCCESS) return UER_NOKEY;
    return UER_OK;
}

}  // namespace drelo
