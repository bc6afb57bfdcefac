// The 38-byte key record as the library reads it: fields, construction and
// the fingerprint operators compare instead of key bytes.
#ifndef DRELOKEY_KEY_RECORD_HPP
#define DRELOKEY_KEY_RECORD_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "des_keys.hpp"

namespace drelokey {

constexpr std::size_t kRecordSize = 38;
constexpr std::uint16_t kRecordVersion = 2;

// Field offsets and widths; integers are big-endian.
constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kTextFieldWidth = 4;  // magic and marketId
constexpr std::size_t kVersionOffset = 4;
constexpr std::size_t kMarketIdOffset = 6;
constexpr std::size_t kCreationTimeOffset = 10;
constexpr std::size_t kKey1Offset = 14;
constexpr std::size_t kKey2Offset = 22;
constexpr std::size_t kIvOffset = 30;
constexpr std::size_t kDesKeySize = 8;

// "ZEM" and its NUL.
extern const std::array<unsigned char, 4> kRecordMagic;

using KeyRecord = std::array<unsigned char, kRecordSize>;

// The secret part of a record.
struct KeySet {
    DesKey key1{};
    DesKey key2{};
    DesKey iv{};
};

// A record of version 2 for marketId (1 to 3 characters, checked by the
// caller), stored NUL-terminated within its field.
KeyRecord buildRecord(const std::string &marketId, std::int32_t creationTime,
                      const KeySet &keys) noexcept;

// Big-endian readers; record must hold the field.
std::uint16_t recordVersion(std::span<const unsigned char> record) noexcept;
std::int32_t recordCreationTime(std::span<const unsigned char> record) noexcept;
// The marketId field as text: up to its NUL, or all 4 bytes without one.
std::string recordMarketId(std::span<const unsigned char> record);

// The first 8 hexadecimal digits of the SHA-256 of the bytes: enough to
// tell two key files apart, useless for recovering a key.
std::string fingerprint(std::span<const unsigned char> bytes);

}  // namespace drelokey

#endif
