// The addon's JavaScript face: argument conversion, the synchronous calls,
// and workers that make the same calls on the libuv thread pool.  Every
// library answer goes back to JavaScript as its result code; index.js turns
// codes into exceptions.  Arguments reach here already checked by index.js,
// so a wrong type is a TypeError without further detail.
#include <napi.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "token_calls.hpp"

namespace drelonode {
namespace {

std::string bytesArg(const Napi::CallbackInfo &info, std::size_t i, std::size_t maxBytes) {
    if (!info[i].IsTypedArray() ||
        info[i].As<Napi::TypedArray>().TypedArrayType() != napi_uint8_array)
        throw Napi::TypeError::New(info.Env(), "expected a Uint8Array");
    auto bytes = info[i].As<Napi::Uint8Array>();
    if (bytes.ByteLength() > maxBytes)
        throw Napi::RangeError::New(info.Env(), "input too large for the library");
    return std::string(reinterpret_cast<const char *>(bytes.Data()), bytes.ByteLength());
}

KeyDir keyDirValue(Napi::Env env, const Napi::Value &value) {
    if (value.IsNull() || value.IsUndefined()) return std::nullopt;
    if (!value.IsString()) throw Napi::TypeError::New(env, "expected a string or null");
    return value.As<Napi::String>().Utf8Value();
}

std::vector<KeyDir> keyDirsArg(const Napi::CallbackInfo &info, std::size_t i) {
    if (!info[i].IsArray()) throw Napi::TypeError::New(info.Env(), "expected an array");
    auto array = info[i].As<Napi::Array>();
    std::vector<KeyDir> dirs;
    for (uint32_t k = 0; k < array.Length(); ++k)
        dirs.push_back(keyDirValue(info.Env(), array.Get(k)));
    if (dirs.empty()) throw Napi::TypeError::New(info.Env(), "expected at least one key directory");
    return dirs;
}

int intArg(const Napi::CallbackInfo &info, std::size_t i) {
    if (!info[i].IsNumber()) throw Napi::TypeError::New(info.Env(), "expected a number");
    return info[i].As<Napi::Number>().Int32Value();
}

std::string stringArg(const Napi::CallbackInfo &info, std::size_t i) {
    if (!info[i].IsString()) throw Napi::TypeError::New(info.Env(), "expected a string");
    return info[i].As<Napi::String>().Utf8Value();
}

Napi::Function callbackArg(const Napi::CallbackInfo &info, std::size_t i) {
    if (!info[i].IsFunction()) throw Napi::TypeError::New(info.Env(), "expected a function");
    return info[i].As<Napi::Function>();
}

Napi::Buffer<char> toBuffer(Napi::Env env, const std::string &bytes) {
    return Napi::Buffer<char>::Copy(env, bytes.data(), bytes.size());
}

// Field text cut at its terminator (the record's fields are NUL-padded).
template <std::size_t N>
Napi::String fieldText(Napi::Env env, const char (&field)[N]) {
    std::size_t len = 0;
    while (len < N && field[len] != '\0') ++len;
    // Record fields are 8-bit text; Latin-1 keeps every byte as one character.
    std::u16string text;
    for (std::size_t k = 0; k < len; ++k) text.push_back(static_cast<unsigned char>(field[k]));
    return Napi::String::New(env, text);
}

// [code, Buffer | null]
Napi::Value encodeReply(Napi::Env env, const EncodeResult &r) {
    auto reply = Napi::Array::New(env, 2);
    reply.Set(0u, r.code);
    reply.Set(1u, r.code == UER_OK ? Napi::Value(toBuffer(env, r.token)) : env.Null());
    return reply;
}

// [code, Buffer | null, mode]
Napi::Value decodeReply(Napi::Env env, const DecodeResult &r) {
    auto reply = Napi::Array::New(env, 3);
    reply.Set(0u, r.code);
    reply.Set(1u, r.code == UER_OK ? Napi::Value(toBuffer(env, r.query)) : env.Null());
    reply.Set(2u, r.mode);
    return reply;
}

// [code, info | null]
Napi::Value keyInfoReply(Napi::Env env, const KeyInfoResult &r) {
    auto reply = Napi::Array::New(env, 2);
    reply.Set(0u, r.code);
    if (!r.filled) {
        reply.Set(1u, env.Null());
        return reply;
    }
    auto info = Napi::Object::New(env);
    info.Set("keyId", fieldText(env, r.info.keyId));
    info.Set("keySize", r.info.keySize);
    info.Set("id", fieldText(env, r.info.id));
    info.Set("version", static_cast<double>(r.info.version));
    info.Set("marketId", fieldText(env, r.info.marketId));
    info.Set("creationTime", static_cast<double>(r.info.creationTime));
    reply.Set(1u, info);
    return reply;
}

// A worker that runs one call off the main thread and hands its reply to a
// callback.  The call's inputs are captured by value before it is queued.
template <typename Result>
class CallWorker : public Napi::AsyncWorker {
public:
    using Call = std::function<Result()>;
    using Reply = Napi::Value (*)(Napi::Env, const Result &);

