// Wiping of secrets: the one routine every unit calls before storage that
// held key material, schedules or plaintext blocks goes out of scope.
#ifndef DRELO_COMMON_WIPE_HPP
#define DRELO_COMMON_WIPE_HPP

#include <cstddef>
#include <cstring>

#if defined(__GLIBC__) || defined(__OpenBSD__) || defined(__FreeBSD__)
#  include <strings.h>
#  define DRELO_HAVE_EXPLICIT_BZERO 1
#endif

namespace drelo {

// Clears n bytes at p in a way the optimiser may not remove, even when the
// storage is about to die.
inline void secureWipe(void *p, std::size_t n) noexcept {
    if (p == nullptr || n == 0) return;
#if defined(DRELO_HAVE_EXPLICIT_BZERO)
    explicit_bzero(p, n);
#else
    volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
    while (n-- > 0) *v++ = 0;
#endif
}

// Wipes an object when the scope that owns it ends, on every path.
template <typename T>
class WipeOnExit {
public:
    explicit WipeOnExit(T &object) noexcept : object_(object) {}
    ~WipeOnExit() { secureWipe(&object_, sizeof(T)); }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    T &object_;
};

}  // namespace drelo

#endif
