// The natives that make and release joint records. Scripts name a record by its slot index in the
// physics system's element pool; a released record keeps its slot until its body lets it go.
#pragma once

#include <cstdint>

namespace tarn::natives {

// A joint of the low byte of kind between the actor records of the actor pool's first two slots
// (none where the pool has fewer): its slot index, or -1 when no record was taken.
int32_t NativeJointCreate(uint32_t kind);
// Releases the kit objects of the record at the slot index and marks it released; an index past
// the pool or a released record does nothing.
void NativeJointRelease(uint32_t index);

}  // namespace tarn::natives
