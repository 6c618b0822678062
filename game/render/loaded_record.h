// The head of a loaded light record, and the slot a light holds in the record slot table: the
// table maps a slot back to its light, and released slots wait on the free list for reuse.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/render/lights/loaded_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint8_t kPlacedLightType = 3;  // LoadedRecordHead::type: lights the placed objects

struct LoadedRecordFlags {
  static constexpr uint16_t kLightsAttached = 0x0001;  // lights every attachable object in the bands
  static constexpr uint16_t kActivate = 0x0040;        // the HUD pre-pass activates the record
  static constexpr uint16_t kMapMarker = 0x0800;       // with kLightsAttached: shown as a map marker
};

inline constexpr uint8_t kMarkerRecordType = 4;  // LoadedRecordHead::type: a map marker's node record

// The node record of an object (its loaded record), as the HUD reads it.
struct LoadedRecordHead {
  uint8_t type;  // 1 to 4
  uint8_t state;
  orvix::be<uint16_t> flags;  // LoadedRecordFlags
  orvix::be<uint16_t> slot;   // in the record slot table, kNoRecordSlot for none
  uint8_t padding6[2];
  orvix::be<uint32_t> parent;  // the record this one hangs from, 0 for a chain's root
  orvix::be<uint32_t> owner;   // a root's owner, 0 for none
};
static_assert(offsetof(LoadedRecordHead, flags) == 2 && offsetof(LoadedRecordHead, slot) == 4);
static_assert(offsetof(LoadedRecordHead, parent) == 8 && offsetof(LoadedRecordHead, owner) == 12);

// The root of the record's parent chain (the record itself when it has no parent); 0 for no
// record. A chain longer than kChainRootSteps (a loop) gives 0, logged.
inline constexpr uint32_t kChainRootSteps = 256;
uint32_t ResolveChainRoot(uint32_t record);
// Brings the record up to date with the object's node word; applies its activation.
void NodeRecordRefresh(uint32_t record, uint32_t node_word);
void NodeRecordActivate(uint32_t record);

// Appends the u16 at index (a guest address) to the free list, growing it by the ShortArray rule;
// false, logged, when the heap cannot supply the room.
bool SlotFreeListPush(uint32_t index);

// A light that holds a slot gives it back: the table's entry is cleared, the slot goes to the
// free list and the light holds none. A slot outside the table is only dropped from the light
// (logged), so that the free list never hands it out.
void LoadedRecordReleaseSlot(uint32_t record);
// Stores a pass record's new flags word: every kind but 3 drops 0x4000; losing 0x0800 drops
// 0x0200 and empties the record's arrays; newly setting 0x4000 sets the state byte to 1. A least
// form of the loader's flag store: the array release and the fitted-kind constants are the
// loader's, recorded with the call.
void LoadedRecordSetFlags(uint32_t record, uint16_t flags);
// Fills pose (camera to world) and projection (two Matrix44) of the pass record's camera, fitting
// to box (a SceneBox) where the kind uses one. A least form until the typed loaders are built:
// the pose is the record's node matrix (the identity without a node table), the projection
// kUnitProjection; 1 for the fitted kind, else 0. Records the record, the box and scale's bits.
// The least form's projection: x and y as they are, view depth 0 to -1 onto clip depth 0 to 1 (the
// cameras look down -z). The identity would give a view volume whose planes face outward.
inline constexpr math::Mat4f kUnitProjection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
uint32_t LoadedRecordCameraMatrices(uint32_t record, uint32_t pose, uint32_t projection, uint32_t box, float scale);

// The squared shadow distance ShadowCascadeSetup leaves for the cascaded pass's caster cull.
extern bridge::PlacedGuestGlobal<float> g_shadow_distance_sq;  // ShadowDistanceSq
// Fills the four cascades (CascadeRecord) of light (a pass record) for camera (a SceneCamera), box
// (a SceneBox) and texel_scale (1 / shadow texture width). A least form until the light cameras are
// built: every cascade gets the record's node pose and kUnitProjection, the shadow distance is
// unbounded. Records light, box and texel_scale's bits.
void ShadowCascadeSetup(uint32_t light, uint32_t cascades, uint32_t camera, uint32_t box, float texel_scale,
                        float unused);

// Prepares an attachment-parts record (a loaded record) before objects attach to it. A least form
// until the typed loaders are built: it records its call (game/core/least_form_calls.h).
void PartsRecordPrepare(uint32_t record);

}  // namespace tarn::render
