#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analyzer/file_scan.h"
#include "analyzer/file_source_posix.h"
#include "analyzer/unique_handle.h"

namespace pebits {
namespace {

struct DescriptorTraits {
    using Handle = int;
    static Handle invalid() noexcept { return -1; }
    static void close(Handle fd) noexcept { ::close(fd); }
};
using FileDescriptor = UniqueHandle<DescriptorTraits>;

}  // namespace

bool isRegularFile(const NativeString& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<Verdict> classifyFile(const NativeString& path, ScanBuffer& buffer) {
    // Non-blocking, so that opening a path swapped for a FIFO or a device cannot hang.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return Verdict::other;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return Verdict::other;
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags == -1 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) == -1) return Verdict::other;
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    FileSource source(file.get());
    return scanStream(source, buffer);
}

}  // namespace pebits
