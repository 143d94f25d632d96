// step_count COMMAND [ARG...]: the instructions that COMMAND runs between the first two times
// it stops itself (raise(SIGSTOP)), counted by single-stepping it under ptrace. Counts what
// valgrind cannot run (AVX-512): scan_once KERNEL INPUT MIB --stopped brackets one scan so.
// The raise() calls' own few dozen instructions are counted too (scan MIB 0 to see them).
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: step_count COMMAND [ARG...]\n");
        return 2;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);  // stopped at exec
    int stops = 0;
    unsigned long long steps = 0;
    for (;;) {
        if (stops == 1) {
            ::ptrace(PTRACE_SINGLESTEP, child, nullptr, nullptr);
        } else {
            ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
        }
        if (::waitpid(child, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) == SIGSTOP) {
            ++stops;
        } else if (WSTOPSIG(status) == SIGTRAP && stops == 1) {
            ++steps;
        } else if (WSTOPSIG(status) != SIGTRAP) {
            ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
            ::waitpid(child, &status, 0);
        }
    }
    if (stops < 2) {
        std::fprintf(stderr, "step_count: the command stopped itself %d times, not twice\n", stops);
        return 1;
    }
    std::printf("%llu\n", steps);
    return 0;
}
