// NativeSearchObjects: the contact search (ContactSearchNext) from a fresh start for the thread's
// acting object, with the thread's integer argument 1 as the type mask (-1 when missing: any type).
// Result list 0 gets the search's cursor, list 2 the candidate it names (0 when the search ended,
// the candidate index is past the acting object's candidates, or the entry is 0); the answer is 1
// when that object is not 0. Integer argument 0 is not read: the search takes no further words.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The cursor the search starts from: resume at candidate 0 and walk the shapes afresh.
inline constexpr uint32_t kObjectSearchStart = 0x0C000000;

uint32_t NativeSearchObjects();

}  // namespace tarn::natives
