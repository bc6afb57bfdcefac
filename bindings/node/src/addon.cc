// The addon's JavaScript face: the token calls (token_calls.cc), key
// information, the versions, the library's result codes and ring stages,
// all taken from libdrelotoken (and the seed library's version text from
// libdreloCrypt) so that every binding says the same.  index.js checks the
// arguments' types and turns failures into exceptions.
#include <node_api.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "addon_data.hpp"
#include "dreloCrypt.h"
#include "dreloToken.h"
#include "node_values.hpp"
#include "queued_call.hpp"
#include "token_calls.hpp"

namespace drelonode {

AddonData *addonData(napi_env env) {
    void *data = nullptr;
    napi_get_instance_data(env, &data);
    return static_cast<AddonData *>(data);
}

HeldReport &heldReport() {
    static HeldReport report;
    return report;
}

namespace {

napi_value toValue(napi_env env, int value) {
    napi_value result = nullptr;
    napi_create_int32(env, value, &result);
    return result;
}

napi_value toValue(napi_env env, double value) {
    napi_value result = nullptr;
    napi_create_double(env, value, &result);
    return result;
}

napi_value toValue(napi_env env, const char *text) {
    napi_value result = nullptr;
    napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &result);
    return result;
}

// Field text cut at its terminator (the record's fields are NUL-padded);
// 8-bit text, every byte one character.
template <std::size_t N>
napi_value fieldText(napi_env env, const char (&field)[N]) {
    std::size_t len = 0;
    while (len < N && field[len] != '\0') ++len;
    napi_value result = nullptr;
    napi_create_string_latin1(env, field, len, &result);
    return result;
}

// drelo_key_info for one key identifier and key directory.
class KeyInfoJob {
public:
    static constexpr std::size_t kReplyArgs = 1;
    std::string keyId;
    KeyDirs keyDir;
    bool refused = false;

    void run() {
        if (!refused) drelo_key_info(keyDir.first(), keyId.c_str(), &info_, &err);
    }

    // The record's fields, or a failure array whose sixth item is the
    // record's fields when they were read (a record that fails the
    // validity rule, shown for diagnosis) and null otherwise.
    napi_status reply(napi_env env, napi_value *args) {
        napi_value info = nullptr;
        napi_status status = napi_ok;
        const bool read = err.kind == DRELO_OK || err.reason == DRELO_REASON_KEY_INVALID;
        if (read) {
            status = napi_create_object(env, &info);
            const struct {
                const char *name;
                napi_value value;
            } fields[] = {
                {"keyId", fieldText(env, info_.keyId)},
                {"keySize", toValue(env, info_.keySize)},
                {"id", fieldText(env, info_.id)},
                {"version", toValue(env, static_cast<int>(info_.version))},
                {"marketId", fieldText(env, info_.marketId)},
                {"creationTime", toValue(env, static_cast<double>(info_.creationTime))},
            };
            for (const auto &field : fields)
                if (status == napi_ok)
                    status = napi_set_named_property(env, info, field.name, field.value);
        } else {
            status = napi_get_null(env, &info);
        }
        if (status != napi_ok || err.kind == DRELO_OK) {
            args[0] = info;
            return status;
        }
        status = failureValue(env, err, &args[0]);
        if (status == napi_ok) status = napi_set_element(env, args[0], 5, info);
        return status;
    }

