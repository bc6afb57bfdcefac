// What the addon keeps per JavaScript environment (the main thread and each
// worker thread load their own instance).
#ifndef DRELOCRYPT_NODE_ADDON_DATA_HPP
#define DRELOCRYPT_NODE_ADDON_DATA_HPP

#include <node_api.h>

#include <cstddef>
#include <cstdint>

namespace drelonode {

// Whether the environment still runs JavaScript.  A call queued on the
// thread pool holds a reference, so the flag outlives the environment's
// teardown for as long as a completion may still arrive.
struct EnvLife {
    bool closing = false;
    int holders = 1;  // the environment's cleanup hook and each call in flight

    void hold() { ++holders; }
    void release() {
        if (--holders == 0) delete this;
    }
};

enum StatusSlot { kStatusMode, kStatusReason, kStatusExpiredAt, kStatusSlots };

struct AddonData {
    EnvLife *life = nullptr;
    // A Float64Array the calls write what goes with their result into:
    // the token's mode, the reason of a failure and the EXP of an expired
    // token (the StatusSlot indices), so that the token or query string is
    // the call's only result value (no reply object is built per call).
    double *status = nullptr;
    napi_ref statusArray = nullptr;
    // UTF-8 copies of string arguments of the synchronous calls, reused
    // and wiped after each call.
    char *scratch = nullptr;
    std::size_t scratchSize = 0;
};

AddonData *addonData(napi_env env);

}  // namespace drelonode

#endif
