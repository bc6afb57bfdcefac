/*
 * Turns a key set into the fixed-layout key record, reads its marketId back, and condenses bytes
 * into a short fingerprint for telling keys apart.
 */
#include "key_record.hpp"

#include <algorithm>
#include <cstring>

#include "sha256.hpp"

namespace drelokey {

const std::array<unsigned char, 4> kRecordMagic = std::to_array(drelo::key_record::kMagic);

KeyRecord buildRecord(const std::string &marketId, std::int32_t creationTime,
                      const KeySet &keys) noexcept {
    // Zeroed first, so a shorter marketId is followed by NULs: "AB" is stored as 41 42 00 00.
    KeyRecord r{};
    std::memcpy(r.data() + kMagicOffset, kRecordMagic.data(), kRecordMagic.size());
    r[kVersionOffset] = static_cast<unsigned char>(kRecordVersion >> 8);
    r[kVersionOffset + 1] = static_cast<unsigned char>(kRecordVersion & 0xFF);
    // At most 3 characters, so the field always keeps a NUL.
    std::memcpy(r.data() + kMarketIdOffset, marketId.data(),
                std::min(marketId.size(), kTextFieldWidth - 1));
    const auto t = static_cast<std::uint32_t>(creationTime);
    // The shifts run 24, 16, 8, 0, so the highest byte goes first: 0x01020304 is stored as 01 02
    // 03 04.
    for (std::size_t i = 0; i < 4; ++i) {
        r[kCreationTimeOffset + i] = static_cast<unsigned char>(t >> (24 - 8 * i));
    }
    std::memcpy(r.data() + kKey1Offset, keys.key1.data(), kDesKeySize);
    std::memcpy(r.data() + kKey2Offset, keys.key2.data(), kDesKeySize);
    std::memcpy(r.data() + kIvOffset, keys.iv.data(), kDesKeySize);
    return r;
}

std::string recordMarketId(std::span<const unsigned char> record) {
    const auto *field = reinterpret_cast<const char *>(record.data() + kMarketIdOffset);
    return std::string(field, drelo::key_record::marketIdLength(record.data()));
}

std::string fingerprint(std::span<const unsigned char> bytes) {
    static const char kHex[] = "0123456789abcdef";
    const drelo::Sha256Digest digest = drelo::sha256(bytes);
    std::string text;
    // Two digits per byte, high half first, so 4 bytes of the digest make 8 digits; a byte A7
    // gives "a7".
    for (std::size_t i = 0; i < 4; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace drelokey
