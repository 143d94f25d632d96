// Faults a user's files can bring: reads that fail, files that change or vanish while they are
// looked at, a huge file, many paths, long and odd names. Whatever happens, the run ends, each
// accepted path stands in exactly one list, nothing goes to standard error, and the status is 0.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "analyzer/file_scan.h"
#include "analyzer/file_source_posix.h"
#include "analyzer/path_rules.h"
#include "analyzer/pe_format.h"
#include "analyzer/signature_scan.h"
#include "support/native_text.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/text_checks.h"

namespace pebits {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::imageBytes;
using testing::operator+;
using testing::writeFile;

using testing::kCaption32;
using testing::kCaption64;
using testing::kCaptionOthers;
using testing::kSig32;
using testing::kSig64;

// --- Reads that fail or see the file change, through the ByteSource seam -------------------
// (A source whose reads fail at a chosen byte: SignatureScan.AFailedRead* in signature_scan_test.cpp.)

TEST(ReadFaults, AKernelReadErrorAfterAGoodReadIsNoEndOfFile) {
    // /proc/self/mem read from a mapped page that an unmapped one follows: the first read gives
    // the page, the next fails with EIO.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    struct {
        const Bytes& signature;
        Verdict expected;
    } const rows[] = {
        {kSig64, Verdict::other},  // a 32-bit signature could have stood past the error
        {kSig32, Verdict::program32},
    };
    for (const auto& row : rows) {
        void* const mapped = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* const bytes = static_cast<std::uint8_t*>(mapped);
        std::fill_n(bytes, page, 'x');
        std::copy(row.signature.begin(), row.signature.end(), bytes + page / 2);
        ASSERT_EQ(::munmap(bytes + page, page), 0);
        const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(bytes)), SEEK_SET),
                  static_cast<off_t>(reinterpret_cast<std::uintptr_t>(bytes)));
        DescriptorSource source(fd);
        ScanBuffer buffer(4 * page);
        EXPECT_EQ(scanStream(source, buffer), row.expected);
        ::close(fd);
        ::munmap(bytes, page);
    }
}

// Reads a real file and runs `change` on it once, after the first read.
class ChangingFileSource final : public ByteSource {
public:
    ChangingFileSource(int fd, std::function<void(int)> change) : fd_(fd), change_(std::move(change)) {}

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        const ssize_t got = ::read(fd_, into.data(), into.size());
        if (reads_++ == 0) change_(fd_);
        if (got < 0) return std::nullopt;
        return static_cast<std::size_t>(got);
    }

private:
    int fd_;
    std::function<void(int)> change_;
    int reads_ = 0;
};

TEST(ReadFaults, AFileThatShrinksOrGrowsBetweenReadsIsJudgedOnWhatWasRead) {
    const Bytes start = Bytes(64 * 1024, 0) + kSig32;
    const auto shrink = [](int fd) { ASSERT_EQ(::ftruncate(fd, 1024), 0); };
    const auto grow = [](int fd) {
        const Bytes tail = Bytes(100 * 1024, 0) + kSig64;
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), 64 * 1024 + 6), static_cast<ssize_t>(tail.size()));
    };
    const auto shrinkAndRewrite = [](int fd) {
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, kSig64.data(), kSig64.size(), 8 * 1024), 6);  // past the offset read so far
    };
    struct {
        const char* name;
        std::function<void(int)> change;
        Verdict expected;
    } const rows[] = {
        {"cut below what was read", shrink, Verdict::other},
        {"grown with a 64-bit signature", grow, Verdict::program32},  // the 32-bit one is still there
        {"emptied, then written past the offset", shrinkAndRewrite, Verdict::program64},
    };
    testing::TempDir dir;
    ScanBuffer buffer(4096);
    for (const auto& row : rows) {
        writeFile(dir / "changing.dll", start);
        const int fd = ::open((dir / "changing.dll").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ChangingFileSource source(fd, row.change);
        EXPECT_EQ(scanStream(source, buffer), row.expected) << row.name;
        ::close(fd);
    }
}

