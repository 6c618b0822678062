/*
 * Adds up, for each node slot of the work record, the weight and mask of the paths that reach the
 * node, by a depth-first walk from position 0. Two stacks carry the current path: phases holds its
 * product as one number, masks holds it as a float block. AnimLinkPushWeight pushes one item on
 * both and WalkPaths takes one off both after the child, so they stay level. AnimStageNodeWeights
 * must clear the slots first because weights are added to them, and AnimWeightStacksBegin must
 * prime the stacks and empty the mask cache before the walk.
 */
#include "game/characters/playback/node_weights.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/entry_table.h"
#include "game/characters/playback/entry_walks.h"
#include "game/characters/playback/float_blocks.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/objects/creation/five_array_record.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

inline constexpr uint8_t kLinkCellMarked = 0x80;  // the flags bit this stage clears
// Paths one walk follows at most: a graph whose nodes are shared by many parents has as many
// paths as products of its fan-outs, so the walk is cut past this many handled nodes.
inline constexpr uint32_t kNodeWeightVisitLimit = 4096;
// Distinct entries whose cut paths are logged; past it the cuts go unlogged.
inline constexpr size_t kLoggedEntryLimit = 256;

AnimEntryWalk& Walk(uint32_t walk) { return GuestRef<AnimEntryWalk>(walk); }
AnimPassWork& Work(uint32_t work) { return GuestRef<AnimPassWork>(work); }

// Gives a guest address, which the block helpers work on. p is not checked here; both callers have
// tested it against kPassNodeSlots.
uint32_t SlotMask(uint32_t work, uint8_t p) {
  return work + uint32_t(offsetof(AnimPassWork, node_slots) + p * sizeof(AnimNodeSlot) + offsetof(AnimNodeSlot, weight_mask));
}
uint32_t MaskStoreOf(uint32_t work) { return work + uint32_t(offsetof(AnimPassWork, masks)); }
uint32_t StackBlock(uint32_t work, uint32_t k) {
  return MaskStoreOf(work) + uint32_t(offsetof(AnimMaskStore, stack) + k * sizeof(AnimFloatBlock));
}
uint32_t CacheBlock(uint32_t store, uint8_t b) {
  return store + uint32_t(offsetof(AnimMaskStore, cache) + b * sizeof(AnimFloatBlock));
}

// Magnitude comparisons on bit patterns: |v| below t for finite values, never for a NaN.
bool BelowThreshold(float v, float threshold) {
  // Without the sign bit, finite floats order as their bit patterns do, so -0.00005 lies below
  // 1.0e-4. A NaN's pattern is larger than that of a finite threshold, so a NaN weight is not cut.
  // The threshold must be positive, as its own sign bit is not masked.
  return (std::bit_cast<uint32_t>(v) & 0x7FFFFFFFu) < std::bit_cast<uint32_t>(threshold);
}

// The work record's layout counts within the sections of a float block: larger counts (a model
// past the blocks' design limits) would lay masks out past their floats.
struct LayoutCounts {
  uint32_t c[kAnimFloatCounts];
};
// Once the entry table has the counts, they come from there and the work record's are not read.
// Without a table they are clamped anew on each call. The once_flag is shared by the sections and
// the calls, so the warning names just the first count found too large.
LayoutCounts LayoutCountsOf(uint32_t work) {
  static std::once_flag logged;
  LayoutCounts out{};
  AnimEntryTable* table = AnimEntryTableForWork(work);
  if (table != nullptr && table->layout_known) {
    std::copy(std::begin(table->layout_counts), std::end(table->layout_counts), out.c);
    return out;
  }
  const AnimPassWork& w = Work(work);
  for (uint32_t k = 0; k < kAnimFloatCounts; ++k) {
    const uint32_t count = w.layout_counts[k];
    out.c[k] = std::min(count, kAnimFloatRefLengths[k]);
    if (count > kAnimFloatRefLengths[k]) {
      std::call_once(logged, [&] {
        ORVIX_LOG_WARN(core::CoreLog(), "AnimStageNodeWeights: layout count {} is {}, past {}; masks keep {}", k,
                       count, kAnimFloatRefLengths[k], kAnimFloatRefLengths[k]);
      });
    }
  }
  if (table != nullptr) {
    std::copy(std::begin(out.c), std::end(out.c), table->layout_counts);
    table->layout_known = true;
  }
  return out;
}
void LayOut(uint32_t block, const LayoutCounts& n) {
  objects::FiveArrayRecordLayout(block, n.c[0], n.c[1], n.c[2], n.c[3], n.c[4]);
}

