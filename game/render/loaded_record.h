// What other subsystems need of the lights before their Parts are built: node record refresh and
// activation and the parts record preparation; and the squared shadow distance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/render/lights/loaded_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Other names of the light types and flags, as the world lists and the HUD read them.
inline constexpr uint8_t kPlacedLightType = LightType::kNoRange;    // lights the placed objects
inline constexpr uint8_t kMarkerRecordType = LightType::kRenderSet;  // a map marker's node record

struct LoadedRecordFlags {
  static constexpr uint16_t kLightsAttached = LightFlags::kLinkable;  // lights every attachable object in the bands
  static constexpr uint16_t kActivate = LightFlags::kLoaded;      // the HUD pre-pass activates the record
  static constexpr uint16_t kMapMarker = LightFlags::kOwnsLists;  // with kLightsAttached: shown as a map marker
};

// Bring the record up to date with the object's node word, and apply its activation. Neither step
// is built: the record is left as it is, and a caller may rely on nothing they write.
void NodeRecordRefresh(uint32_t record, uint32_t node_word);
void NodeRecordActivate(uint32_t record);

// The squared shadow distance ShadowCascadeSetup leaves for the cascaded pass's caster cull.
extern bridge::PlacedGuestGlobal<float> g_shadow_distance_sq;  // ShadowDistanceSq

// Prepares an attachment-parts record (a loaded record) before objects attach to it. No work of its
// own is given: the record stays as its loader left it.
void PartsRecordPrepare(uint32_t record);

}  // namespace tarn::render
