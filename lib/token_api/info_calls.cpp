// drelo_key_info.
#include <cstring>

#include "dreloToken.h"
#include "outcome.hpp"

using namespace drelo::api;

extern "C" DRELO_API int drelo_key_info(const char *key_dir, const char *key_id, zemKeyInfo *info,
                                        drelo_error *err) noexcept {
    Outcome outcome(err);
    if (info == nullptr || key_id == nullptr)
        return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NULL_ARGUMENT);
    // Refused here: the seed library reads a null directory as the
    // registry on Windows.
    if (key_dir == nullptr) return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NO_KEY_DIR);
    const int rc = zemGetKeyInfo(info, key_dir, key_id);
    if (rc != UER_OK) return outcome.failWithCode(rc, false);
    return outcome.succeed();
}
