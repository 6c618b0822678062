#include "game/render/effects/batch_source_refs.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/core/static_locks.h"
#include "game/render/effects/batch_source.h"
#include "game/render/renderer.h"
#include "game/scene/map_quad_buffers.h"
#include "game/scene/particles/particle_constants.h"
#include "orvix/console/critical_section.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kMaxSourceDepth = kBatchSourceMaxDepth;
// Chained key arrays are followed this far: a chain that loops back would never end.
inline constexpr uint32_t kMaxKeyArrayChain = 16;

inline constexpr uint32_t kDefaultFirstKeyWord = 6;
inline constexpr uint32_t kDefaultSecondKeyWord = 10;

class BatchSourceLockScope {
 public:
  BatchSourceLockScope() { orvix::console::RtlEnterCriticalSection(kBatchSourceLock.address()); }
  ~BatchSourceLockScope() { orvix::console::RtlLeaveCriticalSection(kBatchSourceLock.address()); }
  BatchSourceLockScope(const BatchSourceLockScope&) = delete;
  BatchSourceLockScope& operator=(const BatchSourceLockScope&) = delete;
};

template <typename Visit>
void ForEachKeyArray(uint32_t source, Visit visit) {
  for (uint32_t offset : kBatchSourceKeyArrayOffsets) visit(source + offset);
  for (uint32_t k = 0; k < kBatchSourceChildEmitters; ++k) {
    const uint32_t entry = source + uint32_t(offsetof(BatchSource, child_emitters)) + k * uint32_t(sizeof(ChildEmitter));
    visit(entry + uint32_t(offsetof(ChildEmitter, rate_a)));
    visit(entry + uint32_t(offsetof(ChildEmitter, rate_b)));
  }
}

void ReleaseAt(uint32_t source, uint32_t depth);

void FreeSource(uint32_t source, uint32_t depth) {
  BatchSource& s = core::GuestRef<BatchSource>(source);
  ForEachKeyArray(source, scene::KeyArrayRelease);
  for (ChildEmitter& e : s.child_emitters) {
    const uint32_t child = e.source;
    e.source = 0;
    if (child == 0) continue;
    if (depth + 1 >= kMaxSourceDepth) {
      ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceRelease: child sources nest deeper than {}; {:#x} is kept",
                      kMaxSourceDepth, child);
      continue;
    }
    ReleaseAt(child, depth + 1);
  }
  {
    // The scene renderer's lists must not keep an item that draws from the source.
    BatchSourceLockScope lock;
    scene::BatchSourcePurge(*g_renderer, source);
  }
  core::HeapLockScope lock;
  if (s.baked_block != 0) core::HeapFree(s.baked_block);
  core::HeapFree(source);
}

void ReleaseAt(uint32_t source, uint32_t depth) {
  if (source == 0) return;
  bool last;
  {
    BatchSourceLockScope lock;
    orvix::be<uint16_t>& count = core::GuestRef<BatchSource>(source).ref_count;
    if (count == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceRelease: source {:#x} holds no reference", source);
      return;
    }
    count = uint16_t(count - 1);
    last = count == 0;
  }
  if (last) FreeSource(source, depth);
}

// Relocates the key storage of the array and of the arrays chained behind it.
void GcRelocateKeyArrayChain(uint32_t array) {
  for (uint32_t link = 0; array != 0 && link < kMaxKeyArrayChain; ++link) {
    scene::KeyArray& a = core::GuestRef<scene::KeyArray>(array);
    if (a.keys != scene::kDefaultKeyPair.address()) core::GcRelocateField(a.keys);
    if (a.next < core::kGcPlainNumberLimit) return;
    array = core::GcRelocateField(a.next);
  }
}

void MarkAt(uint32_t source, uint32_t depth) {
  if (!core::GcVisitObject(source)) return;
  BatchSource& s = core::GuestRef<BatchSource>(source);
  const uint32_t old_block = s.baked_block;
  const uint32_t new_block = core::GcRelocateField(s.baked_block);
  if (new_block != old_block) {
    // The baked tracks point into the block; a track without an address stays without one.
    for (uint32_t k = 0; k < kBatchSourceTracks; ++k) {
      scene::KeyTrack& t = core::GuestRef<scene::KeyTrack>(source + kBatchSourceTracksOffset + k * uint32_t(sizeof(scene::KeyTrack)));
      if (t.keys != 0) t.keys = uint32_t(t.keys) + (new_block - old_block);
    }
  }
  core::GcRelocateField(s.rotation_ranges);
  ForEachKeyArray(source, GcRelocateKeyArrayChain);
  for (ChildEmitter& e : s.child_emitters) {
    if (e.source < core::kGcPlainNumberLimit) continue;
    const uint32_t child = core::GcRelocateField(e.source);
    if (depth + 1 < kMaxSourceDepth) {
      MarkAt(child, depth + 1);
    } else {
      ORVIX_LOG_ERROR(core::CoreLog(), "GcMarkBatchSource: child sources nest deeper than {}; {:#x} is not followed",
                      kMaxSourceDepth, child);
    }
  }
}

}  // namespace

void BatchSourceLockStaticInit() {
  orvix::console::RtlInitializeCriticalSection(kBatchSourceLock.address());
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(BatchSourceLockStaticInit);

void BatchSourceAddRef(uint32_t source) {
  if (source == 0) return;
  BatchSourceLockScope lock;
  orvix::be<uint16_t>& count = core::GuestRef<BatchSource>(source).ref_count;
  count = uint16_t(count + 1);
}

void BatchSourceRelease(uint32_t source) {
  core::LeastFormCallRecord("BatchSourceRelease", source);
  ReleaseAt(source, 0);
}

void KeyArrayInitDefault(uint32_t, uint32_t array, uint32_t kind, float a, float b, float c) {
  scene::KeyArrayInit(array, kind);
  scene::KeyArray& h = core::GuestRef<scene::KeyArray>(array);
  if (h.keys == 0) return;
  h.count = 2;
  scene::TrackKey* keys = &core::GuestRef<scene::TrackKey>(h.keys);
  const float times[2] = {scene::kZeroConstant, scene::kOneConstant};
  const uint32_t words[2] = {kDefaultFirstKeyWord, kDefaultSecondKeyWord};
  for (uint32_t i = 0; i < 2; ++i) {
    keys[i].value[0] = a;
    keys[i].value[1] = b;
    keys[i].value[2] = c;
    keys[i].value[3] = scene::kZeroConstant;
    keys[i].value[4] = scene::kZeroConstant;
    keys[i].time = times[i];
    keys[i].word = words[i];
  }
}

void GcMarkBatchSource(uint32_t source, uint32_t word) {
  core::LeastFormCallRecord("GcMarkBatchSource", source, word);
  MarkAt(source, 0);
}

}  // namespace tarn::render
