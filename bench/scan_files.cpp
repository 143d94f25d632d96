// scan_files [--chunk KIB] [--kernel NAME] FILE...: pebits' reading and scanning of each file
// (through the same DescriptorSource, without the regular-file test) with another chunk size or
// kernel, for choosing them; prints how many files got each verdict.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analyzer/file_source_posix.h"
#include "analyzer/scan_kernels.h"

int main(int argc, char** argv) {
    std::size_t chunk = pebits::ScanBuffer::kDefaultChunkSize;
    const pebits::NamedKernel* kernel = &pebits::chosenKernel();
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--chunk") == 0) {
            chunk = std::strtoull(argv[i + 1], nullptr, 10) * 1024;
        } else if (std::strcmp(argv[i], "--kernel") == 0) {
            kernel = nullptr;
            for (const pebits::NamedKernel& k : pebits::supportedKernels())
                if (std::strcmp(k.name, argv[i + 1]) == 0) kernel = &k;
        }
        if (chunk == 0 || kernel == nullptr) {
            std::fprintf(stderr, "scan_files: bad or unsupported %s %s\n", argv[i], argv[i + 1]);
            return 2;
        }
    }
    pebits::ScanBuffer buffer(chunk);
    int counts[3] = {};
    for (; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        pebits::DescriptorSource source(fd);
        ++counts[static_cast<int>(pebits::scanStreamWith(source, buffer, kernel->scan))];
        ::close(fd);
    }
    std::printf("program32 %d, program64 %d, other %d\n", counts[0], counts[1], counts[2]);
}
