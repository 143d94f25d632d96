#include <windows.h>

#include "analyzer/file_scan.h"
#include "analyzer/unique_handle.h"

namespace pebits {
namespace {

struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(Handle file) noexcept { ::CloseHandle(file); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

// While it lives, this thread sees the file system as it is: a 32-bit program on 64-bit Windows
// would otherwise open SysWOW64's 32-bit copy of each System32 file it is given and list a 64-bit
// system DLL as 32-bit. Only around the file work: loading a DLL needs the redirection on. A
// no-op where there is nothing to turn off (a 64-bit program, 32-bit Windows).
class Wow64RedirectionOff {
public:
    Wow64RedirectionOff() noexcept : off_(::Wow64DisableWow64FsRedirection(&previous_) != FALSE) {}
    Wow64RedirectionOff(const Wow64RedirectionOff&) = delete;
    Wow64RedirectionOff& operator=(const Wow64RedirectionOff&) = delete;
    ~Wow64RedirectionOff() {
        if (off_) ::Wow64RevertWow64FsRedirection(previous_);
    }

private:
    PVOID previous_ = nullptr;
    bool off_;
};

// Sharing everything, so that a DLL that another program has loaded or is writing can be read.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isRegular(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class FileSource final : public ByteSource {
public:
    explicit FileSource(HANDLE file) noexcept : file_(file) {}

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        DWORD got = 0;
        if (!::ReadFile(file_, into.data(), static_cast<DWORD>(into.size()), &got, nullptr)) return std::nullopt;
        return got;
    }

private:
    HANDLE file_;
};

}  // namespace

bool isRegularFile(const NativeString& path) {
    // No access asked: only the attributes are read, which works even where reading would be
    // refused. The handle follows symbolic links, as the test must.
    const Wow64RedirectionOff redirectionOff;
    const FileHandle file(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && isRegular(file.get());
}

std::optional<Verdict> classifyFile(const NativeString& path, ScanBuffer& buffer) {
    const Wow64RedirectionOff redirectionOff;
    const FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return Verdict::other;
    if (!isRegular(file.get())) return std::nullopt;
    FileSource source(file.get());
    return scanStream(source, buffer);
}

}  // namespace pebits
