/*
 * Runs one child to its end and gathers what it wrote. The child side of the fork ties the three
 * pipes to its standard streams and executes the program. The parent side makes its own ends
 * non-blocking and serves them from a single poll loop, so that a child stuck on a full output
 * pipe cannot deadlock with a parent still writing input. The loop ends when both output pipes are
 * at end of file or the deadline passes, and the child is reaped after it.
 */
#include "process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace drelode_test {

namespace {

// Index 0 is the read end and 1 the write end. A value of -1 marks an end as closed, which makes a
// second close harmless and lets the destructor clean up after an exception.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe(fd) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() { closeBoth(); }
    void close(int end) {
        if (fd[end] >= 0) ::close(fd[end]);
        fd[end] = -1;
    }
    void closeBoth() {
        close(0);
        close(1);
    }
};

// Without this, a write larger than the pipe's free space would block even after poll reported
// room.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Comparing the name together with its "=" keeps an override of PATH from also dropping PATHEXT.
std::vector<std::string> buildEnvironment(const RunOptions &options) {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool overridden = false;
        for (const auto &kv : options.env) {
            if (entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0) overridden = true;
        }
        if (!overridden) env.push_back(entry);
    }
    for (const auto &kv : options.env) env.push_back(kv.first + "=" + kv.second);
    return env;
}

// The result points into texts, which must outlive it unchanged; the final null is the end mark
// execve needs.
std::vector<char *> pointers(std::vector<std::string> &texts) {
    std::vector<char *> p;
    for (std::string &t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

RunResult runProgram(const std::string &program, const std::string &name,
                     const std::vector<std::string> &args, const RunOptions &options) {
    // A child that exits before reading all its input must not kill the
    // test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    // Built before the fork, since allocating memory in the child is not async-signal-safe.
    std::vector<std::string> argvTexts{name};
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = buildEnvironment(options);
    std::vector<char *> argv = pointers(argvTexts);
    std::vector<char *> envp = pointers(envTexts);

    Pipe in, out, err;
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        dup2(in.fd[0], STDIN_FILENO);
        dup2(out.fd[1], STDOUT_FILENO);
        dup2(err.fd[1], STDERR_FILENO);
        // A copy of the input's write end left open here would keep the child from ever seeing end
        // of file on its own input.
        for (int fd : {in.fd[0], in.fd[1], out.fd[0], out.fd[1], err.fd[0], err.fd[1]}) ::close(fd);
        if (options.addressSpaceLimit != 0) {
            struct rlimit limit;
            limit.rlim_cur = options.addressSpaceLimit;
            limit.rlim_max = options.addressSpaceLimit;
            setrlimit(RLIMIT_AS, &limit);
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Reached when execve fails; the caller then sees status 127.
        _exit(127);
    }

    // The output pipes report end of file once no write end is open, the parent's copies included.
    in.close(0);
    out.close(1);
    err.close(1);
    setNonBlocking(in.fd[1]);
    setNonBlocking(out.fd[0]);
    setNonBlocking(err.fd[0]);

    RunResult result;
    std::size_t written = 0;
    if (options.input.empty() && !options.holdInputOpen) in.close(1);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    char chunk[65536];
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        // With the input used up but held open, polling for POLLOUT would return at once and spin.
        const bool wantWrite = in.fd[1] >= 0 && written < options.input.size();
        if (wantWrite) fds[n++] = {in.fd[1], POLLOUT, 0};
        if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
        if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left < 100 ? left : 100)) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in.fd[1]) {
                const ssize_t w =
                    write(in.fd[1], options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 && errno != EAGAIN) in.close(1);  // the child closed its end
                if (in.fd[1] >= 0 && written == options.input.size() && !options.holdInputOpen)
                    in.close(1);
            } else {
                Pipe &p = fds[i].fd == out.fd[0] ? out : err;
                std::string &sink = fds[i].fd == out.fd[0] ? result.out : result.err;
                const ssize_t r = read(p.fd[0], chunk, sizeof chunk);
                if (r > 0)
                    sink.append(chunk, static_cast<std::size_t>(r));
                else if (r == 0 || errno != EAGAIN)
                    p.close(0);
            }
        }
    }
    // A child held on open input may be waiting for end of file, so this must come before the
    // blocking wait.
    in.close(1);

    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

}  // namespace drelode_test
