/*
 * Keeps the reference counts of batch sources, tears a source down when its last reference goes,
 * and rewrites a source's pointers when the collector moves memory. A release drops the count
 * under the shared lock, then, outside it, releases the child sources, purges the renderer's items
 * and frees the arrays, the directory entry and the record, in that order. The collector walk
 * follows the same child links. Both recursions carry a depth and stop at one limit.
 */
#include "game/render/effects/batch_source_refs.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/static_locks.h"
#include "game/core/object_directory.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_template.h"
#include "game/render/material_set.h"
#include "game/render/renderer.h"
#include "game/scene/particles/batch_binding.h"
#include "orvix/console/memory_routines.h"
#include "game/scene/map_quad_buffers.h"
#include "game/scene/particles/particle_constants.h"
#include "orvix/console/critical_section.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kMaxSourceDepth = kBatchSourceMaxDepth;
// Chained key arrays are followed this far: a chain that loops back would never end.
inline constexpr uint32_t kMaxKeyArrayChain = 16;


class BatchSourceLockScope {
 public:
  BatchSourceLockScope() { orvix::console::RtlEnterCriticalSection(kBatchSourceLock.address()); }
  ~BatchSourceLockScope() { orvix::console::RtlLeaveCriticalSection(kBatchSourceLock.address()); }
  BatchSourceLockScope(const BatchSourceLockScope&) = delete;
  BatchSourceLockScope& operator=(const BatchSourceLockScope&) = delete;
};

uint32_t ChildEntry(uint32_t source, uint32_t k) {
  return source + uint32_t(offsetof(BatchSource, child_emitters)) + k * uint32_t(sizeof(ChildEmitter));
}

void ReleaseAt(uint32_t source, uint32_t depth);

