/*
 * Starts, queues and cross-fades clips on the nodes of a playback record, mostly through a
 * standard tree whose root chooses between groups of leaves, each leaf a clip node. The tree holds
 * node and link ids plus the current selection; the changing values (clip ids, flags, phases, link
 * weights) lie in the selected playback record and are found by id. An immediate play resets the
 * tree and fills group 0, while a fade first moves the groups down one place so that the old clips
 * can fade out. Both end in StartGroupZero. The tree calls need a selection, which AnimPlayClip
 * and AnimPlayClipPair make and clear themselves.
 */
#include "game/characters/playback/clip_start.h"

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/playback/subtree_walks.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/natives/range_table_lookup.h"
#include "orvix/log.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

constexpr uint8_t kClearPlayState = 0x3F;  // playing and continues cleared
// Clears the top bit alone, so a continues flag survives: 0xC0 becomes 0x40.
constexpr uint8_t kClearPlaying = 0x7F;
constexpr int32_t kNoClipResult = -1;

// The entry that the playback record plays, 0 when none.
uint32_t EntryOf(uint32_t playback) {
  // The slot is compared with the no-entry mark before it is used as an index.
  const uint16_t slot = GuestRef<AnimPlaybackRecord>(playback).entry_slot;
  return slot == kNoEntrySlot ? 0 : AnimEntryAtSlot(slot);
}

// The address of node's state in the record, 0 when the entry or the position is missing or the
// state list is shorter than the entry's node list.
uint32_t NodeStateAddress(uint32_t playback, uint16_t node) {
  const uint32_t entry = EntryOf(playback);
  if (entry == 0) return 0;
  // The entry's node list and the record's state list run in parallel, so the position found in
  // one indexes the other.
  const uint8_t position = FindIdIndex16(entry, node);
  if (position == kAnimNoPosition) return 0;
  const AnimCompactList& states = GuestRef<AnimPlaybackRecord>(playback).node_states;
  // Positions count from 0: position 3 in a list of 3 states is already outside it.
  if (states.data == 0 || position >= states.count) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "playback {:08X}: node {} at position {} of {} states", playback, node,
                             position, states.count);
    return 0;
  }
  return states.data + uint32_t(sizeof(AnimNodeState)) * position;
}

// The state address of a usable clip node, 0 otherwise.
uint32_t ClipNodeStateAddress(uint32_t playback, uint16_t node) {
  const uint32_t record = AnimNodeAt(node);
  // The kind is checked because the callers go on to read or write clip fields, which only mean
  // something on a clip node.
  if (record == 0 || AnimKindOf(GuestRef<AnimNode>(record).kind) != kAnimClipNode) return 0;
  return NodeStateAddress(playback, node);
}

// The address of link's parameter in the record, 0 when the link has no position.
uint32_t LinkParamAddress(uint32_t playback, uint16_t link) {
  const uint32_t entry = EntryOf(playback);
  if (entry == 0) return 0;
  const AnimU16List& links = GuestRef<AnimEntry>(entry).link_list;
  const AnimCompactList& params = GuestRef<AnimPlaybackRecord>(playback).link_params;
  // Only the part both lists cover is searched. With 5 links and 3 parameters, a link at index 4
  // counts as having no parameter.
  const uint32_t count = links.count < params.count ? links.count : params.count;
  if (links.data == 0 || params.data == 0) return 0;
  const uint32_t list = GuestRef<AnimEntry>(entry).link_list.data;
  for (uint32_t i = 0; i < count; ++i) {
    // Ids take 2 bytes and parameters 4, so index 3 compares the id at offset 6 and returns the
    // parameter at offset 12. The first match wins.
    if (GuestRef<orvix::be<uint16_t>>(list + 2 * i) == link) return params.data + 4 * i;
  }
  return 0;
}

// If either link has no parameter the target keeps its old value.
void LinkParamCopy(uint32_t playback, uint16_t from, uint16_t to) {
  const uint32_t source = LinkParamAddress(playback, from);
  const uint32_t target = LinkParamAddress(playback, to);
  if (source == 0 || target == 0) return;
  GuestRef<orvix::be<float>>(target) = float(GuestRef<orvix::be<float>>(source));
}

