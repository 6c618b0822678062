// Binding a segment's tracks to the targets of the object that plays it: each track cursor's
// target index.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Writes the target index of each track's cursor (cursors: the state's cursor pointers, one per
// track). Until the object's node, part and list tables are searched, the root track binds to
// entry 0 and every other track stays unbound; a segment that binds nothing is left alone.
void ClipTracksBind(uint32_t segment, uint32_t object, uint32_t cursors);

}  // namespace tarn::characters
