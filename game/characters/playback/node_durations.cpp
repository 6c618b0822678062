#include "game/characters/playback/node_durations.h"

#include <bitset>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/entry_walks.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"
#include "game/natives/range_table_lookup.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

constexpr uint8_t kClearPlayState = 0x3F;  // playing and continues cleared

AnimPassWork& Work(uint32_t work) { return GuestRef<AnimPassWork>(work); }

// Positions past the slots have no duration and keep none.
void SetSlotDuration(uint32_t work, uint8_t position, float duration) {
  if (position < kPassNodeSlots) Work(work).node_slots[position].duration = duration;
}

// Whether the child's state continues; a position without a state does not.
bool ChildContinues(uint32_t work, uint8_t position) {
  const uint32_t state = AnimNodeStateAtPosition(Work(work).playback_record, position);
  return state != 0 && (GuestRef<AnimNodeState>(state).flags & kNodeContinues) != 0;
}

void ClipNodeDuration(uint32_t node_state, uint32_t work, uint8_t position) {
  AnimNodeState& s = GuestRef<AnimNodeState>(node_state);
  float duration = kAnimK0;
  if (s.clip_id == kNoClipId) {
    s.flags = uint8_t(s.flags & kClearPlayState);
  } else {
    // A clip that the banks do not hold has no length rather than a record read at random.
    const uint32_t clip = natives::RangeTableLookup(Work(work).anim_record, s.clip_id);
    if (clip != 0) duration = std::fabs(float(s.length_scale)) * AnimClipLength(clip);
    AnimNodeSetContinues(node_state, s.next_clip_id != kNoClipId);
  }
  s.duration = duration;
  SetSlotDuration(work, position, duration);
}

void MotionNodeDuration(uint32_t node_state, uint32_t work, uint8_t position) {
  AnimNodeState& s = GuestRef<AnimNodeState>(node_state);
  s.flags = uint8_t(s.flags & kClearPlayState);
  SetSlotDuration(work, position, kAnimK0);
}

// Composite nodes hand the duration on to their own children. Every position is entered once:
// the result is the same as following every path, and a graph with a cycle or many shared
// children cannot keep the walk going. A synchronized node reaches every clip listed below it.
void SyncBelow(uint32_t work, uint8_t position, float duration, std::bitset<kPassWalkPositions>& entered) {
  const uint32_t entry = Work(work).entry;
  const uint32_t playback = Work(work).playback_record;
  AnimEntryForEachListedChild(entry, position, [&](uint8_t, uint8_t child) {
    if (entered.test(child)) return;
    entered.set(child);
    const uint32_t state = AnimNodeStateAtPosition(playback, child);
    if (state == 0) return;
    AnimNodeState& s = GuestRef<AnimNodeState>(state);
    switch (uint32_t(s.kind)) {
      case kAnimClipNode:
        s.duration = duration;
        SetSlotDuration(work, child, duration);
        break;
      case kAnimBlendNode:
      case kAnimSyncBlendNode:
      case kAnimLayeredBlendNode:
      case kAnimCrossFadeNode:
        SyncBelow(work, child, duration, entered);
        break;
      default:
        break;
    }
  });
}

}  // namespace

float AnimSlotDuration(uint32_t work, uint8_t position) {
  return position < kPassNodeSlots ? float(Work(work).node_slots[position].duration) : kAnimK0;
}

void AnimNodeSetContinues(uint32_t node_state, bool continues) {
  AnimNodeState& s = GuestRef<AnimNodeState>(node_state);
  s.flags = uint8_t(continues ? s.flags | kNodeContinues : s.flags & ~kNodeContinues);
}

