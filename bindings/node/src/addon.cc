// The addon's JavaScript face: the token calls (token_calls.cc), key
// information, the library's version, its result codes and the grouping of
// failures into error kinds, all taken from the library and the shared
// binding core so that every binding says the same.  index.js checks the
// arguments and turns failures into exceptions.
#include <node_api.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "addon_data.hpp"
#include "drelo_calls.h"
#include "node_values.hpp"
#include "queued_call.hpp"
#include "token_calls.hpp"

namespace drelonode {

AddonData *addonData(napi_env env) {
    void *data = nullptr;
    napi_get_instance_data(env, &data);
    return static_cast<AddonData *>(data);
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

// zemGetKeyInfo for one key identifier and key directory.
class KeyInfoJob {
public:
    static constexpr std::size_t kReplyArgs = 3;
    std::string keyId;
    KeyDirs keyDir;

    void run() { drelo_key_info(&info_, keyDir.first(), keyId.c_str(), &status_); }

    // (code, the record's fields or null, reason): the fields come with
    // UER_BADKEY too, for diagnosis.
    napi_status reply(napi_env env, napi_value *args) {
        const int code = status_.code;
        args[0] = toValue(env, code);
        args[2] = toValue(env, static_cast<int>(status_.reason));
        if (code != UER_OK && code != UER_BADKEY) return napi_get_null(env, &args[1]);
        napi_value info;
        napi_status status = napi_create_object(env, &info);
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
        args[1] = info;
        return status;
    }

private:
    drelo_status status_{UER_OK, DRELO_REASON_CODE, 0};
    zemKeyInfo info_{};
};

// Reads (keyId, keyDir) into a job; false with a TypeError thrown.
bool readKeyInfoArgs(napi_env env, napi_value *argv, KeyInfoJob *job) {
    std::size_t len = 0;
    try {
        if (napi_get_value_string_utf8(env, argv[0], nullptr, 0, &len) == napi_ok) {
            job->keyId.assign(len, '\0');
            napi_get_value_string_utf8(env, argv[0], job->keyId.data(), len + 1, &len);
            if (job->keyDir.read(env, argv[1], false) == ArgStatus::ok) return true;
        }
    } catch (const std::bad_alloc &) {
    }
    napi_throw_type_error(env, nullptr, "drelocrypt: argument of a wrong type");
    return false;
}

// keyInfo(keyId, keyDir): [code, info | null, reason]
napi_value KeyInfo(napi_env env, napi_callback_info info) {
    std::size_t argc = 2;
    napi_value argv[2];
    napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    KeyInfoJob job;
    if (!readKeyInfoArgs(env, argv, &job)) return nullptr;
    job.run();
    napi_value reply[3], array;
    if (job.reply(env, reply) != napi_ok ||
        napi_create_array_with_length(env, 3, &array) != napi_ok)
        return nullptr;
    for (uint32_t i = 0; i < 3; ++i)
        if (napi_set_element(env, array, i, reply[i]) != napi_ok) return nullptr;
    return array;
}

// keyInfoAsync(keyId, keyDir, callback): callback(code, info | null, reason)
napi_value KeyInfoAsync(napi_env env, napi_callback_info info) {
    std::size_t argc = 3;
    napi_value argv[3];
    napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    std::unique_ptr<KeyInfoJob> job(new (std::nothrow) KeyInfoJob);
    if (!job) return toValue(env, UER_NOMEM);
    if (!readKeyInfoArgs(env, argv, job.get())) return nullptr;
    return QueuedCall<KeyInfoJob>::queue(env, argv[2], std::move(job));
}

napi_value LibraryVersion(napi_env env, napi_callback_info) {
    char *text = nullptr;
    napi_value result = nullptr;
    if (drelo_library_version(&text) == UER_OK)
        napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &result);
    else
        napi_create_string_utf8(env, "", 0, &result);
    std::free(text);
    return result;
}

// The class index.js gives an argument error of the core: the language's
// own argument errors for what the caller gives in a wrong combination or
// range (a lifetime in a mode that cannot carry one, a text too long), the
// library's DreloError for the rest, as the binding always has.
const char *argumentClass(enum drelo_reason reason) {
    switch (reason) {
    case DRELO_REASON_LIFETIME_MODE:
    case DRELO_REASON_EXP_PRESENT: return "TypeError";
    case DRELO_REASON_LIFETIME_RANGE:
    case DRELO_REASON_TOO_LONG: return "RangeError";
    default: return nullptr;
    }
}

// errorKind(code, reason, decoding): [kind, message, argumentClass | null],
// the kind one of "invalidToken", "expired", "key", "argument", "other".
napi_value ErrorKind(napi_env env, napi_callback_info info) {
    std::size_t argc = 3;
    napi_value argv[3];
    napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    int code = 0, reason = 0;
    bool decoding = false;
    napi_get_value_int32(env, argv[0], &code);
    napi_get_value_int32(env, argv[1], &reason);
    napi_get_value_bool(env, argv[2], &decoding);
    const drelo_status status{code, static_cast<enum drelo_reason>(reason), 0};
    const char *kind = "other";
    switch (drelo_error_kind_of(&status, decoding)) {
    case DRELO_ERROR_INVALID_TOKEN: kind = "invalidToken"; break;
    case DRELO_ERROR_EXPIRED: kind = "expired"; break;
    case DRELO_ERROR_KEY: kind = "key"; break;
    case DRELO_ERROR_ARGUMENT: kind = "argument"; break;
    case DRELO_ERROR_OTHER: break;
    }
    const char *texts[] = {kind, drelo_error_message(&status, decoding),
                           argumentClass(status.reason)};
    napi_value array;
    napi_create_array_with_length(env, 3, &array);
    for (uint32_t i = 0; i < 3; ++i) {
        napi_value text;
        if (texts[i] != nullptr)
            napi_create_string_utf8(env, texts[i], NAPI_AUTO_LENGTH, &text);
        else
            napi_get_null(env, &text);
        napi_set_element(env, array, i, text);
    }
    return array;
}

// { UER_OK: 0, UER_NOKEY: -1, ... }: every code the library names.
napi_value ResultCodes(napi_env env) {
    napi_value codes;
    napi_create_object(env, &codes);
    for (int code = UER_OK; code >= DRELO_LAST_CODE; --code)
        napi_set_named_property(env, codes, zemResultName(code), toValue(env, code));
    return codes;
}

void releaseData(napi_env env, void *raw, void *) {
    auto *data = static_cast<AddonData *>(raw);
    if (data->statusArray != nullptr) napi_delete_reference(env, data->statusArray);
    if (data->scratch != nullptr) {
        wipe(data->scratch, data->scratchSize);
        std::free(data->scratch);
    }
    delete data;
}

void environmentEnds(void *raw) {
    auto *life = static_cast<EnvLife *>(raw);
    life->closing = true;
    life->release();
}

napi_value Init(napi_env env, napi_value exports) {
    auto *data = new (std::nothrow) AddonData;
    if (data == nullptr || (data->life = new (std::nothrow) EnvLife) == nullptr) {
        delete data;
        napi_throw_error(env, nullptr, "drelocrypt: out of memory");
        return nullptr;
    }
    napi_set_instance_data(env, data, releaseData, nullptr);
    napi_add_env_cleanup_hook(env, environmentEnds, data->life);

    napi_value statusBuffer, statusArray;
    void *slots = nullptr;
    napi_create_arraybuffer(env, kStatusSlots * sizeof(double), &slots, &statusBuffer);
    napi_create_typedarray(env, napi_float64_array, kStatusSlots, statusBuffer, 0, &statusArray);
    napi_create_reference(env, statusBuffer, 1, &data->statusArray);
    data->status = static_cast<double *>(slots);

    const struct {
        const char *name;
        napi_callback call;
    } functions[] = {
        {"keyInfo", KeyInfo},
        {"keyInfoAsync", KeyInfoAsync},
        {"libraryVersion", LibraryVersion},
        {"errorKind", ErrorKind},
    };
    for (const auto &f : functions) {
        napi_value fn;
        napi_create_function(env, f.name, NAPI_AUTO_LENGTH, f.call, nullptr, &fn);
        napi_set_named_property(env, exports, f.name, fn);
    }
    defineTokenCalls(env, exports, data);
    napi_set_named_property(env, exports, "status", statusArray);
    napi_set_named_property(env, exports, "codes", ResultCodes(env));
    napi_set_named_property(env, exports, "nulInText", toValue(env, kNulInText));
    napi_set_named_property(env, exports, "nulInKeyDir", toValue(env, kNulInKeyDir));
    return exports;
}

}  // namespace
}  // namespace drelonode

NAPI_MODULE_INIT() { return drelonode::Init(env, exports); }
