// The library's calls as the binding makes them: buffers sized so that
// UER_BADSIZE never reaches the caller, inputs copied before the library
// modifies them in place, key directories tried in order.  Plain C++ with
// no JavaScript types, so that the same code runs on the main thread and
// on a worker thread.
#ifndef DRELOCRYPT_NODE_TOKEN_CALLS_HPP
#define DRELOCRYPT_NODE_TOKEN_CALLS_HPP

#include <optional>
#include <string>
#include <vector>

#include "dreloCrypt.h"

namespace drelonode {

// A key directory as the library takes it: absent is the null pointer.
using KeyDir = std::optional<std::string>;

struct EncodeResult {
    int code = UER_OK;
    std::string token;
};

struct DecodeResult {
    int code = UER_OK;
    std::string query;
    int mode = -1;
};

struct KeyInfoResult {
    int code = UER_OK;
    bool filled = false;  // info holds the record's fields (UER_OK and UER_BADKEY)
    zemKeyInfo info{};
};

// The largest query or token the binding hands to the library: every buffer
// it derives from the input stays within the library's int lengths.
std::size_t maxQueryBytes();
std::size_t maxTokenBytes();

// Capacity that holds any token made from this query in any mode.
std::size_t encodeCapacity(const std::string &query);

EncodeResult encodeToken(const std::string &query, int mode, const KeyDir &keyDir);

// Tries each directory in order.  It goes on to the next only when the
// error can come from a wrong or missing key (a token made under another
// key fails its padding, checksum or enclosed PID); when all fail, the first
// directory's error is the answer.  Any other error ends the search.
DecodeResult decodeToken(const std::string &token, const std::vector<KeyDir> &keyDirs);

KeyInfoResult readKeyInfo(const std::string &keyId, const KeyDir &keyDir);

std::string libraryVersion();

}  // namespace drelonode

#endif
