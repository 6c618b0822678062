/*
 * Prepares the work record that the stages fill for one character at a time, and keeps its heap
 * references valid when the collector moves blocks. Initialization empties the float blocks by
 * zeroing references and counts, then allocates a root cursor that stays with the record across
 * characters. Relocation relies on that cleared state: it walks node slots and cache blocks that
 * may never have been used, so initialization has to come first.
 */
#include "game/characters/playback/anim_pass_work.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/playback/anim_relocation.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/creation/five_array_record.h"

namespace tarn::characters {

using core::GcRelocateField;
using core::GuestRef;

namespace {

inline constexpr uint8_t kRootCursorState = 1;

AnimPassWork& Work(uint32_t work) { return GuestRef<AnimPassWork>(work); }

// A cleared block has no references and no counts: relocation leaves it alone and the stages lay
// it out before they read it. Its floats are not touched.
void FloatBlockClear(AnimFloatBlock& block) {
  for (auto& ref : block.refs) ref = 0;
  for (auto& count : block.counts) count = 0;
}

// The root cursor of the root velocity sampling: a leaf state as a bind leaves it, minus the
// words that the sampling writes before it reads them.
uint32_t RootCursorCreate() {
  uint32_t cursor;
  {
    // The lock covers the allocation alone; the fields are filled after it is released.
    core::HeapLockScope lock;
    cursor = core::HeapNew(uint32_t(sizeof(AnimLeafState)));
  }
  // A failed allocation yields 0, which is stored as the root cursor and which relocation then
  // passes over.
  if (cursor == 0) return 0;
  AnimLeafState& s = GuestRef<AnimLeafState>(cursor);
  s.state = kRootCursorState;
  s.clip_id = kNoClipId;
  s.float16 = kAnimK2;
  s.cursor.chain_entry = kNoChainEntry;
  s.cursor.leaf_playback = 0;
  s.weight_mask = 0;
  return cursor;
}

}  // namespace

uint32_t AnimPassWorkInit(uint32_t work) {
  AnimPassWork& w = Work(work);
  w.eval_record = 0;
  for (AnimNodeSlot& slot : w.node_slots) FloatBlockClear(slot.weight_mask);
  AnimSlotAreaClear(AnimPassSampleList(work));
  AnimMaskStoreClear(AnimPassMaskStore(work));
  w.root_cursor = RootCursorCreate();
  w.character = 0;
  w.anim_record = 0;
  w.playback_record = 0;
  w.entry = 0;
  return work;
}
TARN_GUEST_FUNCTION(AnimPassWorkInit);

void AnimSlotAreaClear(uint32_t sample_list) {
  AnimSampleList& l = GuestRef<AnimSampleList>(sample_list);
  l.count = 0;
  for (AnimSampleRequest& request : l.requests) FloatBlockClear(request.weight_mask);
  l.motion_mask_flag = 0;
  FloatBlockClear(l.motion.weight_mask);
}
TARN_GUEST_FUNCTION(AnimSlotAreaClear);

void AnimMaskStoreClear(uint32_t mask_store) {
  AnimMaskStore& m = GuestRef<AnimMaskStore>(mask_store);
  for (AnimFloatBlock& block : m.stack) FloatBlockClear(block);
  for (AnimFloatBlock& block : m.cache) FloatBlockClear(block);
  for (auto& word : m.valid) word = 0;
  m.depth = 0;
}
TARN_GUEST_FUNCTION(AnimMaskStoreClear);

// Each field is updated first, and the returned address is what gets followed, so nested records
// are reached at their new place. Values below kGcPlainNumberLimit, including the 0 held between
// characters, are not followed.
void AnimPassWorkRelocate(uint32_t work) {
  AnimPassWork& w = Work(work);
  GcRelocateField(w.character);
  GcRelocateField(w.anim_record);
  GcRelocateField(w.playback_record);
  const uint32_t entry = GcRelocateField(w.entry);
  if (entry >= core::kGcPlainNumberLimit) AnimEntryGcRelocate(entry);
  const uint32_t eval_record = GcRelocateField(w.eval_record);
  if (eval_record >= core::kGcPlainNumberLimit) CharacterEvalGcVisit(eval_record);
  const uint32_t cursor = GcRelocateField(w.root_cursor);
  // The cursor's own references are relocated only when GcVisitObject accepts the block.
  if (cursor >= core::kGcPlainNumberLimit && core::GcVisitObject(cursor)) AnimLeafStateGcRelocate(cursor);
  // Node slots carry no count of those in use, so all 128 masks are visited.
  for (uint32_t i = 0; i < kPassNodeSlots; ++i) objects::GcRelocateManagerRecord(AnimNodeSlotMask(work, i));
  // Counts of guest memory: never past the blocks the record holds.
  const uint32_t requests = std::min<uint32_t>(w.samples.count, kPassSampleRequests);
  // A count of 200, for example, would be held to 80, and the walk would end at request 79.
  for (uint32_t j = 0; j < requests; ++j) objects::GcRelocateManagerRecord(AnimSampleRequestMask(work, j));
  objects::GcRelocateManagerRecord(AnimMotionMask(work));
  const uint32_t depth = std::min<uint32_t>(w.masks.depth, kPassMaskStackRoom);
  // With depth 3, blocks 0 to 2 are relocated; references left in blocks 3 and up go stale, so a
  // block must be laid out again before it is read.
  for (uint32_t k = 0; k < depth; ++k) objects::GcRelocateManagerRecord(AnimMaskStackBlock(work, k));
  // The valid bits are not consulted here, so a cached block is relocated even while its bit is
  // clear.
  for (uint32_t b = 0; b < kPassMaskCacheBlocks; ++b) objects::GcRelocateManagerRecord(AnimMaskCacheBlock(work, b));
}
TARN_GUEST_FUNCTION(AnimPassWorkRelocate);

}  // namespace tarn::characters
