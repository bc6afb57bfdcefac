/*
 * Takes the weak and semi-weak keys from the shared table, sets and checks odd parity, and grades
 * a key against those two lists. Grading goes through sameKey, which leaves parity bits out. A key
 * therefore gets the same grade before and after setOddParity.
 */
#include "des_keys.hpp"

#include <bit>
#include <cstddef>

#include "des_key_facts.hpp"

namespace drelokey {

// The weak and semi-weak keys are the first entries of the one table of
// them (common/des_key_facts.hpp), which the cipher's key check uses too.
template <std::size_t N>
constexpr std::array<DesKey, N> weakKeysFrom(std::size_t first) {
    std::array<DesKey, N> keys{};
    for (std::size_t i = 0; i < N; ++i) keys[i] = drelo::des::kWeakKeyTable[first + i];
    return keys;
}

const std::array<DesKey, 4> kWeakKeys = weakKeysFrom<drelo::des::kWeakKeyCount>(0);
// The semi-weak keys follow the weak ones in the table, so copying starts at index 4. The array
// size comes from the table's own count, so a count other than 12 does not compile.
const std::array<DesKey, 12> kSemiWeakKeys =
    weakKeysFrom<drelo::des::kSemiWeakKeyCount>(drelo::des::kWeakKeyCount);

namespace {

constexpr unsigned char kParityBit = 0x01;

template <std::size_t N>
bool listed(const std::array<DesKey, N> &list, std::span<const unsigned char, 8> key) noexcept {
    for (const DesKey &entry : list) {
        if (sameKey(entry, key)) return true;
    }
    return false;
}

}  // namespace

void setOddParity(std::span<unsigned char, 8> key) noexcept {
    for (unsigned char &b : key) {
        const auto upper = static_cast<unsigned char>(b & ~kParityBit);
        // The upper seven bits alone decide the low bit: 0x03 keeps 0x02, which has one set bit,
        // and stays 0x02, while 0x00 becomes 0x01.
        const bool upperOdd = (std::popcount(upper) & 1) != 0;
        b = static_cast<unsigned char>(upper | (upperOdd ? 0 : kParityBit));
    }
}

bool hasOddParity(std::span<const unsigned char, 8> key) noexcept {
    for (unsigned char b : key) {
        if ((std::popcount(b) & 1) == 0) return false;
    }
    return true;
}

KeyStrength classifyKey(std::span<const unsigned char, 8> key) noexcept {
    if (listed(kWeakKeys, key)) return KeyStrength::weak;
    if (listed(kSemiWeakKeys, key)) return KeyStrength::semiWeak;
    return KeyStrength::sound;
}

bool sameKey(std::span<const unsigned char, 8> a, std::span<const unsigned char, 8> b) noexcept {
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Forcing the low bit on in both bytes makes 0x00 and 0x01 compare equal.
        if ((a[i] | kParityBit) != (b[i] | kParityBit)) return false;
    }
    return true;
}

}  // namespace drelokey
