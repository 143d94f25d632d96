// pebits.exe as a user meets it on Windows: started with a command line, its boxes found on the
// screen through USER32, read, and closed with their OK button, one after another.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "analyzer/long_path.h"
#include "analyzer/pe_format.h"
#include "analyzer/windows_handle.h"
#include "support/native_text.h"
#include "support/test_files.h"
#include "support/windows_boxes.h"
#include "support/windows_host.h"

namespace pebits {
namespace {

namespace fs = std::filesystem;
using testing::boxesOf;
using testing::classOf;
using testing::imageBytes;
using testing::kCaption32;
using testing::kCaption64;
using testing::kCaptionOthers;
using testing::runsOnWine;
using testing::textOf;
using testing::writeFile;

std::wstring wide(const char* utf8) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring text(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1) ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), size);
    return text;
}

// The folder of this test program: pebits.exe and the fixtures lie beside it.
fs::path programFolder() {
    std::wstring path(kMaxPath, L'\0');
    for (;;) {
        const DWORD size = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (size == 0) return {};
        if (size < path.size()) return fs::path(path.substr(0, size)).parent_path();
        path.resize(path.size() * 2);
    }
}

const fs::path& pebitsExe() {
    static const fs::path exe = programFolder() / L"pebits.exe";
    return exe;
}

// A path as one command-line argument: quoted where it holds a space (a temporary folder may).
std::wstring argument(const fs::path& path) {
    const std::wstring& text = path.native();
    return text.find(L' ') == std::wstring::npos ? text : L"\"" + text + L"\"";
}

struct Box {
    std::wstring caption;
    std::wstring text;
    bool operator==(const Box&) const = default;
};

void PrintTo(const Box& box, std::ostream* out) {
    *out << ::testing::PrintToString(box.caption) << ": " << ::testing::PrintToString(box.text);
}

// What a box is made of besides its texts.
struct Parts {
    std::wstring text;  // of the static control with id 0xFFFF, where MessageBox puts the message
    int textControls = 0;
    std::vector<HWND> icons;            // static controls that show an icon
    std::vector<std::wstring> buttons;  // "id text" of each visible button
    HWND ok = nullptr;
};

