// The native program as a user runs it: its whole standard output, byte for byte.
#include <gtest/gtest.h>

#include "analyzer/pe_format.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace pebits {
namespace {

using testing::imageBytes;
using testing::writeFile;

// Runs pebits in `cwd` with `args`, standard input closed to /dev/null.
testing::ProgramRun runPebits(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
    return testing::runProgram(PEBITS_EXECUTABLE, cwd, args);
}

class NativeProgram : public ::testing::Test {
protected:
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
    expectRun({"a.exe", "b.dll", "readme.txt", "c.dll"},
              "32\xE3\x83\x93\xE3\x83\x83\xE3\x83\x88\na.exe\n"
              "\n"
              "64\xE3\x83\x93\xE3\x83\x83\xE3\x83\x88\nb.dll\nc.dll\n");
    expectRun({"notes.dll", "./b.dll"},
              "64\xE3\x83\x93\xE3\x83\x83\xE3\x83\x88\nb.dll\n"
              "\n"
              "\xE4\xBE\x8B\xE5\xA4\x96\nnotes.dll\n");
}

TEST_F(NativeProgram, PrintsNothingWhenNothingIsAccepted) {
    expectRun({}, "");
    expectRun({"--help", "-h", "/?", "missing.exe", "a.EXE"}, "");
}

TEST_F(NativeProgram, NamesCannotBreakTheLayoutOrReachTheTerminalRaw) {
    const std::string odd[] = {"line\nfeed.exe", "\x1b]0;title\x07.exe", "latin1\xE9.exe", "\xE6\x97\xA5\xE6\x9C\xAC.exe"};
    for (const std::string& name : odd) writeFile(dir.path() / name, imageBytes(pe::kMachineI386));
    expectRun({odd[0], odd[1], odd[2], odd[3]},
              "32\xE3\x83\x93\xE3\x83\x83\xE3\x83\x88\n"
              "line\\x0afeed.exe\n"
              "\\x1b]0;title\\x07.exe\n"
              "latin1\\xe9.exe\n"
              "\xE6\x97\xA5\xE6\x9C\xAC.exe\n");
}

}  // namespace
}  // namespace pebits
