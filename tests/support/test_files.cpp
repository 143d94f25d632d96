#include "support/test_files.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "analyzer/pe_format.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pebits::testing {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir(const std::filesystem::path& parent) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = parent / ("pebits-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

#ifdef _WIN32
namespace {
void removeLongForm(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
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
    const std::wstring absolute = std::filesystem::absolute(path).native();
    removeLongForm(absolute.starts_with(L"\\\\") ? absolute : L"\\\\?\\" + absolute);
}
#else
void removeTree(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
#endif

TempDir::~TempDir() { removeTree(path_); }

}  // namespace pebits::testing
