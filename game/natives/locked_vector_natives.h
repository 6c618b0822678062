// NativeDrainLockedVector: the words the acting object collected in its locked vector (its
// extension's contacts list, while type bit kContactsEnabled and flag kContactsPending are set)
// handed to the script: their count to result list 0, the first 64 to list 2, then the vector
// emptied and the marks cleared (the type bit only once the vector is idle). The object lock is
// held from the count to the clear, so that a word another thread appends meanwhile waits for the
// lock and stays for the next drain. Answers 1 when it drained, 0 (nothing changed) otherwise.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kDrainListedWords = 64;

uint32_t NativeDrainLockedVector();

}  // namespace tarn::natives
