// Text as the tests expect it: native literals and the captions of the three boxes.
#pragma once

#include "analyzer/native_string.h"

#define NT_ PEBITS_TEXT  // a native literal: L"..." on Windows

namespace pebits::testing {

// The captions as a user reads them, written here apart from the code's own, so that a wrong
// caption in the code fails. Inline, so that they are set up before the tables of any test
// file that includes this.
inline const NativeString kCaption32 = NT_("32\u30D3\u30C3\u30C8");  // "32ビット"
inline const NativeString kCaption64 = NT_("64\u30D3\u30C3\u30C8");  // "64ビット"
inline const NativeString kCaptionOthers = NT_("\u4F8B\u5916");      // "例外"

}  // namespace pebits::testing
