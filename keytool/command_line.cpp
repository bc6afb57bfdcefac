/*
 * Turns the program's arguments into a CommandLine with the help of two constant tables, one of
 * subcommands and one of long options. parseCommandLine sets leading -p and -r words aside, looks
 * up the subcommand, then walks the remaining words and hands letters to applyOption and long
 * names to applyLongOption. checkOperands runs last, because rules between options can be judged
 * only when the words have all been read. The helpers fill the same CommandLine and share one
 * error text; the first false ends the parse with that text as the reason. Help and version leave
 * early, before checkOperands, so their result carries no identifiers.
 */
#include "command_line.hpp"

#include <cstdio>
#include <limits>

#include "dreloCrypt.h"

namespace drelokey {

namespace {

// The long options; each subcommand accepts some of them.
enum LongOption : unsigned {
    // One bit per option, so a table row holds its accepted options as an OR of them and a single
    // & tests for one.
    kLongView32 = 1u << 0,     // --32
    kLongGroup = 1u << 1,      // --group GROUP
    kLongFrom = 1u << 2,       // --from FILE
    kLongJson = 1u << 3,       // --json
    kLongMaxAge = 1u << 4,     // --max-age AGE
    kLongShowQuery = 1u << 5,  // --show-query
};

struct LongOptionEntry {
    const char *name;  // without the dashes
    LongOption option;
    // False also rules out an attached value: --json=1 is refused as an unknown option, while
    // --group=x and --group x both work.
    bool takesArgument;
};

// Being listed here does not make an option usable: the subcommand's row must carry its bit too,
// and applyLongOption must have a case for it.
constexpr LongOptionEntry kLongOptions[] = {
    {"32", kLongView32, false},     {"group", kLongGroup, true},
    {"from", kLongFrom, true},      {"json", kLongJson, false},
    {"max-age", kLongMaxAge, true}, {"show-query", kLongShowQuery, false},
};

// How many identifiers a subcommand takes, enforced in checkOperands: none and any let the list be
// empty, none also forbids an entry, and one forbids a second.
enum class Operands { none, one, oneOrMore, any };

struct CommandEntry {
    const char *name;
    Command command;
    const char *options;  // option letters; a letter followed by ':' takes an argument
    unsigned longOptions;
    Operands operands;  // check takes none (every key of the ring) with -r
};

// Rows with r: but no p: are the ones needsRing picks out, so giving such a row p: would drop its
// demand for -r. rotate lists r: although a ring is refused there: the letter must parse for
// checkOperands to explain what to use instead of calling -r unknown.
constexpr CommandEntry kCommands[] = {
    {"generate", Command::generate, "p:m:t:f", kLongGroup, Operands::one},
    {"check", Command::check, "p:r:", kLongMaxAge, Operands::oneOrMore},
    {"show", Command::show, "p:r:", 0, Operands::one},
    {"rotate", Command::rotate, "p:r:", kLongGroup, Operands::one},
    {"reg", Command::reg, "p:", kLongView32, Operands::one},
    {"add", Command::add, "r:m:t:f", kLongGroup | kLongFrom, Operands::one},
    {"promote", Command::promote, "r:", 0, Operands::one},
    {"retire", Command::retire, "r:", 0, Operands::one},
    {"list", Command::list, "p:r:", kLongJson | kLongMaxAge, Operands::any},
    {"inspect", Command::inspect, "p:r:s:", kLongShowQuery, Operands::none},
};

// Exact, case-sensitive match. The pointer leads into the constant table, so it stays valid for
// the whole run; null means an unknown name.
const CommandEntry *findCommand(const std::string &name) {
    for (const CommandEntry &command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// The bare word "help" is left out on purpose of this test: parseCommandLine takes it only in the
// subcommand's place, and later it is an operand like another.
bool isHelpWord(const std::string &word) { return word == "-h" || word == "--help"; }
bool isVersionWord(const std::string &word) { return word == "-V" || word == "--version"; }

// 0 when letter is no option of command, 1 for a flag, 2 for an option with
// an argument.
int optionKind(const CommandEntry &command, char letter) {
    for (const char *p = command.options; *p != '\0'; ++p) {
        // A colon belongs to the letter before it, so "-:" must not match one. Looking at p[1] is
        // fine even for the last letter, where it is the terminating zero: in "p:m:t:f", t gives 2
        // and f gives 1.
        if (*p == letter && letter != ':') return p[1] == ':' ? 2 : 1;
    }
    return 0;
}

// The subcommands that work on a key ring alone.
bool needsRing(const CommandEntry &command) {
    // True for add, promote and retire. check, show, rotate, list and inspect accept both letters
    // and so may run without a ring.
    return optionKind(command, 'r') != 0 && optionKind(command, 'p') == 0;
}

// Remembers what was typed where CommandLine cannot tell: dir has a default value, so a -p that
// names the default would look like no -p at all. -m and -t share a flag because --from excludes
// them both.
struct Given {
    bool dir = false;
    bool marketIdOrTime = false;
};

// Stores one short option; argument is empty for a flag. The caller has already asked optionKind
// whether the subcommand accepts the letter. A repeated option overwrites the earlier value, so
// the last one counts.
bool applyOption(char letter, const std::string &argument, CommandLine &line, Given &given,
                 std::string &error) {
    switch (letter) {
    case 'p':
        line.dir = argument;
        given.dir = true;
        return true;
    case 'r':
        // Later code tests only whether ring is set, so an empty name would pass there as a ring
        // that was given.
        if (argument.empty()) {
            error = "-r needs a key ring directory";
            return false;
        }
        line.ring = argument;
        return true;
    case 'm':
        line.marketId = argument;
        given.marketIdOrTime = true;
        return true;
    case 't':
        // An empty result stands for text that is no number and for one out of range alike, hence
        // the one message that names the form and the limits.
        line.creationTime = parseEpoch(argument);
        given.marketIdOrTime = true;
        if (!line.creationTime) {
            error = "-t '" + argument +
                    "': expected seconds since 1970-01-01 00:00:00 UTC, from -2147483648 to "
                    "2147483647";
            return false;
        }
        return true;
    case 'f': line.force = true; return true;
    // An empty argument still sets token, which keeps it distinct from a command line without -s.
    case 's': line.token = argument; return true;
    default: error = std::string("unknown option -") + letter; return false;
    }
}

// Stores one long option that the caller has already found in the table and matched to the
// subcommand. The argument is empty for flags, but also for "--group=" or an empty next word, so
// the options that name something test for that themselves.
bool applyLongOption(const CommandEntry &command, LongOption option, const std::string &argument,
                     CommandLine &line, std::string &error) {
    const std::string prefix = std::string(command.name) + ": ";
    switch (option) {
    case kLongView32: line.view32 = true; return true;
    case kLongJson: line.json = true; return true;
    case kLongShowQuery: line.showQuery = true; return true;
    case kLongGroup:
        if (argument.empty()) {
            error = prefix + "--group needs a group name";
            return false;
        }
        line.group = argument;
        return true;
    case kLongFrom:
        if (argument.empty()) {
            error = prefix + "--from needs a key file";
            return false;
        }
        line.fromFile = argument;
        return true;
    case kLongMaxAge: {
        const std::optional<std::int64_t> limit = parseAgeLimit(argument);
        if (!limit) {
            error = prefix + "--max-age '" + argument +
                    "': expected days (30 or 30d), hours (12h), minutes (90m) or off";
            return false;
        }
        line.maxAge = *limit;
        return true;
    }
    }
    // No enumerator gets here, as each has a case that returns; this line serves a value outside
    // the enumeration.
    return false;
}

// Judges the finished command line: first options that conflict or are missing, then the number of
// identifiers, then their content. The order matters, because the marketId test at the end uses
// the first identifier and needs the count settled. On success error is left empty or untouched.
bool checkOperands(const CommandEntry &command, CommandLine &line, const Given &given,
                   std::string &error) {
    const std::string prefix = std::string(command.name) + ": ";
    if (given.dir && line.ring) {
        error = prefix + "-p DIR and -r RING exclude each other";
        return false;
    }
    if (needsRing(command) && !line.ring) {
        error = prefix + "needs a key ring: -r RING";
        return false;
    }
    if (command.command == Command::rotate && line.ring) {
        error = prefix +
                "rotate works on a plain key directory; a key ring rotates with add, promote "
                "and retire";
        return false;
    }
    // Can apply to add alone, the one row that accepts --from.
    if (line.fromFile && given.marketIdOrTime) {
        error = prefix + "--from stages a key file as it is; -m and -t do not apply";
        return false;
    }
    if (command.operands == Operands::none && !line.ids.empty()) {
        error = prefix + "takes no key identifier ('" + line.ids.front() +
                "'): the token names its key";
        return false;
    }
    // An empty list is fine for list and inspect, and for check when -r is given: "check -r keys"
    // passes, while "check" and "check -p keys" are told that the identifier is missing.
    const bool noneNeeded = command.operands == Operands::any ||
                            command.operands == Operands::none ||
                            (command.command == Command::check && line.ring.has_value());
    if (line.ids.empty() && !noneNeeded) {
        error = prefix + "no key identifier given";
        return false;
    }
    // The empty list was refused above, so exactly one identifier is left here. The functions that
    // run these subcommands rely on that and call ids.front() without a test.
    if (command.operands == Operands::one && line.ids.size() > 1) {
        error =
            prefix + "one key identifier expected, " + std::to_string(line.ids.size()) + " given";
        return false;
    }
    for (const std::string &id : line.ids) {
        // identifierProblem answers with a text, and an empty one means no problem; that is why
        // error doubles as the test.
        error = identifierProblem(id);
        if (!error.empty()) return false;
    }
    if (line.marketId) {
        // front() has an element here: -m is accepted by generate and add, and both need exactly
        // one identifier.
        error = marketIdProblem(*line.marketId, line.ids.front());
        if (!error.empty()) return false;
    }
    return true;
}

// The word for an option that may come before the subcommand: -p and -r,
// with their argument attached or not.
bool isLeadingOption(const std::string &word) {
    // Other options are not taken in front: "-f generate" makes "-f" the subcommand name, which is
    // then reported as unknown.
    return word.size() >= 2 && word[0] == '-' && (word[1] == 'p' || word[1] == 'r');
}

}  // namespace

// Accepts an optional sign and decimal digits, nothing else: no spaces, no fraction. "-5" gives -5
// and "+7" gives 7.
std::optional<std::int32_t> parseEpoch(const std::string &text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Catches both the empty text and a sign with no digits after it.
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // The bound lies one above the largest 32-bit value because the sign is applied later:
        // 2147483648 is still right when a minus came first. The largest value computed before
        // this test is 21474836489, well within long long.
        if (value > 2147483648LL) return std::nullopt;  // stops before overflow
    }
    if (negative) value = -value;
    // After the bound in the loop, the one value left to refuse is 2147483648 without a minus.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// For "-p keys generate -f ABC", words becomes "-p", "keys", "-f", "ABC", and the single loop
// below treats them alike. On failure line may be partly filled and should not be used.
bool parseCommandLine(const std::vector<std::string> &args, CommandLine &line, std::string &error) {
    // Starts from the defaults, so a line used before carries nothing over.
    line = CommandLine{};
    // -p and -r before the subcommand are taken as if they followed it.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < args.size() && isLeadingOption(args[at])) {
        words.push_back(args[at]);
        // A bare "-p" takes the next word whatever it looks like, so in "-p generate ABC" the
        // directory is "generate" and "ABC" is looked up as the subcommand. A bare "-p" at the
        // very end leaves no subcommand, and that is the error reported.
        if (args[at].size() == 2 && at + 1 < args.size()) words.push_back(args[++at]);
        ++at;
    }
    if (at == args.size()) {
        error = "no subcommand given";
        return false;
    }
    const std::string &name = args[at];
    // Tested before the table lookup, since these words have no row there. Leading -p and -r words
    // are dropped unread.
    if (isHelpWord(name) || name == "help" || isVersionWord(name)) {
        line.command = isVersionWord(name) ? Command::version : Command::help;
        return true;
    }
    const CommandEntry *command = findCommand(name);
    if (command == nullptr) {
        error = "unknown subcommand '" + name + "'";
        return false;
    }
    line.command = command->command;
    // at is still below args.size() here, so at + 1 is at most the end and the range may be empty.
    words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());

