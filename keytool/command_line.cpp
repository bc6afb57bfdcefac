/*
 * Turns the argument words into a CommandLine or a one-line error text, and prints the help and
 * version texts. The first word picks a row of the command table, and that row decides which
 * options the later words may use. Option letters pass through optionKind and then applyOption,
 * while long options are matched in the parsing loop itself. The operand check runs last, because
 * identifiers may stand before or after the options and -m can only be judged against an
 * identifier. After a false return the CommandLine may be half filled, so it is meant to be used
 * only after true.
 */
#include "command_line.hpp"

#include <cstdio>
#include <limits>

#include "dreloCrypt.h"

namespace drelokey {

namespace {

struct CommandSpec {
    const char *name;
    Command command;
    const char *options;  // option letters; a letter followed by ':' takes an argument
    bool longView32;      // accepts --32
    bool longGroup;       // accepts --group GROUP
    bool manyIds;         // one identifier or more (else exactly one)
};

// A new option letter needs an entry in the options text here and a case in applyOption; with the
// entry alone, the letter still ends as an unknown option.
constexpr CommandSpec kCommands[] = {
    {"generate", Command::generate, "p:m:t:f", false, true, false},
    {"check", Command::check, "p:", false, false, true},
    {"show", Command::show, "p:", false, false, false},
    {"rotate", Command::rotate, "p:", false, true, false},
    {"reg", Command::reg, "p:", true, false, false},
};

// The result points into the static table, so it stays valid for the whole run. The match is
// exact: neither abbreviations nor other letter case are accepted.
const CommandSpec *findCommand(const std::string &name) {
    for (const CommandSpec &command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// 0 when letter is no option of command, 1 for a flag, 2 for an option with
// an argument.
int optionKind(const CommandSpec &command, char letter) {
    for (const char *p = command.options; *p != '\0'; ++p) {
        // Reading p[1] is fine even at the last letter, where it is the terminator: in "p:m:t:f",
        // 'm' is followed by ':' and gives 2, 'f' by '\0' and gives 1. The test against ':' keeps
        // "-:" from matching a separator.
        if (*p == letter && letter != ':') return p[1] == ':' ? 2 : 1;
    }
    return 0;
}

// A repeated option overwrites the earlier value, so the last one counts.
bool applyOption(char letter, const std::string &argument, CommandLine &line, std::string &error) {
    switch (letter) {
    case 'p': line.dir = argument; return true;
    case 'm': line.marketId = argument; return true;
    case 't':
        // An empty optional means a refused text only at this point; after parsing it means that
        // -t was not given, and generate then takes the current time.
        line.creationTime = parseEpoch(argument);
        if (!line.creationTime) {
            error = "-t '" + argument +
                    "': expected seconds since 1970-01-01 00:00:00 UTC, from -2147483648 to "
                    "2147483647";
            return false;
        }
        return true;
    case 'f': line.force = true; return true;
    default: error = std::string("unknown option -") + letter; return false;
    }
}

bool checkOperands(const CommandSpec &command, CommandLine &line, std::string &error) {
    if (line.ids.empty()) {
        error = std::string(command.name) + ": no key identifier given";
        return false;
    }
    if (!command.manyIds && line.ids.size() > 1) {
        error = std::string(command.name) + ": one key identifier expected, " +
                std::to_string(line.ids.size()) + " given";
        return false;
    }
    // An empty problem text means the identifier is usable, so error is empty again when the loop
    // ends. The first bad identifier stops the whole command before any file is touched.
    for (const std::string &id : line.ids) {
        error = identifierProblem(id);
        if (!error.empty()) return false;
    }
    if (line.marketId) {
        // Only generate has -m in its row, and it takes exactly one identifier, so the front one
        // is the one the marketId belongs to.
        error = marketIdProblem(*line.marketId, line.ids.front());
        if (!error.empty()) return false;
    }
    return true;
}

}  // namespace

// Accepts an optional sign and then digits only, without spaces. The sign is applied after the
// digits are read, so "-2147483648" is accepted while "2147483648" passes the loop and fails the
// range test at the end.
std::optional<std::int32_t> parseEpoch(const std::string &text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Refuses an empty text as well as a sign with no digit after it.
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // The bound is one above the largest int32 so that the magnitude of the smallest one gets
        // through. Being tested after each digit, it keeps value small enough for the next
        // multiplication by ten.
        if (value > 2147483648LL) return std::nullopt;  // stops before overflow
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

bool parseCommandLine(const std::vector<std::string> &args, CommandLine &line, std::string &error) {
    line = CommandLine{};
    if (args.empty()) {
        error = "no subcommand given";
        return false;
    }
    // These words count only in first place; "generate -h" fails as an unknown option, since no
    // row lists the letter h.
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help" || args[0] == "-V") {
        if (args.size() > 1) {
            error = args[0] + " takes no further arguments";
            return false;
        }
        line.command = args[0] == "-V" ? Command::version : Command::help;
        return true;
    }
    const CommandSpec *command = findCommand(args[0]);
    if (command == nullptr) {
        error = "unknown subcommand '" + args[0] + "'";
        return false;
    }
    line.command = command->command;

    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &word = args[i];
        // A lone "-" or an empty word is too short to be an option and becomes an operand, which
        // identifierProblem then judges.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            line.ids.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--32" && command->longView32) {
            line.view32 = true;
            continue;
        }
        if (command->longGroup && (word == "--group" || word.rfind("--group=", 0) == 0)) {
            // "--group" has 7 characters, so a longer word has its '=' at index 7 and its value
            // from index 8: "--group=www" gives "www", and "--group=" gives an empty name, refused
            // below.
            if (word.size() > 7) {
                line.group = word.substr(8);
            } else if (i + 1 < args.size()) {
                // Advancing i consumes the next word, which is taken as the name even if it starts
                // with "-".
                line.group = args[++i];
            } else {
                error = std::string(command->name) + ": option --group needs an argument";
                return false;
            }
            if (line.group->empty()) {
                error = std::string(command->name) + ": --group needs a group name";
                return false;
            }
            continue;
        }
        // Also catches --32 and --group for commands whose row does not allow them.
        if (word[1] == '-') {
            error = std::string(command->name) + ": unknown option " + word;
            return false;
        }
        // Walks the letters of one word: "-fp DIR" sets force and then takes DIR from the next
        // word, while "-fpkeys" takes "keys" from the rest of the same word.
        for (std::size_t at = 1; at < word.size(); ++at) {
            const char letter = word[at];
            const int kind = optionKind(*command, letter);
            if (kind == 0) {
                error = std::string(command->name) + ": unknown option -" + letter;
                return false;
            }
            if (kind == 1) {
                if (!applyOption(letter, {}, line, error)) return false;
                continue;
            }
            std::string argument;
            if (at + 1 < word.size()) {
                argument = word.substr(at + 1);
            } else if (i + 1 < args.size()) {
                argument = args[++i];
            } else {
                error = std::string(command->name) + ": option -" + letter + " needs an argument";
                return false;
            }
            if (!applyOption(letter, argument, line, error)) return false;
            // The argument has used up the rest of the word, so its characters must not be read as
            // further letters.
            break;
        }
    }
    return checkOperands(*command, line, error);
}

void printUsage() {
    std::fputs(
        "Usage: drelokey generate [-p DIR] [-m MARKETID] [-t EPOCH] [-f] ID\n"
        "       drelokey check    [-p DIR] ID...\n"
        "       drelokey show     [-p DIR] ID\n"
        "       drelokey rotate   [-p DIR] ID\n"
        "       drelokey reg      [-p DIR] [--32] ID\n"
        "       drelokey -h | -V\n"
        "       (generate and rotate also take --group GROUP)\n"
        "\n"
        "Makes and checks dreloCrypt key files DIR/ID.des (DIR defaults to ./,\n"
        "ID has 1 to 3 characters).\n"
        "\n"
        "  generate  write a new key file with keys from the system's random source,\n"
        "            mode 0600; never replaces an existing file unless -f is given\n"
        "            (then atomically).  -m MARKETID: the identifier stored in the\n"
        "            record (default ID; only its letter case may differ).  -t EPOCH:\n"
        "            creation time in seconds since 1970 (default: now)\n"
        "  check     report every problem of each key file; exit status 1 when any\n"
        "            file is unusable, has a weak or semi-weak key or K1 = K2, or\n"
        "            when others may read it or anyone but its owner may change it\n"
        "  show      key information, fingerprint and file mode (never key bytes)\n"
        "  rotate    keep ID.des as ID.des.prev and write a new ID.des atomically\n"
        "  reg       print a REGEDIT4 file that stores the key in the Windows\n"
        "            registry (--32: in the 32-bit view)\n"
        "  --group GROUP  the new file is readable by GROUP too (mode 0640): how\n"
        "            a web server reads a key it must not own\n"
        "  -h        print this help (also --help, help);  -V  print the version\n"
        "\n"
        "Runs of generate and rotate on one key wait for each other (ID.des.lock).\n"
        "Exit status: 0 success, 1 failure or a key with errors, 2 usage error.\n",
        stdout);
}

void printVersion() {
    char library[32] = {};
    int capacity = static_cast<int>(sizeof library);
    // On failure the text is emptied, so the version line is printed with nothing after its label.
    if (zemGetLibVersion(library, &capacity) != UER_OK) library[0] = '\0';
    std::printf("drelokey %s\ndreloCrypt version: %s\n", DRELOKEY_VERSION, library);
}

}  // namespace drelokey
