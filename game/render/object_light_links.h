// The lights linked to a render object: RenderObject::lights holds light_count links ordered by
// light kind, and light_bits counts the links of kinds 1 to 3 in fields of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct LightLink {
  orvix::be<float> distance_squared;  // from the object when the light was linked
  orvix::be<uint32_t> light;          // the light's loaded record
};
static_assert(sizeof(LightLink) == 8);

inline constexpr uint8_t kUnlinkedLightKind = 4;  // a light of this kind is never linked

// A kind's count in RenderObject::light_bits: kind 2 in bits 2 to 4, kind 1 in bits 5 to 7, kind 3
// in bits 8 and 9; each wraps within its bits. Other kinds have no count.
struct LightCountField {
  uint32_t shift;
  uint32_t mask;  // before the shift
};
bool LightCountFieldOf(uint8_t kind, LightCountField* field);

// Unlinks the light from the render object: the first link that holds it goes, the later ones
// move down, and its kind's count drops by one. A light of kind 4, a light the object does not
// hold and a missing object change nothing.
void ObjectDetach(uint32_t object, uint32_t light);

}  // namespace tarn::render
