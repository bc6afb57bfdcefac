// Argument assertions of the triple-DES entry points.  A failed check is a
// programmer error in the caller, so it is reported and the process ends,
// in every build type (NDEBUG does not switch it off):
//   - glibc: through the C library's own assertion report, naming the
//     source unit ("des3");
//   - other Unix systems, and any build that defines
//     DRELO_ASSERT_SOLARIS_FORMAT: "<file>:<line>: failed assertion
//     `<expression>'" on standard error, then abort();
//   - Windows: no check at all.
// DRELO_DES_ASSERT(unit, file, expr, text) checks expr and reports text, the
// expression as written at the call: a wrapper macro must stringize its
// argument itself, before constants in it are expanded.
#ifndef DRELO_CIPHER_DES_ASSERT_HPP
#define DRELO_CIPHER_DES_ASSERT_HPP

#if !defined(_WIN32)

#  include <cstdio>
#  include <cstdlib>

#  if defined(__GLIBC__) && !defined(DRELO_ASSERT_SOLARIS_FORMAT)
// The C library's assertion report.  <assert.h> declares it only when
// NDEBUG is unset, and these checks stay on in release builds.
extern "C" [[noreturn]] void __assert_fail(const char *assertion, const char *file,
                                           unsigned int line, const char *function) noexcept;
#  endif

namespace drelo::des {

[[noreturn]] inline void failSolarisAssertion(const char *file, unsigned line,
                                              const char *expression) noexcept {
    std::fprintf(stderr, "%s:%u: failed assertion `%s'\n", file, line, expression);
    std::abort();
}

}  // namespace drelo::des

#  if defined(__GLIBC__) && !defined(DRELO_ASSERT_SOLARIS_FORMAT)
#    define DRELO_DES_ASSERT(unit, file, expr, text) \
      ((expr) ? static_cast<void>(0)                 \
              : __assert_fail(text, unit, static_cast<unsigned>(__LINE__), __func__))
#  else
#    define DRELO_DES_ASSERT(unit, file, expr, text) \
      ((expr) ? static_cast<void>(0)                 \
              : ::drelo::des::failSolarisAssertion(file, static_cast<unsigned>(__LINE__), text))
#  endif

#else

#  define DRELO_DES_ASSERT(unit, file, expr, text) static_cast<void>(0)

#endif

#endif
