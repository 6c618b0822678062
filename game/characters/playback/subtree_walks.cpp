#include "game/characters/playback/subtree_walks.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// The small threshold within which a frame position on the end of a chain entry's span belongs to
// that entry.
inline constexpr float kChainSpanEpsilon = 1.0e-4f;
inline constexpr uint8_t kUsableKindLimit = 0xF0;

AnimSubtreeWalk& Walk(uint32_t walk) { return GuestRef<AnimSubtreeWalk>(walk); }

// Value i of a list whose storage holds capacity values; false past it.
bool ListValue(const AnimU16List& list, uint32_t i, uint16_t* value) {
  if (list.data == 0 || i >= list.capacity) return false;
  *value = GuestRef<be<uint16_t>>(list.data + 2 * i);
  return true;
}

bool UsableNode(uint16_t index) {
  const uint32_t node = AnimNodeAt(index);
  return node != 0 && GuestRef<AnimNode>(node).kind < kUsableKindLimit;
}

uint8_t NodeKind(uint16_t index) { return AnimKindOf(GuestRef<AnimNode>(AnimNodeAt(index)).kind); }

// The node state of position p, or 0 when the record has none for it.
uint32_t NodeStateAt(uint32_t playback, uint8_t position) {
  const AnimCompactList& states = GuestRef<AnimPlaybackRecord>(playback).node_states;
  if (states.data == 0 || position >= states.count) return 0;
  return states.data + uint32_t(sizeof(AnimNodeState)) * position;
}

uint32_t EntryOf(uint32_t playback) {
  const uint16_t slot = GuestRef<AnimPlaybackRecord>(playback).entry_slot;
  return slot == kNoEntrySlot ? 0u : AnimEntryAtSlot(slot);
}

// A link position leads on when its link is valid; its tag is not tested.
bool LinkPositionValid(const AnimEntry& entry, uint8_t link_position) {
  uint16_t link = kAnimNone;
  if (link_position >= entry.link_list.count || !ListValue(entry.link_list, link_position, &link)) return false;
  return AnimLinkGet(*g_anim_manager, link) != 0;
}

// The walk shape: the usable node at position p is handled once per walk, then its children over
// valid links. Every position is marked before it is handled, so the recursion ends within the
// entry's 255 positions.
template <typename Handle>
void WalkFrom(uint32_t walk, uint8_t position, Handle handle) {
  // Natives build the walk state: one without entry or record has nothing to walk.
  const uint32_t entry_address = Walk(walk).entry;
  if (entry_address == 0 || Walk(walk).playback_record == 0) return;
  const AnimEntry& entry = GuestRef<AnimEntry>(entry_address);
  uint16_t node = kAnimNone;
  if (position >= entry.node_list.count || !ListValue(entry.node_list, position, &node)) return;
  if (!UsableNode(node)) return;
  uint8_t& visited = Walk(walk).visited[position];
  if ((visited & kWalkVisited) != 0) return;
  visited |= kWalkVisited;
  handle(node, position);

  uint16_t first = 0;
  uint16_t count = 0;
  if (!ListValue(entry.first_child, position, &first) || !ListValue(entry.child_count, position, &count)) return;
  for (uint8_t k = 0; k < uint8_t(count); ++k) {
    const uint32_t j = uint32_t(first) + k;
    uint16_t link_position = 0;
    uint16_t child_position = 0;
    if (!ListValue(entry.child_links, j, &link_position) || !ListValue(entry.child_nodes, j, &child_position)) break;
    if (LinkPositionValid(entry, uint8_t(link_position))) WalkFrom(walk, uint8_t(child_position), handle);
  }
}

// Requested phases: D0 at or below 0 (−0.0 too), D1 above K1 or for a value that is not a number.
float PhaseClamp(float t) {
  if (t <= 0.0f) return float(kPhaseFloor);
  if (!(t <= kAnimK1)) return float(kPhaseCeiling);
  return t;
}

bool StateRunning(uint32_t state) { return AnimNodeIsRunning(state) != 0; }

}  // namespace

void AnimWalkStart(uint32_t walk, uint8_t position) {
  WalkFrom(walk, position, [walk](uint16_t, uint8_t p) {
    const uint32_t state = NodeStateAt(Walk(walk).playback_record, p);
    if (state == 0) return;
    AnimNodeState& s = GuestRef<AnimNodeState>(state);
    const float phase = Walk(walk).payload.phase;
    if (phase != kNoPhase) s.phase = phase;
    s.flags |= kNodePlaying;
  });
}
TARN_GUEST_FUNCTION(AnimWalkStart);