enum class PathCut : uint8_t { kTooDeep, kTooMany };

// One line per entry (by its root and filter) and kind of cut.
void LogCutEntry(uint32_t entry, PathCut cut) {
  static std::mutex mutex;
  static std::set<std::pair<uint32_t, PathCut>> logged;
  const AnimEntry& e = GuestRef<AnimEntry>(entry);
  const uint32_t key = uint32_t(e.root) << 16 | e.filter;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    // At the limit the size test returns before the insert, so the set stops growing. The cut is
    // part of the key, so one entry can log once for depth and once for count.
    if (logged.size() >= kLoggedEntryLimit || !logged.insert({key, cut}).second) return;
  }
  if (cut == PathCut::kTooDeep) {
    ORVIX_LOG_WARN(core::CoreLog(),
                   "AnimStageNodeWeights: entry of node {} filter {:#06x} has paths past {} links; the nodes past "
                   "them keep weight 0",
                   uint16_t(e.root), uint16_t(e.filter), kNodeWeightPathLinks);
  } else {
    ORVIX_LOG_WARN(core::CoreLog(),
                   "AnimStageNodeWeights: the paths of the entry of node {} filter {:#06x} pass {} nodes; the rest "
                   "are not weighted",
                   uint16_t(e.root), uint16_t(e.filter), kNodeWeightVisitLimit);
  }
}

// An empty phase stack has no parent weight to multiply by, so it refuses as a full one does. Both
// stacks start a walk with one item, so the 16 masks run out before the 19 weights.
bool PathStacksCannotPush(const AnimPassWork& w) {
  return w.phases.count == 0 || w.phases.count >= kPassPhaseStackRoom || w.masks.depth >= kPassMaskStackRoom;
}

// What one walk of the stage has used up: host-side, since the walk state's layout is fixed.
struct WalkBudget {
  uint32_t handled = 0;
  bool too_deep = false;
  bool too_many = false;
};

}  // namespace

void AnimNodeSlotReset(uint32_t work, uint8_t position, float /*value*/) {
  if (position >= kPassNodeSlots) return;
  const uint32_t mask = SlotMask(work, position);
  LayOut(mask, LayoutCountsOf(work));
  FloatArrayFill(FloatBlockArray(mask), kAnimK0);
}
TARN_GUEST_FUNCTION(AnimNodeSlotReset);

void AnimMaskStackPush(uint32_t work, uint32_t mask) {
  AnimMaskStore& store = GuestRef<AnimMaskStore>(MaskStoreOf(work));
  const uint16_t d = store.depth;
  if (d >= kPassMaskStackRoom) return;
  const uint32_t top = StackBlock(work, d);
  if (d == 0) {
    PackedBlockLayout(top, mask);
    FloatArrayCopy(FloatBlockArray(top), FloatBlockArray(mask));
  } else {
    const uint32_t below = StackBlock(work, d - 1u);
    PackedBlockLayout(top, below);
    FloatArrayMultiply(FloatBlockArray(top), FloatBlockArray(below), FloatBlockArray(mask));
  }
  store.depth = uint16_t(d + 1);
}
TARN_GUEST_FUNCTION(AnimMaskStackPush);

