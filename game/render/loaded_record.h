// What other subsystems need of the lights before their Parts are built: node record refresh and
// activation, the light cameras and cascades, and the parts record preparation.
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
  static constexpr uint16_t kLightsAttached = 0x0001;  // lights every attachable object in the bands
  static constexpr uint16_t kActivate = LightFlags::kLoaded;      // the HUD pre-pass activates the record
  static constexpr uint16_t kMapMarker = LightFlags::kOwnsLists;  // with kLightsAttached: shown as a map marker
};

// Brings the record up to date with the object's node word; applies its activation.
void NodeRecordRefresh(uint32_t record, uint32_t node_word);
void NodeRecordActivate(uint32_t record);

// Fills pose (camera to world) and projection (two Matrix44) of the pass record's camera, fitting
// to box (a SceneBox) where the kind uses one. The pass record's stand-in for LightCameraSetup
// (lights/shadow_cameras.h) until the scene passes' tests run over lit casters:
// the pose is the record's node matrix (the identity without a node table), the projection
// kUnitProjection; 1 for the fitted kind, else 0. Records the record, the box and scale's bits.
// The least form's projection: x and y as they are, view depth 0 to -1 onto clip depth 0 to 1 (the
// cameras look down -z). The identity would give a view volume whose planes face outward.
inline constexpr math::Mat4f kUnitProjection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
uint32_t PassRecordCameraMatrices(uint32_t record, uint32_t pose, uint32_t projection, uint32_t box, float scale);

// The squared shadow distance PassRecordCascadeSetup leaves for the cascaded pass's caster cull.
extern bridge::PlacedGuestGlobal<float> g_shadow_distance_sq;  // ShadowDistanceSq
// Fills the four cascades (CascadeRecord) of light (a pass record) for camera (a SceneCamera), box
// (a SceneBox) and texel_scale (1 / shadow texture width). The pass record's stand-in for
// ShadowCascadeSetup (lights/shadow_cameras.h) until the scene passes' tests run over lit casters: every
// cascade gets the record's node pose and kUnitProjection, the shadow distance is unbounded.
// Records light, box and texel_scale's bits.
void PassRecordCascadeSetup(uint32_t light, uint32_t cascades, uint32_t camera, uint32_t box, float texel_scale,
                            float unused);

// Prepares an attachment-parts record (a loaded record) before objects attach to it. A least form
// until the typed loaders are built: it records its call (game/core/least_form_calls.h).
void PartsRecordPrepare(uint32_t record);

}  // namespace tarn::render
