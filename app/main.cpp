// pebits: tells which of the .exe and .dll files it is given are 32-bit or 64-bit images.
#include "analyzer/analyze_programs.h"

namespace {

int run(int argc, pebits::NativeChar** argv) {
    pebits::AnalyzePrograms analyzer(std::vector<pebits::NativeString>(argv + (argc > 0 ? 1 : 0), argv + argc));
    analyzer.classifyAll();
    analyzer.showMessages();
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // Before anything can load a DLL: never from the program's folder or the current one.
    pebits::restrictDllSearch();
    return run(argc, argv);
}
#else
// A report that could not be written fails the run, as a Unix tool's output does.
int main(int argc, char** argv) {
    const int status = run(argc, argv);
    return pebits::reportWritten() ? status : 1;
}
#endif
