/*
 * Creates batch instances, binds them to a source and marks them for the heap collector. Creation
 * leaves an instance without a source; a build swaps the source, takes over its slot count and
 * copies its emission settings into the instance. The instance holds a counted reference on its
 * source, exchanged only when the source really changes. Marking rewrites the stored addresses as
 * it goes and climbs from an instance to its root.
 */
#include "game/render/batch_instance.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/particle_constants.h"

namespace tarn::render {
namespace {

void AddCounter(const bridge::GuestGlobal<orvix::be<uint32_t>>& counter, uint32_t n) {
  orvix::be<uint32_t>& c = *counter;
  c = uint32_t(c) + n;
}

void CopyVec3(math::Vec3& out, uint32_t from) {
  const orvix::be<float>* v = &core::GuestRef<orvix::be<float>>(from);
  out.x = v[0];
  out.y = v[1];
  out.z = v[2];
}

void CopyRow(orvix::be<float> (&out)[4], const SourceVec4& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
  out[3] = v.w;
}

}  // namespace

uint32_t BatchInstanceCreate(uint32_t owner) {
  uint32_t instance;
  {
    // The lock covers the allocation alone and is dropped before the fields are filled.
    core::HeapLockScope lock;
    instance = core::HeapNew(sizeof(BatchInstance));
  }
  if (instance == 0) return 0;
  BatchInstance& b = core::GuestRef<BatchInstance>(instance);
  // Creation zeroes every field the instance reads before its first build, the rest with them.
  b = BatchInstance{};
  b.root_binding = owner;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) b.matrix.m[i][j] = i == j ? scene::kOneConstant : scene::kZeroConstant;
  b.view_distance_sq = scene::kZeroConstant;
  b.emission_clock = scene::kZeroConstant;
  b.last_emission_time = scene::kZeroConstant;
  AddCounter(kBatchInstanceCount, 1);
  AddCounter(kBatchInstanceBytes, sizeof(BatchInstance));
  return instance;
}

void BatchInstanceCopySource(uint32_t instance) {
  BatchInstance& b = core::GuestRef<BatchInstance>(instance);
  if (b.source == 0) return;
  const BatchSource& s = core::GuestRef<BatchSource>(b.source);
  // Velocities are copied only when the source has slots and both key arrays exist; otherwise the
  // instance keeps its earlier launch range. Just the first three floats of each array are read.
  if (s.slot_count != 0 && s.velocity_a.keys != 0 && s.velocity_b.keys != 0) {
    CopyVec3(b.launch_velocity_min, s.velocity_a.keys);
    CopyVec3(b.launch_velocity_max, s.velocity_b.keys);
  }
  b.burst_min = s.burst_min;
  b.burst_max = s.burst_max;
  b.shape_a = s.shape_a;
  b.shape_b = s.shape_b;
  b.emission_kind = s.emission_kind;
  b.size_scale = scene::kOneConstant;
  b.alpha_scale = scene::kOneConstant;
  CopyRow(b.colour_min, s.colour_min);
  CopyRow(b.colour_max, s.colour_max);
  CopyRow(b.offset, s.emission_origin);
  CopyRow(b.emission_direction, s.emission_direction);
  b.colour_override = 0;
}

void BatchInstanceBuild(uint32_t instance, uint32_t source) {
  BatchInstance& b = core::GuestRef<BatchInstance>(instance);
  const uint32_t old = b.source;
  if (source != old) {
    // Old slots are processed and freed while b.source still names the source they were made from.
    ProcessDirtySlots(instance);
    BatchInstanceFreeSlots(instance);
    // The new source is referenced before the old one is released, so a release that reaches the
    // new source cannot drop its last reference.
    if (source != 0) BatchSourceAddRef(source);
    if (old != 0) BatchSourceRelease(old);
    b.source = source;
    b.last_emission_time = scene::kZeroConstant;
    int32_t count = 0;
    if (source != 0) {
      BatchSource& s = core::GuestRef<BatchSource>(source);
      // A negative count is corrected in the source itself, so later readers of the source see 0
      // too.
      if (s.slot_count < 0) s.slot_count = 0;
      count = s.slot_count;
    }
    b.slot_count = count;
    BatchInstanceCopySource(instance);
  }
  // Runs on every build, including one that names the current source again.
  BatchInstanceRootStateUpdate(instance);
}

void GcMarkBatchInstance(uint32_t instance) {
  // Parents are followed in a loop, not by recursion: a parent chain cannot grow the host stack.
  while (instance != 0 && core::GcVisitObject(instance)) {
    BatchInstance& b = core::GuestRef<BatchInstance>(instance);
    // Values below the limit are plain numbers, not addresses, and are neither relocated nor
    // followed.
    if (b.source >= core::kGcPlainNumberLimit) {
      const uint32_t source = core::GcRelocateField(b.source);
      // Uses the relocated address, since baked_block has to be read from where the source now
      // lies.
      GcMarkBatchSource(source, core::GuestRef<BatchSource>(source).baked_block);
    }
    if (b.root_binding >= core::kGcPlainNumberLimit) scene::GcMarkBatchBinding(core::GcRelocateField(b.root_binding));
    BatchSlotChainRelocate(instance + uint32_t(offsetof(BatchInstance, slots)));
    core::GcRelocateField(b.step_frame);
    core::GcRelocateField(b.step_source);
    core::GcRelocateField(b.child_instance);
    for (auto& child : b.child_bindings) {
      if (child >= core::kGcPlainNumberLimit) scene::GcMarkBatchBinding(core::GcRelocateField(child));
    }
    // A root below the limit becomes 0, which ends the loop.
    instance = b.root_instance >= core::kGcPlainNumberLimit ? core::GcRelocateField(b.root_instance) : 0;
  }
}

}  // namespace tarn::render
