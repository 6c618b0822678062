// The data blocks of an object's parts data record (ObjectExtension::parts with type bit
// 0x10000000), loaded while the object is shown and freed when it is culled. The effect system that
// owns the parts is not built yet: both are least forms that record their calls
// (game/core/least_form_calls.h) and change nothing.
#pragma once

#include <cstdint>

namespace tarn::scene {

void PartsFreeDataBlocks(uint32_t parts);
void PartsRequestDataBlocks(uint32_t parts);

}  // namespace tarn::scene