TEST(ReadFaults, AReadThatWouldWaitOnANonBlockingDescriptorWaits) {
    // A regular file never makes a read wait, but pebits opens without blocking: should a read
    // ever answer EAGAIN, the descriptor is made blocking and the read tried again.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    std::thread writer([&] {
        // Nothing to read until the reader has found that it would have to wait (5 s at most).
        for (int wait = 0; wait < 500 && (::fcntl(ends[0], F_GETFL) & O_NONBLOCK) != 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const Bytes bytes = Bytes(30, 'x') + kSig32;
        EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
    });
    DescriptorSource source(ends[0]);
    ScanBuffer buffer(16);
    EXPECT_EQ(scanStream(source, buffer), Verdict::program32);
    writer.join();
    EXPECT_EQ(::fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0);
    ::close(ends[0]);
}

TEST(ReadFaults, AReadThatASignalInterruptsIsTriedAgain) {
    // pebits installs no handler, but should a handler without SA_RESTART interrupt a read, that
    // read has not failed. The pipe stays empty until the third alarm's handler fills it.
    static int writeEnd = -1;
    static std::atomic<int> alarms = 0;  // lock-free: safe in a handler
    static const Bytes bytes = Bytes(30, 'x') + kSig32;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    writeEnd = ends[1];
    alarms = 0;
    struct sigaction action = {}, previous = {};
    action.sa_handler = [](int) {
        if (++alarms == 3) {
            (void)!::write(writeEnd, bytes.data(), bytes.size());
            ::close(writeEnd);
        }
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the read answers EINTR
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    const itimerval every20ms{{0, 20000}, {0, 20000}}, off{};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every20ms, nullptr), 0);
    DescriptorSource source(ends[0]);
    ScanBuffer buffer(16);
    const std::optional<Verdict> verdict = scanStream(source, buffer);
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    if (alarms.load() < 3) ::close(writeEnd);
    ::close(ends[0]);
    EXPECT_GE(alarms.load(), 3);
    EXPECT_EQ(verdict, Verdict::program32);
}

TEST(ReadFaults, AFileResizedByAnotherThreadWhileItIsClassifiedGetsOneVerdict) {
    testing::TempDir dir;
    const NativeString path = dir / "moving.dll";
    constexpr off_t kSize = 1024 * 1024;
    writeFile(path, Bytes(kSize - 6, 'x') + kSig32);
    std::atomic<bool> stop = false;
    std::thread resizer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        while (fd >= 0 && !stop) {
            if (::ftruncate(fd, kSize / 2) != 0 || ::ftruncate(fd, 0) != 0 ||
                ::pwrite(fd, kSig32.data(), kSig32.size(), kSize - 6) != 6) {
                break;
            }
        }
        if (fd >= 0) ::close(fd);
    });
    ScanBuffer buffer(64 * 1024);
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(classifyFile(path, buffer).has_value()) << "a regular file all along";
    stop = true;
    resizer.join();
}

// --- The native program on faulty and odd inputs ---------------------------------------------

struct Lists {
    std::vector<std::string> program32, program64, others;
    std::size_t size() const { return program32.size() + program64.size() + others.size(); }
};

// Reads the stand-in's boxes back into the three lists, expecting them well-formed and in order.
Lists parseBoxes(const std::string& out) {
    Lists lists;
    if (out.empty()) return lists;
    EXPECT_EQ(out.back(), '\n');
    int lastRow = -1;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find("\n\n", start);
        if (end == std::string::npos) end = out.size() - 1;
        std::vector<std::string> lines;
        for (std::size_t at = start; at <= end;) {
            const std::size_t stop = std::min(out.find('\n', at), end);
            lines.push_back(out.substr(at, stop - at));
            at = stop + 1;
        }
        start = end + 2;
        const int row = lines[0] == kCaption32 ? 0 : lines[0] == kCaption64 ? 1 : lines[0] == kCaptionOthers ? 2 : -1;
        EXPECT_GT(row, lastRow) << "box out of order or unknown caption: " << lines[0];
        EXPECT_GE(lines.size(), 2u) << "box without names";
        lastRow = row;
        std::vector<std::string>& list = row == 0 ? lists.program32 : row == 1 ? lists.program64 : lists.others;
        list.insert(list.end(), lines.begin() + 1, lines.end());
    }
    return lists;
}

