// The natives that make and release joint records. Scripts name a record by its slot index in the
// physics system's element pool, or by its index among the joints of the current object's body; a
// released record keeps its slot until its body lets it go.
#pragma once

#include <cstdint>

namespace tarn::natives {

// A joint of the low byte of kind between the actor records of the actor pool's first two slots
// (none where the pool has fewer): its slot index, or -1 when no record was taken.
int32_t NativeJointCreate(uint32_t kind);
// Releases the kit objects of the record at the pool index (the low 16 bits; a pool slot whether
// or not it is in use) and marks it released; an index past the pool or a released record does
// nothing.
void NativeJointRelease(uint32_t index);
// The same for joint record slot (the low byte) of the current body's current variant; no body, an
// index past the variant's joints or a released record does nothing. The record keeps its pool slot
// until the body lets its variant go.
void NativeBodyJointRelease(uint32_t slot);

}  // namespace tarn::natives