// The flag bits outside the mask are kept. The follower is cleared along with the clip, so no
// queued clip is left behind.
void ClipNodeEmpty(AnimNodeState& s) {
  s.flags = uint8_t(s.flags & kClearPlayState);
  s.clip_id = kNoClipId;
  s.next_clip_id = kNoClipId;
  s.phase = kAnimK0;
}

void SetContinues(AnimNodeState& s, bool continues) {
  s.flags = uint8_t(continues ? s.flags | kNodeContinues : s.flags & ~kNodeContinues);
}

const AnimStandardTree& Tree(uint32_t tree) { return GuestRef<AnimStandardTree>(tree); }
// The global is read afresh on each call, so no address of the tree is cached here.
uint32_t StandardTree() { return *g_anim_standard_tree; }

// Moves what groups 0 to 3 play one group down (group 4's is lost) and empties group 0's leaves.
void ShiftHistory(uint32_t playback, const AnimStandardTree& t) {
  // Runs from the last group down so that each group is copied before it is overwritten: 3 to 4, 2
  // to 3, 1 to 2, 0 to 1. The other direction would spread group 0 over all of them. Stopping at 1
  // also keeps the unsigned g - 1 from wrapping.
  for (uint32_t g = kAnimStandardGroups - 1; g >= 1; --g) {
    AnimNodeStateCopy(playback, t.groups[g - 1], t.groups[g]);
    // The link value travels with the state, so a clip that was half faded in keeps that weight in
    // its new group.
    LinkParamCopy(playback, t.group_links[g - 1], t.group_links[g]);
    for (uint32_t j = 0; j < kAnimStandardLeavesPerGroup; ++j) {
      // Leaves of all groups lie in one flat array: with n leaves per group, leaf 1 of group 2 is
      // at 2n + 1.
      const uint32_t from = kAnimStandardLeavesPerGroup * (g - 1) + j;
      const uint32_t to = kAnimStandardLeavesPerGroup * g + j;
      AnimNodeStateCopy(playback, t.leaves[from], t.leaves[to]);
      LinkParamCopy(playback, t.leaf_links[from], t.leaf_links[to]);
    }
  }
  // Every leaf is emptied, not just those about to be reused, so a single clip that follows a pair
  // does not inherit the second clip. Group 0's own node and link are left for StartGroupZero.
  for (uint32_t j = 0; j < kAnimStandardLeavesPerGroup; ++j) {
    AnimNodeStop(playback, t.leaves[j]);
    AnimLinkParamSet(playback, t.leaf_links[j], kAnimK0);
  }
}

// Group 0 starts (phase t, or as it stands with kNoPhase) at group weight w and the root selects
// it over fade time f.
void StartGroupZero(uint32_t playback, const AnimStandardTree& t, float phase, float group_weight, float fade) {
  // The callers start the leaves before they come here. The group's weight is set before the root
  // begins its fade, so the fade sets out from that value.
  AnimSyncNodeStart(playback, t.groups[0], phase);
  AnimLinkParamSet(playback, t.group_links[0], group_weight);
  // The root is told the link that leads to group 0, not the group's node.
  AnimCrossFadeSelect(playback, t.root, t.group_links[0], fade);
}


// The clip node's state with the clip and its follower set and played from phase, or null: no
// state for the node, or a clip that resolves to nothing (the state is emptied).
AnimNodeState* ClipNodePlay(uint32_t playback, uint32_t record, uint16_t node, uint16_t clip, float phase,
                            uint16_t& next) {
  const uint32_t state = ClipNodeStateAddress(playback, node);
  if (state == 0) return nullptr;
  AnimNodeState* s = &GuestRef<AnimNodeState>(state);
  next = kNoClipId;
  // A failed lookup empties the node instead of leaving the former clip on it.
  if (!AnimClipFollowing(record, clip, &next)) {
    ClipNodeEmpty(*s);
    return nullptr;
  }
  s->clip_id = clip;
  s->next_clip_id = next;
  // Both clip ids are in place before the node plays. The callers change the continues and playing
  // flags only after this returns, so their choice is the last one written.
  AnimNodePlayAt(playback, node, phase);
  return s;
}

}  // namespace

// Playback and record both become 0, so calls that work on the selection need a new one first.
void AnimSelectionClear(uint32_t tree) {
  AnimStandardTree& t = GuestRef<AnimStandardTree>(tree);
  t.selection_cleared = 0;
  t.selected_record = 0;
  t.selected_playback = 0;
}

