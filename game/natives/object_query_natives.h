// The object query natives: lists of the world's objects that carry a component, made, copied and
// released by index and walked with a cursor.
#pragma once

#include <cstdint>

namespace tarn::natives {

// A new list of the objects that carry the component of class tag (and, with a non-zero mask,
// share a type bit with it), owned by the current object: its index, -1 when no list is free.
int32_t NativeQueryObjects(uint32_t tag, uint32_t mask);
// A copy of list (16-bit index) in words of its own: its index, -1 when list names no list in use
// or no copy can be made. A copy is rewound before it is walked.
int32_t NativeCopyQuery(uint32_t list);
void NativeReleaseQuery(uint32_t list);
void NativeQueryRewind(uint32_t list);
// Moves the cursor to the next word that names an object, or to the end.
void NativeQueryNext(uint32_t list);
// The word at the cursor; 0 at the end or for an index that names no list in use.
uint32_t NativeQueryCurrent(uint32_t list);
// 1 when the cursor is at the end, and for an index that names no list in use (nothing to walk).
uint32_t NativeQueryAtEnd(uint32_t list);

}  // namespace tarn::natives
