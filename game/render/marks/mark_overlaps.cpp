/*
 * Judges how crowded the spot of a new mark is by following one chain of nodes through pool
 * indices. Each node on the way leads to its first quad, whose packed tangent and two opposite
 * corners are compared with the caller's direction and centre. The pools are only read here: on a
 * drop, removing the node is the caller's part.
 */
#include "game/render/marks/mark_overlaps.h"

#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/render/marks/mark_geometry.h"

namespace tarn::render {

namespace {

inline constexpr float kMarkCentreHalf = 0.5f;

template <typename Record>
const Record* PoolRecord(const scene::RecordVector& pool, int32_t index) {
  if (index < 0 || uint32_t(index) >= pool.count) return nullptr;
  return &core::GuestRef<Record>(pool.data + uint32_t(index) * uint32_t(sizeof(Record)));
}

}  // namespace

uint32_t MarkCountOverlaps(uint32_t manager, int32_t node_index, math::Vec3f centre, math::Vec3f n, float* fade,
                           float h) {
  const core::ShapeManager& m = core::GuestRef<core::ShapeManager>(manager);
  const core::ShapeNode* node = PoolRecord<core::ShapeNode>(m.nodes, node_index);
  uint32_t count = 0;
  if (node != nullptr) {
    const uint32_t mark_class = node->entry;
    int32_t index = node->next;
    for (uint32_t walked = 0; walked < m.nodes.count; ++walked) {
      const core::ShapeNode* other = PoolRecord<core::ShapeNode>(m.nodes, index);
      if (other == nullptr) break;
      // Moved on before the filters, so that every continue below still advances along the chain.
      index = other->next;
      if (other->entry != mark_class) continue;
      const core::ShapeBlock* quad = PoolRecord<core::ShapeBlock>(m.blocks, other->blocks);
      if (quad == nullptr) continue;
      const math::Vec3f tangent = core::UnpackPackedNormal(uint32_t(quad->vertices[0].tangent));
      // Written as a negated comparison so that a NaN dot product skips the mark instead of
      // counting it.
      if (!(Dot(tangent, n) > kMarkCoplanarCos)) continue;
      const math::Vec3f other_centre =
          Scale(Add(math::Load(quad->vertices[0].position), math::Load(quad->vertices[2].position)), kMarkCentreHalf);
      const math::Vec3f d = Sub(other_centre, centre);
      if (!(Dot(d, d) < h * h)) continue;
      // The sixth similar mark ends the walk; five leave a fade of 1 − 5 × 0.15 = 0.25.
      if (++count > kMarkOverlapLimit) {
        *fade = 0.0f;
        return MarkOverlap::kDropped;
      }
    }
  }
  if (count == 0) {
    *fade = 1.0f;
    return MarkOverlap::kNone;
  }
  *fade = 1.0f - float(count) * kMarkOverlapFadeStep;
  return MarkOverlap::kFaded;
}

}  // namespace tarn::render
