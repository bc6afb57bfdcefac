// The command line read into a value and the actions run from it, in
// process: parseArgs never ends the process and never runs an action;
// runAction returns each action's status; the verbose texts of a run whose
// data is too large for the library (over 2 GiB) echo the data once and
// end with the message of status 30.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions.hpp"
#include "args.hpp"
#include "reports.hpp"
#include "run.hpp"
#include "status.hpp"

namespace {

using drelode::Action;

// parseArgs on argv = "drelode" + words, standard input untouched (every
// case either gives -s or stops before the data is read).
drelode::ParsedArgs parse(const std::vector<const char *> &words) {
    std::vector<char *> argv{const_cast<char *>("drelode")};
    for (const char *w : words) argv.push_back(const_cast<char *>(w));
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();  // the scanner's diagnostics
    drelode::ParsedArgs parsed = drelode::parseArgs(static_cast<int>(argv.size() - 1), argv.data());
    testing::internal::GetCapturedStderr();
    return parsed;
}

TEST(ToolParseArgs, EveryActionIsAValue) {
    struct Case {
        std::vector<const char *> words;
        Action action;
        int status;  // the refusal's status
    };
    const Case cases[] = {
        {{"-s", "PID=ABC"}, Action::codec, 0},
        {{"-d", "-c3", "-C", "-s", "x"}, Action::codec, 0},
        {{"-i", "-m", "ABC"}, Action::keyInfo, 0},
        {{"-h"}, Action::usage, 0},
        {{"-v", "-h", "-x"}, Action::usage, 0},  // -h acts before the bad letter is seen
        {{"-S", "-V"}, Action::sysInfo, 0},
        {{"-V", "-S"}, Action::version, 0},
        {{"-dS"}, Action::sysInfo, 0},
        {{"-x", "-V"}, Action::refuse, drelode::kStatusBadOption},
        {{"-s"}, Action::refuse, drelode::kStatusBadOption},
        {{"operand", "-V"}, Action::refuse, drelode::kStatusOperand},
        {{"-i"}, Action::refuse, drelode::kStatusNoKeyId},
        {{"-i", "-s", "data"}, Action::refuse, drelode::kStatusNoKeyId},
        {{"-u", "-s", "%4"}, Action::refuse, drelode::kStatusNoData},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const char *w : c.words) joined += std::string(w) + " ";
        const drelode::ParsedArgs parsed = parse(c.words);
        EXPECT_EQ(parsed.action, c.action) << joined;
        if (c.action == Action::refuse) {
            EXPECT_EQ(parsed.status, c.status) << joined;
        }
    }
}

TEST(ToolRunAction, ReportsAndRefusalsReturnTheirStatus) {
    struct Case {
        std::vector<const char *> words;
        int status;
        const char *err;  // standard error, exactly
    };
    const Case cases[] = {
        {{"-h"}, drelode::kStatusUsage, ""},
        {{"-V"}, drelode::kStatusOk, ""},
        {{"-S"}, drelode::kStatusOk, ""},
        {{"-v", "operand"}, drelode::kStatusOperand, "Invalid data.\n"},
        {{"operand"}, drelode::kStatusOperand, ""},
        {{"-v", "-i"}, drelode::kStatusNoKeyId, "Too few arguments. Use -m.\n"},
        {{"-v", "-u", "-s", "%"}, drelode::kStatusNoData, "Data error.\n"},
    };
    for (const Case &c : cases) {
        drelode::ParsedArgs parsed = parse(c.words);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = drelode::runAction(parsed);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.words.front();
        EXPECT_EQ(status, c.status) << c.words.front();
    }
}

// What went to standard error while a function ran: every byte counted,
// the first and the last kKept bytes kept.  The bytes in between are not
// read, so data the writer never touched costs no memory here either.
struct ErrorStream {
    static constexpr std::size_t kKept = 4096;
    unsigned long long total = 0;
    std::string head;
    std::string tail;
};

ssize_t keepEnds(void *cookie, const char *bytes, std::size_t n) {
    ErrorStream &captured = *static_cast<ErrorStream *>(cookie);
    captured.total += n;
    if (captured.head.size() < ErrorStream::kKept) {
        captured.head.append(bytes, std::min(n, ErrorStream::kKept - captured.head.size()));
    }
    const std::size_t last = std::min(n, ErrorStream::kKept);
    captured.tail.append(bytes + (n - last), last);
    if (captured.tail.size() > ErrorStream::kKept) {
        captured.tail.erase(0, captured.tail.size() - ErrorStream::kKept);
    }
    return static_cast<ssize_t>(n);
}

template <typename Fn>
ErrorStream captureErrorStream(Fn fn) {
    ErrorStream captured;
    cookie_io_functions_t io = {};
    io.write = keepEnds;
    std::FILE *sink = fopencookie(&captured, "w", io);
    if (sink == nullptr) throw std::runtime_error("fopencookie");
    std::fflush(stderr);
    // glibc's standard streams are ordinary variables: the tool's texts go
    // to the sink while fn runs.
    std::FILE *const saved = stderr;
    stderr = sink;
    fn();
    stderr = saved;
    std::fclose(sink);
    return captured;
}

// Data of 2 GiB and more than int can count: the verbose banner shows it
// once (printf's "%s" would pad it with about 2 GiB of blanks first), and
// the run ends with status 30 and its message instead of in silence.  The
// data is memory calloc maps without touching it, and nothing reads its
// middle, so the test needs no 2 GiB of memory.
TEST(ToolVerboseRun, DataBeyondIntIsEchoedOnceAndStatus30HasItsMessage) {
    if (sizeof(std::size_t) < 8) GTEST_SKIP() << "needs a 64-bit address space";
    const std::size_t length = (std::size_t{1} << 31) + 15;
    drelode::RunSettings settings;
    settings.verbose = true;
    ASSERT_TRUE(settings.data.allocate(length + 1));
    settings.dataLen = length;

    int status = -1;
    const ErrorStream err = captureErrorStream([&] {
        drelode::printBanner(settings);
        status = drelode::runCodec(settings);
    });

    const std::string before =
        "\nZEM Decrypt/Encrypt commandline encryption tool for OXL ZEM 1.5\n\n"
        "Operation mode: \"encrypt\".\nProcessing data: \"";
    const std::string after =
        "\".\nData is 2147483663 byte(s).\nCrypto mode is 1, may override by data.\n"
        "Estimated output length is 8589934652 byte(s).\nData too large.\n";
    EXPECT_EQ(status, drelode::kStatusNoMemory);
    EXPECT_EQ(err.total, before.size() + length + after.size());
    EXPECT_EQ(err.head.substr(0, before.size()), before);
    EXPECT_EQ(err.head.substr(before.size()), std::string(err.head.size() - before.size(), '\0'));
    ASSERT_GE(err.tail.size(), after.size());
    EXPECT_EQ(err.tail.substr(err.tail.size() - after.size()), after);
}

// The limit of the output buffer: 4 x dataLen beyond int already, with or
// without -v (the data's pages again untouched).
TEST(ToolVerboseRun, OutputBeyondIntEndsWithStatus30AndItsMessage) {
    drelode::RunSettings settings;
    const std::size_t length = std::size_t{1} << 29;  // 4 x length = INT_MAX + 1
    ASSERT_TRUE(settings.data.allocate(length + 1));
    settings.dataLen = length;
    for (bool verbose : {false, true}) {
        settings.verbose = verbose;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(drelode::runCodec(settings), drelode::kStatusNoMemory);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), verbose ? "Data too large.\n" : "");
    }
}

}  // namespace
