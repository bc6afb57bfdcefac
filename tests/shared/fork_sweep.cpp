// fork() while another thread makes the process's first keyed call: the
// child must be able to make a keyed call of its own.  The key cache's fork
// handlers are registered when the library is loaded; registered lazily by
// the first keyed call, a fork at that moment could leave the child waiting
// forever for the registration.
//
// The window lasts microseconds and opens once per process, so every fork
// happens in a fresh process: this program runs itself once per fork
// moment, sweeping the moments from 0 to 120 µs after the keyed call's
// thread was started.
//
//   fork_sweep KEYDIR COUNT        COUNT fresh processes, moments spread evenly
//   fork_sweep --one KEYDIR NS     one process: fork NS ns after the thread starts
//
// Exit status 0 when every child made its keyed call within the time limit;
// each failure is named on stderr.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "dreloCrypt.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kSweepNs = 120'000;
constexpr auto kChildLimit = std::chrono::seconds(10);
constexpr auto kProcessLimit = std::chrono::seconds(30);
// The mode 1 token of the README's example under examples/keys.
constexpr char kQuery[] = "PID=ABC1234&N=12";
constexpr char kToken[] = "PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9RB6OSifyrHUNXLoAxWXHF5AwMD";

// One keyed call: true when it gives the known token.
bool keyedCall(const char *keyDir) {
    char query[sizeof kQuery];
    std::memcpy(query, kQuery, sizeof kQuery);
    char token[256];
    int tokenLen = sizeof token;
    return zemEncodeUrl(query, static_cast<int>(sizeof kQuery - 1), token, &tokenLen, 1, keyDir) ==
               UER_OK &&
           std::strcmp(token, kToken) == 0;
}

// Waits for pid up to limit; kills it when the limit passes.  The exit
// status, or -1 for a process that had to be killed or did not exit.
int waitWithin(pid_t pid, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (got < 0) return -1;
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Exit codes of one process.
enum : int { kOk = 0, kChildFailed = 1, kChildHung = 2, kThreadFailed = 3, kForkFailed = 4 };

int oneFork(const char *keyDir, long delayNs) {
    bool threadOk = false;
    const auto start = Clock::now();
    std::thread first([&] { threadOk = keyedCall(keyDir); });
    while (Clock::now() - start < std::chrono::nanoseconds(delayNs)) {
    }
    const pid_t child = fork();
    if (child == 0) _exit(keyedCall(keyDir) ? kOk : kChildFailed);
    first.join();
    if (child < 0) return kForkFailed;
    const int status = waitWithin(child, kChildLimit);
    if (status < 0) return kChildHung;
    if (status != kOk) return kChildFailed;
    return threadOk ? kOk : kThreadFailed;
}

const char *describe(int status) {
    switch (status) {
    case kChildFailed: return "the child's keyed call failed";
    case kChildHung: return "the child did not finish its keyed call in time";
    case kThreadFailed: return "the parent's keyed call failed";
    case kForkFailed: return "fork failed";
    default: return "the process failed or hung";
    }
}

int sweep(const char *self, const char *keyDir, long count) {
    int failures = 0;
    for (long i = 0; i < count; ++i) {
        const long delayNs = count > 1 ? i * kSweepNs / (count - 1) : 0;
        std::string delay = std::to_string(delayNs);
        char one[] = "--one";
        char *argv[] = {const_cast<char *>(self), one, const_cast<char *>(keyDir), delay.data(),
                        nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) {
            std::fprintf(stderr, "FAILED: cannot start %s\n", self);
            return 1;
        }
        const int status = waitWithin(pid, kProcessLimit);
        if (status != kOk) {
            std::fprintf(stderr, "FAILED: fork %ld ns after the first keyed call began: %s\n",
                         delayNs, describe(status));
            ++failures;
        }
    }
    std::printf("%ld forks, %d failed\n", count, failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0)
        return oneFork(argv[2], std::strtol(argv[3], nullptr, 10));
    if (argc == 3) return sweep("/proc/self/exe", argv[1], std::strtol(argv[2], nullptr, 10));
    std::fprintf(stderr, "usage: %s KEYDIR COUNT | --one KEYDIR NS\n", argv[0]);
    return 2;
}
