/*
 * Turns a key ring or a caller's list into the key directories of a call. Both the single path for
 * encoding and the set for decoding are built by the same joining step, so they agree on the
 * directory names. A ring's paths are stored in the object, while a list is only pointed to.
 */
#include "options.hpp"

namespace drelo::api {
namespace {

// The index is the stage: KeyDirs::stageOf adds it to DRELO_STAGE_CURRENT, so this order must
// follow those constants.
constexpr const char *kStageNames[kRingStages] = {"current", "next", "previous"};

// ring, a separator unless it ends in one, and the stage's name.
bool formStage(const char *ring, const char *stage, char *out, std::size_t capacity) noexcept {
    const std::size_t ringLen = std::strlen(ring);
    const bool hasSeparator =
        ringLen > 0 && (ring[ringLen - 1] == '/' || ring[ringLen - 1] == '\\');
    const std::size_t stageLen = std::strlen(stage);
    // For "/k" and "current" this is 2 + 1 + 7 + 1 = 11 bytes, the last for the terminator.
    const std::size_t need = ringLen + (hasSeparator ? 0 : 1) + stageLen + 1;
    if (need > capacity) return false;
    std::memcpy(out, ring, ringLen);
    std::size_t n = ringLen;
    if (!hasSeparator) out[n++] = '/';
    std::memcpy(out + n, stage, stageLen + 1);
    return true;
}

}  // namespace

bool ringCurrent(const char *ring, char *out, std::size_t capacity) noexcept {
    return formStage(ring, kStageNames[0], out, capacity);
}

bool KeyDirs::read(const char *const *dirs, std::size_t count, const char *ring,
                   Outcome &outcome) noexcept {
    if (ring != nullptr) {
        if (count > 0) {
            outcome.fail(DRELO_ARGUMENT, DRELO_REASON_KEY_DIRS_AND_RING);
            return false;
        }
        for (int i = 0; i < kRingStages; ++i) {
            if (!formStage(ring, kStageNames[i], ringPaths_[i], kPathCapacity)) {
                outcome.fail(DRELO_ARGUMENT, DRELO_REASON_TOO_LONG, 0, "key ring path too long");
                return false;
            }
            // These pointers lead into this object's own ringPaths_, so a copied KeyDirs would
            // still refer to the original's buffers.
            ringDirs_[i] = ringPaths_[i];
        }
        ring_ = true;
        count_ = kRingStages;
        return true;
    }
    if (count > 0 && dirs == nullptr) {
        outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NULL_ARGUMENT, 0,
                     "key directory list is null but its count is not 0");
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (dirs[i] == nullptr) {
            outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NULL_ARGUMENT, 0,
                         "key directory list holds a null entry");
            return false;
        }
    }
    // The array is not copied and must outlive this object.
    dirs_ = dirs;
    count_ = count;
    return true;
}

}  // namespace drelo::api
