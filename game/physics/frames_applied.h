// A world frame written back through an attachment: the object's matrix (its scale kept), or one
// skeleton node, first undoing a shape entry's own offset. The inverse of AttachmentFrameGet.
#pragma once

#include <cstdint>

#include "game/math/types.h"
#include "game/physics/physics_frames.h"

namespace tarn::physics {

inline constexpr uint8_t kNoNode = 0xFF;
// Rows (0, c, 0) and (1, 0, 0) undo the quarter turn of node-attached capsule entries.
inline constexpr float kReverseTurnAxis = -1.0f;

// Nothing for an inactive reference. Modes 0 and 3 move the object, 1 drives node ref->index,
// 2 removes the entry's offset and moves its node (node-attached entries) or the object.
void AttachmentFrameSet(uint32_t object, const AttachmentRef* ref, const math::Matrix44* frame);
// The inverse of entry's local frame (translation scaled by the object's largest scale) and its
// node (kNoNode unless node-attached); the identity and kNoNode without a shape list or entry.
void ShapeEntryInverseFrame(math::Matrix44* out, uint8_t* node_out, uint32_t object, uint8_t entry);
// Replaces the object's matrix by m, keeping its row lengths; position-only objects stay.
void GameObjectSetMatrix(uint32_t object, const math::Matrix44* m);
// Hands frame to the object's animation playback as an orientation and a position control, or
// without playback writes it into the node's pose matrix (stored transposed). A node past the
// skeleton's or the pose's node count is refused.
void ObjectNodeSetFrame(uint32_t object, const math::Matrix44* frame, uint8_t node);

}  // namespace tarn::physics
