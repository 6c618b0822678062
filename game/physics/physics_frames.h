// Frames of a game object, of one node of its skeleton and of one entry of its shape list, as
// Matrix44 values (row-vector convention), read-only. Missing data gives the identity frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"

namespace tarn::physics {

// The two-byte head of an attachment record: what its frame is relative to.
struct AttachmentRef {
  uint8_t flags;  // bits 2-3: AttachmentMode; kAttachmentInactive
  uint8_t index;  // node (kNode) or shape-list entry (kShapeEntry)
};
static_assert(sizeof(AttachmentRef) == 2 && offsetof(AttachmentRef, index) == 1);

struct AttachmentMode {
  static constexpr uint8_t kObject = 0;
  static constexpr uint8_t kNode = 1;
  static constexpr uint8_t kShapeEntry = 2;
  static constexpr uint8_t kObjectOrthonormal = 3;
};
inline constexpr uint8_t kAttachmentModeShift = 2;
inline constexpr uint8_t kAttachmentModeMask = 3;
inline constexpr uint8_t kAttachmentInactive = 0x80;  // only the setter reads it

// Game-data constants: the largest axis magnitude of a frame counted as no rotation, and the fixed
// turn of kind-5 entries with ShapeEntryFlags::kExtraTurn.
inline constexpr float kDegenerateAxisLimit = 1.0e-6f;
inline constexpr float kEntryTurnAngle = 1.5707963f;

// The object's matrix, or for a position-only object the identity moved to its position.
void ObjectWorldMatrix(math::Matrix44* out, uint32_t object);
// Node's frame in the object's space (the rest matrix, posed when use_pose and a pose matrix
// exists), translation scaled by the object's largest scale. The identity (unscaled) without a
// render object, mesh set or node table, or for a node past the table.
void ObjectNodeFrame(math::Matrix44* out, uint32_t object, uint8_t node, uint8_t use_pose);
// Shape-list entry's frame in the object's space: on its node for node-attached entries, else its
// own pose; translation scaled by the object's largest scale.
void ShapeEntryFrame(math::Matrix44* out, uint32_t object, uint8_t entry, uint8_t use_pose);
// The world frame an attachment names, orthonormal and without scale.
void AttachmentFrameGet(math::Matrix44* out, const AttachmentRef* ref, uint32_t object);

}  // namespace tarn::physics
