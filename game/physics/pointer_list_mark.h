// The physics command side's collector mark of a list of object pointers (a core::ShortArray of
// 32-bit words), until that side is built.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Relocates the list's storage word and each element below its count (never past its capacity),
// and marks the block of every element that can be a pointer. Its call, with mode, is recorded.
void GcMarkPointerList(uint32_t list, uint32_t mode);

}  // namespace tarn::physics
