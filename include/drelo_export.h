/*
 * drelo_export.h - the export and exception macros of dreloCrypt's public
 * headers.
 *
 * The library is built with hidden visibility; DRELO_API marks the
 * functions a Unix shared object exports (the linker's version script then
 * keeps exactly the listed ones).  The Windows DLLs export by .def file, so
 * the macro is empty there.
 */
#ifndef DRELO_EXPORT_H
#define DRELO_EXPORT_H

#if defined(_WIN32)
#  define DRELO_API
#elif defined(__GNUC__)
#  define DRELO_API __attribute__((visibility("default")))
#else
#  define DRELO_API
#endif

/* The functions of the C interface never throw; C++ callers see that in
 * their declarations. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#  define DRELO_NOEXCEPT noexcept
#elif defined(__cplusplus)
#  define DRELO_NOEXCEPT throw()
#else
#  define DRELO_NOEXCEPT
#endif

#endif /* DRELO_EXPORT_H */
