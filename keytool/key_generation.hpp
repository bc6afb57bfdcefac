// Drawing a fresh key set: K1, K2 and the IV from a random source, odd
// parity on the two keys, and new draws while either key is weak or
// semi-weak or the two keys are the same.
#ifndef DRELOKEY_KEY_GENERATION_HPP
#define DRELOKEY_KEY_GENERATION_HPP

#include <functional>
#include <span>
#include <string>

#include "key_record.hpp"

namespace drelokey {

// Fills its argument completely or returns false with a reason.
using RandomFill = std::function<bool(std::span<unsigned char>, std::string &error)>;

// A sound source hands out a listed key about once in 2^52 draws; a source
// that keeps doing so is broken, and drawing stops instead of looping.
constexpr int kMaxDraws = 64;

// Draws from random until the set is usable.  False, with a reason in
// error, when random fails or gives no usable set within kMaxDraws draws;
// keys is wiped then.  The program passes systemRandom; tests pass scripted
// sources to force weak keys through this loop.
bool drawKeySet(const RandomFill &random, KeySet &keys, std::string &error);

// Why a set is not usable, or an empty text when it is.
std::string keySetProblem(const KeySet &keys);

}  // namespace drelokey

#endif