    CallWorker(Napi::Function callback, Call call, Reply reply)
        : Napi::AsyncWorker(callback, "drelocrypt"), call_(std::move(call)), reply_(reply) {}

    void Execute() override { result_ = call_(); }

    void OnOK() override { Callback().Call({reply_(Env(), result_)}); }

private:
    Call call_;
    Reply reply_;
    Result result_{};
};

template <typename Result>
Napi::Value queue(Napi::Function callback, typename CallWorker<Result>::Call call,
                  typename CallWorker<Result>::Reply reply) {
    auto *worker = new CallWorker<Result>(callback, std::move(call), reply);
    worker->Queue();
    return callback.Env().Undefined();
}

// encode(query: Uint8Array, mode: number, keyDir: string | null)
Napi::Value Encode(const Napi::CallbackInfo &info) {
    return encodeReply(info.Env(), encodeToken(bytesArg(info, 0, maxQueryBytes()), intArg(info, 1),
                                               keyDirValue(info.Env(), info[2])));
}

Napi::Value EncodeAsync(const Napi::CallbackInfo &info) {
    std::string query = bytesArg(info, 0, maxQueryBytes());
    const int mode = intArg(info, 1);
    KeyDir keyDir = keyDirValue(info.Env(), info[2]);
    return queue<EncodeResult>(
        callbackArg(info, 3),
        [query = std::move(query), mode, keyDir = std::move(keyDir)] {
            return encodeToken(query, mode, keyDir);
        },
        encodeReply);
}

// decode(token: Uint8Array, keyDirs: (string | null)[])
Napi::Value Decode(const Napi::CallbackInfo &info) {
    return decodeReply(info.Env(),
                       decodeToken(bytesArg(info, 0, maxTokenBytes()), keyDirsArg(info, 1)));
}

Napi::Value DecodeAsync(const Napi::CallbackInfo &info) {
    std::string token = bytesArg(info, 0, maxTokenBytes());
    std::vector<KeyDir> keyDirs = keyDirsArg(info, 1);
    return queue<DecodeResult>(
        callbackArg(info, 2),
        [token = std::move(token), keyDirs = std::move(keyDirs)] {
            return decodeToken(token, keyDirs);
        },
        decodeReply);
}

// keyInfo(keyId: string, keyDir: string | null)
Napi::Value KeyInfo(const Napi::CallbackInfo &info) {
    return keyInfoReply(info.Env(),
                        readKeyInfo(stringArg(info, 0), keyDirValue(info.Env(), info[1])));
}

Napi::Value KeyInfoAsync(const Napi::CallbackInfo &info) {
    std::string keyId = stringArg(info, 0);
    KeyDir keyDir = keyDirValue(info.Env(), info[1]);
    return queue<KeyInfoResult>(
        callbackArg(info, 2),
        [keyId = std::move(keyId), keyDir = std::move(keyDir)] {
            return readKeyInfo(keyId, keyDir);
        },
        keyInfoReply);
}

Napi::Value LibraryVersion(const Napi::CallbackInfo &info) {
    return Napi::String::New(info.Env(), libraryVersion());
}

Napi::Object ResultCodes(Napi::Env env) {
    auto codes = Napi::Object::New(env);
    const std::pair<const char *, int> table[] = {
        {"UER_OK", UER_OK},           {"UER_NOKEY", UER_NOKEY},     {"UER_NOFILE", UER_NOFILE},
        {"UER_BADPAD", UER_BADPAD},   {"UER_BADPARM", UER_BADPARM}, {"UER_NOMEM", UER_NOMEM},
        {"UER_BADSIZE", UER_BADSIZE}, {"UER_BADURL", UER_BADURL},   {"UER_CRC", UER_CRC},
        {"UER_BADKEY", UER_BADKEY},
    };
    for (const auto &[name, value] : table) codes.Set(name, value);
    return codes;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    exports.Set("encode", Napi::Function::New(env, Encode, "encode"));
    exports.Set("encodeAsync", Napi::Function::New(env, EncodeAsync, "encodeAsync"));
    exports.Set("decode", Napi::Function::New(env, Decode, "decode"));
    exports.Set("decodeAsync", Napi::Function::New(env, DecodeAsync, "decodeAsync"));
    exports.Set("keyInfo", Napi::Function::New(env, KeyInfo, "keyInfo"));
    exports.Set("keyInfoAsync", Napi::Function::New(env, KeyInfoAsync, "keyInfoAsync"));
    exports.Set("libraryVersion", Napi::Function::New(env, LibraryVersion, "libraryVersion"));
    exports.Set("codes", ResultCodes(env));
    exports.Set("maxQueryBytes", static_cast<double>(maxQueryBytes()));
    exports.Set("maxTokenBytes", static_cast<double>(maxTokenBytes()));
    return exports;
}

}  // namespace
}  // namespace drelonode

static Napi::Object InitAddon(Napi::Env env, Napi::Object exports) {
    return drelonode::Init(env, exports);
}

NODE_API_MODULE(drelocrypt, InitAddon)
