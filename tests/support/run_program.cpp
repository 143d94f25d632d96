/*
 * Runs a program in a child process under chosen limits and gathers its output, exit status or
 * signal, and peak memory. The parent prepares the arguments and any pipe, then forks; the child
 * redirects its descriptors, applies the limits and execs. The parent waits, then reads both
 * streams back from files in `cwd`, so two runs sharing a `cwd` must not overlap.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pebits::testing {
namespace {

// A file that can't be opened yields an empty string, as for stdout.txt when output went
// elsewhere.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ProgramRun runProgram(const std::filesystem::path& program, const std::filesystem::path& cwd,
                      const std::vector<std::string>& args, RunLimits limits) {
    const auto outPath = cwd / "stdout.txt", errPath = cwd / "stderr.txt";
    // Everything the child needs is made before the fork: other threads may hold malloc's lock.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::unlink(outPath.c_str());
    // With the read end closed before the fork, the child's writes raise SIGPIPE, or fail with
    // EPIPE where that is ignored.
    int brokenPipe[2] = {-1, -1};
    if (limits.out == Output::brokenPipe && (::pipe(brokenPipe) != 0 || ::close(brokenPipe[0]) != 0)) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        int out = -1;
        switch (limits.out) {
            case Output::file: out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); break;
            case Output::full: out = ::open("/dev/full", O_WRONLY); break;
            case Output::closed: out = ::open("/dev/null", O_RDONLY); break;  // a stand-in, closed below
            case Output::brokenPipe: out = brokenPipe[1]; break;
        }
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Failed setup exits with 127, just as a failed exec does.
        if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
        for (const int fd : {in, out, err}) {
            if (fd > 2) ::close(fd);
        }
        // Closed only now, since an earlier close would let a later open reuse descriptor 1.
        if (limits.out == Output::closed) ::close(1);
        ::signal(SIGPIPE, limits.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        if (limits.openFiles != 0) {
            const rlimit files = {limits.openFiles, limits.openFiles};
            if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(127);
        }
        // With SIGXFSZ ignored, a write at the limit fails with EFBIG instead of killing the
        // program.
        if (limits.fileSize != 0) {
            const rlimit size = {limits.fileSize, limits.fileSize};
            if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(127);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        // The user goes last, because dropping root first would make the group calls fail.
        if (limits.asNobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(127);
        }
        ::alarm(limits.seconds);  // survives the exec
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ProgramRun run;
    int status = 0;
    rusage usage{};
    if (brokenPipe[1] >= 0) ::close(brokenPipe[1]);
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
        run.peakMemoryKiB = usage.ru_maxrss;
    }
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

}  // namespace pebits::testing
