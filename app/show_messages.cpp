/*
 * Shows one box for each group of names that is not empty, in the order of `rows`, and nothing at
 * all when user32 offers no message-box function.
 */
#include "analyzer/analyze_programs.h"

namespace pebits {

namespace {
constexpr unsigned kInformationOk = 0x40;  // MB_OK | MB_ICONINFORMATION
}

void AnalyzePrograms::showMessages() const {
    const struct {
        const FileNames& names;
        const NativeChar* caption;
    } rows[] = {
        {program32, PEBITS_TEXT("32\u30D3\u30C3\u30C8")},  // "32ビット"
        {program64, PEBITS_TEXT("64\u30D3\u30C3\u30C8")},  // "64ビット"
        {others, PEBITS_TEXT("\u4F8B\u5916")},             // "例外"
    };
    const MessageBoxFunction messageBox = user32.messageBox();
    if (messageBox == nullptr) return;
    for (const auto& row : rows) {
        if (row.names.empty()) continue;
        NativeString text;
        for (std::size_t i = 0; i < row.names.size(); ++i) {
            // The line feed goes before every name but the first, so two names get one between
            // them and the text has no empty last line.
            if (i > 0) text += PEBITS_TEXT('\n');
            text += boxLine(row.names[i]);
        }
        messageBox(nullptr, text.c_str(), row.caption, kInformationOk);  // blocks until closed
    }
}

}  // namespace pebits
