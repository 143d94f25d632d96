#include <windows.h>

#include "analyzer/file_scan.h"
#include "analyzer/long_path.h"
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

// The path as CreateFileW is to be given it: as passed, unless its full form is MAX_PATH
// characters or longer, which Windows opens only in the extended-length form where long paths
// are not enabled machine-wide (the default, whatever the manifest says).
NativeString pathToOpen(const NativeString& path) {
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {  // too small: `length` is the size it needs
        full.resize(length);
        length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    return extendedLengthForm(full).value_or(path);
}

// Errors of a refused open that say there is nothing at the path: no second look needed.
bool namesNothing(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_FILENAME_EXCED_RANGE:
            return true;
        default:
            return false;
    }
}

// After the open for reading was refused (access denied, a sharing violation, a folder): whether
// the path names a regular file all the same. No access asked, so only the attributes are read,
// which works where reading is refused; symbolic links are followed.
bool isRegularButRefused(const wchar_t* path) {
    const FileHandle file(::CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && isRegular(file.get());
}

}  // namespace

std::optional<Verdict> classifyFile(const NativeString& path, ScanBuffer& buffer) {
    const NativeString opened = pathToOpen(path);
    const Wow64RedirectionOff redirectionOff;
    const FileHandle file(::CreateFileW(opened.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        return !namesNothing(error) && isRegularButRefused(opened.c_str()) ? std::optional(Verdict::other)
                                                                            : std::nullopt;
    }
    if (!isRegular(file.get())) return std::nullopt;
    FileSource source(file.get());
    return scanStream(source, buffer);
}

}  // namespace pebits