uint32_t AnimMaskForLinkByte(uint32_t mask_store, uint8_t link_byte, uint32_t work) {
  AnimMaskStore& store = GuestRef<AnimMaskStore>(mask_store);
  const uint32_t cached = CacheBlock(mask_store, link_byte);
  // Link byte 37 has bit 5 of word 1.
  const uint32_t bit = 1u << (link_byte & 31);
  be<uint32_t>& valid = store.valid[link_byte >> 5];
  if ((valid & bit) != 0) return cached;

  const LayoutCounts n = LayoutCountsOf(work);
  LayOut(cached, n);
  AnimFloatBlock& to = GuestRef<AnimFloatBlock>(cached);
  const uint32_t array = *g_anim_float_blocks;
  if (array == 0) {
    FloatArrayFill(FloatBlockArray(cached), kAnimK1);  // no masks written: nothing is masked out
  } else {
    // The array's first byte is taken as its last block index. A link byte past it uses the last
    // block but is cached under its own number: with last 3, link byte 9 reads block 3 and fills
    // cache block 9.
    const uint8_t last = std::min(GuestRef<uint8_t>(array), kAnimFloatLastIndex);
    const AnimFloatBlock& from = GuestRef<AnimFloatBlock>(AnimFloatBlockAt(array, std::min(link_byte, last)));
    // The three single weights, then each section cut down to the character's count. Sections are
    // found by the layout rule from the source's counts, as its references point.
    for (uint32_t i = 0; i < kFloatBlockSingles; ++i) to.floats[i] = float(from.floats[i]);
    // The two cursors part where the counts differ. With 10 floats in a source section and a
    // character count of 6, six are copied, the source moves on 10 and the target 6; with 4 and 6,
    // four are copied and two are set to K0.
    uint32_t source_at = kFloatBlockSingles;
    uint32_t target_at = kFloatBlockSingles;
    for (uint32_t k = 0; k < kAnimFloatCounts; ++k) {
      const uint32_t room = kAnimFloatRoom - std::min(source_at, kAnimFloatRoom);
      const uint32_t copied = std::min({n.c[k], uint32_t(from.counts[k]), room});
      for (uint32_t i = 0; i < copied; ++i) to.floats[target_at + i] = float(from.floats[source_at + i]);
      for (uint32_t i = copied; i < n.c[k]; ++i) to.floats[target_at + i] = kAnimK0;
      source_at += std::min(uint32_t(from.counts[k]), room);
      target_at += n.c[k];
    }
  }
  valid = valid | bit;
  return cached;
}
TARN_GUEST_FUNCTION(AnimMaskForLinkByte);

void AnimWeightStacksBegin(uint32_t walk, uint32_t work, uint32_t entry) {
  Walk(walk).entry = entry;
  Walk(walk).work = work;
  AnimPassWork& w = Work(work);
  w.phases.count = 1;
  w.phases.values[0] = kAnimK1;
  // Depth starts at 0 so that the push below copies the ones block as the first mask, which brings
  // both stacks to one item.
  w.masks.depth = 0;
  // Without this, masks trimmed in an earlier walk would be returned again.
  for (be<uint32_t>& word : w.masks.valid) word = 0;
  bridge::GuestStackFrame frame;
  const auto ones = frame.Local<AnimFloatBlock>();
  LayOut(ones.address(), LayoutCountsOf(work));
  FloatArrayFill(FloatBlockArray(ones.address()), kAnimK1);
  AnimMaskStackPush(work, ones.address());
}
TARN_GUEST_FUNCTION(AnimWeightStacksBegin);

uint8_t AnimNodeAddWeight(uint32_t walk, uint8_t position) {
  const uint32_t work = Walk(walk).work;
  AnimPassWork& w = Work(work);
  const uint16_t count = w.phases.count;
  const uint16_t depth = w.masks.depth;
  if (position >= kPassNodeSlots || count == 0 || count > kPassPhaseStackRoom || depth == 0 ||
      depth > kPassMaskStackRoom) {
    return 1;
  }
  const float weight = w.phases.values[count - 1];
  // A path too light to count adds nothing, yet the walk still goes on to its children, as
  // WalkPaths does not read the result.
  if (BelowThreshold(weight, kPassSmallThreshold)) return 1;
  const uint32_t top = StackBlock(work, depth - 1u);
  bridge::GuestStackFrame frame;
  const auto scaled = frame.Local<AnimFloatBlock>();  // zeroed: references and counts clear
  // Scaling goes to a copy because the children still need the unscaled top: their own path weight
  // already contains this one. With path weight 0.25 and a mask element of 0.4, the slot gains
  // 0.25 and 0.1.
  PackedBlockLayout(scaled.address(), top);
  FloatArrayScale(FloatBlockArray(scaled.address()), 0, FloatBlockArray(top), weight);
  AnimNodeSlot& slot = w.node_slots[position];
  slot.weight = float(slot.weight) + weight;
  FloatArrayAdd(FloatBlockArray(SlotMask(work, position)), FloatBlockArray(scaled.address()));
  return 1;
}
TARN_GUEST_FUNCTION(AnimNodeAddWeight);