void AnimClipNodeStart(uint32_t playback, uint32_t record, uint16_t node, uint16_t clip, float phase) {
  uint16_t next = kNoClipId;
  // A clip that is its own follower continues: clip 12 followed by 12 sets the flag, 12 followed
  // by 13 clears it.
  if (AnimNodeState* s = ClipNodePlay(playback, record, node, clip, phase, next)) SetContinues(*s, next == clip);
}

void AnimClipNodeSetPaused(uint32_t playback, uint32_t record, uint16_t node, uint16_t clip, float phase) {
  uint16_t next = kNoClipId;
  if (AnimNodeState* s = ClipNodePlay(playback, record, node, clip, phase, next)) {
    // Continues is set whatever the follower is, unlike in AnimClipNodeStart, and playing is
    // cleared after the start so that the clip stands at the given phase.
    s->flags = uint8_t((s->flags | kNodeContinues) & kClearPlaying);
  }
}

void AnimClipNodeQueue(uint32_t playback, uint32_t record, uint16_t node, uint16_t clip) {
  const uint32_t state = ClipNodeStateAddress(playback, node);
  if (state == 0) return;
  AnimNodeState* s = &GuestRef<AnimNodeState>(state);
  // An unplayable clip drops whatever was queued before, but the clip now on the node is left
  // alone.
  if (!AnimClipPlayable(natives::RangeTableLookup(record, clip))) {
    s->next_clip_id = kNoClipId;
    SetContinues(*s, false);
    return;
  }
  // Taken before the changes below, which may start the node and so alter the answer.
  const bool was_running = s->clip_id != kNoClipId && AnimNodeIsRunning(state) != 0;
  s->next_clip_id = clip;
  if (!was_running) AnimNodePlayAt(playback, node, kAnimK0);
  // The comparison is made after the possible start, against the clip the node holds by then.
  // While clip 7 runs, queueing 7 again sets continues; queueing 9 clears it and leaves 9 waiting
  // as the follower.
  SetContinues(*s, clip == s->clip_id);
}

// Stops all groups and leaves of the selected playback and puts their links at kAnimK0. The root
// and the selection are not touched.
void AnimTreeReset(uint32_t tree) {
  const AnimStandardTree& t = Tree(tree);
  const uint32_t p = t.selected_playback;
  for (uint32_t g = 0; g < kAnimStandardGroups; ++g) {
    AnimNodeStop(p, t.groups[g]);
    AnimLinkParamSet(p, t.group_links[g], kAnimK0);
    for (uint32_t j = 0; j < kAnimStandardLeavesPerGroup; ++j) {
      const uint32_t leaf = kAnimStandardLeavesPerGroup * g + j;
      AnimNodeStop(p, t.leaves[leaf]);
      AnimLinkParamSet(p, t.leaf_links[leaf], kAnimK0);
    }
  }
}

void AnimTreePlay(uint32_t tree, uint16_t clip, float phase) {
  AnimTreeReset(tree);
  const AnimStandardTree& t = Tree(tree);
  const uint32_t p = t.selected_playback;
  AnimClipNodeStart(p, t.selected_record, t.leaves[0], clip, phase);
  AnimLinkParamSet(p, t.leaf_links[0], kAnimK1);
  // The leaf already has its phase, so the group starts with kNoPhase and leaves it as it stands.
  StartGroupZero(p, t, kNoPhase, kAnimK1, kAnimK0);
}

void AnimTreePlayPair(uint32_t tree, uint16_t clip_a, uint16_t clip_b, float weight, float phase) {
  AnimTreeReset(tree);
  const AnimStandardTree& t = Tree(tree);
  const uint32_t p = t.selected_playback;
  AnimClipNodeStart(p, t.selected_record, t.leaves[0], clip_a, phase);
  AnimClipNodeStart(p, t.selected_record, t.leaves[1], clip_b, phase);
  AnimLinkParamSet(p, t.leaf_links[0], kAnimK1);
  // The weight applies to the second clip alone; the first stays at kAnimK1 and is not lowered to
  // match.
  AnimLinkParamSet(p, t.leaf_links[1], weight);
  StartGroupZero(p, t, phase, kAnimK1, kAnimK0);
}