Parts partsOf(HWND box) {
    Parts parts;
    struct Visit {
        static BOOL CALLBACK child(HWND child, LPARAM param) {
            auto& parts = *reinterpret_cast<Parts*>(param);
            if (!::IsWindowVisible(child)) return TRUE;
            const std::wstring name = classOf(child);
            const int id = ::GetDlgCtrlID(child);
            const LONG style = ::GetWindowLongW(child, GWL_STYLE);
            if (_wcsicmp(name.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
                DWORD_PTR icon = 0;
                ::SendMessageTimeoutW(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon);
                if (icon != 0) parts.icons.push_back(child);
            } else if (_wcsicmp(name.c_str(), L"Static") == 0 && id == 0xFFFF) {
                ++parts.textControls;
                parts.text = textOf(child);
            } else if (_wcsicmp(name.c_str(), L"Button") == 0) {
                parts.buttons.push_back(std::to_wstring(id) + L" " + textOf(child));
                if (id == IDOK) parts.ok = child;
            }
            return TRUE;
        }
    };
    ::EnumChildWindows(box, &Visit::child, reinterpret_cast<LPARAM>(&parts));
    return parts;
}

// What the screen shows of a window: its size, then its pixels.
using Pixels = std::vector<std::uint32_t>;

Pixels screenPixels(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return {};
    Pixels pixels(2 + static_cast<std::size_t>(width) * height);
    pixels[0] = width, pixels[1] = height;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = bitmap != nullptr ? ::SelectObject(dc, bitmap) : nullptr;
    if (bitmap != nullptr && ::BitBlt(dc, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY)) {
        std::copy_n(static_cast<const std::uint32_t*>(bits), pixels.size() - 2, pixels.begin() + 2);
    } else {
        pixels.clear();
    }
    if (bitmap != nullptr) {
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

// A window's pixels once painted: the same twice in a row and not of one colour.
Pixels paintedPixels(HWND window) {
    Pixels last;
    for (int attempt = 0; attempt < 100; ++attempt) {
        Pixels now = screenPixels(window);
        const bool plain =
            now.size() <= 3 || std::all_of(now.begin() + 3, now.end(), [&](auto p) { return p == now[2]; });
        if (!plain && now == last) return now;
        last = std::move(now);
        ::Sleep(20);
    }
    return {};
}

// Screenshots through ImageMagick on the X display that Wine draws on, where there is one: only
// under Wine, with ImageMagick on the Unix side and the folder on Wine's Z: drive (the Unix
// root). Wine starts a Unix program from CreateProcessW but gives no handle to wait on: each
// picture is written under a temporary name and renamed when done, and the file's coming is
// what is waited for.
class Camera {
public:
    explicit Camera(fs::path folder) : folder_(std::move(folder)) {}

    static bool available(const fs::path& folder) {
        const std::wstring drive = folder.native().substr(0, 2);
        return runsOnWine() && (drive == L"Z:" || drive == L"z:") && fs::exists(L"Z:\\bin\\sh") &&
               fs::exists(L"Z:\\usr\\bin\\import");
    }

    void shoot(HWND box) {
        RECT rect{};
        ::GetWindowRect(box, &rect);
        // The box's own rectangle, cut at the screen's top and left edges.
        const long left = std::max(0L, rect.left), top = std::max(0L, rect.top);
        const std::string crop = std::to_string(rect.right - left) + "x" + std::to_string(rect.bottom - top) + "+" +
                                 std::to_string(left) + "+" + std::to_string(top);
        shots_.push_back("box" + std::to_string(shots_.size() + 1) + ".png");
        unix("import -window root -crop " + crop + " +repage", shots_.back());
    }

    // The shots side by side in one picture.
    void montage(const std::string& name) {
        std::string command = "convert";
        for (const std::string& shot : shots_) command += " " + shot;
        unix(command + " -bordercolor white -border 8 +append", name);
    }

private:
    // Runs `command` with the file `target` (in the folder) as its last argument.
    void unix(const std::string& command, const std::string& target) {
        const fs::path done = folder_ / target;
        fs::remove(done);
        const std::string script =
            "cd '" + unixPath(folder_) + "' && " + command + " part-" + target + " && mv part-" + target + " " + target;
        std::wstring line = L"/bin/sh -c \"" + wide(script.c_str()) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &process));
        const WindowsHandle processHandle(process.hProcess), threadHandle(process.hThread);
        for (int wait = 0; wait < 200 && !fs::exists(done); ++wait) ::Sleep(50);
        EXPECT_TRUE(fs::exists(done)) << "no picture " << done;
    }

    static std::string unixPath(const fs::path& path) {
        std::string text = path.string();
        if (text.size() >= 2 && (text[0] == 'Z' || text[0] == 'z') && text[1] == ':') text = text.substr(2);
        for (char& c : text) c = c == '\\' ? '/' : c;
        return text;
    }

    fs::path folder_;
    std::vector<std::string> shots_;
};

struct Outcome {
    std::vector<Box> boxes;
    DWORD exitCode = 0xDEAD;
    std::vector<std::string> faults;  // anything a box or the run did wrong besides its texts
};

constexpr DWORD kRunLimitMs = 30000;

// Starts `exe` (a pebits.exe) with `arguments` as its command line's tail, in `folder`, and
// closes each box it shows with its OK button, checking every box's make on the way.
Outcome runPebits(const fs::path& pebits, const std::wstring& arguments, const fs::path& folder,
                  const Pixels& information, Camera* camera) {
    const std::wstring& exe = pebits.native();
    Outcome run;
    std::wstring line = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                          &process)) {
        run.faults.push_back("CreateProcessW failed: " + std::to_string(::GetLastError()));
        return run;
    }
    const WindowsHandle processHandle(process.hProcess), threadHandle(process.hThread);
    HWND current = nullptr;
    const DWORD start = ::GetTickCount();
    for (;;) {
        const bool ended = ::WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0;
        const std::vector<HWND> open = boxesOf(process.dwProcessId);
        if (open.size() > 1) run.faults.push_back("two boxes at once");
        for (HWND box : open) {
            if (box == current) continue;
            if (current != nullptr && ::IsWindow(current)) run.faults.push_back("a box before the last one closed");
            current = box;
            ::Sleep(30);  // its texts set
            const Parts parts = partsOf(box);
            const std::string at = "box " + std::to_string(run.boxes.size() + 1) + ": ";
            run.boxes.push_back({textOf(box), parts.text});
            if (parts.textControls != 1) run.faults.push_back(at + "no single text control 0xFFFF");
            if (parts.icons.size() != 1) {
                run.faults.push_back(at + std::to_string(parts.icons.size()) + " icons");
            } else if (paintedPixels(parts.icons[0]) != information) {
                run.faults.push_back(at + "the icon is not the information icon");
            }
            if (parts.buttons != std::vector<std::wstring>{L"1 OK"} || parts.ok == nullptr) {
                run.faults.push_back(at + "no single OK button");
            }
            if (camera != nullptr) camera->shoot(box);
            // A click on OK as the user makes it; the box must then go.
            if (parts.ok != nullptr) ::PostMessageW(parts.ok, BM_CLICK, 0, 0);
            for (int wait = 0; wait < 500 && ::IsWindow(box); ++wait) ::Sleep(10);
            if (::IsWindow(box)) {
                run.faults.push_back(at + "did not close on OK");
                ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
        }
        if (ended) break;  // only after a last look for boxes
        if (::GetTickCount() - start > kRunLimitMs) {
            run.faults.push_back("pebits did not end within 30 s");
            ::TerminateProcess(process.hProcess, 0xDEAD);
            ::WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    ::GetExitCodeProcess(process.hProcess, &run.exitCode);
    return run;
}

// Shows a box of this process from another thread, as pebits would, and hands it to `look`.
// False if no such box was seen: without a display MessageBoxW returns at once, and every run
// of pebits would then pass for one that shows no box.
bool showOwnBox(unsigned style, const std::function<void(HWND)>& look) {
    std::atomic<bool> returned = false;
    std::thread shower([&] {
        ::MessageBoxW(nullptr, L"probe\nline", L"pebits driver probe", style);
        returned = true;
    });
    bool seen = false;
    for (int wait = 0; wait < 1000 && !seen && !returned; ++wait) {
        for (HWND box : boxesOf(::GetCurrentProcessId())) {
            if (textOf(box) != L"pebits driver probe" || partsOf(box).text != L"probe\nline") continue;
            seen = true;
            look(box);
            ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        ::Sleep(10);
    }
    shower.join();
    return seen;
}

// How the information icon looks in a box on this screen; empty if boxes cannot be seen or
// the look does not tell the information icon from the warning icon.
Pixels informationIconOnScreen() {
    Pixels information, warning;
    const auto iconOf = [](Pixels& into) {
        return [&into](HWND box) {
            const Parts parts = partsOf(box);
            if (parts.icons.size() == 1) into = paintedPixels(parts.icons[0]);
        };
    };
    if (!showOwnBox(MB_OK | MB_ICONINFORMATION, iconOf(information))) return {};
    if (!showOwnBox(MB_OK | MB_ICONWARNING, iconOf(warning))) return {};
    return information != warning ? information : Pixels{};
}

class Boxes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { information_ = informationIconOnScreen(); }

    // Each test in a fresh folder in the temporary folder, named for the test.
    Boxes() : folder_(dir_.path() / ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        fs::create_directories(folder_);
    }

    void SetUp() override {
        ASSERT_TRUE(fs::is_regular_file(pebitsExe())) << "no pebits.exe beside the test program: " << pebitsExe();
        ASSERT_FALSE(information_.empty()) << "cannot see a message box of its own and its icon: no display?";
    }

    const fs::path& folder() const { return folder_; }
    void image(const fs::path& name, std::uint16_t machine) { writeFile(folder_ / name, imageBytes(machine)); }

    Outcome expectBoxes(const std::wstring& arguments, const std::vector<Box>& expected, Camera* camera = nullptr,
                        const fs::path& exe = pebitsExe()) {
        Outcome run = runPebits(exe, arguments, folder_, information_, camera);
        EXPECT_EQ(run.boxes, expected) << "command line: " << ::testing::PrintToString(arguments);
        EXPECT_EQ(run.faults, std::vector<std::string>{});
        EXPECT_EQ(run.exitCode, 0u);
        return run;
    }

private:
    static Pixels information_;
    testing::TempDir dir_;
    fs::path folder_;
};

Pixels Boxes::information_;

TEST_F(Boxes, NoBoxWhenNothingIsAccepted) {
    image("upper.EXE", pe::kMachineI386);
    image("a.txt", pe::kMachineI386);
    fs::create_directory(folder() / "folder.exe");
    expectBoxes(L"", {});
    expectBoxes(L"--help -h /? missing.exe upper.EXE a.txt folder.exe \"\"", {});
}

TEST_F(Boxes, ThreeBoxesInOrderOneAtATime) {
    image("setup.exe", pe::kMachineI386);
    fs::create_directory(folder() / "x64");
    image("x64/helper.dll", pe::kMachineAmd64);
    image("x64/core.dll", pe::kMachineAmd64);
    writeFile(folder() / L"\u8AAD\u3093\u3067\u306D.dll", testing::bytesOf("notes"));  // 読んでね.dll, no image
    std::unique_ptr<Camera> camera;
    // Beside the test folder: the build's folder under Wine (build/<preset>/boxes).
    const fs::path shots = programFolder().parent_path() / L"boxes";
    if (Camera::available(shots)) {
        fs::create_directories(shots);
        camera = std::make_unique<Camera>(shots);
    }
    expectBoxes(L"setup.exe x64\\helper.dll notes.txt x64\\core.dll \u8AAD\u3093\u3067\u306D.dll setup.exe",
                {{kCaption32, L"setup.exe\nsetup.exe"},
                 {kCaption64, L"helper.dll\ncore.dll"},
                 {kCaptionOthers, L"\u8AAD\u3093\u3067\u306D.dll"}},
                camera.get());
    if (camera) camera->montage("boxes.png");
}

TEST_F(Boxes, NamesOfEveryKind) {
    // Japanese, a character outside the BMP (a surrogate pair), spaces, an apostrophe; quoted
    // on the command line by Windows rules.
    const std::wstring japanese = L"\u65E5\u672C\u8A9E\u306E\u30D5\u30A1\u30A4\u30EB.exe";
    const std::wstring astral = L"\U0001F600\U00020B9F.dll";
    image(japanese, pe::kMachineI386);
    image(astral, pe::kMachineAmd64);
    image("with space.exe", pe::kMachineI386);
    image("it's.dll", pe::kMachineAmd64);
    image("-v.exe", pe::kMachineAmd64);
    expectBoxes(
        japanese + L" " + astral + L" \"with space.exe\" it's.dll with\" \"space.exe -v.exe \"q\\\"uote.exe\"",
        {{kCaption32, japanese + L"\nwith space.exe\nwith space.exe"}, {kCaption64, astral + L"\nit's.dll\n-v.exe"}});
}

TEST_F(Boxes, PathsOfEveryForm) {
    fs::create_directories(folder() / "sub" / "deeper");
    image("sub/a.exe", pe::kMachineI386);
    image("b.dll", pe::kMachineAmd64);
    image("name.exe", pe::kMachineAmd64);
    fs::path deep = folder();
    while (deep.native().size() < 300) deep /= std::wstring(50, L'd');
    testing::createDirectories(deep);
    writeFile(deep / L"long.dll", imageBytes(pe::kMachineI386));
    ASSERT_GT((deep / L"long.dll").native().size(), 260u);
    const std::wstring drive = folder().native().substr(0, 2);  // the temporary folder's, "C:"
    expectBoxes(L"sub/a.exe sub\\deeper\\..\\a.exe ./b.dll " + argument(folder() / "b.dll") + L" " +
                    argument((folder() / "sub/../b.dll").generic_wstring()) + L" " + drive + L"name.exe " +
                    argument(deep / L"long.dll"),
                {{kCaption32, L"a.exe\na.exe\nlong.dll"}, {kCaption64, L"b.dll\nb.dll\nb.dll\nname.exe"}});
}

TEST_F(Boxes, FilesHeldOpenByAnotherProcess) {
    image("written.dll", pe::kMachineAmd64);
    image("locked.dll", pe::kMachineAmd64);
    // This process holds them: one as a writer that lets readers in, one shared with no one.
    const WindowsHandle writer(::CreateFileW((folder() / "written.dll").c_str(), GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    const WindowsHandle exclusive(
        ::CreateFileW((folder() / "locked.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(writer.get(), INVALID_HANDLE_VALUE);
    ASSERT_NE(exclusive.get(), INVALID_HANDLE_VALUE);
    expectBoxes(L"written.dll locked.dll", {{kCaption64, L"written.dll"}, {kCaptionOthers, L"locked.dll"}});
}

TEST_F(Boxes, DeviceNamesNeitherCountNorHang) {
    image("a.exe", pe::kMachineI386);
    expectBoxes(L"NUL.dll CON.exe nul.exe AUX.dll COM1.exe PRN.dll a.exe sub\\CON.exe", {{kCaption32, L"a.exe"}});
}

TEST_F(Boxes, RealImages) {
    // The toolchains' libstdc++ DLLs, which travel beside the test program.
    const fs::path x64 = programFolder() / L"fixtures\\x64\\libstdc++-6.dll";
    const fs::path x86 = programFolder() / L"fixtures\\x86\\libstdc++-6.dll";
    ASSERT_TRUE(fs::is_regular_file(x64)) << x64;
    ASSERT_TRUE(fs::is_regular_file(x86)) << x86;
    // A 64-bit image that carries a 32-bit one (as an installer carries its payload). Copied
    // through the streams: the two are 45 MB, more than a 32-bit process may find in one piece.
    {
        std::ifstream outer(x64, std::ios::binary), inner(x86, std::ios::binary);
        std::ofstream carrier(folder() / "carrier.exe", std::ios::binary);
        carrier << outer.rdbuf() << inner.rdbuf();
        ASSERT_TRUE(carrier.flush()) << "cannot write carrier.exe";
    }
    const std::wstring self = pebitsExe().native();
    const std::wstring selfName = pebitsExe().filename().native();
    const bool self64 = sizeof(void*) == 8;
    std::vector<Box> expected = {{kCaption32, x86.filename().native() + L"\ncarrier.exe"},
                                 {kCaption64, x64.filename().native()}};
    (self64 ? expected[1] : expected[0]).text += L"\n" + selfName;
    expectBoxes(L"\"" + x86.native() + L"\" \"" + x64.native() + L"\" carrier.exe \"" + self + L"\"", expected);
}

// DLLs that a box makes USER32 load on demand, which a search that still looked in the
// program's folder would load from there: uxtheme for the themes, dwmapi, and msimg32 for
// comctl32; none of them a KnownDLL, which Windows takes from the system folder alone.
constexpr const wchar_t* kLoadedOnDemand[] = {L"uxtheme.dll", L"dwmapi.dll", L"msimg32.dll"};

// pebits.exe started from a folder that holds it, the files it is given and DLLs of those
// names, as in a Downloads folder: the boxes come up and no planted DLL is loaded.
TEST_F(Boxes, DllsBesidePebitsAreNeverLoaded) {
    const fs::path planted = programFolder() / L"fixtures\\pebits-planted.dll";
    ASSERT_TRUE(fs::is_regular_file(planted)) << planted;
    // Guards the fixture: a planted DLL that is loaded leaves its marker.
    {
        const fs::path probe = folder() / L"probe" / L"pebits-planted.dll";
        fs::create_directories(probe.parent_path());
        fs::copy_file(planted, probe);
        const HMODULE loaded = ::LoadLibraryW(probe.c_str());
        ASSERT_NE(loaded, nullptr) << "error " << ::GetLastError();
        ::FreeLibrary(loaded);
        ASSERT_TRUE(fs::exists(probe.native() + L".loaded")) << "the planted DLL leaves no marker when loaded";
    }
    const fs::path exe = folder() / L"pebits.exe";
    fs::copy_file(pebitsExe(), exe);
    for (const wchar_t* name : kLoadedOnDemand) fs::copy_file(planted, folder() / name);
    image("setup.exe", pe::kMachineI386);
    image("helper.dll", pe::kMachineAmd64);
    // Wine loads its own builtin DLL of such a name wherever a search finds the file, unless
    // told to prefer the native one: so told, for pebits.exe alone, a search that reached this
    // folder would load the planted file. Told through the registry, since Wine hands a child
    // the WINEDLLOVERRIDES of its own start, not one set here. Windows has no such setting.
    // Not for msimg32: Wine 8 resolves comctl32's delay-load of it by the program's folder
    // whatever search the process set, so there it would load the planted file in any case.
    const bool wine = runsOnWine();
    constexpr const wchar_t* kWineAppKey = L"Software\\Wine\\AppDefaults\\pebits.exe";
    if (wine) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kWineAppKey) + L"\\DllOverrides").c_str(), 0,
                                    nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const wchar_t* name : {L"uxtheme", L"dwmapi"}) {
            static constexpr wchar_t kNativeFirst[] = L"native,builtin";
            ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(kNativeFirst), sizeof kNativeFirst);
        }
        ::RegCloseKey(key);
    }
    expectBoxes(L"setup.exe helper.dll", {{kCaption32, L"setup.exe"}, {kCaption64, L"helper.dll"}}, nullptr, exe);
    if (wine) ::RegDeleteTreeW(HKEY_CURRENT_USER, kWineAppKey);
    for (const wchar_t* name : kLoadedOnDemand) {
        EXPECT_FALSE(fs::exists(folder() / (std::wstring(name) + L".loaded")))
            << "pebits.exe loaded the " << name << " beside it";
    }
}

}  // namespace
}  // namespace pebits
