// A program run as a user runs it, with its whole output kept (POSIX).
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pebits::testing {

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;         // exit status; -1 when it did not exit (killed, or out of time)
    int signal = 0;          // the signal that ended it, if one did
    long peakMemoryKiB = 0;  // its peak resident set size
};

// Where its standard output goes: the file stdout.txt, /dev/full, nowhere (descriptor 1 closed),
// or a pipe whose reading end is already closed.
enum class Output { file, full, closed, brokenPipe };

struct RunLimits {
    unsigned seconds = 100;  // killed by SIGALRM after this long
    rlim_t openFiles = 0;    // RLIMIT_NOFILE for it; 0 keeps ours
    Output out = Output::file;
    bool ignoreSigpipe = false;  // starts it with SIGPIPE ignored, as some parents do
    rlim_t fileSize = 0;         // RLIMIT_FSIZE for it, with SIGXFSZ ignored: writes past it fail
                                 // with EFBIG (standard error's file too); 0 keeps ours
    bool asNobody = false;       // when we are root: runs it as user and group 65534, with no
                                 // other groups, so that a file's mode stops it as it stops users
};

// Runs `program` in `cwd` with `args`, standard input from /dev/null, standard output and error
// into files of `cwd` (stdout.txt, stderr.txt; standard output as `limits.out` says).
ProgramRun runProgram(const std::filesystem::path& program, const std::filesystem::path& cwd,
                      const std::vector<std::string>& args, RunLimits limits = {});

}  // namespace pebits::testing