    Given given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        // A lone "-" and an empty word count as identifiers; whether they are usable is left to
        // checkOperands.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            line.ids.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // Applies to whole words only: "-fh" goes to the letter loop and fails on h. Options
        // stored so far are discarded, but an error met in an earlier word has already won, and a
        // word taken as an argument, as in "-p --help", does not get here.
        if (isHelpWord(word) || isVersionWord(word)) {
            line = CommandLine{};
            line.command = isVersionWord(word) ? Command::version : Command::help;
            return true;
        }
        if (word[1] == '-') {
            const std::size_t equals = word.find('=');
            // In "--group=www" the equals sign is at 7, so 7 - 2 = 5 characters from position 2
            // give "group". The first equals sign splits the word; later ones stay in the value.
            const std::string longName =
                word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const LongOptionEntry *known = nullptr;
            for (const LongOptionEntry &candidate : kLongOptions) {
                // An option of another subcommand stays unknown here, so "generate --json" is
                // refused.
                if (longName == candidate.name && (command->longOptions & candidate.option) != 0) {
                    known = &candidate;
                }
            }
            if (known == nullptr || (!known->takesArgument && equals != std::string::npos)) {
                error = std::string(command->name) + ": unknown option " + word;
                return false;
            }
            std::string argument;
            if (equals != std::string::npos) {
                argument = word.substr(equals + 1);
            } else if (known->takesArgument) {
                if (i + 1 == words.size()) {
                    error = std::string(command->name) + ": option --" + known->name +
                            " needs an argument";
                    return false;
                }
                // Moving i on keeps the outer loop from reading the argument again. The word is
                // taken even when it starts with a dash.
                argument = words[++i];
            }
            if (!applyLongOption(*command, known->option, argument, line, error)) return false;
            continue;
        }
        // Walks the letters that share a word. "-fp" followed by "DIR" sets f, then finds p at the
        // end of the word and takes "DIR"; "-pf" instead makes "f" the argument of p.
        for (std::size_t letterAt = 1; letterAt < word.size(); ++letterAt) {
            const char letter = word[letterAt];
            const int kind = optionKind(*command, letter);
            if (kind == 0) {
                error = std::string(command->name) + ": unknown option -" + letter;
                return false;
            }
            if (kind == 1) {
                if (!applyOption(letter, {}, line, given, error)) return false;
                continue;
            }
            std::string argument;
            if (letterAt + 1 < word.size()) {
                argument = word.substr(letterAt + 1);
            } else if (i + 1 < words.size()) {
                argument = words[++i];
            } else {
                error = std::string(command->name) + ": option -" + letter + " needs an argument";
                return false;
            }
            if (!applyOption(letter, argument, line, given, error)) return false;
            // The argument used up the rest of the word or the next word, so no letters are left
            // to read.
            break;
        }
    }
    return checkOperands(*command, line, given, error);
}

