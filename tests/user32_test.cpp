// USER32 as pebits.exe loads it where Windows lacks the DLL search (Windows 7 until KB2533623),
// and its boxes show. (Which file is loaded, with the search and without it, is seen from a
// program that does not import USER32: dll_search_test.cpp.) A program of its own: it shows
// real boxes, and the 32-bit build under qemu-user has been seen to die in file tests run after
// boxes in the same process.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "analyzer/analyze_programs.h"
#include "support/native_text.h"
#include "support/windows_boxes.h"

namespace pebits {
namespace {

using testing::kCaption64;
using testing::kCaptionOthers;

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

TEST(LoadUser32, WithoutSetDefaultDllDirectoriesItLoadsByFullPathAndTheBoxesShow) {
    // A Windows 7 without KB2533623: the lookup finds nothing, so nothing is restricted and
    // USER32 is loaded by its full path in the system folder.
    EXPECT_FALSE(restrictDllSearch(&lookupFindsNothing));
    AnalyzePrograms analyzer({});
    analyzer.user32 = User32::load(&lookupFindsNothing);
    ASSERT_NE(analyzer.user32.messageBox(), nullptr);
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
