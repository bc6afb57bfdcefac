// Reading the addon's arguments with the plain Node-API C interface: no
// C++ exception ever leaves these helpers, so that the same code serves the
// calls and the completions of work queued on the thread pool, where an
// exception would end the process.
#ifndef DRELOCRYPT_NODE_NODE_VALUES_HPP
#define DRELOCRYPT_NODE_NODE_VALUES_HPP

#include <node_api.h>

#include <cstddef>
#include <string>
#include <vector>

namespace drelonode {

// Overwrites bytes that held a query string or key-related text before
// their storage is released (the binding core's drelo_wipe).
void wipe(void *bytes, std::size_t len);

// What reading an argument found.  Anything but ok is answered by the
// caller: a wrong type was refused by index.js already and throws a bare
// TypeError; a NUL byte inside is reported back for index.js to name.
enum class ArgStatus { ok, wrongType, nulInside, noMemory };

// The bytes of a string (as UTF-8) or Uint8Array argument.  Bytes of a
// Uint8Array are read where they lie; a string is copied into storage the
// caller provides and wipes.
struct TextArg {
    const char *data = nullptr;
    std::size_t len = 0;
    bool isString = false;
};

// A buffer from malloc that is wiped and released with its owner.
class WipedBytes {
public:
    WipedBytes() = default;
    WipedBytes(const WipedBytes &) = delete;
    WipedBytes &operator=(const WipedBytes &) = delete;
    ~WipedBytes() { reset(); }

    // Takes over a buffer from malloc holding len bytes.
    void adopt(char *bytes, std::size_t len) {
        reset();
        bytes_ = bytes;
        len_ = len;
    }
    bool copyOf(const char *bytes, std::size_t len);
    void reset();

    const char *data() const { return bytes_; }
    std::size_t size() const { return len_; }

private:
    char *bytes_ = nullptr;
    std::size_t len_ = 0;
};

// Reads a string or Uint8Array.  A string is converted into *scratch
// (grown with realloc as needed, *scratchSize its size).
ArgStatus readText(napi_env env, napi_value value, char **scratch, std::size_t *scratchSize,
                   TextArg *text);

// Key directories as the library takes them: a string, null or undefined
// (none: count() 0, first() null), or an array of strings.  Holds its own copies; a single
// directory of a usual length is read without taking memory.
class KeyDirs {
public:
    KeyDirs() = default;
    KeyDirs(const KeyDirs &) = delete;
    KeyDirs &operator=(const KeyDirs &) = delete;

    // allowList: an array is accepted (decode); encode and keyInfo take one.
    ArgStatus read(napi_env env, napi_value value, bool allowList) noexcept;

    const char *const *list() const { return list_; }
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

}  // namespace drelonode

#endif