// Runs once the count is zero. The record goes last, since the children, the embedded key arrays
// and the directory entry are all reached through its address.
void FreeSource(uint32_t source, uint32_t depth) {
  BatchSource& s = core::GuestRef<BatchSource>(source);
  for (ChildEmitter& e : s.child_emitters) {
    const uint32_t child = e.source;
    if (child == 0) continue;
    // The child's count is left alone here. With a limit of 4, a source at depth 3 still frees
    // itself but releases no children.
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
  BatchSourceFreeArrays(source);
  // A template the directory does not know is freed all the same.
  core::RegistryReleaseById(*core::g_object_directory, source);
  core::HeapFreeLocked(source);
}

// Whether to free is decided under the lock and kept in last, so just the caller that brings the
// count from 1 to 0 frees the source. FreeSource takes the lock itself and recurses, so it runs
// after the scope closes.
void ReleaseAt(uint32_t source, uint32_t depth) {
  if (source == 0) return;
  bool last;
  {
    BatchSourceLockScope lock;
    orvix::be<uint16_t>& count = core::GuestRef<BatchSource>(source).ref_count;
    // Subtracting from 0 would wrap the 16-bit count to 65535.
    if (count == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceRelease: source {:#x} holds no reference", source);
      return;
    }
    count = uint16_t(count - 1);
    last = count == 0;
  }
  if (last) FreeSource(source, depth);
}

// The array holds the addresses of separately allocated records, so these are freed before the
// array that names them.
void FreeParamRecords(BatchSource& s) {
  const uint32_t array = s.rotation_ranges;
  if (array == 0) return;
  orvix::be<uint32_t>* records = &core::GuestRef<orvix::be<uint32_t>>(array);
  for (uint32_t i = 0; i < s.rotation_range_count; ++i) {
    if (records[i] == 0u) continue;
    core::HeapFreeLocked(records[i]);
    records[i] = 0;
  }
  core::HeapFreeLocked(array);
  // Nothing points at the freed array afterwards.
  s.rotation_ranges = 0;
  s.rotation_range_count = 0;
}

// Relocates the key storage of the array and of the arrays chained behind it.
void GcRelocateKeyArrayChain(uint32_t array) {
  for (uint32_t link = 0; array != 0 && link < kMaxKeyArrayChain; ++link) {
    scene::KeyArray& a = core::GuestRef<scene::KeyArray>(array);
    // An array still on the shared default pair has no key storage of its own to relocate.
    if (a.keys != scene::kDefaultKeyPair.address()) core::GcRelocateField(a.keys);
    // A word below the limit, null included, is not an address and ends the chain.
    if (a.next < core::kGcPlainNumberLimit) return;
    array = core::GcRelocateField(a.next);
  }
}

// GcVisitObject decides whether the source is walked at all. The walk goes on from the address
// GcRelocateField returns, not from the one read before.
void MarkAt(uint32_t source, uint32_t depth) {
  if (!core::GcVisitObject(source)) return;
  BatchSource& s = core::GuestRef<BatchSource>(source);
  // Read before the field is rewritten, because the difference is the shift for the baked
  // pointers. A block moving from 0x1400 to 0x1000 gives 0xFFFFFC00, which as int32_t is -0x400.
  const uint32_t old_block = s.baked_block;
  if (s.rotation_ranges >= core::kGcPlainNumberLimit) {
    const uint32_t array = core::GcRelocateField(s.rotation_ranges);
    orvix::be<uint32_t>* records = &core::GuestRef<orvix::be<uint32_t>>(array);
    for (uint32_t i = 0; i < s.rotation_range_count; ++i) core::GcRelocateField(records[i]);
  }
  const uint32_t new_block = core::GcRelocateField(s.baked_block);
  BatchSourceRebaseBaked(source, int32_t(new_block - old_block));
  // Nine arrays come before the render object here, eight in BatchSourceFreeArrays; both pairs of
  // loops cover all kBatchSourceKeyArrays.
  for (uint32_t k = 0; k < 9; ++k) GcRelocateKeyArrayChain(source + kBatchSourceKeyArrayOffsets[k]);
  if (s.render_object >= core::kGcPlainNumberLimit) GcMarkObjectB(core::GcRelocateField(s.render_object));
  for (uint32_t k = 9; k < kBatchSourceKeyArrays; ++k) GcRelocateKeyArrayChain(source + kBatchSourceKeyArrayOffsets[k]);
  for (uint32_t k = 0; k < kBatchSourceChildEmitters; ++k) {
    ChildEmitter& e = s.child_emitters[k];
    if (e.source >= core::kGcPlainNumberLimit) {
      // The link is rewritten even when the child is too deep to follow.
      const uint32_t child = core::GcRelocateField(e.source);
      if (depth + 1 < kMaxSourceDepth) {
        MarkAt(child, depth + 1);
      } else {
        ORVIX_LOG_ERROR(core::CoreLog(), "GcMarkBatchSource: child sources nest deeper than {}; {:#x} is not followed",
                        kMaxSourceDepth, child);
      }
    }
    const uint32_t entry = ChildEntry(source, k);
    GcRelocateKeyArrayChain(entry + uint32_t(offsetof(ChildEmitter, rate_a)));
    GcRelocateKeyArrayChain(entry + uint32_t(offsetof(ChildEmitter, rate_b)));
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
  ReleaseAt(source, 0);
}

// Child references are not released here: zeroing each entry forgets its source word, so a caller
// that owns those references releases them first, as FreeSource does.
void BatchSourceFreeArrays(uint32_t source) {
  BatchSource& s = core::GuestRef<BatchSource>(source);
  // The first eight arrays, the render object, then the other twelve, as the teardown runs.
  for (uint32_t k = 0; k < 8; ++k) scene::KeyArrayRelease(source + kBatchSourceKeyArrayOffsets[k]);
  if (s.render_object != 0u) {
    RefObjectRelease(s.render_object);
    // Cleared so that a second call does not release it again.
    s.render_object = 0;
  }
  for (uint32_t k = 8; k < kBatchSourceKeyArrays; ++k) scene::KeyArrayRelease(source + kBatchSourceKeyArrayOffsets[k]);
  for (uint32_t k = 0; k < kBatchSourceChildEmitters; ++k) {
    const uint32_t entry = ChildEntry(source, k);
    scene::KeyArrayRelease(entry + uint32_t(offsetof(ChildEmitter, rate_a)));
    scene::KeyArrayRelease(entry + uint32_t(offsetof(ChildEmitter, rate_b)));
    orvix::console::GuestMemset(entry, 0, sizeof(ChildEmitter));
  }
  FreeParamRecords(s);
  BatchSourceClearBaked(source);
}

// Takes the address of the word, not its value, so that the binding's new address can be written
// back.
void GcMarkBatchBindingField(uint32_t field) {
  orvix::be<uint32_t>& word = core::GuestRef<orvix::be<uint32_t>>(field);
  if (word < core::kGcPlainNumberLimit) return;
  scene::GcMarkBatchBinding(core::GcRelocateField(word));
}
TARN_GUEST_FUNCTION(GcMarkBatchBindingField);

void GcMarkBatchSource(uint32_t source, uint32_t word) {
  // The record's own baked_block tells whether the block moves; word is what the caller read of it.
  static_cast<void>(word);
  MarkAt(source, 0);
}

}  // namespace tarn::render
