// The analyzer run as pebits runs it, for tests that look at the three lists.
#pragma once

#include <utility>
#include <vector>

#include "analyzer/analyze_programs.h"

namespace pebits::testing {

// `args` classified as pebits classifies its command line.
inline AnalyzePrograms classify(std::vector<NativeString> args) {
    AnalyzePrograms analyzer(std::move(args));
    analyzer.classifyAll();
    return analyzer;
}

}  // namespace pebits::testing
