// The object's bindings block, read at the object directory's cursors by object creation.
#pragma once

#include <cstdint>

namespace tarn::objects {

// Reads the bindings block into the object's sound emitter (word, the kind data's +8): the ids of
// the emitter's two sound-binding records, then its three tuning floats. The ids are bound by kind
// as counted references into the emitter's record slots. A block the cursors do not hold whole
// binds nothing: false, logged, the cursors left where they were, so the caller refuses the object.
bool ObjectBindingsRead(uint32_t word, uint32_t creation_argument, uint32_t unset, uint32_t kind_data);

}  // namespace tarn::objects
