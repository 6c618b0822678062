// The per-frame pass over a parts object: every active part placed from its owner's transform
// first, then the targets that move by themselves advanced, so that each moves from this frame's
// place.
#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/matrix_point.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/particle_update.h"
#include "game/render/effects/parts_object.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_blocks.h"
#include "game/scene/trails/trail_emission.h"
#include "game/scene/trails/trail_records.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using math::FusedMultiplyAdd;

// The remap of a matrix-placed particle system: x and z scaled by the title's factor and moved by
// the game's offset, read each time.
constexpr uint32_t kRemapScaleK = 0x8209A468;
inline constexpr bridge::GuestGlobal<orvix::be<float>> kRemapOffset{0x825F9AF0};

PartsObject& Object(uint32_t object) { return GuestRef<PartsObject>(object); }

// dir rotated by the owner's 3x3 block, each component's innermost product rounded first.
math::Vec3 RotateDirection(const math::Matrix44& t, const orvix::be<float> (&d)[3]) {
  const float x = d[0], y = d[1], z = d[2];
  const auto& m = t.m;
  return {FusedMultiplyAdd(x, m[0][0], FusedMultiplyAdd(y, m[1][0], z * m[2][0])),
          FusedMultiplyAdd(z, m[2][1], FusedMultiplyAdd(x, m[0][1], y * m[1][1])),
          FusedMultiplyAdd(z, m[2][2], FusedMultiplyAdd(x, m[0][2], y * m[1][2]))};
}

void ParticlePlace(const PartRecord& p, uint32_t owner, uint32_t remap) {
  ParticleSystem& ps = GuestRef<ParticleSystem>(p.target);
  if (!(p.flags & PartRecordFlags::kFullMatrix)) {
    // A bare position: the direction and the attachment stay as they are.
    const math::Vec3& at = GuestRef<math::Vec3>(owner);
    ps.position = {float(p.offset[0]) + float(at.x), float(p.offset[1]) + float(at.y), float(p.offset[2]) + float(at.z)};
  } else {
    const math::Matrix44& t = GuestRef<math::Matrix44>(owner);
    const math::Vec3 offset{p.offset[0], p.offset[1], p.offset[2]};
    math::Vec3 pos;
    math::TransformPoint(&pos, &t, &offset);
    if ((remap & 0xFF) != 0) {
      const float scale = TitleK(kRemapScaleK), shift = *kRemapOffset;
      pos.x = float(pos.x) * scale - shift;
      pos.z = float(pos.z) * scale + shift;
    }
    ps.attachment = owner;
    ps.position = pos;
    ps.direction = RotateDirection(t, p.direction);
  }
  ps.scale = {p.third[0], p.third[1], p.third[2]};
}

void PartMove(uint32_t part, float dt) {
  const PartRecord& p = GuestRef<PartRecord>(part);
  const uint32_t target = p.target;
  if (target == 0) return;
  switch (uint32_t(p.kind)) {
    case PartKind::kParticleSystem:
      if (GuestRef<ParticleSystem>(target).layout == kParticleLayoutPlain) {
        ParticleSystemUpdate(target, dt);
      } else {
        OrientedParticleSystemUpdate(target, dt);
      }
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
    ParticlePlace(p, owner, remap);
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
