// make_input INPUT MIB FILE [32|64@OFFSET]...: writes MIB MiB of a benchmark input
// (bench_inputs.h) with no signature in it, then the signatures asked for at their offsets
// (a negative offset counts from the end: 64@-6 ends the file with the 64-bit signature).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "analyzer/pe_format.h"
#include "bench/bench_inputs.h"

int main(int argc, char** argv) {
    using namespace pebits;
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_input INPUT MIB FILE [32|64@OFFSET]...\n");
        return 2;
    }
    const bench::InputKind* kind = nullptr;
    for (const bench::InputKind& k : bench::kInputs)
        if (std::strcmp(k.name, argv[1]) == 0) kind = &k;
    if (kind == nullptr) {
        std::fprintf(stderr, "make_input: unknown input %s\n", argv[1]);
        return 2;
    }
    bench::Bytes bytes = bench::makeInput(kind->input, std::strtoull(argv[2], nullptr, 10) << 20);
    if (bytes.empty()) {
        std::fprintf(stderr, "make_input: no bytes for %s\n", argv[1]);
        return 1;
    }
    const auto& sig64 = pe::kSignature64;  // makeInput has removed the 32-bit ones already
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), sig64.begin(), sig64.end())) != bytes.end();)
        at[5] = 0x87;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto& sig = arg.rfind("32@", 0) == 0 ? pe::kSignature32 : pe::kSignature64;
        long long offset = std::strtoll(arg.c_str() + 3, nullptr, 10);
        if (offset < 0) offset += static_cast<long long>(bytes.size());
        if ((arg.rfind("32@", 0) != 0 && arg.rfind("64@", 0) != 0) || offset < 0 ||
            static_cast<std::size_t>(offset) + sig.size() > bytes.size()) {
            std::fprintf(stderr, "make_input: bad placement %s\n", argv[i]);
            return 2;
        }
        std::copy(sig.begin(), sig.end(), bytes.begin() + offset);
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
