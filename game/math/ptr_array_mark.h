// The collector's mark routine of a PtrArray16 of SplinePaths, reached from its global root.
#pragma once

#include <cstdint>

namespace tarn::math {

// Marks the array and brings every occupied slot and its path's pointers up to date. The slots
// are walked as the release walks them, until the count of occupied ones has been seen (or the
// block ends), since they may lie anywhere in the block; a path named by two slots is relocated
// once.
void GcMarkPtrArray16(uint32_t array);

}  // namespace tarn::math
