// A DLL for the DLL search test (dll_search_test.cpp) to find beside itself, as a file dropped
// next to pebits.exe would lie there: it loads on any Windows and does nothing.
extern "C" __declspec(dllexport) int pebitsPlanted() { return 1; }
