// Text as the tests expect it: the captions of the three boxes.
#pragma once

#include "analyzer/native_string.h"

namespace pebits::testing {

// The captions as a user reads them, written here apart from the code's own, so that a wrong
// caption in the code fails. Inline, so that they are set up before the tables of any test
// file that includes this.
inline const NativeString kCaption32 = PEBITS_TEXT("32\u30D3\u30C3\u30C8");  // "32ビット"
inline const NativeString kCaption64 = PEBITS_TEXT("64\u30D3\u30C3\u30C8");  // "64ビット"
inline const NativeString kCaptionOthers = PEBITS_TEXT("\u4F8B\u5916");      // "例外"

}  // namespace pebits::testing
