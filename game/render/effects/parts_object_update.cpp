// The per-frame pass over a parts object: every active part placed from its owner's transform
// first, then the targets that move by themselves advanced, so that each moves from this frame's
// place.
#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/math/matrix_point.h"
#include "game/render/effects/parts_object.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_blocks.h"
#include "game/scene/trails/trail_emission.h"
#include "game/scene/trails/trail_records.h"

namespace tarn::render {
namespace {

using core::GuestRef;

PartsObject& Object(uint32_t object) { return GuestRef<PartsObject>(object); }

void PartMove(uint32_t part, float dt) {
  const PartRecord& p = GuestRef<PartRecord>(part);
  const uint32_t target = p.target;
  if (target == 0) return;
  switch (uint32_t(p.kind)) {
    case PartKind::kParticleSystem:
      core::LeastFormCallRecord("ParticleSystemUpdate", target, std::bit_cast<uint32_t>(dt));
      break;
    case PartKind::kHistory: {
      const scene::TrailEmitter& e = GuestRef<scene::TrailEmitter>(target);
      if (e.block_count == 0) break;
      if (e.flags & scene::TrailFlags::kEmitting) scene::TrailEmitterEmit(target, dt);
      scene::TrailBlocksUpdate(target, dt);
      break;
    }
    default:
      break;
  }
}

}  // namespace

uint32_t PartsObjectIsRemapped(uint32_t object) {
  return (Object(object).flags & PartsObjectFlagBits::kRemap) != 0 ? 1u : 0u;
}

void PartsObjectUpdate(uint32_t object, float dt) {
  if (Object(object).suspended != 0) return;
  // The count is read again after every part.
  for (uint32_t i = 0; i < Object(object).part_count; ++i) {
    PartPlace(PartsObjectPart(object, i), PartsObjectIsRemapped(object));
  }
  for (uint32_t i = 0; i < Object(object).part_count; ++i) PartMove(PartsObjectPart(object, i), dt);
}

void PartPlace(uint32_t part, uint32_t remap) {
  const PartRecord& p = GuestRef<PartRecord>(part);
  const uint32_t owner = p.owner_transform;
  const uint32_t target = p.target;
  if (!(p.flags & PartRecordFlags::kActive) || owner == 0 || target == 0) return;
  const uint32_t kind = p.kind;
  if (kind == PartKind::kParticleSystem) {
    // The system's placement comes with the particle code.
    core::LeastFormCallRecord("PartPlace", part, remap & 0xFF);
    return;
  }
  if (kind != PartKind::kPoint && kind != PartKind::kHistory) return;
  // Point and trail parts take the owner as a matrix whatever the part's matrix bit says.
  const math::Vec3 offset{p.offset[0], p.offset[1], p.offset[2]};
  math::Vec3 at;
  math::TransformPoint(&at, &GuestRef<math::Matrix44>(owner), &offset);
  if (kind == PartKind::kPoint) {
    scene::MotionHistoryPush(target, at);
  } else {
    scene::TrailEmitterHistoryPush(target, at);
  }
}

}  // namespace tarn::render
