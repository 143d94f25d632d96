// An open file descriptor read as a ByteSource, retrying reads that a signal interrupted.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "analyzer/signature_scan.h"

namespace pebits {

class DescriptorSource final : public ByteSource {
public:
    explicit DescriptorSource(int fd) noexcept : fd_(fd) {}

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        for (;;) {
            const ssize_t got = ::read(fd_, into.data(), into.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor opened non-blocking whose read would wait: wait after all.
                if (!makeBlocking()) return std::nullopt;
            } else if (errno != EINTR) {
                return std::nullopt;
            }
        }
    }

private:
    // False when the descriptor was blocking already (it will not change its answer) or stays
    // non-blocking.
    bool makeBlocking() const noexcept {
        const int flags = ::fcntl(fd_, F_GETFL);
        return flags != -1 && (flags & O_NONBLOCK) != 0 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != -1;
    }

    int fd_;  // not owned
};

}  // namespace pebits