    drelo_error err{};

private:
    zemKeyInfo info_{};
};

// Reads (keyId, keyDir) into a job; false with a TypeError thrown.
bool readKeyInfoArgs(napi_env env, napi_value *argv, KeyInfoJob *job) {
    std::size_t len = 0;
    try {
        if (napi_get_value_string_utf8(env, argv[0], nullptr, 0, &len) != napi_ok) {
            napi_throw_type_error(env, nullptr, "drelocrypt: argument of a wrong type");
            return false;
        }
        job->keyId.assign(len, '\0');
        napi_get_value_string_utf8(env, argv[0], job->keyId.data(), len + 1, &len);
        ArgStatus status = ArgStatus::nulInside;
        const char *name = "keyId";
        if (job->keyId.find('\0') == std::string::npos) {
            status = job->keyDir.read(env, argv[1], false);
            name = "keyDir";
        }
        if (status == ArgStatus::wrongType) {
            napi_throw_type_error(env, nullptr, "drelocrypt: argument of a wrong type");
            return false;
        }
        if (status != ArgStatus::ok) {
            argumentFailure(status, name, &job->err);
            job->refused = true;
        }
        return true;
    } catch (const std::bad_alloc &) {
        argumentFailure(ArgStatus::noMemory, "", &job->err);
        job->refused = true;
        return true;
    }
}

// keyInfo(keyId, keyDir): the fields, or a failure array.
napi_value KeyInfo(napi_env env, napi_callback_info info) {
    std::size_t argc = 2;
    napi_value argv[2];
    napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    KeyInfoJob job;
    if (!readKeyInfoArgs(env, argv, &job)) return nullptr;
    job.run();
    napi_value result;
    if (job.reply(env, &result) != napi_ok) return nullptr;
    return result;
}

// keyInfoAsync(keyId, keyDir, callback): callback(the same).
napi_value KeyInfoAsync(napi_env env, napi_callback_info info) {
    std::size_t argc = 3;
    napi_value argv[3];
    napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    std::unique_ptr<KeyInfoJob> job(new (std::nothrow) KeyInfoJob);
    if (!job) {
        napi_throw_error(env, nullptr, "out of memory");
        return nullptr;
    }
    if (!readKeyInfoArgs(env, argv, job.get())) return nullptr;
    return QueuedCall<KeyInfoJob>::queue(env, argv[2], std::move(job));
}

// The seed library's version text ("1.1").
napi_value LibraryVersion(napi_env env, napi_callback_info) {
    char text[64];
    int len = sizeof text;
    if (zemGetLibVersion(text, &len) != UER_OK) text[0] = '\0';
    return toValue(env, text);
}

napi_value ProjectVersion(napi_env env, napi_callback_info) {
    return toValue(env, drelo_version());
}

// { UER_OK: 0, UER_NOKEY: -1, ... }: every code the library names.
napi_value ResultCodes(napi_env env) {
    napi_value codes;
    napi_create_object(env, &codes);
    for (int code = UER_OK; code >= UER_BADKEY; --code)
        napi_set_named_property(env, codes, zemResultName(code), toValue(env, code));
    return codes;
}

// [null, "current", "next", "previous"]: the names of the key stages.
napi_value StageNames(napi_env env) {
    const int stages[] = {DRELO_STAGE_NONE, DRELO_STAGE_CURRENT, DRELO_STAGE_NEXT,
                          DRELO_STAGE_PREVIOUS};
    napi_value names;
    napi_create_array_with_length(env, 4, &names);
    for (int stage : stages) {
        napi_value name;
        if (stage == DRELO_STAGE_NONE)
            napi_get_null(env, &name);
        else
            name = toValue(env, drelo_key_stage_name(stage));
        napi_set_element(env, names, static_cast<uint32_t>(stage), name);
    }
    return names;
}

// Test seam: the next queued call's completion is held until the
// environment closes (see EnvLife).
napi_value HoldNextCompletion(napi_env env, napi_callback_info) {
    addonData(env)->life->holdNext = true;
    return nullptr;
}

// Test seam: { delivered, calledBack } of the held completions, over the
// whole process.
napi_value HeldCompletions(napi_env env, napi_callback_info) {
    napi_value report;
    napi_create_object(env, &report);
    napi_set_named_property(env, report, "delivered", toValue(env, heldReport().delivered.load()));
    napi_set_named_property(env, report, "calledBack",
                            toValue(env, heldReport().calledBack.load()));
    return report;
}

void releaseData(napi_env env, void *raw, void *) {
    auto *data = static_cast<AddonData *>(raw);
    if (data->statusArray != nullptr) napi_delete_reference(env, data->statusArray);
    delete data;
}

// The environment's cleanup has started: from now on a completion only
// releases its call.
void environmentEnds(void *raw) {
    auto *life = static_cast<EnvLife *>(raw);
    life->closing = true;
    while (HeldCompletion *held = life->held) {
        life->held = held->next;
        held->deliver(life->env, held->call);
    }
    life->release();
}

napi_status defineFunctions(napi_env env, napi_value target,
                            const napi_property_descriptor *functions, std::size_t count) {
    return napi_define_properties(env, target, count, functions);
}

napi_value Init(napi_env env, napi_value exports) {
    auto *data = new (std::nothrow) AddonData;
    if (data == nullptr || (data->life = new (std::nothrow) EnvLife) == nullptr) {
        delete data;
        napi_throw_error(env, nullptr, "drelocrypt: out of memory");
        return nullptr;
    }
    data->life->env = env;
    napi_set_instance_data(env, data, releaseData, nullptr);
    napi_add_env_cleanup_hook(env, environmentEnds, data->life);

    napi_value statusBuffer, statusArray;
    void *slots = nullptr;
    napi_create_arraybuffer(env, kStatusSlots * sizeof(double), &slots, &statusBuffer);
    napi_create_typedarray(env, napi_float64_array, kStatusSlots, statusBuffer, 0, &statusArray);
    napi_create_reference(env, statusBuffer, 1, &data->statusArray);
    data->status = static_cast<double *>(slots);

    const napi_property_descriptor functions[] = {
        {"keyInfo", nullptr, KeyInfo, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"keyInfoAsync", nullptr, KeyInfoAsync, nullptr, nullptr, nullptr, napi_enumerable,
         nullptr},
        {"libraryVersion", nullptr, LibraryVersion, nullptr, nullptr, nullptr, napi_enumerable,
         nullptr},
        {"version", nullptr, ProjectVersion, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
    };
    defineFunctions(env, exports, functions, sizeof functions / sizeof functions[0]);
    defineTokenCalls(env, exports, data);

    napi_value testHooks;
    napi_create_object(env, &testHooks);
    const napi_property_descriptor hooks[] = {
        {"holdNextCompletion", nullptr, HoldNextCompletion, nullptr, nullptr, nullptr,
         napi_enumerable, nullptr},
        {"heldCompletions", nullptr, HeldCompletions, nullptr, nullptr, nullptr, napi_enumerable,
         nullptr},
    };
    defineFunctions(env, testHooks, hooks, sizeof hooks / sizeof hooks[0]);

    napi_set_named_property(env, exports, "testHooks", testHooks);
    napi_set_named_property(env, exports, "status", statusArray);
    napi_set_named_property(env, exports, "codes", ResultCodes(env));
    napi_set_named_property(env, exports, "stageNames", StageNames(env));
    return exports;
}

}  // namespace
}  // namespace drelonode

NAPI_MODULE_INIT() { return drelonode::Init(env, exports); }
