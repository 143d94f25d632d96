#include <windows.h>

#include "analyzer/file_scan.h"
#include "analyzer/long_path.h"
#include "analyzer/windows_handle.h"
#include "analyzer/win32_text.h"

namespace pebits {
namespace {

// While it lives, this thread sees the file system as it is: a 32-bit program on 64-bit Windows
// would otherwise open SysWOW64's 32-bit copy of each System32 file it is given and list a 64-bit
// system DLL as 32-bit. Only around the file work: loading a DLL needs the redirection on. Costs
// no call where there is nothing to turn off: in a 64-bit program, and in a 32-bit one on
// 32-bit Windows (asked once).
class Wow64RedirectionOff {
public:
    Wow64RedirectionOff() noexcept
        : off_(sizeof(void*) == 4 && runsUnderWow64() && ::Wow64DisableWow64FsRedirection(&previous_) != FALSE) {}
    Wow64RedirectionOff(const Wow64RedirectionOff&) = delete;
    Wow64RedirectionOff& operator=(const Wow64RedirectionOff&) = delete;
    ~Wow64RedirectionOff() {
        if (off_) ::Wow64RevertWow64FsRedirection(previous_);
    }

private:
    static bool runsUnderWow64() noexcept {
        static const bool wow64 = [] {
            BOOL is = FALSE;
            return ::IsWow64Process(::GetCurrentProcess(), &is) != FALSE && is != FALSE;
        }();
        return wow64;
    }

    PVOID previous_ = nullptr;
    bool off_;
};

// Whether the handle is of a file or a folder, not of a device (NUL, CON, a pipe): FILE_TYPE_DISK
// is both. Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW opens no folder, so there it means a
// file; a caller that opens with the flag tells folders apart itself. Asks nothing of the
// volume, which GetFileInformationByHandle does for its serial number (under Wine a call to
// another process).
bool isFileOnDisk(HANDLE file) { return ::GetFileType(file) == FILE_TYPE_DISK; }

// An open file handle read as a ByteSource.
class HandleSource final : public ByteSource {
public:
    explicit HandleSource(HANDLE file) noexcept : file_(file) {}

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
    const std::optional<std::wstring> full =
        grownText([&](wchar_t* into, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, into, nullptr); });
    return full ? extendedLengthForm(*full).value_or(path) : path;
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
        case ERROR_FILENAME_EXCED_RANGE: return true;
        default: return false;
    }
}

// After the open for reading was refused (access denied, a sharing violation, a folder): whether
// the path names a regular file all the same. No access asked, which works where reading is
// refused; this open reaches folders too, so the file's own information tells them apart.
// Symbolic links are followed.
bool isRegularButRefused(const wchar_t* path) {
    const WindowsHandle file(
        ::CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_STANDARD_INFO info{};
    return file && isFileOnDisk(file.get()) &&
           ::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof info) && !info.Directory;
}

}  // namespace

std::optional<Verdict> classifyFile(const NativeString& path, ScanBuffer& buffer) {
    const NativeString opened = pathToOpen(path);
    const Wow64RedirectionOff redirectionOff;
    const WindowsHandle file(::CreateFileW(opened.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        return !namesNothing(error) && isRegularButRefused(opened.c_str()) ? std::optional(Verdict::other)
                                                                           : std::nullopt;
    }
    if (!isFileOnDisk(file.get())) return std::nullopt;
    HandleSource source(file.get());
    return scanStream(source, buffer);
}

std::optional<NativeString> longFormOf(const NativeString& path) {
    // Explorer's short path is under MAX_PATH, its long form often not: the buffer grows. A full
    // path of MAX_PATH or more is asked in its extended-length form, as it is opened.
    const NativeString asked = pathToOpen(path);
    const Wow64RedirectionOff redirectionOff;
    return grownText([&](wchar_t* into, DWORD size) { return ::GetLongPathNameW(asked.c_str(), into, size); });
}

}  // namespace pebits