class FaultyRun : public ::testing::Test {
protected:
    // Runs pebits in the test's folder and checks what every run must keep.
    testing::ProgramRun run(const std::vector<std::string>& args, testing::RunLimits limits = {},
                            const fs::path& program = PEBITS_EXECUTABLE) {
        testing::ProgramRun result = testing::runProgram(program, dir.path(), args, limits);
        EXPECT_EQ(result.status, 0) << "the run did not end well";
        EXPECT_EQ(result.err, "");
        return result;
    }
    std::string at(const std::string& name) const { return dir / name; }

    testing::TempDir dir;
};

TEST_F(FaultyRun, AnUnprivilegedRunReadsWhatItMayAndListsWhatFailsAsExceptions) {
    // /proc/self/mem opens but fails at its first byte. A 32-bit image of mode 000 refuses to
    // open: the run is not root's, whose rights pass any mode. The rule follows a symbolic link
    // to it, as to any file.
    fs::create_symlink("/proc/self/mem", at("mem.dll"));
    writeFile(at("locked.exe"), imageBytes(pe::kMachineI386));
    fs::permissions(at("locked.exe"), fs::perms::none);
    fs::create_symlink("locked.exe", at("link.exe"));
    // pebits only reads: a file that this user may read but not write is read all the same.
    writeFile(at("readonly.exe"), imageBytes(pe::kMachineI386));
    fs::permissions(at("readonly.exe"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // That user reaches the folder's files and a copy of pebits there, wherever the build is.
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::copy_file(PEBITS_EXECUTABLE, at("pebits"));
    EXPECT_EQ(run({"mem.dll", "locked.exe", "link.exe", "readonly.exe"}, {.asNobody = true}, at("pebits")).out,
              kCaption32 + "\nreadonly.exe\n\n" + kCaptionOthers + "\nmem.dll\nlocked.exe\nlink.exe\n");
}

TEST_F(FaultyRun, APathSwappedForAFifoOrRemovedUnderTheRunNeverBlocksIt) {
    writeFile(at("image.bin"), imageBytes(pe::kMachineI386));
    std::atomic<bool> stop = false;
    std::atomic<long> swaps = 0;
    // Cycles swap.exe through: a regular file, a FIFO that no one ever writes, a regular file,
    // nothing; so it turns from a regular file into a FIFO and into nothing at once.
    std::thread swapper([&] {
        const std::string path = at("swap.exe"), next = at("next.tmp"), fifo = at("fifo.tmp");
        const auto toRegular = [&] {
            ::link(at("image.bin").c_str(), next.c_str());
            ::rename(next.c_str(), path.c_str());
        };
        while (!stop) {
            toRegular();
            ::mkfifo(fifo.c_str(), 0600);
            ::rename(fifo.c_str(), path.c_str());
            toRegular();
            ::unlink(path.c_str());
            ++swaps;
        }
    });
    const std::vector<std::string> args(10000, "swap.exe");
    const testing::ProgramRun result = run(args, {.seconds = 30});
    stop = true;
    swapper.join();
    const Lists lists = parseBoxes(result.out);
    // Read whole, or gone before the open (an exception); a FIFO at either test is skipped.
    EXPECT_TRUE(lists.program64.empty());
    EXPECT_LE(lists.size(), args.size());
    for (const auto* list : {&lists.program32, &lists.others}) {
        EXPECT_TRUE(std::all_of(list->begin(), list->end(), [](const std::string& n) { return n == "swap.exe"; }));
    }
    RecordProperty("swaps", std::to_string(swaps.load()));
    RecordProperty("listed32", std::to_string(lists.program32.size()));
    RecordProperty("listedOthers", std::to_string(lists.others.size()));
}

TEST_F(FaultyRun, AFileThatGrowsOrShrinksWhileItIsReadIsListedOnce) {
    constexpr off_t kSize = 64 * 1024 * 1024, kStep = 256 * 1024;
    const std::string path = at("changing.dll");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Grows from nothing to 64 MiB, the 32-bit signature last; then shrinks back to nothing from
    // 64 MiB with the signature in its middle. Whichever part the run sees, it lists the file once.
    const auto grow = [fd] {
        const Bytes block(kStep, 0);
        for (off_t size = 0; size < kSize; size += kStep) {
            if (::write(fd, block.data(), block.size()) != kStep) return;
        }
        (void)!::write(fd, kSig32.data(), kSig32.size());
    };
    const auto shrink = [fd] {
        for (off_t size = kSize; size >= 0; size -= kStep) {
            if (::ftruncate(fd, size) != 0) return;
        }
    };
    const std::string outcome32 = kCaption32 + "\nchanging.dll\n", outcomeOther = kCaptionOthers + "\nchanging.dll\n";
    std::thread grower(grow);
    const testing::ProgramRun growing = run({"changing.dll"});
    grower.join();
    EXPECT_TRUE(growing.out == outcome32 || growing.out == outcomeOther) << growing.out;

    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ASSERT_EQ(::pwrite(fd, kSig32.data(), kSig32.size(), kSize / 2), 6);
    std::thread shrinker(shrink);
    const testing::ProgramRun shrinking = run({"changing.dll"});
    shrinker.join();
    EXPECT_TRUE(shrinking.out == outcome32 || shrinking.out == outcomeOther) << shrinking.out;
    ::close(fd);
}

TEST_F(FaultyRun, ASparseFileOf32GiBIsReadToItsEndInBoundedMemory) {
    constexpr off_t kSize = off_t{32} << 30;
    constexpr off_t kChunk = ScanBuffer::kDefaultChunkSize;  // pebits' own chunks
    static_assert(kSize % kChunk == 0, "so that kSize - kChunk is the last boundary between chunks");
    // In memory where there is a tmpfs: its holes read back without filling the page cache.
    const testing::TempDir sparseDir(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
    const std::string sparse = sparseDir / "sparse.dll";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        if (::ftruncate(fd, kSize) != 0) {
            ::close(fd);
            GTEST_SKIP() << "this file system cannot hold a 32 GiB file";
        }
        // The 32-bit signature across the last boundary between chunks, far past 4 GiB.
        EXPECT_EQ(::pwrite(fd, kSig32.data(), kSig32.size(), kSize - kChunk - 3), 6);
        ::close(fd);
    }
    struct stat status = {};
    ASSERT_EQ(::stat(sparse.c_str(), &status), 0);
    if (status.st_blocks * 512 > 1024 * 1024) GTEST_SKIP() << "this file system does not keep files sparse";

    writeFile(at("small.dll"), imageBytes(pe::kMachineAmd64));
    const testing::ProgramRun small = run({"small.dll"});
    const testing::ProgramRun big = run({sparse});
    EXPECT_EQ(big.out, kCaption32 + "\nsparse.dll\n");
    // One buffer serves the whole file: reading 32 GiB costs no more memory than reading 512 bytes.
    EXPECT_LT(big.peakMemoryKiB, small.peakMemoryKiB + 8 * 1024);
    RecordProperty("peakKiBSmall", std::to_string(small.peakMemoryKiB));
    RecordProperty("peakKiBSparse", std::to_string(big.peakMemoryKiB));
    ASSERT_EQ(::stat(sparse.c_str(), &status), 0);
    EXPECT_LE(status.st_blocks * 512, 1024 * 1024) << "the file took space on the disk";
}

TEST_F(FaultyRun, TenThousandPathsInOneRunWithFewFileDescriptors) {
    std::vector<std::string> args;
    Lists expected;
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
            case 0:
                writeFile(at(n + ".exe"), imageBytes(pe::kMachineI386)), args.push_back(n + ".exe");
                expected.program32.push_back(n + ".exe");
                break;
            case 1:
                writeFile(at(n + ".dll"), imageBytes(pe::kMachineAmd64)), args.push_back(n + ".dll");
                expected.program64.push_back(n + ".dll");
                break;
            case 2:
                writeFile(at(n + ".dll"), testing::bytesOf("text")), args.push_back(n + ".dll");
                expected.others.push_back(n + ".dll");
                break;
            case 3: writeFile(at(n + ".txt"), imageBytes(pe::kMachineI386)), args.push_back(n + ".txt"); break;
            case 4: args.push_back("missing" + n + ".exe"); break;
        }
    }
    // A descriptor left open per file would run out long before the end.
    const Lists lists = parseBoxes(run(args, {.openFiles = 64}).out);
    EXPECT_EQ(lists.program32, expected.program32);
    EXPECT_EQ(lists.program64, expected.program64);
    EXPECT_EQ(lists.others, expected.others);
}

