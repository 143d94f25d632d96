// USER32 as pebits.exe loads it: from the system folder, with and without the DLL search
// that Windows 7 lacks until KB2533623. A program of its own: it shows real boxes, and the
// 32-bit build under qemu-user has been seen to die in file tests run after boxes in the
// same process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <thread>

#include "analyzer/analyze_programs.h"
#include "analyzer/long_path.h"
#include "support/native_text.h"
#include "support/windows_boxes.h"

namespace pebits {
namespace {

using testing::kCaption64;
using testing::kCaptionOthers;

// Where the module that holds `function` was loaded from, in lower case.
std::wstring moduleFileOf(const void* function) {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(function), &module);
    wchar_t path[kMaxPath] = {};
    ::GetModuleFileNameW(module, path, kMaxPath);
    std::wstring text = path;
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Whether `path` (in lower case) is the file `name` of the system folder. A 32-bit program on
// 64-bit Windows may be told either folder for a system DLL: System32, which it asks for, or
// SysWOW64, from which WOW64 loads it.
bool inSystemFolder(const std::wstring& path, const wchar_t* name) {
    const auto lower = [](std::wstring text) {
        std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
        return text;
    };
    wchar_t folder[kMaxPath] = {};
    ::GetSystemDirectoryW(folder, kMaxPath);
    if (path == lower(std::wstring(folder) + L"\\" + name)) return true;
    wchar_t wow64[kMaxPath] = {};
    return sizeof(void*) == 4 && ::GetSystemWow64DirectoryW(wow64, kMaxPath) != 0 &&
           path == lower(std::wstring(wow64) + L"\\" + name);
}

void* lookupFindsNothing(const char*) { return nullptr; }

// The text of the first box of this process with `caption` that shows up within 10 s, closed
// with OK; "<none>" if none came.
std::wstring closeBoxCaptioned(const std::wstring& caption) {
    for (int wait = 0; wait < 1000; ++wait) {
        for (HWND box : testing::boxesOf(::GetCurrentProcessId())) {
            if (testing::textOf(box) != caption) continue;
            ::Sleep(30);  // its text set
            wchar_t text[256] = {};
            ::GetDlgItemTextW(box, 0xFFFF, text, 256);
            ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return text;
        }
        ::Sleep(10);
    }
    return L"<none>";
}

TEST(LoadUser32, LoadedFromTheSystemFolderWithTheSearchRestricted) {
    EXPECT_TRUE(restrictDllSearch()) << "SetDefaultDllDirectories is there on Windows 8 and later";
    const User32 user32 = User32::load();
    ASSERT_NE(user32.messageBox(), nullptr);
    const std::wstring file = moduleFileOf(reinterpret_cast<const void*>(user32.messageBox()));
    EXPECT_TRUE(inSystemFolder(file, L"user32.dll")) << file;
}

TEST(LoadUser32, WithoutSetDefaultDllDirectoriesItLoadsByFullPathAndTheBoxesShow) {
    // A Windows 7 without KB2533623: the lookup finds nothing, so nothing is restricted and
    // USER32 is loaded by its full path in the system folder.
    EXPECT_FALSE(restrictDllSearch(&lookupFindsNothing));
    AnalyzePrograms analyzer({});
    analyzer.user32 = User32::load(&lookupFindsNothing);
    ASSERT_NE(analyzer.user32.messageBox(), nullptr);
    const std::wstring file = moduleFileOf(reinterpret_cast<const void*>(analyzer.user32.messageBox()));
    EXPECT_TRUE(inSystemFolder(file, L"user32.dll")) << file;
    analyzer.program64 = {L"b.dll", L"c.dll"};
    analyzer.others = {L"t.dll"};
    std::wstring texts[2];
    std::thread closer([&] {
        texts[0] = closeBoxCaptioned(kCaption64);
        texts[1] = closeBoxCaptioned(kCaptionOthers);
    });
    analyzer.showMessages();  // returns once both boxes are closed
    closer.join();
    EXPECT_EQ(texts[0], L"b.dll\nc.dll");
    EXPECT_EQ(texts[1], L"t.dll");
}

}  // namespace
}  // namespace pebits
