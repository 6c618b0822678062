// The records the scene passes read through the scene renderer (SceneRenderer, renderer.h, which
// the scene passes know as the scene record): the pass records and the shapes of the records its
// fields point to. The groups a proxy draws as a whole are the mesh groups (scene::MeshGroup).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/render/view_box_tests.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kSceneEntryWords = 6;        // a 24-byte entry of entryListA/B

struct SceneFlags {
  static constexpr uint32_t kNoLightColour = 0x08;
  static constexpr uint32_t kFinalPassConstants = 0x20;  // the final pass uploaded passConstants
};

// What layerMaskRecord points to.
struct SceneLayerMaskRecord {
  orvix::be<uint16_t> layer_mask;
  orvix::be<uint16_t> mode;
  orvix::be<float> default_range;
};
static_assert(offsetof(SceneLayerMaskRecord, default_range) == 4);

// A pass record is a light (LoadedRecord): its type is the pass kind, its slot the node index
// (into NodeMatrixTable), its matrix the light record whose row 1 is the light's direction, its
// extra value the base depth bias, its cascade update bytes the cascade periods and its first
// pointer list the casters (RenderObject pointers).
inline constexpr uint8_t kPassKindCamera = LightType::kCone;     // eligible only with the kind-2 flag rule
inline constexpr uint8_t kPassKindFitted = LightType::kNoRange;  // camera refitted to its casters' box

// The light's flag bits as the passes read them.
struct PassRecordFlags {
  static constexpr uint16_t kKind2Enabled = LightFlags::kEvaluateFirstPair;
  static constexpr uint16_t kRendered = LightFlags::kClearedWithLists;  // the prepare step rendered it this frame
  static constexpr uint16_t kFinalCandidate = LightFlags::kOwnsLists;
  static constexpr uint16_t kKind2Off = LightFlags::kBeyondThirdPair;
  static constexpr uint16_t kKind2Held = LightFlags::kBeyondFirstPair;
  static constexpr uint16_t kNotPrepared = LightFlags::kCascades;
  static constexpr uint16_t kFinalPass = kNotPrepared | kFinalCandidate;
};

// A caster (an element of a pass's caster list, of visibleObjects or of the draw list) is a scene
// entry, RenderObject. The passes' names for its fields:
//   model: mesh_set (its node_table is the part list: set, the entry draws as a skinned one);
//   layer mask: light_mask; mark bits: flags2 (CasterMarks); size class: size_measure;
//   bias scale: fade (kept while CasterFlags::kScaleBias = kKeepFade, else 1.0);
//   distance key: view_distance_squared (its bits sort); classification: map_flags (CasterClass);
//   size term: cull_distance; draw byte: visible_mark; group: pointer_array (scene::MeshGroup).

// RenderObject::flags as the passes read them.
struct CasterFlags {
  static constexpr uint32_t kParked = RenderObjectFlags::kPartBuffers;  // parked in kParkedMark while a group proxy
  static constexpr uint32_t kMarkOnly = 0x00000800;      // with kCascadeVisible: marked, not drawn
  static constexpr uint32_t kCascadeVisible = 0x00001000;  // marked with the cascades it lies in
  static constexpr uint32_t kScaleBias = RenderObjectFlags::kKeepFade;
  static constexpr uint32_t kPositionOnly = RenderObjectFlags::kPositionOnly;
  static constexpr uint32_t kDrawByteAfterParts = 0x00200000;
};

// RenderObject::flags2 bits of the passes.
struct CasterMarks {
  static constexpr uint16_t kGroupMember = 0x0200;  // draw as a member of its group
  static constexpr uint16_t kParkedMark = 0x0800;
  static constexpr uint16_t kCascadeShift = 12;     // bits 12-15: inside cascade 0-3
  static constexpr uint16_t kCascadeBits = 0xF000;
};

// RenderObject::map_flags as ViewVectorKernelB leaves it against the main view: present when the
// main view culled the entry, the kind being the culling plane.
struct CasterClass {
  static constexpr uint16_t kPresent = BoxCullFlags::kCulled;
  static constexpr uint16_t kRefreshDistance = 0x4000;
  static constexpr uint16_t kRefreshSuppressed = 0x8000;
  static constexpr uint16_t kKindShift = BoxCullFlags::kPlaneIndexShift;
  static constexpr uint16_t kKindMask = 7;
};

inline constexpr uint8_t kDrawByteAfterParts = 255;  // RenderObject::visible_mark

}  // namespace tarn::render
