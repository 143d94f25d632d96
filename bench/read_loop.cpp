// read_loop [--chunk KIB] FILE...: reads each file to its end into pebits' buffer and does
// nothing with the bytes, with no system call but open, read and close: the floor for pebits' time.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analyzer/signature_scan.h"

int main(int argc, char** argv) {
    std::size_t chunk = pebits::ScanBuffer::kDefaultChunkSize;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--chunk") == 0) {
        chunk = std::strtoull(argv[2], nullptr, 10) * 1024;
        first = 3;
    }
    pebits::ScanBuffer buffer(chunk);
    const auto into = buffer.chunk();
    unsigned long long total = 0;
    for (int i = first; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t got;
        while ((got = ::read(fd, into.data(), into.size())) > 0) total += static_cast<unsigned long long>(got);
        ::close(fd);
    }
    std::printf("%llu\n", total);
}
