// The per-frame step of the world's entry vector (area_list: CountedRecord40 entries). Least form:
// it records its call and keeps the vector in the order of objects::WorldObjectCompare, which is
// what the link-record step relies on; the rest of the step comes with the application core.
#pragma once

#include <cstdint>

namespace tarn::app {

void WorldObjectsStep(uint32_t world, uint32_t a, uint32_t b, uint32_t c);

}  // namespace tarn::app