void AnimSyncNodeStart(uint32_t playback, uint16_t node, float phase) {
  if (!UsableNode(node)) return;
  const uint8_t kind = NodeKind(node);
  if (kind != kAnimSyncBlendNode && kind != kAnimLayeredBlendNode) return;
  const uint32_t entry = EntryOf(playback);
  if (entry == 0) return;
  const uint8_t position = FindIdIndex16(entry, node);
  if (position == kAnimNoPosition) return;
  bridge::GuestStackFrame frame;
  const auto walk = frame.Local<AnimSubtreeWalk>();
  walk->entry = entry;
  walk->payload.phase = phase == kNoPhase ? phase : PhaseClamp(phase);
  walk->playback_record = playback;
  AnimWalkStart(walk.address(), position);
}
TARN_GUEST_FUNCTION(AnimSyncNodeStart);

void AnimWalkIsRunning(uint32_t walk, uint8_t position) {
  WalkFrom(walk, position, [walk](uint16_t, uint8_t p) {
    const uint32_t state = NodeStateAt(Walk(walk).playback_record, p);
    if (state == 0) return;
    const AnimNodeState& s = GuestRef<AnimNodeState>(state);
    bool running = false;
    switch (uint32_t(s.kind)) {
      case kAnimClipNode:
        running = s.clip_id != kNoClipId && StateRunning(state);
        break;
      case kAnimSyncBlendNode:
      case kAnimLayeredBlendNode:
        running = StateRunning(state);
        break;
      default:
        break;  // blend, cross-fade and motion nodes never count
    }
    if (running) Walk(walk).payload.search.found = 1;
  });
}
TARN_GUEST_FUNCTION(AnimWalkIsRunning);

uint8_t AnimSubtreeIsRunning(uint32_t playback, uint8_t position) {
  const uint32_t entry = EntryOf(playback);
  if (entry == 0 || position == kAnimNoPosition) return 0;
  bridge::GuestStackFrame frame;
  const auto walk = frame.Local<AnimSubtreeWalk>();
  walk->entry = entry;
  walk->playback_record = playback;
  AnimWalkIsRunning(walk.address(), position);
  return walk->payload.search.found;
}
TARN_GUEST_FUNCTION(AnimSubtreeIsRunning);

uint8_t AnimNodeFindClip(uint32_t walk, uint16_t node, uint8_t position) {
  if (!UsableNode(node) || NodeKind(node) != kAnimClipNode) return 1;
  const uint32_t state = NodeStateAt(Walk(walk).playback_record, position);
  if (state == 0) return 1;
  const uint16_t sought = Walk(walk).payload.search.clip_id;
  const uint16_t clip = GuestRef<AnimNodeState>(state).clip_id;
  if (clip == sought && clip != kNoClipId && StateRunning(state)) Walk(walk).payload.search.found = 1;
  return 1;
}
TARN_GUEST_FUNCTION(AnimNodeFindClip);

void AnimWalkFindClip(uint32_t walk, uint8_t position) {
  WalkFrom(walk, position, [walk](uint16_t node, uint8_t p) { AnimNodeFindClip(walk, node, p); });
}
TARN_GUEST_FUNCTION(AnimWalkFindClip);

uint8_t AnimChainEntryAtTime(uint32_t clip, float phase) {
  const AnimChain& chain = GuestRef<AnimChain>(clip);
  const double t = phase <= 0.0f ? kPhaseFloor : !(phase <= kAnimK1) ? kPhaseCeiling : double(phase);
  float f = float(t * double(int32_t(chain.length) - 1));
  const uint32_t entries = chain.entry_count;
  if (entries == 0) return kNoChainEntry;
  // A cycle of entries whose spans are empty never uses up the position: more steps without
  // progress than there are entries end the search.
  uint32_t idle_steps = 0;
  uint32_t e = 0;
  for (;;) {
    const AnimChainEntry& entry = GuestRef<AnimChainEntry>(AnimChainEntryAt(clip, e));
    if (entry.repeat == 0) return uint8_t(e);
    uint32_t span = 0;
    if (entry.resource != 0) {
      span = uint32_t(entry.repeat) * GuestRef<AnimSegment>(entry.resource).frame_count;
      f = f - float(span);
    }
    if (f <= kChainSpanEpsilon) return uint8_t(e);
    idle_steps = span == 0 ? idle_steps + 1 : 0;
    if (idle_steps > entries) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                               "AnimChainEntryAtTime: clip {:08X} cycles through empty entries from {}", clip, e);
      return kNoChainEntry;
    }
    // A next index past the entries ends the chain as the end mark does.
    e = entry.next_step;
    if (e >= entries) return kNoChainEntry;
  }
}
TARN_GUEST_FUNCTION(AnimChainEntryAtTime);

}  // namespace tarn::characters
