// The native program as a user runs it: its whole standard output, byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "analyzer/pe_format.h"
#include "support/native_text.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace pebits {
namespace {

using testing::imageBytes;
using testing::kCaption32;
using testing::kCaption64;
using testing::kCaptionOthers;
using testing::writeFile;

// Runs pebits in `cwd` with `args`, standard input closed to /dev/null.
testing::ProgramRun runPebits(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
    return testing::runProgram(PEBITS_EXECUTABLE, cwd, args);
}

// Google Test builds a new fixture object for each test, so a test works in its own TempDir and
// its files cannot change what another test's run prints.
class NativeProgram : public ::testing::Test {
protected:
    // For runs that must succeed: a stray line on standard error or a nonzero status fails the
    // test even where the output matches. EXPECT rather than ASSERT lets one bad run show all
    // three differences.
    void expectRun(const std::vector<std::string>& args, const std::string& expectedOut) {
        const testing::ProgramRun run = runPebits(dir.path(), args);
        EXPECT_EQ(run.out, expectedOut);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
    testing::TempDir dir;
};

TEST_F(NativeProgram, PrintsEachBoxAsText) {
    writeFile(dir.path() / "a.exe", imageBytes(pe::kMachineI386));
    writeFile(dir.path() / "b.dll", imageBytes(pe::kMachineAmd64));
    writeFile(dir.path() / "c.dll", imageBytes(pe::kMachineAmd64));
    writeFile(dir.path() / "notes.dll", testing::bytesOf("notes"));
    // The blank line stands between boxes, not after the last. b.dll and c.dll share a box
    // although readme.txt comes between them. notes.dll exists but is not passed here, so no third
    // box appears.
    expectRun({"a.exe", "b.dll", "readme.txt", "c.dll"}, kCaption32 + "\na.exe\n\n" + kCaption64 + "\nb.dll\nc.dll\n");
    // The order of the boxes is fixed, so notes.dll is printed last though passed first, and
    // "./b.dll" is listed by its file name alone.
    expectRun({"notes.dll", "./b.dll"}, kCaption64 + "\nb.dll\n\n" + kCaptionOthers + "\nnotes.dll\n");
}

TEST_F(NativeProgram, PrintsNothingWhenNothingIsAccepted) {
    expectRun({}, "");
    expectRun({"--help", "-h", "/?", "missing.exe", "a.EXE"}, "");
}

TEST_F(NativeProgram, NamesCannotBreakTheLayoutOrReachTheTerminalRaw) {
    // A lone 0xE9 byte is not valid UTF-8 and must come out escaped, while the Japanese name is
    // valid and must come out unchanged.
    const std::string odd[] = {"line\nfeed.exe", "\x1b]0;title\x07.exe", "latin1\xE9.exe",
                               "\xE6\x97\xA5\xE6\x9C\xAC.exe", "evil\xE2\x80\xAElld.exe"};
    for (const std::string& name : odd) writeFile(dir.path() / name, imageBytes(pe::kMachineI386));
    expectRun({odd[0], odd[1], odd[2], odd[3], odd[4]},
              kCaption32 +
                  "\n"
                  "line\\x0afeed.exe\n"
                  "\\x1b]0;title\\x07.exe\n"
                  "latin1\\xe9.exe\n"
                  "\xE6\x97\xA5\xE6\x9C\xAC.exe\n"
                  "evil\\xe2\\x80\\xaelld.exe\n");  // a right-to-left override shown as bytes
}

// A report that cannot be written fails the run with one line saying why, whatever the cause.
TEST_F(NativeProgram, FailsLoudlyWhenTheReportCannotBeWritten) {
    writeFile(dir.path() / "a.exe", imageBytes(pe::kMachineI386));
    writeFile(dir.path() / "b.dll", imageBytes(pe::kMachineAmd64));
    // The long name takes the report past the 64-byte limit used below: 18 bytes for the first
    // box, 19 for the second with its blank line and 32 for the third make 69.
    writeFile(dir.path() / "not-an-image-at-all.dll", testing::bytesOf("neither"));
    const struct {
        testing::RunLimits limits;
        const char* reason;
    } cases[] = {
        {{.out = testing::Output::full}, "No space left on device"},
        {{.out = testing::Output::closed}, "Bad file descriptor"},
        {{.out = testing::Output::brokenPipe, .ignoreSigpipe = true}, "Broken pipe"},
        // Of the 69 bytes, the first two boxes and a part of the last go out; then writes fail.
        {{.fileSize = 64}, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const testing::ProgramRun run =
            testing::runProgram(PEBITS_EXECUTABLE, dir.path(), {"a.exe", "b.dll", "not-an-image-at-all.dll"}, c.limits);
        EXPECT_EQ(run.status, 1);
        // The whole of standard error is compared, so the reason must appear once even where
        // several boxes fail.
        EXPECT_EQ(run.err, std::string("pebits: cannot write the report: ") + c.reason + "\n");
    }
    // Nothing to report is no failure, wherever the report would have gone.
    const testing::ProgramRun none =
        testing::runProgram(PEBITS_EXECUTABLE, dir.path(), {"x.txt"}, {.out = testing::Output::full});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.err, "");
}

TEST_F(NativeProgram, EndsBySigpipeLikeOtherUnixTools) {
    writeFile(dir.path() / "a.exe", imageBytes(pe::kMachineI386));
    const testing::ProgramRun run =
        testing::runProgram(PEBITS_EXECUTABLE, dir.path(), {"a.exe"}, {.out = testing::Output::brokenPipe});
    // With SIGPIPE left at its default action the write itself kills the process, so no error line
    // can follow. The "Broken pipe" row above needs ignoreSigpipe to reach the message.
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.err, "");
}

// After a box fails, the next ones are still tried: strace counts the writes on descriptor 1.
TEST_F(NativeProgram, TriesEveryBoxAfterAFailedOne) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    writeFile(dir.path() / "a.exe", imageBytes(pe::kMachineI386));
    writeFile(dir.path() / "b.dll", imageBytes(pe::kMachineAmd64));
    writeFile(dir.path() / "c.dll", testing::bytesOf("neither"));
    const std::string trace = (dir.path() / "trace.txt").string();
    // The trace goes to a file of its own, apart from the program's standard error, and strace
    // ends with the status of the program it ran. By default strace cuts strings at 32 characters,
    // and the prefix sought below has 33, so "-s 200" is needed to match it.
    const testing::ProgramRun run = testing::runProgram(
        "/usr/bin/env", dir.path(),
        {"strace", "-qq", "-s", "200", "-e", "trace=write", "-o", trace, PEBITS_EXECUTABLE, "a.exe", "b.dll", "c.dll"},
        {.out = testing::Output::full});
    if (run.status != 1 && run.err.find("ptrace") != std::string::npos)
        GTEST_SKIP() << "strace cannot trace here: " << run.err;
    ASSERT_EQ(run.status, 1) << run.err;
    std::ifstream in(trace);
    int failedWrites = 0, errorLines = 0;
    for (std::string line; std::getline(in, line);) {
        // Each comparison adds 1 or 0. Both the descriptor and ENOSPC must match, so a write that
        // succeeded would not count.
        failedWrites += line.starts_with("write(1, ") && line.find("= -1 ENOSPC") != std::string::npos;
        errorLines += line.starts_with("write(2, \"pebits: cannot write the report: ");
    }
    // One refused write for each box: a.exe, b.dll and c.dll fall into three different ones.
    EXPECT_EQ(failedWrites, 3);
    EXPECT_EQ(errorLines, 1);
}

}  // namespace
}  // namespace pebits
