// Random blocks and byte strings for the cipher tests, from a seeded
// generator so that a failure can be reproduced.
#pragma once

#include <array>
#include <cstddef>
#include <random>
#include <vector>

namespace drelo::test {

using Block = std::array<unsigned char, 8>;

inline Block randomBlock(std::mt19937 &rng) {
    Block b{};
    for (auto &c : b) c = static_cast<unsigned char>(rng());
    return b;
}

inline std::vector<unsigned char> randomBytes(std::mt19937 &rng, std::size_t n) {
    std::vector<unsigned char> b(n);
    for (auto &c : b) c = static_cast<unsigned char>(rng());
    return b;
}

}  // namespace drelo::test
