// Reading the addon's arguments and making its results with the plain
// Node-API C interface: no C++ exception ever leaves these helpers, so that
// the same code serves the calls and the completions of work queued on the
// thread pool, where an exception would end the process.
#ifndef DRELOCRYPT_NODE_NODE_VALUES_HPP
#define DRELOCRYPT_NODE_NODE_VALUES_HPP

#include <node_api.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dreloToken.h"

namespace drelonode {

// Overwrites bytes that held a query string, a token or key-related text
// before their storage is released or reused.
void wipe(void *bytes, std::size_t len);

// What reading an argument found.  A wrong type was refused by index.js
// already and throws a bare TypeError; the others are answered as the
// library's argument and memory failures are.
enum class ArgStatus { ok, wrongType, nulInside, noMemory };

// A buffer from malloc that is wiped and released with its owner.
class WipedBytes {
public:
    WipedBytes() = default;
    WipedBytes(const WipedBytes &) = delete;
    WipedBytes &operator=(const WipedBytes &) = delete;
    ~WipedBytes() { reset(); }

    // len bytes of fresh storage (contents undefined); false without memory.
    bool allocate(std::size_t len);
    void reset();

    char *data() const { return bytes_; }
    std::size_t size() const { return len_; }

private:
    char *bytes_ = nullptr;
    std::size_t len_ = 0;
};

// The bytes of a string (as UTF-8) or Uint8Array argument.  A string is
// converted into the caller's local buffer when it fits, else into storage
// of its own; a Uint8Array is read where it lies unless a copy is asked
// for (a queued call, which must not see later changes).  Every copy is
// wiped when the object goes.
class TextArg {
public:
    TextArg(char *local, std::size_t localSize) : local_(local), localSize_(localSize) {}
    TextArg(const TextArg &) = delete;
    TextArg &operator=(const TextArg &) = delete;
    ~TextArg();

    ArgStatus read(napi_env env, napi_value value, bool copyBytes);

    const char *data() const { return data_; }
    std::size_t size() const { return len_; }
    bool isString() const { return isString_; }

private:
    char *local_;
    std::size_t localSize_;
    std::size_t localUsed_ = 0;  // bytes of local_ written, wiped at the end
    WipedBytes own_;
    const char *data_ = "";
    std::size_t len_ = 0;
    bool isString_ = false;
};

// Key directories as the library takes them: a string, null or undefined
// (none: count() 0, first() null), or an array of strings.  Holds its own
// copies; a single directory of a usual length is read without taking
// memory.  A key ring is read as a single directory.
class KeyDirs {
public:
    KeyDirs() = default;
    KeyDirs(const KeyDirs &) = delete;
    KeyDirs &operator=(const KeyDirs &) = delete;

    // allowList: an array is accepted (decode); encode and rings take one.
    ArgStatus read(napi_env env, napi_value value, bool allowList) noexcept;

    const char *const *list() const { return count_ == 0 ? nullptr : list_; }
    std::size_t count() const { return count_; }
    const char *first() const { return count_ == 0 ? nullptr : list_[0]; }

private:
    ArgStatus add(napi_env env, napi_value value);

    char inline_[256];
    const char *single_ = nullptr;
    const char *const *list_ = &single_;
    std::size_t count_ = 0;
    std::vector<std::string> dirs_;
    std::vector<const char *> pointers_;
};

// A JavaScript string of the bytes: UTF-8, or Latin-1 (one character per
// byte, for index.js to turn into a Buffer).
napi_status textValue(napi_env env, const char *bytes, std::size_t len, bool asString,
                      napi_value *result);

// A failed call as index.js takes it: [errorClass, code, reason,
// message, expiredAt], errorClass the name of the class index.js throws
// ("InvalidTokenError", "ExpiredTokenError", "KeyError", "TypeError",
// "RangeError", "DreloError"), reason drelo_reason_name().
napi_status failureValue(napi_env env, const drelo_error &err, napi_value *result);

// The failure of an argument the addon refuses itself (a key directory
// holding a NUL byte, no memory for a copy).
void argumentFailure(ArgStatus status, const char *name, drelo_error *err);

}  // namespace drelonode

#endif
