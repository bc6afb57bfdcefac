// A key ring: a directory RING holding three key directories, each a plain
// one that drelode -p, the library and every caller read as they always
// have:
//   RING/current/   the key tokens are made with;
//   RING/next/      a key staged: accepted, not yet used for making tokens;
//   RING/previous/  the key used before the current one, still accepted.
// A reader that tries current, next and previous in that order opens
// every token made under any of them.
//
// The changes, each under the lock of the identifier (the lock of
// current/ID.des, which a run on current/ as a plain directory takes too)
// and each leaving the ring as it was when it fails:
//   add      a new key (or a given record) into next/;
//   promote  the current key into previous/ (the older previous key is
//            wiped), the next key into current/;
//   retire   the previous key wiped and removed.
//
// promote changes what readers see in two renames, each of a file written
// and flushed beforehand: first previous/ID.des becomes a copy of the
// current key, then current/ID.des a copy of the next one.  next/ID.des
// keeps its name: a reader that read current/ just before the second
// rename and looks at next/ just after it must still find the next key
// there, or it would find neither key.  So at every moment, and for every
// reader however slow between its three looks, the key that was current
// is in current/ or previous/ and the key that was next is in next/.  A
// next/ID.des equal to current/ID.des is therefore no staged key but that
// copy; add replaces it, retire removes it.  Copies, not second names of
// one file: writing into one stage's file never changes another's.
#ifndef DRELOKEY_KEY_RING_HPP
#define DRELOKEY_KEY_RING_HPP

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "key_file_io.hpp"
#include "key_generation.hpp"
#include "key_record.hpp"

namespace drelokey {

enum class Stage { current, next, previous };

// In the order readers try them.
constexpr std::array<Stage, 3> kStages = {Stage::current, Stage::next, Stage::previous};

const char *stageName(Stage stage) noexcept;

class KeyRing {
public:
    explicit KeyRing(std::string root) : root_(std::move(root)) {}

    const std::string &root() const noexcept { return root_; }
    // RING/current and so on.
    std::string directory(Stage stage) const;
    std::string keyPath(Stage stage, const std::string &id) const;

private:
    std::string root_;
};

// Why the library could not open one of the ring's key files of id (too
// long a path), or an empty text.
std::string ringPathProblem(const KeyRing &ring, const std::string &id);

// The identifiers with a key file in any stage of ring, sorted.
std::vector<std::string> ringIdentifiers(const KeyRing &ring);

// Named points in a change where tests stop the process; the program never
// sets it.
struct RingHooks {
    void (*atStep)(const char *step) = nullptr;
};

// What a change did: its lines for standard output (one per file, with
// its fingerprint), its notices for standard error (directories made,
// temporary files of interrupted runs removed), or why it failed having
// changed nothing ("<path>: <reason>").
struct RingChange {
    bool done = false;
    std::vector<std::string> report;
    std::vector<std::string> notices;
    std::string failure;
};

struct AddRequest {
    std::string id;
    // The marketId of a new record; empty: the current key's, if it is
    // the identifier's, else the identifier.
    std::string marketId;
    std::int32_t creationTime = 0;
    bool replace = false;  // -f: replace a key staged already
    // --group; without it, the group that reads the current key, if any.
    ReadAccess access;
    // --from: this record is staged instead of a new one.
    std::optional<KeyRecord> record;
};

RingChange addKey(const KeyRing &ring, const AddRequest &request, const RandomFill &random,
                  const RingHooks &hooks = {});
// now: for the judgement of the next key's record.
RingChange promoteKey(const KeyRing &ring, const std::string &id, std::int64_t now,
                      const RingHooks &hooks = {});
RingChange retireKey(const KeyRing &ring, const std::string &id, const RingHooks &hooks = {});

}  // namespace drelokey

#endif
