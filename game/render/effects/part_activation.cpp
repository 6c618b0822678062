// The switch of one part. A trail part switched on starts a fresh block in front of at most three
// older ones; switched off, its emitter stops and keeps the blocks that still hold segments.
#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/math/float_util.h"
#include "game/render/effects/parts_object.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_blocks.h"
#include "game/scene/trails/trail_records.h"

namespace tarn::render {
namespace {

using core::GuestRef;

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
      // The system's block and emission come with the particle code.
      if (target != 0) core::LeastFormCallRecord("ParticleSystemEnsureBlock", target);
    }
    if (kind == PartKind::kHistory && target != 0) TrailSwitchOn(target);
    p.flags = p.flags | PartRecordFlags::kActive;
    return;
  }
  if (kind == PartKind::kParticleSystem) {
    p.flags = p.flags & ~PartRecordFlags::kWantsBlock;
    if (target != 0) core::LeastFormCallRecord("BatchRecordRemove", part, target);
  }
  if (kind == PartKind::kHistory && target != 0) scene::TrailEmitterStop(target);
  p.flags = p.flags & ~PartRecordFlags::kActive;
}

}  // namespace tarn::render
