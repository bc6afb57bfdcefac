// Runs a program as a child process with pipes on all three standard
// streams, feeds its standard input and collects its output, with a time
// limit.
#ifndef DRELODE_TEST_PROCESS_HPP
#define DRELODE_TEST_PROCESS_HPP

#include <string>
#include <utility>
#include <vector>

namespace drelode_test {

struct RunOptions {
    std::string input;           // written to standard input
    bool holdInputOpen = false;  // keep standard input open (no end of file) until the child ends
    std::vector<std::pair<std::string, std::string>> env;  // set on top of the parent's environment
    int timeoutMs = 30000;                                 // the child is killed after this
    unsigned long long addressSpaceLimit = 0;              // RLIMIT_AS for the child; 0: unchanged
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    int signal = 0;   // terminating signal, if any
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs program with argv[0] = name and the given arguments.
RunResult runProgram(const std::string &program, const std::string &name,
                     const std::vector<std::string> &args, const RunOptions &options);

}  // namespace drelode_test

#endif
