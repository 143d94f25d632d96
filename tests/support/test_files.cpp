/*
 * Makes test bytes and minimal images in memory, and puts files and folders on disk for tests to
 * read. On Windows the file functions turn each path into its long form and then call Win32
 * themselves; elsewhere they use the standard library. Making and writing report failure by
 * throwing, while removal stays silent, which lets the TempDir destructor call it.
 */
#include "support/test_files.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "analyzer/pe_format.h"

#ifdef _WIN32
#include <windows.h>

#include "analyzer/win32_text.h"
#endif

namespace pebits::testing {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `size` must be at least 0x86, since the header bytes are set without a check. The machine goes
// in low byte first: 0x8664 puts 0x64 at 0x84 and 0x86 at 0x85.
Bytes imageBytes(std::uint16_t machine, std::size_t size) {
    Bytes bytes(size, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 0x80;
    std::copy(pe::kSignature.begin(), pe::kSignature.end(), bytes.begin() + 0x80);
    bytes[0x84] = static_cast<std::uint8_t>(machine & 0xFF);
    bytes[0x85] = static_cast<std::uint8_t>(machine >> 8);
    return bytes;
}

TempDir::TempDir(const std::filesystem::path& parent) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = parent / ("pebits-test-" + std::to_string(random()));
        // False means that the folder exists already, so another number is tried; a missing parent
        // throws at once.
        if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

#ifdef _WIN32
namespace {
std::string nameOf(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// The path whole (slashes, "." and ".." resolved as Windows does), in the \\?\ form, which
// has no limit on its length, unless it is a UNC path; empty if Windows makes none of it.
std::wstring longForm(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (given.starts_with(L"\\\\?\\")) return given;
    const std::optional<std::wstring> full =
        grownText([&](wchar_t* into, DWORD size) { return ::GetFullPathNameW(given.c_str(), size, into, nullptr); });
    if (!full) return {};
    // C:\a\b.dll becomes \\?\C:\a\b.dll, while \\server\share\b.dll stays as it is.
    return full->starts_with(L"\\\\") ? *full : L"\\\\?\\" + *full;
}

// Works depth first, because RemoveDirectoryW takes only an empty folder; whatever cannot be
// removed stays, with the folders above it.
void removeLongForm(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            // A junction or a link to a folder is not entered, or the files it points at would be
            // deleted. It goes to the branch below, where DeleteFileW refuses it and
            // RemoveDirectoryW removes the link alone.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                removeLongForm(child);
            } else if (!::DeleteFileW(child.c_str())) {
                ::RemoveDirectoryW(child.c_str());
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
}
}  // namespace

void removeTree(const std::filesystem::path& path) {
    const std::wstring full = longForm(path);
    if (!full.empty()) removeLongForm(full);
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    const std::wstring full = longForm(path);
    const HANDLE file = full.empty() ? INVALID_HANDLE_VALUE
                                     : ::CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                     nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot make " + nameOf(path) + ": error " + std::to_string(::GetLastError()));
    }
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    // Checked after the handle is closed, so that the throw leaves none open; a short write counts
    // as a failure.
    if (!wrote || written != bytes.size()) throw std::runtime_error("cannot write " + nameOf(path));
}

void createDirectories(const std::filesystem::path& path) {
    std::wstring full = longForm(path);
    if (full.empty()) throw std::runtime_error("no full path for " + nameOf(path));
    while (full.size() > 1 && full.back() == L'\\') full.pop_back();
    // Each folder on the way down; those that exist (or a UNC path's server and share) fail.
    for (std::size_t at = full.find(L'\\', 4); at != std::wstring::npos; at = full.find(L'\\', at + 1)) {
        ::CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
    }
    ::CreateDirectoryW(full.c_str(), nullptr);
    // The results above are ignored, since making a folder that exists fails too. What stands at
    // the path now decides, and a plain file there throws.
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        throw std::runtime_error("cannot make the folder " + nameOf(path));
    }
}
#else
void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void createDirectories(const std::filesystem::path& path) { std::filesystem::create_directories(path); }

void removeTree(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
#endif

// Runs only if the constructor succeeded, so path_ names a folder that this object made.
TempDir::~TempDir() { removeTree(path_); }

}  // namespace pebits::testing
