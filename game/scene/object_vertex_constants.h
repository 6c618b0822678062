// The step every object draw runs before binding the object's buffers: the object's world matrix
// (facing the camera, screen-scaled, camera-anchored, a position only, or its own matrix) times
// the view, kept in the view record, and the projection, world-view and view-rotation constants.
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr uint8_t kNoPart = 0xFF;
// The screen-scaled placement's scale of its x (after the aspect) and z translations.
inline constexpr float kScreenScaleN = 0.5f;

// SceneEntry flag bits read here.
struct ObjectPlacementFlags {
  static constexpr uint32_t kFacingMask = 0x3;
  static constexpr uint32_t kCameraAnchored = 0x4;
  static constexpr uint32_t kScreenScaled = 0x400;
};
// MeshResource flag bits read here: two facing bits (moved to mode bits 0x10 and 0x20) and the
// identity world matrix.
struct MeshPlacementFlags {
  static constexpr uint32_t kFacingBits = 0xC0;
  static constexpr uint32_t kFacingShift = 2;
  static constexpr uint32_t kIdentityWorld = 0x80000;
};

// view: a SceneRenderer or a record with its leading layout; object: a SceneEntry. part_index
// (kNoPart for none) adds that part's mesh facing bits; a part past the set adds none.
void ObjectVertexConstantsSet(uint32_t view, uint32_t object, uint8_t part_index);
// The same on the draw's device, which the caller already holds.
void ObjectVertexConstantsSet(uint32_t device, uint32_t view, uint32_t object, uint8_t part_index);

}  // namespace tarn::scene
