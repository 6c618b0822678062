// The records the scene passes read through the scene renderer (SceneRenderer, renderer.h, which
// the scene passes know as the scene record): the pass records, the object groups that a proxy
// object draws as a whole, and the shapes of the records its fields point to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/renderer.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kSceneEntryWords = 6;        // a 24-byte entry of entryListA/B

struct SceneFlags {
  static constexpr uint32_t kNoLightColour = 0x08;
  static constexpr uint32_t kFinalPassConstants = 0x20;  // the final pass uploaded passConstants
};

// What camera points to: the viewer's camera. zoom is its field of view (radians); matrix its camera
// to world matrix (eye in row 3, an axis in row 1); near and far its depth range.
struct SceneCamera {
  orvix::be<float> zoom;
  orvix::be<uint32_t> matrix;  // Matrix44
  orvix::be<float> near;
  orvix::be<float> far;
};
static_assert(offsetof(SceneCamera, matrix) == 4 && offsetof(SceneCamera, near) == 8);
static_assert(offsetof(SceneCamera, far) == 12 && sizeof(SceneCamera) == 16);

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
// pointer list the casters (SceneObject pointers).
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

// What a scene object's model reference points to.
struct SceneModelRecord {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> part_list;  // 0 for none
};
static_assert(offsetof(SceneModelRecord, part_list) == 4);

struct SceneObjectFlags {
  static constexpr uint32_t kParked = 0x00000008;  // parked in kParkedMark while a group proxy
  static constexpr uint32_t kMarkOnly = 0x00000800;      // with kCascadeVisible: marked, not drawn
  static constexpr uint32_t kCascadeVisible = 0x00001000;  // marked with the cascades it lies in
  static constexpr uint32_t kScaleBias = 0x00002000;
  static constexpr uint32_t kPositionOnly = 0x00100000;  // the transform is a bare position
  static constexpr uint32_t kDrawByteAfterParts = 0x00200000;
};

struct SceneObjectMarks {
  static constexpr uint16_t kGroupMember = 0x0200;  // draw as a member of its group
  static constexpr uint16_t kParkedMark = 0x0800;
  static constexpr uint16_t kCascadeShift = 12;     // bits 12-15: inside cascade 0-3
};

// SceneObject::classification.
struct SceneObjectClass {
  static constexpr uint16_t kPresent = 0x2000;
  static constexpr uint16_t kRefreshDistance = 0x4000;
  static constexpr uint16_t kRefreshSuppressed = 0x8000;
  static constexpr uint16_t kKindShift = 9;
  static constexpr uint16_t kKindMask = 7;
};

inline constexpr uint8_t kDrawByteAfterParts = 255;

// The drawable object of the scene lists.
struct SceneObject {
  orvix::be<uint32_t> flags;      // SceneObjectFlags
  orvix::be<uint32_t> model;      // SceneModelRecord
  orvix::be<uint32_t> transform;  // Matrix44, or a Vec3 while kPositionOnly
  orvix::be<uint32_t> bounds;     // SceneBox, 0 for none
  orvix::be<uint16_t> layer_mask;
  orvix::be<uint16_t> marks;  // SceneObjectMarks
  uint8_t size_class;
  uint8_t padding21[3];
  orvix::be<float> bias_scale;
  orvix::be<uint32_t> distance_key;  // squared camera distance, a float used as a sort key
  orvix::be<uint16_t> classification;  // SceneObjectClass; bits 9-11 the kind
  uint8_t padding34[2];
  orvix::be<float> size_term;
  uint8_t draw_byte;
  uint8_t padding41[3];
  orvix::be<uint32_t> group;  // ObjectGroup, 0 for none
};
static_assert(offsetof(SceneObject, layer_mask) == 16 && offsetof(SceneObject, marks) == 18);
static_assert(offsetof(SceneObject, size_class) == 20 && offsetof(SceneObject, bias_scale) == 24);
static_assert(offsetof(SceneObject, distance_key) == 28 && offsetof(SceneObject, classification) == 32);
static_assert(offsetof(SceneObject, size_term) == 36 && offsetof(SceneObject, draw_byte) == 40);
static_assert(offsetof(SceneObject, group) == 44 && sizeof(SceneObject) == 48);

// ObjectGroup::state.
struct ObjectGroupState {
  static constexpr uint8_t kProxyInPass = 0x01;  // a proxy stands in for the group in this pass
  static constexpr uint8_t kNotReady = 0x02;     // found not ready in this pass
  static constexpr uint8_t kNoProxy = 0x04;      // the group never takes a proxy
  static constexpr uint8_t kProxyActive = 0x10;
  static constexpr uint8_t kStale = 0x20;        // with an up-to-date stamp: not ready
};

// A member of a group: its record directly, and its handle in the node pool.
inline constexpr uint32_t kNoNodeHandle = 0xFFFFFFFF;
struct GroupMember {
  orvix::be<uint32_t> record;  // SceneObject
  orvix::be<uint32_t> handle;  // kNoNodeHandle for none
};
static_assert(sizeof(GroupMember) == 8);

// Static objects drawn as a whole through one member, the proxy.
struct ObjectGroup {
  core::ShortArray members;  // GroupMember
  math::Matrix44 matrix;     // row 3: the group's position
  SceneBox bounds;
  orvix::be<uint32_t> saved_bounds;
  orvix::be<uint32_t> model;  // the group's combined model
  orvix::be<uint32_t> proxy;  // SceneObject standing in for the group
  orvix::be<uint32_t> saved_model;
  orvix::be<uint32_t> saved_transform;
  orvix::be<uint32_t> update_stamp;  // the frame stamp its state was found at
  uint8_t state;                     // ObjectGroupState
  uint8_t padding121[3];
};
static_assert(offsetof(ObjectGroup, matrix) == 8 && offsetof(ObjectGroup, bounds) == 72);
static_assert(offsetof(ObjectGroup, saved_bounds) == 96 && offsetof(ObjectGroup, proxy) == 104);
static_assert(offsetof(ObjectGroup, saved_transform) == 112 && offsetof(ObjectGroup, update_stamp) == 116);
static_assert(offsetof(ObjectGroup, state) == 120 && sizeof(ObjectGroup) == 124);

}  // namespace tarn::render
