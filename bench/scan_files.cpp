// scan_files [--chunk KIB] [--kernel NAME] FILE...: pebits' reading and scanning of each file
// (as analyzer/file_scan_posix.cpp reads it) with another chunk size or kernel, for choosing
// them; prints how many files got each verdict.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analyzer/scan_kernels.h"

namespace {

class FileSource final : public pebits::ByteSource {
public:
    explicit FileSource(int fd) noexcept : fd_(fd) {}
    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        for (;;) {
            const ssize_t got = ::read(fd_, into.data(), into.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return std::nullopt;
        }
    }

private:
    int fd_;
};

}  // namespace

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
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        FileSource source(fd);
        ++counts[static_cast<int>(pebits::scanStreamWith(source, buffer, kernel->scan))];
        ::close(fd);
    }
    std::printf("program32 %d, program64 %d, other %d\n", counts[0], counts[1], counts[2]);
}
