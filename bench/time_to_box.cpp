// time_to_box [--box] EXE [ARG...]: starts EXE with the ARGs (in this folder) and prints the
// seconds until it ended, or with --box until its first message box shows; then ends it. Timed
// inside Wine, so that Wine's own start is not part of the figure.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "support/windows_boxes.h"

namespace {

// One argument as the C runtime's parser reads it back: quoted when it holds a space or a tab.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

double seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int first = 1;
    const bool box = argc > 1 && std::wcscmp(argv[1], L"--box") == 0;
    if (box) ++first;
    if (first >= argc) {
        std::fwprintf(stderr, L"usage: time_to_box [--box] EXE [ARG...]\n");
        return 2;
    }
    std::wstring commandLine = quoted(argv[first]);
    for (int i = first + 1; i < argc; ++i) commandLine += L" " + quoted(argv[i]);

    // The program's output is not ours to print: it goes to NUL.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE nul =
        ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER start, end;
    ::QueryPerformanceCounter(&start);
    if (!::CreateProcessW(argv[first], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        std::fwprintf(stderr, L"cannot start %ls: error %lu\n", argv[first], ::GetLastError());
        return 1;
    }
    bool shown = false;
    if (box) {
        // The first box's modal loop is the program's first wait for input; then check that it
        // is a box, polling in case the wait ended otherwise.
        ::WaitForInputIdle(process.hProcess, INFINITE);
        while (!(shown = !pebits::testing::boxesOf(process.dwProcessId).empty()) &&
               ::WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {}
    } else {
        ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    ::QueryPerformanceCounter(&end);
    if (box) {
        ::TerminateProcess(process.hProcess, 0);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(nul);
    if (box && !shown) {
        std::fwprintf(stderr, L"%ls showed no box\n", argv[first]);
        return 1;
    }
    std::printf("%.4f\n", seconds(start, end));
    return 0;
}