float AnimClipLength(uint32_t clip) {
  const AnimChain& c = GuestRef<AnimChain>(clip);
  float length = kAnimK0;
  for (uint32_t i = 0; i < c.entry_count; ++i) {
    const AnimChainEntry& e = GuestRef<AnimChainEntry>(AnimChainEntryAt(clip, i));
    // An entry whose segment is not loaded has no frames; one without a rate would make the whole
    // clip endless or not a number.
    if (e.resource == 0 || e.frames_per_second == 0) continue;
    length = length + float(GuestRef<AnimSegment>(e.resource).frame_count) / float(e.frames_per_second);
  }
  return length;
}
TARN_GUEST_FUNCTION(AnimClipLength);

// A node's duration counts all its listed children, over a valid link or not.
void AnimDurationMax(uint32_t node_state, uint32_t work, uint16_t, uint8_t position) {
  float duration = kAnimK0;
  bool continues = false;
  AnimEntryForEachListedChild(Work(work).entry, position, [&](uint8_t, uint8_t child) {
    continues = continues || ChildContinues(work, child);
    const float d = AnimSlotDuration(work, child);
    if (duration < d) duration = d;
  });
  SetSlotDuration(work, position, duration);
  AnimNodeSetContinues(node_state, continues);
}
TARN_GUEST_FUNCTION(AnimDurationMax);

void AnimDurationWeighted(uint32_t node_state, uint32_t work, uint16_t, uint8_t position) {
  const uint32_t entry = Work(work).entry;
  float sum = kAnimK0;
  bool continues = false;
  AnimEntryForEachListedChild(entry, position, [&](uint8_t link, uint8_t child) {
    continues = continues || ChildContinues(work, child);
    sum = sum + float(Work(work).link_cells[link].weight);
  });
  AnimNodeSetContinues(node_state, continues);
  float duration = kAnimK0;
  if (sum > kPassSmallThreshold) {
    const float r = kAnimK1 / sum;
    AnimEntryForEachListedChild(entry, position, [&](uint8_t link, uint8_t child) {
      const float weighted = float(Work(work).link_cells[link].weight) * AnimSlotDuration(work, child);
      duration = std::fma(r, weighted, duration);
    });
  }
  SetSlotDuration(work, position, duration);
  AnimDurationSync(node_state, work, position, duration);
}
TARN_GUEST_FUNCTION(AnimDurationWeighted);

void AnimDurationSync(uint32_t, uint32_t work, uint8_t position, float duration) {
  std::bitset<kPassWalkPositions> entered;
  entered.set(position);
  SyncBelow(work, position, duration, entered);
}
TARN_GUEST_FUNCTION(AnimDurationSync);

void AnimNodeDuration(uint32_t node_state, uint32_t work, uint16_t node, uint8_t position) {
  switch (uint32_t(GuestRef<AnimNodeState>(node_state).kind)) {
    case kAnimClipNode:
      ClipNodeDuration(node_state, work, position);
      break;
    case kAnimBlendNode:
    case kAnimCrossFadeNode:
      AnimDurationMax(node_state, work, node, position);
      break;
    case kAnimSyncBlendNode:
    case kAnimLayeredBlendNode:
      AnimDurationWeighted(node_state, work, node, position);
      break;
    case kAnimMotionNode:
      MotionNodeDuration(node_state, work, position);
      break;
    default:
      break;
  }
}
TARN_GUEST_FUNCTION(AnimNodeDuration);

void AnimStageDurations(uint32_t walk, uint8_t position) {
  AnimEntryWalkShape(
      walk, position, AnimWalkOrder::kChildrenFirst, [walk](uint8_t child) { AnimStageDurations(walk, child); },
      [walk](uint16_t node, uint8_t p) {
        const AnimEntryWalk& w = GuestRef<AnimEntryWalk>(walk);
        const uint32_t state = AnimNodeStateAtPosition(w.playback_record, p);
        if (state != 0) AnimNodeDuration(state, w.work, node, p);
        return 1;
      },
      [](uint8_t) {});
}
TARN_GUEST_FUNCTION(AnimStageDurations);

}  // namespace tarn::characters
