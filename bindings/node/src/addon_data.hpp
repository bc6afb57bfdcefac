// What the addon keeps per JavaScript environment (the main thread and each
// worker thread load their own instance).
#ifndef DRELOCRYPT_NODE_ADDON_DATA_HPP
#define DRELOCRYPT_NODE_ADDON_DATA_HPP

#include <node_api.h>

#include <atomic>
#include <cstddef>

namespace drelonode {

// A completion the test seam keeps back until the environment closes.
struct HeldCompletion {
    void (*deliver)(napi_env env, void *call) = nullptr;
    void *call = nullptr;
    HeldCompletion *next = nullptr;
};

// Whether the environment still runs JavaScript.  A call queued on the
// thread pool holds a reference, so the flag outlives the environment's
// teardown for as long as a completion may still arrive.
struct EnvLife {
    bool closing = false;
    int holders = 1;  // the environment's cleanup hook and each call in flight
    napi_env env = nullptr;
    // Test seam (testHooks.holdNextCompletion): the next queued call's
    // completion waits here until the environment's cleanup starts.  Node
    // finishes the thread pool's work before it runs cleanup hooks, so
    // this is the one way a test reaches the completion of a closing
    // environment.
    bool holdNext = false;
    HeldCompletion *held = nullptr;

    void hold() { ++holders; }
    void release() {
        if (--holders == 0) delete this;
    }
};

// What the test seam saw, for the whole process: held completions
// delivered into a closing environment, and how many of them went on to
// call back into JavaScript (which a closing environment must never see).
struct HeldReport {
    std::atomic<int> delivered{0};
    std::atomic<int> calledBack{0};
};
HeldReport &heldReport();

// The slots of the Float64Array a successful token call writes what goes
// with its result into, so that the token or query string is the call's
// only result value (no reply object is built per call).
enum StatusSlot {
    kStatusMode,       // the token's crypto mode
    kStatusKeyIndex,   // the key directory that opened it, -1 for none
    kStatusKeyStage,   // DRELO_STAGE_* of a key ring
    kStatusIntegrity,  // 1: the tag was verified
    kStatusExpiresAt,  // EXP, 0 for none
    kStatusSlots
};

struct AddonData {
    EnvLife *life = nullptr;
    double *status = nullptr;
    napi_ref statusArray = nullptr;
};

AddonData *addonData(napi_env env);

}  // namespace drelonode

#endif
