// Comparison of secrets (tags, digests) in time that depends on their
// length alone, never on where they first differ.
#ifndef DRELO_COMMON_CONSTANT_TIME_HPP
#define DRELO_COMMON_CONSTANT_TIME_HPP

#include <cstddef>

namespace drelo {

// True when the n bytes at a and b are equal.  Every byte is read: the
// differences are gathered into a volatile accumulator, whose every store
// the compiler must keep, so it cannot stop at the first difference.
inline bool equalConstantTime(const unsigned char *a, const unsigned char *b,
                              std::size_t n) noexcept {
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < n; ++i) {
        difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
    }
    return difference == 0;
}

}  // namespace drelo

#endif
