// Least forms of the routines of the batch instances, the effect sources, the key tracks and the
// slot spawn that the particle update, the child emission and the bindings call. They do only
// what those callers rely on and record their calls; their own Parts replace them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_instance_slots.h"
#include "game/render/effects/batch_slot_records.h"
#include "game/render/effects/batch_source.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/key_track.h"
#include "game/scene/particles/slot_step.h"

namespace tarn::scene {

namespace {

using core::GuestRef;

// The segment of a track's key search for t: keys i - 1 and i; -1 for a track without keys.
template <typename Key>
int32_t KeySegment(uint32_t keys, uint32_t n, float t) {
  if (n == 0) return -1;
  // Times are compared as raw bits, which orders floats properly only while they are not negative;
  // a negative value has the top bit set and compares above the positive ones.
  const uint32_t p = std::bit_cast<uint32_t>(t);
  auto time = [&](uint32_t i) { return std::bit_cast<uint32_t>(float(GuestRef<Key>(keys + i * sizeof(Key)).time)); };
  uint32_t i = 0;
  if (time(0) < p) {
    i = 1;
    while (i < n && time(i) < p) ++i;
  }
  // Past the last key the last pair is used, and before the first key the first pair. For key
  // times 0, 1, 2, a t of 1.5 gives 2, meaning keys 1 and 2, and so does a t of 3. A track with
  // one key would give 1, beyond its end, so callers handle that count themselves.
  if (i == n) i = n - 1;
  if (i == 0) i = 1;
  return int32_t(i);
}

template <typename Key, int kLanes>
math::Vec4f SampleTrack(uint32_t track, float t) {
  // Lanes beyond kLanes keep this 0, so a two-lane track gives zero in z and w.
  math::Vec4f out = {0, 0, 0, 0};
  const KeyTrack& k = GuestRef<KeyTrack>(track);
  const uint32_t n = k.count, keys = k.keys;
  auto lanes = [&](uint32_t i) {
    const orvix::be<float>* v = &GuestRef<Key>(keys + i * sizeof(Key)).x;
    math::Vec4f r = {0, 0, 0, 0};
    for (int l = 0; l < kLanes; ++l) r[l] = v[l];
    return r;
  };
  if (n == 0 || keys == 0) return out;
  if (n == 1) return lanes(0);
  const int32_t i = KeySegment<Key>(keys, n, t);
  const float t0 = GuestRef<Key>(keys + (i - 1) * sizeof(Key)).time, t1 = GuestRef<Key>(keys + i * sizeof(Key)).time;
  // Not clamped: outside the keys the end segment is extended. Between times 1 and 2, a t of 3
  // gives f = 2, twice the way from the first key to the second.
  const float f = (t - t0) / (t1 - t0);
  const math::Vec4f a = lanes(uint32_t(i - 1)), b = lanes(uint32_t(i));
  for (int l = 0; l < kLanes; ++l) out[l] = a[l] + (b[l] - a[l]) * f;
  return out;
}

// The target is addressed as a full four-lane vector, so out needs that room for the two- and
// three-lane samplers as well.
void StoreOut(uint32_t out, const math::Vec4f& v) { StoreVec(GuestRef<SlotVec4>(out), v); }

}  // namespace

float TrackSampleScalar(uint32_t track, float t) {
  const KeyTrack& k = GuestRef<KeyTrack>(track);
  if (k.count == 0 || k.keys == 0) return 0.0f;
  const uint32_t keys = k.keys;
  if (k.count == 1) return GuestRef<ScalarKey>(keys).value;
  const int32_t i = KeySegment<ScalarKey>(keys, k.count, t);
  // The key stride is written as 8 bytes here, so it must follow a change in the size of
  // ScalarKey.
  const ScalarKey& a = GuestRef<ScalarKey>(keys + (i - 1) * 8);
  const ScalarKey& b = GuestRef<ScalarKey>(keys + i * 8);
  const float f = (t - a.time) / (b.time - a.time);
  // The fused form rounds once, where the vector sampler rounds the product and the sum, so the
  // last bit may differ. From 2 at time 0 to 6 at time 2, a t of 0.5 gives f = 0.25 and the value
  // 3.
  return std::fma(float(b.value) - float(a.value), f, float(a.value));
}
void TrackSampleVec2(uint32_t out, uint32_t track, float t) { StoreOut(out, SampleTrack<Vec2Key, 2>(track, t)); }
void TrackSampleVec3(uint32_t out, uint32_t track, float t) { StoreOut(out, SampleTrack<Vec3Key, 3>(track, t)); }
void TrackSampleVec4(uint32_t out, uint32_t track, float t) { StoreOut(out, SampleTrack<Vec4Key, 4>(track, t)); }

float RateCurveEvaluate(uint32_t curve, float t) {
  const KeyArray& a = GuestRef<KeyArray>(curve);
  const uint32_t n = a.count, keys = a.keys;
  if (n == 0 || keys == 0) return 0.0f;
  auto key = [&](uint32_t i) -> const TrackKey& { return GuestRef<TrackKey>(keys + i * sizeof(TrackKey)); };
  // Unlike the key tracks, the curve holds its end values: a t before the first key or after the
  // last gives that key's value.
  if (n == 1 || t <= key(0).time) return key(0).value[0];
  if (t >= key(n - 1).time) return key(n - 1).value[0];
  uint32_t j = 0;
  while (j + 2 < n && !(t <= key(j + 1).time)) ++j;
  const float d = key(j + 1).time - key(j).time;
  // Two keys at the same time would make the divisor 0, so 1 takes its place. For key times 0, 1,
  // 3 and t = 2, j is 1 and f is (2 - 1) / 2 = 0.5.
  const float f = (t - key(j).time) / (d == 0.0f ? 1.0f : d);
  return std::fma(float(key(j + 1).value[0]) - float(key(j).value[0]), f, float(key(j).value[0]));
}

void BatchSlotSpawn(uint32_t slot, uint32_t frame, uint32_t offset, uint32_t position, uint32_t source,
                    uint32_t instance, uint32_t parent, float spawn_time, float size_scale, float alpha_scale) {
  core::LeastFormCallRecord("BatchSlotSpawn", slot, parent, instance);
  if (source == 0) return;
  // Frame, position and offset are copied out before the slot is cleared, so the inputs survive
  // even if they lie inside that slot.
  const math::Matrix44 f = GuestRef<math::Matrix44>(frame);
  const SlotVec4 p = GuestRef<SlotVec4>(position);
  const math::Vec3f translation = math::Load(GuestRef<math::Vec3>(offset));
  // A reused slot still holds its former particle; clearing it gives each field not set below the
  // value 0.
  std::memset(&GuestRef<BatchSlot>(slot), 0, sizeof(BatchSlot));
  BatchSlot& s = GuestRef<BatchSlot>(slot);
  s.flags = kSlotLive | kSlotSpawned | kSlotFresh;
  s.parent_slot = parent;
  s.spawn_time = spawn_time;
  s.size_scale = size_scale;
  s.alpha_scale = alpha_scale;
  s.duration = GuestRef<render::BatchSource>(source).duration_max;
  s.spawn_frame = f;
  math::Mat4f local = math::kIdentity;
  local[3] = {translation.x, translation.y, translation.z, 1.0f};
  math::Store(s.local_matrix, local);
  s.local_position = p;
  // W must be 1 for the matrix translation to act on the point, and it is set before the copy so
  // that the respawn position has it too.
  s.local_position.w = 1.0f;
  s.respawn_position = s.local_position;
  // The local offset applies first, then the spawn frame. A point at (1, 0, 0) with offset (0, 2,
  // 0) and an identity frame lands at (1, 2, 0).
  StoreVec(s.position, TransformPoint(LoadVec(s.local_position), MatrixProduct(local, math::Load(f))));
  // Equal positions mean that the new particle starts with no movement between its previous and
  // current place.
  s.prev_position = s.position;
}

}  // namespace tarn::scene

