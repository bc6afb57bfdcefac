// What list shows: one row per key file of a key directory, or per stage
// of a key ring, with its fingerprint, creation time and age, and the
// same two renderings of it: columns for people, JSON for programs.
#ifndef DRELOKEY_KEY_LISTING_HPP
#define DRELOKEY_KEY_LISTING_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "key_ring.hpp"

namespace drelokey {

struct KeyListing {
    std::string id;
    std::optional<Stage> stage;  // none in a plain key directory
    std::string path;
    std::string fingerprint;              // empty when the file cannot be read
    std::optional<std::int64_t> created;  // the record's creation time, when it holds one
    bool copyOfCurrent = false;           // next/: the copy of current/ a promote leaves
    std::vector<std::string> warnings;
    std::string error;  // empty for a sound key file
};

struct Listing {
    std::string place;  // the directory or ring
    bool ring = false;
    std::int64_t now = 0;
    std::int64_t maxAge = 0;
    std::vector<KeyListing> keys;

    bool hasErrors() const noexcept;
};

// The keys of ids (every identifier found when empty) in the key
// directory dir.  The age limit applies to every key.
Listing listDirectory(const std::string &dir, const std::vector<std::string> &ids, std::int64_t now,
                      std::int64_t maxAge);

// The same for a ring: for each identifier a row for current/ (an error
// when it is missing) and one for each of next/ and previous/ that holds
// a file.  The age limit applies to the current key, the one that
// enciphers.
Listing listRing(const KeyRing &ring, const std::vector<std::string> &ids, std::int64_t now,
                 std::int64_t maxAge);

// A header line and a line per row, in aligned columns:
//   ID   STAGE     FINGERPRINT  CREATED                  AGE     NOTE
std::string listingColumns(const Listing &listing);

// One JSON object: {"ring" or "directory": ..., "maxAgeSeconds": ...,
// "keys": [{"id", "stage", "path", "fingerprint", "created",
// "createdUtc", "ageSeconds", "copyOfCurrent", "warnings", "error"}]}, a
// key to a line; null for what a row lacks.
std::string listingJson(const Listing &listing);

}  // namespace drelokey

#endif
