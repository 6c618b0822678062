// The collector's steps for ShortArrays of pointers.
#pragma once

#include <cstdint>

namespace tarn::render {

// array is a ShortArray of pointers: its storage and every element of 8192 or more are relocated.
void GcRelocatePtrArray(uint32_t array);
// The same for an array of MeshGroups, each relocated element then visited with
// GcMarkPtrArrayObject.
void GcRelocateMarkPtrArray(uint32_t array);

}  // namespace tarn::render
