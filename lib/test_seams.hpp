// Hooks that exist only in the library's test build (drelo_testlib, where
// DRELO_TEST_SEAMS is defined): the shipped library and its archive hold
// none of them.
//
// Allocation failures (scratch_seam_on.cpp): the n-th scratch allocation
// from now on (1 = the next one) fails; 0 switches failures off.
// allocationCount() tells how many allocations were made since the last
// call of failAllocation.
//
// The key cache (key_cache_seam_on.cpp): clearKeyCache() wipes and drops
// every entry; keyCacheHolds() tells whether an entry for keyId in keyPath
// is held; hideKeyFileChange() gives the held entry of keyId the stamp its
// file has now, keeping when the entry was read, so that whatever changed
// in the file since then is a change no stamp shows (as a write through a
// shared mapping is on some file systems); false when no entry is held or
// the file cannot be stat-ed.
#ifndef DRELO_LIB_TEST_SEAMS_HPP
#define DRELO_LIB_TEST_SEAMS_HPP

namespace drelo {

void failAllocation(long n) noexcept;
long allocationCount() noexcept;

void clearKeyCache() noexcept;
bool keyCacheHolds(const char *keyPath, const char *keyId) noexcept;
bool hideKeyFileChange(const char *keyPath, const char *keyId) noexcept;

}  // namespace drelo

#endif
