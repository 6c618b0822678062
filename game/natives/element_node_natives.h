// Interface elements (nodes) as wholes, for scripts: their active and running bits and the step
// their clock stands at. An element id of -1 or one that names no element does nothing; the step
// then reads -1.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The active bit; recurse (low byte) not 0 copies it into every item's state bit 7.
void NativeNodeSetFlag6(uint32_t element_id, uint32_t value, uint32_t recurse);
// The running bit; every item's target hears of a change.
void NativeNodeSetFlag7(uint32_t element_id, uint32_t value);
uint32_t NativeNodeGetStep(uint32_t element_id);

}  // namespace tarn::natives
