/*
 * Takes a trail emitter through creation, loading, reset, stop and deletion. Creation and loading
 * both leave it switched off. Reset drops its segments and wipes the motion histories, Stop
 * switches it off but lets leading blocks that still hold segments run out, and Delete frees the
 * blocks, the resource reference and the record itself.
 */
#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/render/effects/parts_object.h"
#include "game/render/material_set.h"
#include "game/scene/particles/particle_constants.h"
#include "game/scene/trails/motion_history.h"

namespace tarn::scene {
namespace {

TrailEmitter& Emitter(uint32_t emitter) { return core::GuestRef<TrailEmitter>(emitter); }

// Zeroing the slot keeps a later Reset or Delete from freeing the block twice. The block count is
// left to the caller.
void FreeBlock(TrailEmitter& e, uint32_t i) {
  core::HeapFreeLocked(e.blocks[i]);
  e.blocks[i] = 0;
}

}  // namespace

uint32_t TrailEmitterCreate(uint32_t, uint32_t) {
  const uint32_t emitter = core::NewLockedZeroed(sizeof(TrailEmitter));
  if (emitter == 0) return 0;
  TrailEmitter& e = Emitter(emitter);
  e.colour_start = kTrailColourStartDefault;
  e.colour_end = kTrailColourEndDefault;
  e.param_a = kTrailParamDefault;
  e.lifetime = kOneConstant;
  // The plain assignment leaves the emitting bit off; the zeroed record already has no blocks and
  // no links.
  e.flags = TrailFlags::kEndMidpoint;
  e.param_b = kOneConstant;
  e.spread = kOneConstant;
  e.param_d = kZeroConstant;
  TrailEmitterHistoryClear(emitter);
  return emitter;
}

void TrailEmitterLoad(uint32_t emitter, uint32_t parts_object) {
  TrailEmitter& e = Emitter(emitter);
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t id = s.Id();
  const uint32_t registry = *core::g_resource_registry;
  e.resource = 0;
  // The registry is handed the guest address of the resource field. The field is 0 before the
  // request and again after a failed one, so Delete never releases a reference that was not
  // obtained.
  if (registry != 0 &&
      core::RegistryAcquireByIdOfKind(id, render::kMaterialSetType, core::RequestState::kAddReference, 0,
                                      emitter + uint32_t(offsetof(TrailEmitter, resource))) == 0) {
    e.resource = 0;
  }
  // The reads follow the order of the stream, so none can be moved or skipped without shifting the
  // fields behind it.
  e.colour_start = s.U32();
  e.colour_end = s.U32();
  e.param_a = s.F32();
  e.lifetime = s.F32();
  const uint32_t stored = s.U8();
  // Ids past the eighth have no place: they are read and passed over.
  const uint32_t kept = std::min(stored, kTrailMaxLinks);
  for (uint32_t j = 0; j < stored; ++j) {
    const uint32_t part_id = s.U32();
    // Without a parts object the links are 0 but still counted, so code that walks them has to
    // test each one.
    if (j < kept) e.links[j] = parts_object != 0 ? render::PartsObjectPointPart(parts_object, part_id) : 0;
  }
  e.link_count = uint8_t(kept);
  // The emitting bit is masked off, so stored data cannot start a trail by being loaded.
  e.flags = uint16_t(s.U16() & ~TrailFlags::kEmitting);
  e.param_b = s.F32();
  e.spread = s.F32();
  s.Commit();
}

void TrailEmitterReset(uint32_t emitter) {
  TrailEmitter& e = Emitter(emitter);
  for (uint32_t i = 0; i < e.block_count && i < kTrailMaxBlocks; ++i) {
    if (e.blocks[i] != 0) FreeBlock(e, i);
  }
  e.block_count = 0;
  TrailEmitterHistoryClear(emitter);
  e.param_d = kZeroConstant;
  for (uint32_t j = 0; j < e.link_count && j < kTrailMaxLinks; ++j) {
    if (e.links[j] == 0) continue;
    // Histories of linked parts are wiped in place, not freed, because the emitter does not own
    // those parts.
    const uint32_t history = core::GuestRef<render::PartRecord>(e.links[j]).target;
    if (history != 0) core::GuestRef<MotionHistory>(history) = MotionHistory{};
  }
}

void TrailEmitterStop(uint32_t emitter) {
  TrailEmitter& e = Emitter(emitter);
  e.flags = uint16_t(e.flags & ~TrailFlags::kEmitting);
  // The count is taken before the freeing loop, which lowers block_count as it goes. With live
  // counts 5, 0 and 3, first becomes 1, blocks 1 and 2 are freed and the count ends at 1. If no
  // block is empty, first stays at n and nothing is freed.
  const uint32_t n = std::min<uint32_t>(e.block_count, kTrailMaxBlocks);
  uint32_t first = n;
  for (uint32_t i = 0; i < n; ++i) {
    if (e.blocks[i] != 0 && core::GuestRef<TrailBlock>(e.blocks[i]).live_count == 0) {
      first = i;
      break;
    }
  }
  // The blocks in front of the first empty one keep their segments until they die.
  for (uint32_t k = first; k < n; ++k) {
    e.block_count = uint8_t(e.block_count - 1);
    if (e.blocks[k] != 0) FreeBlock(e, k);
  }
}

void TrailEmitterDelete(uint32_t emitter) {
  TrailEmitter& e = Emitter(emitter);
  for (uint32_t i = 0; i < e.block_count && i < kTrailMaxBlocks; ++i) {
    if (e.blocks[i] != 0) FreeBlock(e, i);
  }
  // The reference has to be given back before the record that holds it is freed. Links are left
  // alone, as they carry no reference.
  if (e.resource != 0) render::RefObjectRelease(e.resource);
  core::HeapFreeLocked(emitter);
}

}  // namespace tarn::scene