// Both refusals come before the first write, so a 0 leaves the stacks as they were and the caller
// must not pop.
uint8_t AnimLinkPushWeight(uint32_t walk, uint16_t link, uint8_t link_position) {
  const uint32_t work = Walk(walk).work;
  AnimPassWork& w = Work(work);
  const float v = w.link_cells[link_position].weight;
  if (BelowThreshold(v, kLinkWeightThreshold)) return 0;
  if (PathStacksCannotPush(w)) return 0;
  const uint16_t count = w.phases.count;
  w.phases.values[count] = v * float(w.phases.values[count - 1]);
  w.phases.count = uint16_t(count + 1);
  const uint32_t record = AnimLinkAt(link);
  const uint8_t link_byte = record != 0 ? GuestRef<AnimLink>(record).link_byte : kAnimStandardLinkByte;
  AnimMaskStackPush(work, AnimMaskForLinkByte(MaskStoreOf(work), link_byte, work));
  return 1;
}
TARN_GUEST_FUNCTION(AnimLinkPushWeight);

namespace {

// The mask stack's room also bounds the recursion, so the walk ends even in a graph with a loop.
// An unusable node ends its path without using up the budget.
void WalkPaths(uint32_t walk, uint8_t position, WalkBudget& budget) {
  const uint32_t entry = Walk(walk).entry;
  if (entry == 0 || AnimEntryUsableNode(entry, position) == kAnimNone) return;
  if (budget.handled == kNodeWeightVisitLimit) {
    budget.too_many = true;
    return;
  }
  ++budget.handled;
  AnimNodeAddWeight(walk, position);
  AnimEntryForEachChild(entry, position, [&](const AnimEntryChild& child) {
    AnimPassWork& w = Work(Walk(walk).work);
    if (AnimLinkPushWeight(walk, child.link, child.link_position) == 0) {
      // The push refuses for two reasons; only full stacks under a link heavy enough to follow
      // mean that the path was too deep.
      const float v = w.link_cells[child.link_position].weight;
      if (PathStacksCannotPush(w) && !BelowThreshold(v, kLinkWeightThreshold)) budget.too_deep = true;
      return;
    }
    WalkPaths(walk, child.child_position, budget);
    // Takes off what AnimLinkPushWeight pushed, so that the next child starts from this node's
    // path again.
    w.phases.count = uint16_t(w.phases.count - 1);
    w.masks.depth = uint16_t(w.masks.depth - 1);
  });
}

}  // namespace

// The stacks must have been prepared by AnimWeightStacksBegin. Cuts are logged after the
// recursion, so a walk that cuts many paths tries each line just once.
void AnimWalkNodeWeights(uint32_t walk, uint8_t position) {
  WalkBudget budget;
  WalkPaths(walk, position, budget);
  const uint32_t entry = Walk(walk).entry;
  if (budget.too_deep) LogCutEntry(entry, PathCut::kTooDeep);
  if (budget.too_many) LogCutEntry(entry, PathCut::kTooMany);
}
TARN_GUEST_FUNCTION(AnimWalkNodeWeights);

void AnimStageNodeWeights(uint32_t /*playback_record*/, uint32_t work) {
  AnimPassWork& w = Work(work);
  const uint32_t entry = w.entry;
  if (entry == 0) return;
  const AnimEntry& e = GuestRef<AnimEntry>(entry);
  // Nodes past the slots are not reset here, and AnimNodeAddWeight refuses them too.
  const uint32_t nodes = std::min<uint32_t>(e.node_list.count, kPassNodeSlots);
  for (uint32_t i = 0; i < nodes; ++i) {
    w.node_slots[i].weight = kAnimK0;
    AnimNodeSlotReset(work, uint8_t(i), kAnimK0);
    w.node_slots[i].index = kNodeSlotNoIndex;
  }
  for (uint32_t j = 0; j < e.link_list.count; ++j) w.link_cells[j].flags &= uint8_t(~kLinkCellMarked);
  bridge::GuestStackFrame frame;
  const auto walk = frame.Local<AnimEntryWalk>();  // zeroed: all 256 visited bytes 0
  AnimWeightStacksBegin(walk.address(), work, entry);
  AnimWalkNodeWeights(walk.address(), 0);
}
TARN_GUEST_FUNCTION(AnimStageNodeWeights);

}  // namespace tarn::characters
