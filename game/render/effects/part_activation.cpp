// The switch of one part, and the suspension of a whole object. A particle system switched on gets
// its block and emits; switched off it only stops emitting, so its live particles age out. A trail
// part switched on starts a fresh block in front of at most three older ones; switched off, its
// emitter stops and keeps the blocks that still hold segments. Suspension frees the particle
// blocks and keeps each system's emitting state aside for the resume.
#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/float_util.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/parts_object.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_blocks.h"
#include "game/scene/trails/trail_records.h"

namespace tarn::render {
namespace {

using core::GuestRef;

constexpr uint32_t kAccumulatorStartK = 0x8209A474;
// Kept on a switch-on: everything but emitting and the restart done.
constexpr uint16_t kSwitchOnKeptFlags = 0x77FF;

// The part's particle system gets its block; with one, it emits afresh.
void ParticleSwitchOn(uint32_t system) {
  if (ParticleSystemEnsureBlock(system) == 0) return;
  ParticleSystem& s = GuestRef<ParticleSystem>(system);
  s.emission_accumulator = TitleK(kAccumulatorStartK);
  s.flags = uint16_t((s.flags & kSwitchOnKeptFlags) | ParticleSystemFlags::kEmitting);
}

// The particle system of a particle part, or 0 (another kind, or no system).
uint32_t PartSystem(uint32_t part) {
  const PartRecord& p = GuestRef<PartRecord>(part);
  return p.kind == PartKind::kParticleSystem ? uint32_t(p.target) : 0u;
}

// Segments a new block is asked for: lifetime x links x rate, its low 16 bits.
uint16_t TrailBlockSize(const scene::TrailEmitter& e) {
  const float links = float(e.link_count);
  const float segments = float(e.lifetime) * links * scene::kTrailBlockRate;
  return uint16_t(math::TruncateToInt32Saturated(double(segments)));
}

void TrailSwitchOn(uint32_t emitter) {
  scene::TrailEmitter& e = GuestRef<scene::TrailEmitter>(emitter);
  if (e.flags & scene::TrailFlags::kEmitting) return;
  e.flags = uint16_t(e.flags | scene::TrailFlags::kEmitting);
  constexpr uint32_t kOldest = scene::kTrailMaxBlocks - 1;
  if (e.block_count >= scene::kTrailMaxBlocks) {
    if (e.blocks[kOldest] != 0) core::HeapFreeLocked(e.blocks[kOldest]);
    e.blocks[kOldest] = 0;
    e.block_count = uint8_t(kOldest);
  }
  const uint32_t block = scene::TrailBlockCreate(TrailBlockSize(e));
  if (block == 0) return;
  // A block without slots would only be freed again by the next update.
  if (GuestRef<scene::TrailBlock>(block).capacity == 0) {
    core::HeapFreeLocked(block);
    return;
  }
  for (uint32_t i = kOldest; i > 0; --i) e.blocks[i] = uint32_t(e.blocks[i - 1]);
  e.blocks[0] = block;
  e.block_count = uint8_t(e.block_count + 1);
}

}  // namespace

void BatchRecordRemove(uint32_t part, uint8_t on) {
  PartRecord& p = GuestRef<PartRecord>(part);
  const uint32_t active = (p.flags & PartRecordFlags::kActive) != 0 ? 1u : 0u;
  if (active == on) return;
  const uint32_t target = p.target;
  const uint32_t kind = p.kind;
  if (on != 0) {
    if (kind == PartKind::kParticleSystem) {
      p.flags = p.flags | PartRecordFlags::kWantsBlock;
      if (target != 0) ParticleSwitchOn(target);
    }
    if (kind == PartKind::kHistory && target != 0) TrailSwitchOn(target);
    p.flags = p.flags | PartRecordFlags::kActive;
    return;
  }
  if (kind == PartKind::kParticleSystem) {
    p.flags = p.flags & ~PartRecordFlags::kWantsBlock;
    if (target != 0) {
      ParticleSystem& s = GuestRef<ParticleSystem>(target);
      s.flags = uint16_t(s.flags & ~ParticleSystemFlags::kEmitting);
    }
  }
  if (kind == PartKind::kHistory && target != 0) scene::TrailEmitterStop(target);
  p.flags = p.flags & ~PartRecordFlags::kActive;
}

uint32_t PartHasLiveContent(uint32_t part) {
  const PartRecord& p = GuestRef<PartRecord>(part);
  const uint32_t target = p.target;
  switch (uint32_t(p.kind)) {
    case PartKind::kParticleSystem:
      return target != 0 && GuestRef<ParticleSystem>(target).live_count != 0 ? 1u : 0u;
    case PartKind::kPoint:
      return 0;
    case PartKind::kHistory:
      return target != 0 && GuestRef<scene::TrailEmitter>(target).block_count != 0 ? 1u : 0u;
    default:
      return 1;
  }
}

void PartsFreeDataBlocks(uint32_t object) {
  if (object == 0) return;  // a game object without parts
  for (uint32_t i = 0; i < GuestRef<PartsObject>(object).part_count; ++i) {
    const uint32_t system = PartSystem(PartsObjectPart(object, i));
    if (system == 0) continue;
    ParticleSystem& s = GuestRef<ParticleSystem>(system);
    const uint16_t emitting = (s.flags & ParticleSystemFlags::kEmitting) != 0 ? ParticleSystemFlags::kHeldEmitting : 0;
    s.flags = uint16_t((s.flags & ~ParticleSystemFlags::kHeldEmitting) | emitting);
    ParticleSystemFreeBlock(system);
  }
}

void PartsAllocParticleBlocks(uint32_t object) {
  if (object == 0) return;
  for (uint32_t i = 0; i < GuestRef<PartsObject>(object).part_count; ++i) {
    const uint32_t system = PartSystem(PartsObjectPart(object, i));
    if (system == 0 || GuestRef<ParticleSystem>(system).block != 0) continue;
    if (ParticleSystemEnsureBlock(system) == 0) continue;
    ParticleSystem& s = GuestRef<ParticleSystem>(system);
    const uint16_t held = (s.flags & ParticleSystemFlags::kHeldEmitting) != 0 ? ParticleSystemFlags::kEmitting : 0;
    s.flags = uint16_t((s.flags & ~ParticleSystemFlags::kEmitting) | held);
  }
}

}  // namespace tarn::render