namespace {

// The phase group 0's first leaf plays at, or kNoPhase when it plays nothing.
float FirstLeafPhase(uint32_t playback, const AnimStandardTree& t) {
  const uint32_t state = ClipNodeStateAddress(playback, t.leaves[0]);
  // A leaf that holds a clip but has stopped gives no phase either, so the caller's own phase is
  // used.
  if (state == 0 || GuestRef<AnimNodeState>(state).clip_id == kNoClipId || AnimNodeIsRunning(state) == 0) {
    return kNoPhase;
  }
  return GuestRef<AnimNodeState>(state).phase;
}

// Whether leaf j of group 0 plays clip and runs.
bool LeafPlays(uint32_t playback, const AnimStandardTree& t, uint32_t j, uint16_t clip) {
  const uint32_t state = ClipNodeStateAddress(playback, t.leaves[j]);
  return state != 0 && GuestRef<AnimNodeState>(state).clip_id == clip && AnimNodeIsRunning(state) != 0;
}

// Fades group 0 in over fade with clips[0] (and clips[1] of a pair, at weight) on its leaves, what
// played before moving one group down; the flag bits (AnimBlendBits) choose the leaves' phase, a
// held start, or no change when group 0 already plays the clips.
void FadeGroupZero(const uint16_t* clips, uint32_t count, float weight, float phase, float fade, uint32_t flags) {
  const AnimStandardTree& t = Tree(StandardTree());
  const uint32_t p = t.selected_playback;
  if (flags & AnimBlendBits::kSkipPlaying) {
    bool playing = true;
    // Just the first count leaves are compared, so a single clip counts as playing even when it is
    // the first of a pair. The return below comes before any change, and a new weight or phase is
    // then ignored.
    for (uint32_t j = 0; j < count; ++j) playing = playing && LeafPlays(p, t, j, clips[j]);
    if (playing) return;
  }
  if (flags & AnimBlendBits::kKeepPhase) {
    // Must be read before ShiftHistory, which stops this leaf. If it runs at 0.4 and the caller
    // asked for 0, the new clips start at 0.4 and stay in step with the old one.
    if (const float running = FirstLeafPhase(p, t); running != kNoPhase) phase = running;
  }
  ShiftHistory(p, t);
  for (uint32_t j = 0; j < count; ++j) {
    AnimClipNodeStart(p, t.selected_record, t.leaves[j], clips[j], phase);
    AnimLinkParamSet(p, t.leaf_links[j], j == 0 ? kAnimK1 : weight);
  }
  // The group starts at kAnimK0 and the fade brings it in, while kNoPhase keeps the phases just
  // given to the leaves.
  StartGroupZero(p, t, kNoPhase, kAnimK0, fade);
  // The group's start sets its leaves playing: a held clip is paused after it.
  if (!(flags & AnimBlendBits::kHold)) return;
  for (uint32_t j = 0; j < count; ++j) AnimClipNodeSetPaused(p, t.selected_record, t.leaves[j], clips[j], phase);
}

}  // namespace

void AnimTreeFadeTo(uint32_t tree, uint16_t clip, float phase, float fade_time) {
  // Flags of 0 mean a plain fade: it restarts clips that already play, uses the given phase and
  // holds nothing.
  AnimTreeBlendTo(tree, clip, phase, fade_time, 0);
}

void AnimTreeFadeToPair(uint32_t tree, uint16_t clip_a, uint16_t clip_b, float weight, float phase, float fade_time) {
  AnimTreeBlendToPair(tree, clip_a, clip_b, weight, phase, fade_time, 0);
}

void AnimTreeBlendTo(uint32_t, uint16_t clip, float phase, float fade_time, uint32_t flags) {
  // Written as a negation so that a NaN fade time also plays at once. The flags have no effect on
  // this path.
  if (!(fade_time > kAnimK0)) {
    AnimTreePlay(StandardTree(), clip, phase);
    return;
  }
  FadeGroupZero(&clip, 1, kAnimK1, phase, fade_time, flags);
}

void AnimTreeBlendToPair(uint32_t, uint16_t clip_a, uint16_t clip_b, float weight, float phase, float fade_time,
                         uint32_t flags) {
  if (!(fade_time > kAnimK0)) {
    AnimTreePlayPair(StandardTree(), clip_a, clip_b, weight, phase);
    return;
  }
  // The order decides the leaves: clip_a goes to leaf 0 at kAnimK1, clip_b to leaf 1 at weight.
  const uint16_t clips[] = {clip_a, clip_b};
  FadeGroupZero(clips, 2, weight, phase, fade_time, flags);
}

