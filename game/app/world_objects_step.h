// The per-frame step of the world's entry vector (area_list: CountedRecord40 entries): keeps the
// vector in the order of objects::WorldObjectCompare, which is what the link-record step relies
// on.
#pragma once

#include <cstdint>

namespace tarn::app {

void WorldObjectsStep(uint32_t world, uint32_t a, uint32_t b, uint32_t c);

}  // namespace tarn::app
