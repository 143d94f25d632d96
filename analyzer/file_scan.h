// The thin I/O shell around the scanner: the regular-file test and the reading of one file, on
// one open of the file wherever it can be read.
#pragma once

#include <optional>

#include "analyzer/native_string.h"
#include "analyzer/signature_scan.h"

namespace pebits {

// Opens, reads and scans the file that `path` names, closing it on every way out. nullopt when
// `path` names no existing regular file (missing, a folder, a device, a FIFO; symbolic links are
// followed): the path is skipped. A regular file that cannot be opened, or whose reading fails,
// gives Verdict::other (or program32 once that is known).
std::optional<Verdict> classifyFile(const NativeString& path, ScanBuffer& buffer);

// `path` with every short (8.3) alias on its way expanded, as Windows' GetLongPathNameW gives
// it. nullopt where it cannot be had (no such file, a folder on the way that cannot be listed),
// and always where there are no short names (Linux), at no cost.
std::optional<NativeString> longFormOf(const NativeString& path);

}  // namespace pebits
