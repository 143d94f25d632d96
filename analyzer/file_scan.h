// The thin I/O shell around the scanner: the regular-file test and the reading of one file.
#pragma once

#include <optional>

#include "analyzer/native_string.h"
#include "analyzer/signature_scan.h"

namespace pebits {

// True when `path` names an existing regular file, following symbolic links.
bool isRegularFile(const NativeString& path);

// Opens, reads and scans one file, closing it on every way out. A file that cannot be opened
// or whose reading fails gives Verdict::other (or program32 once that is known). nullopt when
// what was opened is no regular file after all (the path was swapped for a FIFO or a device).
std::optional<Verdict> classifyFile(const NativeString& path, ScanBuffer& buffer);

}  // namespace pebits