namespace tarn::render {

namespace {

using core::GuestRef;

constexpr uint32_t kSlotBytes = sizeof(scene::BatchSlot);

}  // namespace

// The new instance has no source and no slots. BatchInstanceBuild and then BatchInstanceAllocSlots
// must run before BatchInstanceEmit can spawn anything.
uint32_t BatchInstanceCreate(uint32_t owner) {
  const uint32_t instance = core::NewLockedZeroed(sizeof(BatchInstance));
  core::LeastFormCallRecord("BatchInstanceCreate", owner, instance);
  if (instance == 0) return 0;
  BatchInstance& in = GuestRef<BatchInstance>(instance);
  in.root_binding = owner;
  // The block starts zeroed, and a zero matrix would collapse whatever it transforms, so the
  // identity is stored.
  math::Store(in.matrix, math::kIdentity);
  return instance;
}

void BatchInstanceBuild(uint32_t instance, uint32_t source) {
  core::LeastFormCallRecord("BatchInstanceBuild", instance, source);
  // Building with the source already in place changes nothing, and the live slots and the
  // reference count stay as they are.
  if (GuestRef<BatchInstance>(instance).source == source) return;
  ProcessDirtySlots(instance);
  BatchInstanceFreeSlots(instance);
  // The new source is referenced before the old one is released: if it is a child emitter's source
  // of the old one, the release could otherwise free it.
  if (source != 0) BatchSourceAddRef(source);
  if (const uint32_t old = GuestRef<BatchInstance>(instance).source; old != 0) BatchSourceRelease(old);
  GuestRef<BatchInstance>(instance).source = source;
  // Only the count is set here, with a negative one taken as 0. The slot array stays absent until
  // BatchInstanceAllocSlots runs.
  GuestRef<BatchInstance>(instance).slot_count =
      source != 0 ? std::max<int32_t>(GuestRef<BatchSource>(source).slot_count, 0) : 0;
}

void GcMarkBatchInstance(uint32_t instance) {
  if (!core::GcVisitObject(instance)) return;
  BatchInstance& in = GuestRef<BatchInstance>(instance);
  if (in.source >= core::kGcPlainNumberLimit) {
    // The field is relocated first and the source is then read through the address that came back,
    // not through the old one.
    const uint32_t source = core::GcRelocateField(in.source);
    GcMarkBatchSource(source, GuestRef<BatchSource>(source).baked_block);
  }
  if (in.root_binding >= core::kGcPlainNumberLimit) scene::GcMarkBatchBinding(core::GcRelocateField(in.root_binding));
  if (in.slots >= core::kGcPlainNumberLimit) core::GcVisitObject(core::GcRelocateField(in.slots));
  if (in.live_bits >= core::kGcPlainNumberLimit) core::GcVisitObject(core::GcRelocateField(in.live_bits));
  for (auto& child : in.child_bindings) {
    if (child >= core::kGcPlainNumberLimit) scene::GcMarkBatchBinding(core::GcRelocateField(child));
  }
}

void BatchInstanceAllocSlots(uint32_t instance) {
  // Frees the former arrays first, since the two addresses are overwritten below and the blocks
  // would be lost.
  BatchInstanceFreeSlots(instance);
  const int32_t count = std::max<int32_t>(GuestRef<BatchInstance>(instance).slot_count, 0);
  if (count == 0) return;
  const uint32_t slots = core::NewLockedZeroed(uint32_t(count) * kSlotBytes);
  // One bit per slot, in 32-bit words: 40 slots take 2 words. A multiple of 32 gets a spare word,
  // so 32 slots also take 2.
  const uint32_t words = core::NewLockedZeroed((uint32_t(count >> 5) + 1) * 4);
  GuestRef<BatchInstance>(instance).slots = slots;
  GuestRef<BatchInstance>(instance).live_bits = words;
}

void BatchInstanceFreeSlots(uint32_t instance) {
  // Must come before the frees, while the slots and their live bits still exist.
  ProcessDirtySlots(instance);
  BatchInstance& in = GuestRef<BatchInstance>(instance);
  if (in.slots != 0) core::HeapFreeLocked(in.slots);
  if (in.live_bits != 0) core::HeapFreeLocked(in.live_bits);
  // Zero addresses let a second call skip the frees and make BatchInstanceEmit return early.
  // slot_count is kept, so BatchInstanceAllocSlots can build the arrays again.
  in.slots = 0;
  in.live_bits = 0;
  in.live_count = 0;
}

void BatchInstanceEmit(uint32_t instance, uint32_t local_position, uint32_t frame, uint32_t parent, float spawn_time,
                       float size_scale, float alpha_scale) {
  core::LeastFormCallRecord("BatchInstanceEmit", instance, local_position, parent);
  const BatchInstance& in = GuestRef<BatchInstance>(instance);
  // Also covers an allocation that failed for just one of the two arrays.
  if (in.source == 0 || in.slots == 0 || in.live_bits == 0) return;
  for (int32_t i = 0; i < in.slot_count; ++i) {
    orvix::be<uint32_t>& word = GuestRef<orvix::be<uint32_t>>(in.live_bits + uint32_t(i >> 5) * 4);
    // Slot 37 is bit 5 of word 1. The lowest free slot is taken; when each slot is live the loop
    // runs out and nothing is spawned.
    if ((uint32_t(word) >> (i & 31)) & 1u) continue;
    word = uint32_t(word) | (1u << (i & 31));
    GuestRef<BatchInstance>(instance).live_count = in.live_count + 1;
    // The emission shape's point is its origin; the offset is the instance's plus local_position.
    bridge::GuestStackFrame locals;
    auto offset = locals.Local<math::Vec3>();
    auto point = locals.Local<scene::SlotVec4>();
    *point = scene::SlotVec4{};
    math::Vec3f o = {in.offset[0], in.offset[1], in.offset[2]};
    // A zero address means no extra offset, and the instance's own offset is used alone.
    if (local_position != 0) {
      const math::Vec3f p = math::Load(GuestRef<math::Vec3>(local_position));
      o = {o.x + p.x, o.y + p.y, o.z + p.z};
    }
    math::Store(*offset, o);
    scene::BatchSlotSpawn(in.slots + uint32_t(i) * kSlotBytes, frame, offset.address(), point.address(), in.source,
                          instance, parent, spawn_time, size_scale, alpha_scale);
    // One call fills at most one slot.
    return;
  }
}

void BatchSourceAddRef(uint32_t source) {
  if (source == 0) return;
  // The count has 16 bits, so one past 65,535 would wrap to 0.
  GuestRef<BatchSource>(source).ref_count = uint16_t(GuestRef<BatchSource>(source).ref_count + 1);
}

void BatchSourceRelease(uint32_t source) {
  if (source == 0) return;
  BatchSource& s = GuestRef<BatchSource>(source);
  // The caller must own a reference: lowering a count of 0 wraps to 65,535 and the source would
  // not be freed.
  s.ref_count = uint16_t(s.ref_count - 1);
  if (s.ref_count != 0) return;
  // The last release also gives up one reference for each child source, which can free those in
  // turn. This comes before the free below because the emitter list lies inside the block.
  for (auto& e : s.child_emitters) {
    if (e.source != 0) BatchSourceRelease(e.source);
  }
  core::HeapFreeLocked(source);
}

void GcMarkBatchSource(uint32_t source, uint32_t /*word*/) {
  if (!core::GcVisitObject(source)) return;
  for (auto& e : GuestRef<BatchSource>(source).child_emitters) {
    if (e.source >= core::kGcPlainNumberLimit) {
      // The child is reached through its relocated address, and its own child emitters are marked
      // by the recursion.
      const uint32_t child = core::GcRelocateField(e.source);
      GcMarkBatchSource(child, GuestRef<BatchSource>(child).baked_block);
    }
  }
}

}  // namespace tarn::render
