// The lights linked to a render object: RenderObject::lights holds light_count links ordered by
// light kind (highest first), then by squared distance (nearest first); light_bits counts the
// links of kinds 1 to 3 in fields of their own and light_signature is the XOR of the linked
// lights' addresses. Lights that keep back-links list the objects they light.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "game/render/lights/loaded_record.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct LightLink {
  orvix::be<float> distance_squared;  // from the object when the light was linked
  orvix::be<uint32_t> light;          // LoadedRecord
};
static_assert(sizeof(LightLink) == 8);

// The lights are the scene's loaded light records (LoadedRecord): the type byte is the kind, the
// state byte the group (1 to 16, against RenderObject::light_mask), LightFlags::kLinkable lets it be
// linked, and a light with LightFlags::kOwnsLists lists the objects it lights in first_list, with
// one word per lit object in second_list.
inline constexpr uint8_t kUnlinkedLightKind = 4;  // a light of this kind is never linked
inline constexpr uint8_t kLightGroupCount = 16;
inline constexpr uint8_t kLightLinkGrowth = 8;
// light_count is one byte and the capacity grows by 8: the last capacity that does not wrap.
inline constexpr uint8_t kLightLinkLimit = 248;

// A kind's count in RenderObject::light_bits: kind 2 in bits 2 to 4, kind 1 in bits 5 to 7, kind 3
// in bits 8 and 9; each wraps within its bits. Other kinds have no count.
struct LightCountField {
  uint32_t shift;
  uint32_t mask;  // before the shift
};
bool LightCountFieldOf(uint8_t kind, LightCountField* field);
inline constexpr uint32_t kLightCountBits = 0x3FC;

// Links the light to the render object in its place of the order, growing the list by 8 when it
// is full; a light of kind 4, one that cannot be linked, one outside the object's groups and one
// already linked are left out. A light that keeps back-links lists the object with value. A
// 249th link is refused (logged).
void ObjectAttach(uint32_t object, uint32_t light, uint32_t value);
// Unlinks the light from the render object: the first link that holds it goes, the later ones
// move down, and its kind's count drops by one. A light of kind 4, a light the object does not
// hold and a missing object change nothing.
void ObjectDetach(uint32_t object, uint32_t light);
// Unlinks every light: the back-links go while the object's kLightLinked bit is set; the count,
// the kind counts and the signature become 0.
void ObjectFlushPending(uint32_t object);
// The object's light groups become mask; links of lights outside it go (the kind counts and the
// signature stay as they were).
void ObjectAttachMaskSet(uint32_t object, uint16_t mask);
// Removes the object from the light's lit objects, and the value at the same place.
void LightUnlinkObject(uint32_t light, uint32_t object);

}  // namespace tarn::render