TEST_F(FaultyRun, PathsOfSeveralThousandBytes) {
    std::string deep;
    for (int i = 0; i < 19; ++i) deep += std::string(200, static_cast<char>('a' + i)) + "/";
    fs::create_directories(at(deep));
    writeFile(at(deep + "deep.exe"), imageBytes(pe::kMachineI386));
    const std::string longName = std::string(251, 'n') + ".dll";  // the longest name most file systems allow
    writeFile(at(longName), imageBytes(pe::kMachineAmd64));
    std::string dots;
    while (dots.size() < 6000) dots += "./";
    ASSERT_GT(deep.size() + 8, 3800u);
    // Past the system's limit on a path, its status cannot be queried: skipped like a missing file.
    EXPECT_EQ(run({deep + "deep.exe", dots + longName, longName}).out,
              kCaption32 + "\ndeep.exe\n\n" + kCaption64 + "\n" + longName + "\n");
}

TEST_F(FaultyRun, NamesOfEveryByteReachTheOutputEscapedAndReadBack) {
    std::string ascii, high;
    for (int b = 1; b < 0x80; ++b) {
        if (b != '/' && b != '\\') ascii += static_cast<char>(b);
    }
    for (int b = 0x80; b < 0x100; ++b) high += static_cast<char>(b);
    const std::string names[] = {
        ascii + ".exe",
        high + ".exe",
        "\x1b]52;c;aGk=\x07\x1b[2J\x1b[H.exe",                           // OSC 52 (clipboard), erase screen, home
        "c1\xC2\x9B\x32J\xC2\x9D\x30;t\xC2\x9C.dll",                     // the same by C1 controls: CSI 2J, OSC 0;t ST
        "\xE6\x97\xA5\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF\xE6\x97.dll",  // one good character, then bad forms
        "back\\slash.exe",  // a separator by Windows rules: named slash.exe
    };
    std::vector<std::string> args;
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        writeFile(at(name), imageBytes(pe::kMachineI386));
        args.push_back(name);
        expected.push_back(fileNameOf(name));
    }
    const testing::ProgramRun result = run(args);
    const std::optional<std::u32string> codes = testing::decodeUtf8(result.out);
    ASSERT_TRUE(codes.has_value()) << "output is not valid UTF-8";
    for (const char32_t code : *codes) EXPECT_TRUE(code == U'\n' || !testing::isControlCode(code)) << int(code);
    const Lists lists = parseBoxes(result.out);
    ASSERT_EQ(lists.program32.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(testing::unescapeTerminal(lists.program32[i]), expected[i]) << lists.program32[i];
    }
    EXPECT_EQ(expected.back(), "slash.exe");
}

}  // namespace
}  // namespace pebits
