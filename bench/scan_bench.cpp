// In-memory speed of the signature scan (every kernel that this processor runs: NEON on
// AArch64) beside memchr of an absent byte (the memory-bandwidth yardstick), the read loop (the
// same bytes read back from the page cache, pebits' floor), memmem, std::search and
// Boyer-Moore-Horspool, on a cache-resident chunk (one ScanBuffer chunk) and on a 256 MiB buffer.
// Every method answers the whole question, so the searches for one signature run twice. Also a
// chunk scanned just after memcpy brought it in. Run: bench/run-memory-bench.sh (bench/README.md).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "analyzer/pe_format.h"
#include "analyzer/scan_kernels.h"
#include "bench/bench_inputs.h"

namespace pebits::bench {
namespace {

struct Size {
    const char* name;
    std::size_t bytes;
};

constexpr Size kSizes[] = {{"chunk", ScanBuffer::kDefaultChunkSize}, {"256MiB", std::size_t{256} << 20}};

const Bytes& inputOf(Input input, std::size_t size) {
    static std::map<std::pair<Input, std::size_t>, Bytes> made;
    auto [at, fresh] = made.try_emplace({input, size});
    if (fresh) at->second = makeInput(input, size);
    return at->second;
}

using Method = std::function<bool(const Bytes&)>;  // true when the 32-bit signature was found

// The read loop: `bytes` written once to a file in $BENCH_DIR (else /tmp), unlinked and kept
// open, then read back to its end into a ScanBuffer chunk with pread() alone, as read_loop
// reads a file. True where it reads less than it wrote, which never happens.
bool readBack(const Bytes& bytes) {
    static std::map<const Bytes*, int> files;
    static ScanBuffer buffer;
    auto [at, fresh] = files.try_emplace(&bytes, -1);
    if (fresh) {
        const char* dir = std::getenv("BENCH_DIR");
        std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/scan_bench.XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0 || ::unlink(path.c_str()) != 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            std::perror(("scan_bench: the read loop's file " + path).c_str());
            std::exit(1);
        }
        at->second = fd;
    }
    const std::span<std::uint8_t> chunk = buffer.chunk();
    std::size_t total = 0;
    for (ssize_t got; (got = ::pread(at->second, chunk.data(), chunk.size(), static_cast<off_t>(total))) > 0;)
        total += static_cast<std::size_t>(got);
    return total < bytes.size();
}

template <typename Search>
bool twice(const Bytes& bytes, Search search) {
    // The 32-bit signature over the whole input first, then the 64-bit one, as the naive answer.
    return search(bytes, pe::kSignature32) || search(bytes, pe::kSignature64);
}

std::vector<std::pair<std::string, Method>> methods() {
    std::vector<std::pair<std::string, Method>> all;
    all.emplace_back("memchr", [](const Bytes& b) { return std::memchr(b.data(), kAbsentByte, b.size()) != nullptr; });
    all.emplace_back("read-loop", readBack);
    for (const NamedKernel& kernel : supportedKernels())
        all.emplace_back(kernel.name, [scan = kernel.scan](const Bytes& b) { return scan(b).found32; });
#ifdef __GLIBC__
    all.emplace_back("memmem-x2", [](const Bytes& b) {
        return twice(b, [](const Bytes& bytes, const auto& sig) {
            return ::memmem(bytes.data(), bytes.size(), sig.data(), sig.size()) != nullptr;
        });
    });
#endif
    all.emplace_back("std-search-x2", [](const Bytes& b) {
        return twice(b, [](const Bytes& bytes, const auto& sig) {
            return std::search(bytes.begin(), bytes.end(), sig.begin(), sig.end()) != bytes.end();
        });
    });
    all.emplace_back("bmh-x2", [](const Bytes& b) {
        static const std::boyer_moore_horspool_searcher s32(pe::kSignature32.begin(), pe::kSignature32.end());
        static const std::boyer_moore_horspool_searcher s64(pe::kSignature64.begin(), pe::kSignature64.end());
        return std::search(b.begin(), b.end(), s32) != b.end() || std::search(b.begin(), b.end(), s64) != b.end();
    });
    return all;
}

// What read() leaves behind: one chunk freshly copied from memory that no cache holds, as the
// page cache is for a large file, then scanned or not. The difference is the part of pebits'
// time that reading cannot hide.
void copyThenScan(benchmark::State& state, bool scan) {
    const Bytes& source = inputOf(Input::pe, std::size_t{1} << 30);
    if (source.empty()) {
        state.SkipWithError("no input (Wine's x64 DLLs are missing)");
        return;
    }
    ScanBuffer buffer;
    const std::span<std::uint8_t> chunk = buffer.chunk();
    std::size_t offset = 0;
    for (auto _ : state) {
        std::memcpy(chunk.data(), source.data() + offset, chunk.size());
        if (scan) benchmark::DoNotOptimize(scanSignatures(chunk));
        benchmark::ClobberMemory();
        offset = (offset + chunk.size()) % source.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}

}  // namespace
}  // namespace pebits::bench

int main(int argc, char** argv) {
    using namespace pebits::bench;
    benchmark::Initialize(&argc, argv);
    for (const InputKind& kind : kInputs) {
        for (const Size& size : kSizes) {
            for (auto& [name, method] : methods()) {
                const std::string label = std::string(kind.name) + "/" + size.name + "/" + name;
                benchmark::RegisterBenchmark(label.c_str(), [input = kind.input, bytes = size.bytes,
                                                             method = method](benchmark::State& state) {
                    const Bytes& data = inputOf(input, bytes);
                    if (data.empty()) {
                        state.SkipWithError("no input (Wine's x64 DLLs are missing)");
                        return;
                    }
                    method(data);  // outside the timing: the read loop writes its file on its first call
                    for (auto _ : state) benchmark::DoNotOptimize(method(data));
                    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
                })->Unit(benchmark::kMicrosecond);
            }
        }
    }
    benchmark::RegisterBenchmark("after-copy/chunk/memcpy", copyThenScan, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("after-copy/chunk/memcpy+scan", copyThenScan, true)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
