// Reading the callers' options structs, and the key directories a call
// uses (a list, or the stages of a key ring).
#ifndef DRELO_TOKEN_API_OPTIONS_HPP
#define DRELO_TOKEN_API_OPTIONS_HPP

#include <cstddef>
#include <cstring>

#include "dreloToken.h"
#include "outcome.hpp"

namespace drelo::api {

// Copies the caller's options into *out, zeroed first: a null pointer is
// the zeroed struct; a struct of an older, smaller size leaves the newer
// fields zero.  False (with the failure in outcome) for a size smaller than
// the first version's or larger than this library's struct.
template <typename Options>
bool readOptions(const Options *given, Options *out, std::size_t firstVersionSize,
                 Outcome &outcome) noexcept {
    std::memset(out, 0, sizeof *out);
    out->size = sizeof *out;
    if (given == nullptr) return true;
    if (given->size < firstVersionSize || given->size > sizeof *out) {
        outcome.fail(DRELO_ARGUMENT, DRELO_REASON_OPTIONS_SIZE);
        return false;
    }
    std::memcpy(out, given, given->size);
    return true;
}

// The stages of a key ring, in the order they are tried.
inline constexpr int kRingStages = 3;

// The key directories of a call.
class KeyDirs {
public:
    // From a list (count entries, none null) or a ring (its current, next
    // and previous directories); both given is an argument error.  False
    // with the failure in outcome.
    bool read(const char *const *dirs, std::size_t count, const char *ring,
              Outcome &outcome) noexcept;

    std::size_t count() const noexcept { return count_; }
    const char *at(std::size_t i) const noexcept { return ring_ ? ringDirs_[i] : dirs_[i]; }
    bool isRing() const noexcept { return ring_; }
    // DRELO_STAGE_* of directory i (DRELO_STAGE_NONE for a list).
    int stageOf(std::size_t i) const noexcept {
        return ring_ ? static_cast<int>(i) + DRELO_STAGE_CURRENT : DRELO_STAGE_NONE;
    }

private:
    // A key file path holds at most 255 characters, so a longer directory
    // can hold no key anyway.
    static constexpr std::size_t kPathCapacity = 256;

    const char *const *dirs_ = nullptr;
    std::size_t count_ = 0;
    bool ring_ = false;
    // Written only for a ring (and read only then): left uninitialised, as
    // clearing it cost a tenth of a mode 0 round trip.
    char ringPaths_[kRingStages][kPathCapacity];
    const char *ringDirs_[kRingStages] = {};
};

// The key directory of a ring's current stage, for encoding, in out
// (capacity bytes).  False when it does not fit.
bool ringCurrent(const char *ring, char *out, std::size_t capacity) noexcept;

}  // namespace drelo::api

#endif
