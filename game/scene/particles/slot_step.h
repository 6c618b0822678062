// The stages of one update step that have files of their own: the bounce off the physics scene
// and the child emission. Both run inside BatchSlotUpdate's step loop.
#pragma once

#include <cstdint>
#include <optional>

#include "game/math/types.h"
#include "game/scene/particles/batch_slot.h"

namespace tarn::scene {

// Reads and writes of a slot's four-float fields.
inline math::Vec4f LoadVec(const SlotVec4& v) { return {v.x, v.y, v.z, v.w}; }
inline void StoreVec(SlotVec4& out, const math::Vec4f& v) {
  out.x = v[0];
  out.y = v[1];
  out.z = v[2];
  out.w = v[3];
}
// a × b in the row-vector convention (each row of a times b).
math::Mat4f MatrixProduct(const math::Mat4f& a, const math::Mat4f& b);
// v times the transpose of m's rotation rows: component j = v.x·m[j][0] + v.y·m[j][1] + v.z·m[j][2].
math::Vec4f TimesTransposed(const math::Vec4f& v, const math::Mat4f& m);
// x·row 0 + y·row 1 + z·row 2 (+ row 3 for a point).
math::Vec4f TransformDirection(const math::Vec4f& v, const math::Mat4f& m);
math::Vec4f TransformPoint(const math::Vec4f& v, const math::Mat4f& m);

// The bounce of a colliding slot (flags 0x10, fewer bounces than the source's limit) whose step
// from prevPosition to position hits the scene: F is the step's frame, h its length.
void SlotBounce(uint32_t slot, uint32_t source, const math::Mat4f& frame, float h);

// What the child emission of one update call keeps between its steps: the inverse of the frame,
// made when first needed.
struct ChildEmissionState {
  std::optional<math::Mat4f> inverse_frame;
};
// The child particles of one step at normalised age t; instance is the instance being updated,
// child_instance its child_instance (not 0).
void SlotEmitChildren(uint32_t slot, uint32_t source, uint32_t instance, uint32_t child_instance,
                      const math::Mat4f& frame, float t, float h, ChildEmissionState& state);

}  // namespace tarn::scene
