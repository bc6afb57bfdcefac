/*
 * Lists a directory through the Windows or the POSIX calls, copying each name before the next call
 * can reuse the entry it came from.
 */
#include "directory_names.hpp"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <dirent.h>
#endif

namespace drelokey {

namespace {

// The tests stop at the first mismatch, so short names are not read past their end. Names such as
// ".key" or "..a" are kept.
bool isDotEntry(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::vector<std::string> namesInDirectory(const std::string &dir) {
    std::vector<std::string> names;
#if defined(_WIN32)
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already filled in the first entry, so it is handled before another is
    // asked for.
    do {
        if (!isDotEntry(entry.cFileName)) names.emplace_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
#else
    DIR *stream = opendir(dir.c_str());
    if (stream == nullptr) return names;
    while (const dirent *entry = readdir(stream)) {
        if (!isDotEntry(entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(stream);
#endif
    return names;
}

}  // namespace drelokey