void AnimTreeSetClipWeight(uint32_t, uint32_t, uint16_t n, float weight) {
  const AnimStandardTree& t = Tree(StandardTree());
  const uint32_t p = t.selected_playback;
  // n counts playing clip nodes, not leaves, so the node found has to be traced back to its place
  // in the tree to learn which link carries its weight.
  const uint16_t node = AnimClipPlayingNth(p, n);
  for (uint32_t g = 0; g < kAnimStandardGroups; ++g) {
    for (uint32_t j = 0; j < kAnimStandardLeavesPerGroup; ++j) {
      const uint32_t leaf = kAnimStandardLeavesPerGroup * g + j;
      if (t.leaves[leaf] != node) continue;
      // A group's first leaf stands for its group, but in group 0, whose own weight the fades own.
      AnimLinkParamSet(p, j == 0 && g != 0 ? uint16_t(t.group_links[g]) : uint16_t(t.leaf_links[leaf]), weight);
      return;
    }
  }
}

float AnimTreeFirstClipFrame(uint32_t) {
  const AnimStandardTree& t = Tree(StandardTree());
  const uint32_t state = NodeStateAddress(t.selected_playback, t.leaves[0]);
  if (state == 0) return kAnimK0;
  const AnimNodeState* s = &GuestRef<AnimNodeState>(state);
  const uint32_t clip = natives::RangeTableLookup(t.selected_record, s->clip_id);
  if (clip == 0) return kAnimK0;
  // Phase runs over the frames 0 to length - 1: a clip of 31 frames at phase 0.5 gives frame 15,
  // and a clip of one frame gives 0 at any phase.
  const int32_t last_frame = int32_t(GuestRef<AnimChain>(clip).length) - 1;
  return float(double(float(s->phase)) * double(last_frame));
}

int32_t AnimTreePlayingClipId(uint32_t tree, uint16_t n) {
  // Reads the selection of the tree it is given, whereas AnimTreeFirstNextClipId uses the standard
  // tree.
  const uint32_t p = Tree(tree).selected_playback;
  const uint16_t node = AnimClipPlayingNth(p, n);
  if (node == kNoClipNode) return kNoClipResult;
  return int32_t(ManagerF4GetSlotValue16(p, node));
}

int32_t AnimTreeFirstNextClipId(uint32_t) {
  const uint32_t p = Tree(StandardTree()).selected_playback;
  const uint16_t node = AnimClipPlayingNth(p, 0);
  if (node == kNoClipNode) return kNoClipResult;
  return int32_t(AnimNodeGetNextClip(p, node));
}

void AnimPlayClip(uint32_t record, uint16_t clip, float phase) {
  const uint32_t tree = StandardTree();
  // AnimTreePlay takes its record and playback from the selection, so the selection is made before
  // it and cleared only after it.
  ManagerF4Select(tree, record);
  AnimTreePlay(tree, clip, phase);
  AnimSelectionClear(tree);
}

void AnimPlayClipPair(uint32_t record, uint16_t clip_a, uint16_t clip_b, float weight, float phase) {
  const uint32_t tree = StandardTree();
  ManagerF4Select(tree, record);
  AnimTreePlayPair(tree, clip_a, clip_b, weight, phase);
  AnimSelectionClear(tree);
}

TARN_GUEST_FUNCTION(AnimSelectionClear);
TARN_GUEST_FUNCTION(AnimClipNodeStart);
TARN_GUEST_FUNCTION(AnimClipNodeSetPaused);
TARN_GUEST_FUNCTION(AnimClipNodeQueue);
TARN_GUEST_FUNCTION(AnimTreeReset);
TARN_GUEST_FUNCTION(AnimTreePlay);
TARN_GUEST_FUNCTION(AnimTreePlayPair);
TARN_GUEST_FUNCTION(AnimTreeFadeTo);
TARN_GUEST_FUNCTION(AnimTreeFadeToPair);
TARN_GUEST_FUNCTION(AnimTreeSetClipWeight);
TARN_GUEST_FUNCTION(AnimTreeFirstClipFrame);
TARN_GUEST_FUNCTION(AnimTreePlayingClipId);
TARN_GUEST_FUNCTION(AnimTreeFirstNextClipId);
TARN_GUEST_FUNCTION(AnimPlayClip);
TARN_GUEST_FUNCTION(AnimPlayClipPair);

}  // namespace tarn::characters
