/*
 * Turns the number of nearby, similarly facing faces around a point into a weight. NearFaceWeight
 * follows the next links from the start node, picks out nodes with the same entry, and lets
 * FaceIsNear judge the block each one names. Pool indices are checked with InPool before
 * PoolRecord forms an address, so a damaged chain ends or skips instead of reading outside the
 * pools.
 */
#include "game/scene/near_face_weight.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/math/types.h"

namespace tarn::scene {
namespace {

using core::GuestRef;

// The 64-bit index lets a negative link and a large unsigned start link compare without wrapping.
bool InPool(const RecordVector& pool, int64_t index) { return index >= 0 && index < int64_t(uint32_t(pool.count)); }

template <typename Record>
const Record& PoolRecord(const RecordVector& pool, int64_t index) {
  return GuestRef<Record>(pool.data + uint32_t(index) * uint32_t(sizeof(Record)));
}

// Whether the face faces along direction and its centre lies strictly within radius of point.
bool FaceIsNear(const core::ShapeBlock& face, math::Vec3f point, math::Vec3f direction, float radius) {
  const math::Vec3f n = core::UnpackPackedNormal(uint32_t(face.vertices[0].tangent));
  const float facing = n.y * direction.y + n.z * direction.z + n.x * direction.x;
  // Written as a negated comparison so that a NaN from the normal or direction also rejects the
  // face.
  if (!(facing > kNearFaceFacingThreshold)) return false;
  const math::Vec3f a = math::Load(face.vertices[0].position), b = math::Load(face.vertices[2].position);
  const float dx = (a.x + b.x) * kNearFaceCentreScale - point.x;
  const float dy = (a.y + b.y) * kNearFaceCentreScale - point.y;
  const float dz = (a.z + b.z) * kNearFaceCentreScale - point.z;
  return dx * dx + dy * dy + dz * dz < radius * radius;
}

}  // namespace

uint32_t NearFaceWeight(uint32_t shape, uint32_t start_link, uint32_t point, uint32_t direction, uint32_t weight_out,
                        float radius) {
  orvix::be<float>& weight = GuestRef<orvix::be<float>>(weight_out);
  // Stored before any return, so every early exit leaves a weight of 1.
  weight = kNearFaceUnit;
  const core::ShapeManager& m = GuestRef<core::ShapeManager>(shape);
  if (!InPool(m.nodes, start_link)) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "NearFaceWeight: link {} of {}", start_link, uint32_t(m.nodes.count));
    return kNearFaceNone;
  }
  const math::Vec3f p = math::Load(GuestRef<math::Vec3>(point));
  const math::Vec3f d = math::Load(GuestRef<math::Vec3>(direction));
  const core::ShapeNode& start = PoolRecord<core::ShapeNode>(m.nodes, start_link);
  const uint32_t key = start.entry;

  uint32_t count = 0;
  // Counting begins after the start link, whose own face is never tested. A negative next ends the
  // chain.
  int64_t index = int32_t(start.next);
  for (uint32_t visited = 0; index >= 0; ++visited) {
    // The visit limit ends a chain that loops back on itself.
    if (!InPool(m.nodes, index) || visited >= m.nodes.count) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                               "NearFaceWeight: the chain from link {} stops at {} after {} of {} links", start_link,
                               index, visited, uint32_t(m.nodes.count));
      break;
    }
    const core::ShapeNode& link = PoolRecord<core::ShapeNode>(m.nodes, index);
    // Advance before the tests below, since their continue statements would otherwise revisit this
    // link forever.
    index = int32_t(link.next);
    if (link.entry != key) continue;
    const int64_t face = int32_t(link.blocks);
    if (!InPool(m.blocks, face)) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "NearFaceWeight: face {} of {}", face, uint32_t(m.blocks.count));
      continue;
    }
    if (!FaceIsNear(PoolRecord<core::ShapeBlock>(m.blocks, face), p, d, radius)) continue;
    if (++count > kNearFaceLimit) {
      weight = kNearFaceZero;
      return kNearFaceCrowded;
    }
  }
  if (count == 0) return kNearFaceNone;
  // Two faces give 1 - 2 × 0.125 = 0.75, and the largest count reaching here, five, gives 0.375.
  weight = kNearFaceUnit - float(count) * kNearFaceStep;
  return kNearFaceSome;
}

}  // namespace tarn::scene
