// The path that pebits hands CreateFileW, seen in the call itself: Wine opens a long path in any
// form, and a default Windows (long paths not enabled machine-wide) only in the extended-length
// one. A full path of MAX_PATH characters or more must reach it as "\\?\" or "\\?\UNC\"; a
// shorter one as passed.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/file_scan.h"
#include "analyzer/long_path.h"
#include "analyzer/pe_format.h"
#include "analyzer/signature_scan.h"
#include "analyzer/windows_handle.h"
#include "support/import_hook.h"
#include "support/test_files.h"

namespace pebits {
namespace {

using testing::imageBytes;

using CreateFileFunction = decltype(&::CreateFileW);
CreateFileFunction realCreateFile = nullptr;
std::vector<std::wstring> paths;  // what CreateFileW was given, in order

HANDLE WINAPI recordCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE model) {
    paths.emplace_back(path);
    return realCreateFile(path, access, share, security, disposition, flags, model);
}

struct Opens {
    std::optional<Verdict> verdict;
    std::vector<std::wstring> paths;
};

// classifyFile on `path`, with the paths of its opens.
Opens classifyRecordingOpens(const std::wstring& path) {
    ScanBuffer buffer;
    Opens result;
    {
        const testing::ImportHook hook("kernel32.dll", "CreateFileW", reinterpret_cast<const void*>(&recordCreateFile));
        EXPECT_TRUE(hook) << "this program does not import CreateFileW from KERNEL32";
        realCreateFile = reinterpret_cast<CreateFileFunction>(hook.original());
        paths.clear();
        result.verdict = classifyFile(path, buffer);
    }
    result.paths = paths;
    return result;
}

// `folder` + "\" + a name of 'n's ending in `ending`: `size` characters in all.
std::wstring padded(const std::wstring& folder, std::size_t size, const wchar_t* ending) {
    const std::wstring end = ending;
    return folder + L"\\" + std::wstring(size - folder.size() - 1 - end.size(), L'n') + end;
}

class OpenedPaths : public ::testing::Test {
protected:
    testing::TempDir dir;
    const std::wstring base = dir.path().native();
    // 150 characters of folder name: a name under it makes a path past MAX_PATH.
    const std::wstring deep = base + L"\\" + std::wstring(150, L'f');
};

TEST_F(OpenedPaths, FromMaxPathOnDrivePathsAreExtended) {
    ASSERT_LT(deep.size() + 10, std::size_t{kMaxPath});
    testing::createDirectories(deep);
    const std::wstring under = padded(base, kMaxPath - 1, L".exe"), at = padded(base, kMaxPath, L".dll"),
                       past = padded(deep, 320, L".dll");
    testing::writeFile(under, imageBytes(pe::kMachineI386));
    testing::writeFile(at, imageBytes(pe::kMachineAmd64));
    testing::writeFile(past, imageBytes(pe::kMachineI386));
    const std::wstring relative = past.substr(deep.size() + 1);  // opened from `deep`, full past MAX_PATH
    const struct {
        std::wstring path;
        std::wstring opened;
        Verdict verdict;
    } rows[] = {
        {under, under, Verdict::program32},
        {at, L"\\\\?\\" + at, Verdict::program64},
        {past, L"\\\\?\\" + past, Verdict::program32},
        {relative, L"\\\\?\\" + past, Verdict::program32},
    };
    const testing::CurrentFolder current(deep);
    for (const auto& row : rows) {
        const Opens opens = classifyRecordingOpens(row.path);
        EXPECT_EQ(opens.verdict, row.verdict) << row.path.size() << " characters";
        EXPECT_EQ(opens.paths, std::vector<std::wstring>{row.opened}) << row.path.size() << " characters";
    }

    // Held by a handle that shares nothing: the second look, whether it is a regular file, opens
    // the extended form too.
    const WindowsHandle held(
        ::CreateFileW((L"\\\\?\\" + past).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const Opens opens = classifyRecordingOpens(past);
    EXPECT_EQ(opens.verdict, Verdict::other);
    EXPECT_EQ(opens.paths, (std::vector<std::wstring>{L"\\\\?\\" + past, L"\\\\?\\" + past}));
}

TEST_F(OpenedPaths, FromMaxPathUncPathsAreExtended) {
    // The temporary folder through the administrative share of its drive. Whether that reaches
    // the files depends on the machine (Wine has no shares), so only the paths are compared:
    // every open of one path, a second look where the first was refused.
    ASSERT_EQ(base[1], L':') << base;
    const std::wstring share = L"\\\\localhost\\" + base.substr(0, 1) + L"$" + deep.substr(2);
    const std::wstring under = padded(share, kMaxPath - 1, L".dll"), at = padded(share, kMaxPath, L".exe"),
                       past = padded(share, 320, L".dll");
    const struct {
        std::wstring path;
        std::wstring opened;
    } rows[] = {
        {under, under},
        {at, L"\\\\?\\UNC\\" + at.substr(2)},
        {past, L"\\\\?\\UNC\\" + past.substr(2)},
    };
    for (const auto& row : rows) {
        const Opens opens = classifyRecordingOpens(row.path);
        ASSERT_FALSE(opens.paths.empty()) << row.path.size() << " characters: no open";
        EXPECT_EQ(opens.paths, std::vector<std::wstring>(opens.paths.size(), row.opened))
            << row.path.size() << " characters";
    }
}

}  // namespace
}  // namespace pebits
#endif  // _WIN32
