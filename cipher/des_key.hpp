// Internal key utilities of the deskey unit and the key schedule's tables,
// declared for the unit's tests.
#ifndef DRELO_CIPHER_DES_KEY_HPP
#define DRELO_CIPHER_DES_KEY_HPP

#include <array>

#include "des_tables.hpp"

namespace drelo::des {

extern const SkbTable des_skb;
extern const std::array<unsigned char, 256> odd_parity;
extern const WeakKeyTable weak_keys;

// Replaces each key byte by its odd_parity entry.
void des_set_odd_parity(unsigned char key[8]) noexcept;

// 1 when the key's first four bytes equal those of a weak_keys entry, else 0.
int des_is_weak_key(const unsigned char key[8]) noexcept;

}  // namespace drelo::des

#endif
