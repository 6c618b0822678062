// The collector's steps of the parts records: a parts object, the template slot it holds, and
// (declared with the records) each part.
#pragma once

#include <cstdint>

namespace tarn::render {

// Marks the object once: its owner transform relocated, its template slot and every part visited.
void GcMarkPartsObject(uint32_t object);
// The template field of a parts object (its address): relocated, the template marked once and its
// parts object visited.
void GcMarkTemplateSlot(uint32_t slot);

}  // namespace tarn::render
