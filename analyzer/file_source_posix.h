// An open file descriptor read as a ByteSource, retrying reads that a signal interrupted.
#pragma once

#include <unistd.h>

#include <cerrno>

#include "analyzer/signature_scan.h"

namespace pebits {

class FileSource final : public ByteSource {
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
    int fd_;  // not owned
};

}  // namespace pebits
