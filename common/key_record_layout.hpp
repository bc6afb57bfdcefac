// The 38-byte key record: its layout, the readers of its fields and where
// the Windows builds look for it in the registry.  The library reads records
// with it, drelokey writes them, drelode and drelokey show them.  Header
// only; nothing here allocates or throws.
#ifndef DRELO_COMMON_KEY_RECORD_LAYOUT_HPP
#define DRELO_COMMON_KEY_RECORD_LAYOUT_HPP

#include <cstddef>
#include <cstdint>
#include <span>

namespace drelo::key_record {

inline constexpr std::size_t kSize = 38;

// The fields, one after another with no gaps; integers are big-endian.
inline constexpr std::size_t kMagicOffset = 0;          // text: "ZEM" and a NUL
inline constexpr std::size_t kVersionOffset = 4;        // unsigned 16-bit
inline constexpr std::size_t kMarketIdOffset = 6;       // text: the key identifier
inline constexpr std::size_t kCreationTimeOffset = 10;  // signed 32-bit, seconds since 1970
inline constexpr std::size_t kUserKey1Offset = 14;      // DES key K1
inline constexpr std::size_t kUserKey2Offset = 22;      // DES key K2
inline constexpr std::size_t kIvOffset = 30;            // CBC initialisation vector
inline constexpr std::size_t kTextFieldWidth = 4;       // magic and marketId
inline constexpr std::size_t kDesKeyWidth = 8;          // K1, K2 and the IV

static_assert(kIvOffset + kDesKeyWidth == kSize, "the IV ends the record");

inline constexpr unsigned char kMagic[kTextFieldWidth] = {'Z', 'E', 'M', '\0'};
inline constexpr std::uint16_t kValidVersion = 2;

// Where the Windows builds keep a record when no key directory is given:
// the value kRegistryValueName of the key HKEY_LOCAL_MACHINE\<kRegistryKeysPath><identifier>.
// The path ends in its separator, so the identifier follows directly.
inline constexpr char kRegistryKeysPath[] = "SOFTWARE\\OXL\\ZEM\\Keys\\";
inline constexpr char kRegistryValueName[] = "des";

// The readers; record must hold the field read.
constexpr std::uint16_t recordVersion(const unsigned char *record) noexcept {
    const unsigned char *p = record + kVersionOffset;
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::int32_t recordCreationTime(const unsigned char *record) noexcept {
    const unsigned char *p = record + kCreationTimeOffset;
    const std::uint32_t raw = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                              (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    // Two's complement conversion, well defined since C++20.
    return static_cast<std::int32_t>(raw);
}

// How many characters the marketId field holds: up to its NUL, or all four
// bytes of a damaged field that has none.
constexpr std::size_t marketIdLength(const unsigned char *record) noexcept {
    std::size_t n = 0;
    while (n < kTextFieldWidth && record[kMarketIdOffset + n] != '\0') ++n;
    return n;
}

constexpr std::uint16_t recordVersion(std::span<const unsigned char> record) noexcept {
    return recordVersion(record.data());
}

constexpr std::int32_t recordCreationTime(std::span<const unsigned char> record) noexcept {
    return recordCreationTime(record.data());
}

}  // namespace drelo::key_record

#endif
