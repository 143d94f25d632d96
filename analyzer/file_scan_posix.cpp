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

std::optional<Verdict> classifyFile(const NativeString& path, ScanBuffer& buffer) {
    // Non-blocking, so that opening a FIFO or a device cannot hang; reads of a regular file do
    // not heed the flag (DescriptorSource clears it should one ever have to wait).
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status = {};
    if (!file || ::fstat(file.get(), &status) != 0) {
        // Only now the path's own status: a regular file that cannot be opened is an exception.
        const bool regular = ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        return regular ? std::optional(Verdict::other) : std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    // Read-ahead advice pays for a file of several chunks, not for a call on every small one.
    if (static_cast<std::uint64_t>(status.st_size) > buffer.chunk().size()) {
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    DescriptorSource source(file.get());
    return scanStream(source, buffer);
}

std::optional<NativeString> longFormOf(const NativeString&) { return std::nullopt; }

}  // namespace pebits
