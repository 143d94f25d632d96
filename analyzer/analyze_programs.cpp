#include "analyzer/analyze_programs.h"

#include <utility>

#include "analyzer/file_scan.h"
#include "analyzer/path_rules.h"

namespace pebits {

AnalyzePrograms::AnalyzePrograms(std::vector<NativeString> args)
    : user32(User32::load()), ext{PEBITS_TEXT(".exe"), PEBITS_TEXT(".dll")}, args_(std::move(args)) {}

void AnalyzePrograms::classifyAll() {
    ScanBuffer buffer;
    for (const NativeString& path : args_) {
        // A short alias (Explorer passes one for a path of MAX_PATH or more) counts by the file's
        // own name; the file is still opened by the path as passed.
        std::optional<NativeString> longName =
            mayBeShortAlias(path) ? longNameOf(path, longFormOf(path)) : std::nullopt;
        if (!hasAcceptedEnding(longName ? *longName : path, ext)) continue;
        const std::optional<Verdict> verdict = classifyFile(path, buffer);  // nullopt: no regular file
        if (!verdict) continue;
        FileNames& list = *verdict == Verdict::program32   ? program32
                          : *verdict == Verdict::program64 ? program64
                                                           : others;
        list.push_back(longName ? std::move(*longName) : fileNameOf(path));
    }
}

}  // namespace pebits
