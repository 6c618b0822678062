// The two model resets of the animation record reset: the skeleton's bind pose into the skinning
// matrices, and the model instance's node weights and node matrices back to full and identity.
#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_product.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "orvix/log.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

math::Matrix44& MatrixAt(uint32_t array, uint32_t i) {
  return GuestRef<math::Matrix44>(array + render::kPoseMatrixSize * i);
}

void SetIdentity(math::Matrix44& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? kAnimK1 : kAnimK0;
}

void TransposeInPlace(math::Matrix44& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) {
      const float t = m.m[r][c];
      m.m[r][c] = m.m[c][r];
      m.m[c][r] = t;
    }
}

// The local bind matrix of node i: the bind rotation's first three rows, the bind position as the
// translation row, the fourth column (0, 0, 0, 1).
void LocalBindMatrix(math::Matrix44& out, const math::Matrix44& rotation, const render::NodeRecord& node) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.m[r][c] = float(rotation.m[r][c]);
    out.m[r][3] = kAnimK0;
  }
  out.m[3][0] = float(node.rest_translation.x);
  out.m[3][1] = float(node.rest_translation.y);
  out.m[3][2] = float(node.rest_translation.z);
  out.m[3][3] = kAnimK1;
}

// The parent byte of mesh-set entry i's descriptor, render::kNoNode for none.
uint8_t EntryParent(uint32_t mesh_set, uint32_t i) {
  const uint32_t resource = GuestRef<render::MeshPart>(render::MeshPartAddress(mesh_set, i)).resource;
  return resource != 0 ? GuestRef<scene::MeshResource>(resource).aux_byte : render::kNoNode;
}

}  // namespace

void AnimBindPoseReset(uint32_t binding) {
  const AnimBinding& b = GuestRef<AnimBinding>(binding);
  if (b.render_object == 0 || b.skeleton == 0 || b.skin_palette == 0) return;
  const render::NodeTable& table = GuestRef<render::NodeTable>(b.skeleton);
  const uint32_t pose = GuestRef<render::RenderObject>(b.render_object).pose;
  if (table.node_count == 0 || table.matrices == 0 || pose == 0) return;
  // The node count is mesh data: held to the matrices the render object's pose record has.
  const uint32_t n = std::min<uint32_t>(table.node_count, GuestRef<render::PoseRecord>(pose).node_count);
  const uint32_t palette = b.skin_palette;
  for (uint32_t i = 0; i < n; ++i) {
    const render::NodeRecord& node = GuestRef<render::NodeRecord>(render::NodeRecordAddress(b.skeleton, i));
    math::Matrix44& m = MatrixAt(palette, i);
    LocalBindMatrix(m, MatrixAt(table.matrices, i), node);
    const uint8_t parent = node.node_bytes[render::kNodeParentByte];
    if (parent == render::kNoNode) continue;
    // Only an earlier node is already in model space; any other parent is damaged data.
    if (parent >= i) {
      ORVIX_LOG_ERROR(core::CoreLog(), "AnimBindPoseReset: node {} names parent {}", i, parent);
      continue;
    }
    math::Matrix44Multiply(&m, &m, &MatrixAt(palette, parent));
  }
  for (uint32_t i = 0; i < n; ++i) {
    const render::NodeRecord& node = GuestRef<render::NodeRecord>(render::NodeRecordAddress(b.skeleton, i));
    math::Matrix44& m = MatrixAt(palette, i);
    math::Matrix44Multiply(&m, &node.inverse_bind, &m);
    TransposeInPlace(m);
  }
}

void AnimModelNodesReset(uint32_t binding) {
  const uint32_t object = GuestRef<AnimBinding>(binding).render_object;
  if (object == 0) return;
  const render::RenderObject& x = GuestRef<render::RenderObject>(object);
  const uint8_t n = x.mesh_set != 0 ? GuestRef<render::MeshSet>(x.mesh_set).count : 0;
  render::ClearPendingEntries(object);
  render::ObjectListPendingUpdate(object, n);
  if (x.pose == 0) return;
  const render::PoseRecord& p = GuestRef<render::PoseRecord>(x.pose);
  // The weight table and the node matrices hold part_slots entries, which a failed resize can
  // leave below the mesh set's count.
  const uint32_t slots = std::min<uint32_t>(n, p.part_slots);
  if (p.part_weights != 0) {
    auto entry = [&](uint32_t i) -> render::WeightEntry& {
      return GuestRef<render::WeightEntry>(p.part_weights + i * uint32_t(sizeof(render::WeightEntry)));
    };
    for (uint32_t i = 0; i < slots; ++i) {
      render::WeightEntry& e = entry(i);
      e.weight = render::kFullWeightScale;
      e.weight_product = uint16_t(render::kFullWeightScale * e.weight_scale);
      const uint8_t parent = EntryParent(x.mesh_set, i);
      if (parent == render::kNoNode) continue;
      if (parent >= slots) {
        ORVIX_LOG_ERROR(core::CoreLog(), "AnimModelNodesReset: entry {} names parent {} of {}", i, parent, slots);
        continue;
      }
      entry(parent).weight_product = e.weight_product;
    }
  }
  if ((x.flags & render::RenderObjectFlags::kPose) == 0 || p.part_matrices == 0 || p.part_slots == 0) return;
  for (uint32_t i = 0; i < slots; ++i) SetIdentity(MatrixAt(p.part_matrices, i));
}

TARN_GUEST_FUNCTION(AnimBindPoseReset);
TARN_GUEST_FUNCTION(AnimModelNodesReset);

}  // namespace tarn::characters
