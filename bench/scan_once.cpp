// scan_once KERNEL INPUT MIB: one scan of MIB MiB of a benchmark input (bench_inputs.h) with the
// named kernel, for counting instructions under callgrind (bench/run-callgrind.sh).
// MIB may be KiB instead, with a K after it (128K).
// scan_once KERNEL INPUT MIB --stopped: the same, the scan alone between two raise(SIGSTOP),
// for bench/step_count. scan_once --list: the kernels that this processor runs.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analyzer/scan_kernels.h"
#include "bench/bench_inputs.h"

int main(int argc, char** argv) {
    using namespace pebits;
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const NamedKernel& k : supportedKernels()) std::printf("%s\n", k.name);
        return 0;
    }
    const bool stopped = argc == 5 && std::strcmp(argv[4], "--stopped") == 0;
    if (argc != 4 && !stopped) {
        std::fprintf(stderr, "usage: scan_once KERNEL INPUT MIB [--stopped]\n");
        return 2;
    }
    const NamedKernel* kernel = nullptr;
    for (const NamedKernel& k : supportedKernels())
        if (std::strcmp(k.name, argv[1]) == 0) kernel = &k;
    const bench::InputKind* kind = nullptr;
    for (const bench::InputKind& k : bench::kInputs)
        if (std::strcmp(k.name, argv[2]) == 0) kind = &k;
    if (kernel == nullptr || kind == nullptr) {
        std::fprintf(stderr, "scan_once: unknown or unsupported kernel or input\n");
        return 2;
    }
    char* unit = nullptr;
    const std::size_t amount = std::strtoull(argv[3], &unit, 10);
    const bench::Bytes bytes = bench::makeInput(kind->input, amount << (*unit == 'K' ? 10 : 20));
    if (stopped) std::raise(SIGSTOP);
    const SignatureHits hits = kernel->scan(bytes);
    if (stopped) std::raise(SIGSTOP);
    std::printf("%zu bytes, 32-bit %d, 64-bit %d\n", bytes.size(), hits.found32, hits.found64);
    return bytes.empty() && !stopped ? 1 : 0;
}
