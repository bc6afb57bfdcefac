#include "options.hpp"

#include <cstdio>
#include <cstring>

namespace drelode {

namespace {

const char *programName(const OptionScanner &s) noexcept {
    return s.argc > 0 && s.argv[0] != nullptr ? s.argv[0] : "drelode";
}

// Where letter sits in the option string, or null.  ':' only marks
// arguments and is never an option itself.
const char *findLetter(const char *optionString, char letter) noexcept {
    if (letter == ':' || letter == '\0') return nullptr;
    return std::strchr(optionString, letter);
}

}  // namespace

OptionScanner makeOptionScanner(int argc, char *const *argv, const char *optionString) noexcept {
    OptionScanner s;
    s.argc = argc;
    s.argv = argv;
    s.optionString = optionString;
    return s;
}

int nextOption(OptionScanner &s) noexcept {
    s.argument = nullptr;
    if (s.offset == 1) {
        // At the start of a word: does it hold options at all?
        if (s.index >= s.argc || s.argv[s.index] == nullptr) return kOptionsEnd;
        const char *word = s.argv[s.index];
        if (word[0] != '-' || word[1] == '\0') return kOptionsEnd;
        if (std::strcmp(word, "--") == 0) {
            ++s.index;
            return kOptionsEnd;
        }
    }

    const char *word = s.argv[s.index];
    const char letter = word[s.offset];
    const bool lastInWord = word[s.offset + 1] == '\0';
    const char *entry = findLetter(s.optionString, letter);

    if (entry == nullptr) {
        std::fprintf(stderr, "%s: invalid option -- '%c'\n", programName(s), letter);
        if (lastInWord) {
            ++s.index;
            s.offset = 1;
        } else {
            ++s.offset;
        }
        return kOptionsError;
    }

    if (entry[1] != ':') {
        if (lastInWord) {
            ++s.index;
            s.offset = 1;
        } else {
            ++s.offset;
        }
        return letter;
    }

    // The option takes an argument: the rest of this word, or the next word.
    if (!lastInWord) {
        s.argument = word + s.offset + 1;
        ++s.index;
    } else if (s.index + 1 < s.argc && s.argv[s.index + 1] != nullptr) {
        s.argument = s.argv[s.index + 1];
        s.index += 2;
    } else {
        std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", programName(s), letter);
        ++s.index;
        s.offset = 1;
        return kOptionsError;
    }
    s.offset = 1;
    return letter;
}

}  // namespace drelode
