// Files and bytes for the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/native_string.h"
#include "analyzer/pe_format.h"

namespace pebits::testing {

using Bytes = std::vector<std::uint8_t>;

// The two signatures as they stand in a file. Inline, so that they are set up before the
// tables of any test file that includes this.
inline const Bytes kSig32(pe::kSignature32.begin(), pe::kSignature32.end());
inline const Bytes kSig64(pe::kSignature64.begin(), pe::kSignature64.end());

Bytes bytesOf(const std::string& text);
Bytes operator+(Bytes a, const Bytes& b);

// A minimal stand-in for an image: an MZ header, then the signature for `machine` at 0x80.
Bytes imageBytes(std::uint16_t machine, std::size_t size = 512);

// Writes `bytes` to `path`, made anew; on Windows also past MAX_PATH, which Windows allows
// only in the \\?\ form unless long paths are enabled machine-wide.
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

// Makes the folder `path` and the folders above it that are missing; on Windows also past
// MAX_PATH.
void createDirectories(const std::filesystem::path& path);

// Removes `path` and everything under it, quietly; on Windows also past MAX_PATH, where the
// C runtime under std::filesystem gives up.
void removeTree(const std::filesystem::path& path);

// A fresh folder under `parent` (the system's temporary folder by default), removed with
// everything in it.
class TempDir {
public:
    explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const noexcept { return path_; }
    NativeString operator/(const std::filesystem::path& name) const { return (path_ / name).native(); }

private:
    std::filesystem::path path_;
};

// Makes `path` the current folder while it lives; the one before is current again afterwards.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

private:
    std::filesystem::path previous_;
};

}  // namespace pebits::testing
