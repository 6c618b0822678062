/*
 * Grows an object's bounds by the boxes of the pieces in its shape list. Both entry points run one
 * loop, which picks a piece's frame, computes its box and merges it. The bounds are only added to,
 * so their starting value is the caller's business.
 */
#include "game/physics/physics_side_update.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/math/matrix_product.h"
#include "game/math/shape_transforms.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/render/node_matrices.h"

namespace tarn::physics {
namespace {

// The pieces' boxes into the bounds. Swept pieces take both node frames times T, node-attached ones
// theirs; a piece whose frames cannot be had falls back to T itself.
void UpdateBounds(uint32_t record, uint32_t bounds, uint32_t transform, uint32_t render, bool scaled, float scale) {
  bridge::GuestStackFrame frame;
  auto a = frame.Local<math::Matrix44>();
  auto b = frame.Local<math::Matrix44>();
  const math::Matrix44& t = core::GuestRef<math::Matrix44>(transform);
  math::Aabb& out = core::GuestRef<math::Aabb>(bounds);
  const auto node_frame = [&](const bridge::GuestLocal<math::Matrix44>& m, uint8_t node) {
    if (render == 0 || render::ObjectTransformSet(render, m.address(), node) == 0) return false;
    // The copy keeps the left factor apart from the destination, as both are the same matrix. With
    // row vectors the node's matrix comes first and T second.
    const math::Matrix44 local = *m;
    math::Matrix44Multiply(m.get(), &local, &t);
    return true;
  };
  math::Aabb box;
  math::AabbSetEmpty(&box);
  const ShapeList& list = core::GuestRef<ShapeList>(record);
  for (uint32_t i = 0; i < list.entry_count; ++i) {
    const uint32_t e = ShapeListEntry(record, i);
    if (e == 0) continue;
    const ShapeEntry& piece = core::GuestRef<ShapeEntry>(e);
    const math::Matrix44* m = &t;
    if (piece.flags & ShapeEntryFlags::kSwept) {
      // Both frames are needed. If either is missing, the piece goes on to the single-frame
      // evaluation below with T, even when it is flagged as node-attached too.
      if (node_frame(a, piece.node) && node_frame(b, piece.node2)) {
        if (!scaled) {
          ShapeEntrySweptBounds(e, &box, a.get(), b.get());
        } else if (piece.kind == ShapeEntryKind::kCapsule) {
          math::Capsule c;
          math::CapsuleTransform(&c, a.get(), b.get(), nullptr,
                                 &core::GuestRef<math::Capsule>(e + kShapeVolumeOffset), scale);
          math::AabbFromCapsule(&c, &box);
        }
        // A scaled swept piece that is no capsule has not written box, so this merges what box
        // already held: an earlier piece's box or the empty one.
        math::AabbMerge(&out, &box);
        continue;
      }
    } else if ((piece.flags & ShapeEntryFlags::kNodeAttached) && node_frame(a, piece.node)) {
      m = a.get();
    }
    PieceBoundsEvalScaled(e, &box, m, scaled ? scale : kShapeEntryOne);
    math::AabbMerge(&out, &box);
  }
}

}  // namespace

void PhysicsSideUpdateMatrix(uint32_t record, uint32_t bounds, uint32_t transform, uint32_t render) {
  UpdateBounds(record, bounds, transform, render, false, kShapeEntryOne);
}

void PhysicsSideUpdateScaled(uint32_t record, uint32_t bounds, uint32_t transform, uint32_t, uint32_t render,
                             float scale) {
  UpdateBounds(record, bounds, transform, render, true, scale);
}

}  // namespace tarn::physics
