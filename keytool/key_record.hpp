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
#include "key_record_layout.hpp"

namespace drelokey {

// The layout comes from common/key_record_layout.hpp, under the names this tool
// has always used.
constexpr std::size_t kRecordSize = drelo::key_record::kSize;
constexpr std::uint16_t kRecordVersion = drelo::key_record::kValidVersion;
using drelo::key_record::kCreationTimeOffset;
using drelo::key_record::kIvOffset;
using drelo::key_record::kMagicOffset;
using drelo::key_record::kMarketIdOffset;
using drelo::key_record::kTextFieldWidth;
using drelo::key_record::kVersionOffset;
constexpr std::size_t kKey1Offset = drelo::key_record::kUserKey1Offset;
constexpr std::size_t kKey2Offset = drelo::key_record::kUserKey2Offset;
constexpr std::size_t kDesKeySize = drelo::key_record::kDesKeyWidth;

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
using drelo::key_record::recordCreationTime;
using drelo::key_record::recordVersion;
// The marketId field as text: up to its NUL, or all 4 bytes without one.
std::string recordMarketId(std::span<const unsigned char> record);

// The first 8 hexadecimal digits of the SHA-256 of the bytes: enough to
// tell two key files apart, useless for recovering a key.
std::string fingerprint(std::span<const unsigned char> bytes);

}  // namespace drelokey

#endif