// The text repeats facts that live elsewhere: the options and operand counts of kCommands, the
// default age limit and the exit codes. A change to one of them has to be made here too.
void printUsage() {
    std::fputs(
        "Usage: drelokey generate [-p DIR] [-m MARKETID] [-t EPOCH] [-f] [--group GROUP] ID\n"
        "       drelokey check    [-p DIR] [--max-age AGE] ID...\n"
        "       drelokey check    -r RING [--max-age AGE] [ID...]\n"
        "       drelokey show     [-p DIR | -r RING] ID\n"
        "       drelokey rotate   [-p DIR] [--group GROUP] ID\n"
        "       drelokey reg      [-p DIR] [--32] ID\n"
        "       drelokey add      -r RING [-m MARKETID] [-t EPOCH] [-f] [--group GROUP]\n"
        "                         [--from FILE] ID\n"
        "       drelokey promote  -r RING ID\n"
        "       drelokey retire   -r RING ID\n"
        "       drelokey list     [-p DIR | -r RING] [--json] [--max-age AGE] [ID...]\n"
        "       drelokey inspect  [-p DIR | -r RING] [-s TOKEN] [--show-query]\n"
        "       drelokey -h | --help | -V | --version\n"
        "\n"
        "Makes and checks dreloCrypt key files DIR/ID.des (DIR defaults to ./,\n"
        "ID has 1 to 3 characters), and key rings: a directory RING with the key\n"
        "directories current/ (makes tokens), next/ (staged, accepted) and\n"
        "previous/ (accepted), which readers try in that order.\n"
        "\n"
        "  generate  write a new key file with keys from the system's random source,\n"
        "            mode 0600; never replaces an existing file unless -f is given\n"
        "            (then atomically).  -m MARKETID: the identifier stored in the\n"
        "            record (default ID; only its letter case may differ).  -t EPOCH:\n"
        "            creation time in seconds since 1970 (default: now).  A missing\n"
        "            DIR is made, mode 0700 (0750 with --group)\n"
        "  check     report every problem of each key file; exit status 1 when any\n"
        "            file is unusable, has a weak or semi-weak key or K1 = K2, or\n"
        "            when others may read it or anyone but its owner may change it.\n"
        "            With -r, every stage of each ID (default: every ID of the ring)\n"
        "  show      key information, fingerprint and file mode (never key bytes);\n"
        "            with -r, for each stage\n"
        "  rotate    keep ID.des as ID.des.prev and write a new ID.des atomically\n"
        "  reg       print a REGEDIT4 file that stores the key in the Windows\n"
        "            registry (--32: in the 32-bit view)\n"
        "  add       stage a new key in RING/next/ (--from FILE: that key file,\n"
        "            e.g. a partner's); -f replaces a key staged already\n"
        "  promote   the current key into previous/ (wiping an older one), the next\n"
        "            key into current/; next/ keeps a copy until add or retire\n"
        "  retire    wipe and remove the previous key (and next/'s copy)\n"
        "  list      each key's stage, fingerprint, creation time and age, in\n"
        "            columns or as JSON (--json)\n"
        "  inspect   what a token (standard input or -s; a whole URL will do) is:\n"
        "            its mode, PID, the key that opens it or why each key does\n"
        "            not, its expiry and tag (--show-query: the query string);\n"
        "            exit status 0 when it opens and is valid now\n"
        "  --group GROUP  new files readable by GROUP too (mode 0640): how a web\n"
        "            server reads a key it must not own.  A number must be a\n"
        "            group's id\n"
        "  --max-age AGE  check and list warn about keys older than AGE (default\n"
        "            30d: two-key triple DES should encipher at most 2^20 blocks\n"
        "            under one key); 12h, 90m, 7 (days) or off\n"
        "  -h, --help     print this help;  -V, --version  print the version\n"
        "\n"
        "Runs that change one key wait for each other (the lock ID.des.lock; for a\n"
        "ring, RING/current/ID.des.lock).\n"
        "Exit status: 0 success, 1 failure or a key with errors, 2 usage error.\n",
        stdout);
}

void printVersion() {
    char library[32] = {};
    int capacity = static_cast<int>(sizeof library);
    // When the library gives no version, the text is emptied and its line is printed with nothing
    // after the colon; the rest of the output does not depend on it.
    if (zemGetLibVersion(library, &capacity) != UER_OK) library[0] = '\0';
    // The first line as GNU programs give it: the project's version, which
    // pkg-config and the packages carry too.  The library reports its own
    // interface version, major.minor, through zemGetLibVersion.
    std::printf(
        "drelokey (dreloCrypt) %s\n"
        "library version (zemGetLibVersion): %s\n"
        "Copyright (c) the dreloCrypt authors.  MIT licence (Expat).\n",
        DRELOKEY_VERSION, library);
}

}  // namespace drelokey
