/*
 * Reads and changes single values of a playback record, mostly addressed by the pool index of a
 * node or link. The record's entry slot leads to an entry whose node_list or link_list gives the
 * position of that index, and the position then selects the element of node_states or link_params.
 * A lookup that fails on the way ends in address 0, on which the getters return a fixed default
 * and the setters do nothing. RangeTableLookupFirstId stands apart: it finds a clip's record in
 * the banks of an anim record.
 */
#include "game/characters/playback/playback_accessors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"
#include "game/objects/anim_sets.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// The node's kind when it is usable (in the pool, kind byte below 0xF0).
std::optional<uint8_t> UsableKind(uint16_t node) {
  const uint32_t record = AnimNodeAt(node);
  if (record == 0) return std::nullopt;
  const uint8_t kind_byte = GuestRef<AnimNode>(record).kind;
  if (AnimKindOf(kind_byte) == kAnimInvalidNode) return std::nullopt;
  return AnimKindOf(kind_byte);
}

uint32_t RecordEntry(uint32_t playback) { return AnimEntryAtSlot(GuestRef<AnimPlaybackRecord>(playback).entry_slot); }

// The address of element position of a list of size-byte elements, or 0 past its count.
uint32_t ListElement(const AnimCompactList& list, uint32_t position, uint32_t size) {
  if (list.data == 0 || position >= list.count) return 0;
  return list.data + position * size;
}

uint32_t NodeStateAtPosition(uint32_t playback, uint32_t position) {
  return ListElement(GuestRef<AnimPlaybackRecord>(playback).node_states, position, sizeof(AnimNodeState));
}

uint8_t LinkPosition(uint32_t entry, uint16_t link) {
  const uint32_t list = entry + uint32_t(offsetof(AnimEntry, link_list));
  const uint8_t count = GuestRef<AnimEntry>(entry).link_list.count;
  for (uint32_t i = 0; i < count; ++i) {
    if (AnimU16ListAt(list, i) == link) return uint8_t(i);
  }
  return kAnimNoPosition;
}

uint32_t LinkParamAt(uint32_t playback, uint16_t link) {
  const uint32_t entry = RecordEntry(playback);
  if (entry == 0) return 0;
  const uint8_t position = LinkPosition(entry, link);
  if (position == kAnimNoPosition) return 0;
  return ListElement(GuestRef<AnimPlaybackRecord>(playback).link_params, position, sizeof(float));
}

// Does not look at the node's kind, so a caller that needs a certain one must test it first, as
// AnimNodeStateCopy does.
uint32_t NodeStateOfNode(uint32_t playback, uint16_t node) {
  const uint32_t entry = RecordEntry(playback);
  if (entry == 0) return 0;
  const uint8_t position = FindIdIndex16(entry, node);
  if (position == kAnimNoPosition) return 0;
  return NodeStateAtPosition(playback, position);
}

// The node state of a usable node whose kind passes accepts, in the record's entry; 0 otherwise.
template <typename Accepts>
uint32_t NodeState(uint32_t playback, uint16_t node, Accepts accepts) {
  const std::optional<uint8_t> kind = UsableKind(node);
  if (!kind || !accepts(*kind)) return 0;
  return NodeStateOfNode(playback, node);
}

bool IsClip(uint8_t kind) { return kind == kAnimClipNode; }
bool IsSynchronized(uint8_t kind) { return kind == kAnimSyncBlendNode || kind == kAnimLayeredBlendNode; }
// These are the kinds that AnimNodePhase moves on through AnimPhaseAdvance, which does nothing
// while kNodePlaying is clear.
bool IsPlayable(uint8_t kind) { return IsClip(kind) || IsSynchronized(kind); }
bool AnyKind(uint8_t) { return true; }

// The phase that a request stores, or none for the no-phase value.
std::optional<float> ClampedPhase(float t) {
  // Tested first, so that it is not clamped into a real phase. Of the others, 1.0 is kept, while 0
  // becomes kPhaseFloor and 1.5 becomes kPhaseCeiling.
  if (t == kNoPhase) return std::nullopt;
  if (t <= 0.0f) return float(kPhaseFloor);
  // Written as a negation so that a NaN, which fails both comparisons, ends at the ceiling and is
  // not stored.
  if (!(t <= kAnimK1)) return float(kPhaseCeiling);
  return t;
}

void SetPhase(AnimNodeState& s, float t) {
  // kNoPhase leaves the stored phase alone, so AnimNodePlayAt called with it resumes where the
  // node stood.
  if (const std::optional<float> phase = ClampedPhase(t)) s.phase = *phase;
}

bool RunningClip(uint32_t playback, uint32_t node_list, uint32_t position) {
  // position counts in the node list and the node states alike, so the two must keep the same
  // order.
  const std::optional<uint8_t> kind = UsableKind(AnimU16ListAt(node_list, position));
  if (!kind || *kind != kAnimClipNode) return false;
  const uint32_t state = NodeStateAtPosition(playback, position);
  return state != 0 && GuestRef<AnimNodeState>(state).clip_id != kNoClipId && AnimNodeIsRunning(state) != 0;
}

// Calls found(node index) for each running clip node in node-list order until it returns true.
template <typename Found>
void ForEachRunningClip(uint32_t playback, Found found) {
  const uint32_t entry = RecordEntry(playback);
  if (entry == 0) return;
  const uint32_t node_list = entry + uint32_t(offsetof(AnimEntry, node_list));
  const uint8_t count = GuestRef<AnimEntry>(entry).node_list.count;
  for (uint32_t i = 0; i < count; ++i) {
    if (RunningClip(playback, node_list, i) && found(AnimU16ListAt(node_list, i))) return;
  }
}

// The clip record d of bank, when d lies in its clip range (the record may be 0).
std::optional<uint32_t> BankClip(uint32_t bank, uint16_t clip_id) {
  const objects::AnimSequence& b = GuestRef<objects::AnimSequence>(bank);
  const uint16_t first = b.base_index;
  // Tested before the subtraction, which would otherwise go negative and wrap to a huge d. With
  // base 100 and 20 parts, clip 105 is part 5 and clip 120 is out of range.
  if (clip_id < first) return std::nullopt;
  const uint32_t d = uint32_t(clip_id - first);
  if (d >= 256 || d >= b.part_count) return std::nullopt;
  return uint32_t(GuestRef<be<uint32_t>>(objects::AnimSequencePartSlot(bank, d)));
}

}  // namespace

// kNoClipValue stands for a node that is not a clip, not usable or not in the record's entry. A
// clip node's clip_id comes back as stored, kNoClipId included.
uint32_t ManagerF4GetSlotValue16(uint32_t playback, uint16_t node) {
  const uint32_t state = NodeState(playback, node, IsClip);
  return state == 0 ? kNoClipValue : uint32_t(GuestRef<AnimNodeState>(state).clip_id);
}

uint32_t AnimNodeGetNextClip(uint32_t playback, uint16_t node) {
  const uint32_t state = NodeState(playback, node, IsClip);
  return state == 0 ? kNoClipValue : uint32_t(GuestRef<AnimNodeState>(state).next_clip_id);
}

// Accepts each usable kind. K0 is also the answer for a node that is not found, so the caller
// can't tell that from a phase at the start.
float ManagerF4GetSlotFloat(uint32_t playback, uint16_t node) {
  const uint32_t state = NodeState(playback, node, AnyKind);
  return state == 0 ? kAnimK0 : float(GuestRef<AnimNodeState>(state).phase);
}

// A node that is not a clip reads as K1, even if AnimControlSet has written its length_scale.
float AnimClipScaleGet(uint32_t playback, uint16_t node) {
  const uint32_t state = NodeState(playback, node, IsClip);
  return state == 0 ? kAnimK1 : float(GuestRef<AnimNodeState>(state).length_scale);
}

void AnimClipScaleSet(uint32_t playback, uint16_t node, float value) {
  if (const uint32_t state = NodeState(playback, node, IsClip)) GuestRef<AnimNodeState>(state).length_scale = value;
}

void AnimSlotSetWeights(uint32_t playback, uint16_t node, float value) {
  AnimClipScaleSet(playback, node, value);
}

void AnimNodeStop(uint32_t playback, uint16_t node) {
  if (const uint32_t state = NodeState(playback, node, IsPlayable)) {
    AnimNodeState& s = GuestRef<AnimNodeState>(state);
    s.flags = uint8_t(s.flags & ~kNodePlaying);
  }
}

void AnimNodePlayAt(uint32_t playback, uint16_t node, float phase) {
  if (const uint32_t state = NodeState(playback, node, IsPlayable)) {
    AnimNodeState& s = GuestRef<AnimNodeState>(state);
    SetPhase(s, phase);
    s.flags = uint8_t(s.flags | kNodePlaying);
  }
}

// Clips are left out here: a call on one changes nothing.
void AnimSyncNodeStopAt(uint32_t playback, uint16_t node, float phase) {
  if (const uint32_t state = NodeState(playback, node, IsSynchronized)) {
    AnimNodeState& s = GuestRef<AnimNodeState>(state);
    SetPhase(s, phase);
    s.flags = uint8_t(s.flags & ~kNodePlaying);
  }
}

float AnimLinkParamGet(uint32_t playback, uint16_t link) {
  const uint32_t param = LinkParamAt(playback, link);
  return param == 0 ? kAnimK0 : float(GuestRef<be<float>>(param));
}

void AnimLinkParamSet(uint32_t playback, uint16_t link, float value) {
  if (const uint32_t param = LinkParamAt(playback, link)) GuestRef<be<float>>(param) = value;
}

void AnimNodeStateCopy(uint32_t playback, uint16_t source, uint16_t target) {
  const std::optional<uint8_t> source_kind = UsableKind(source);
  const std::optional<uint8_t> target_kind = UsableKind(target);
  // The reading of a state depends on the kind, as AnimCrossFadeState lies over the same bytes, so
  // a copy between kinds would be misread.
  if (!source_kind || !target_kind || *source_kind != *target_kind) return;
  const uint32_t from = NodeStateOfNode(playback, source);
  const uint32_t to = NodeStateOfNode(playback, target);
  if (from == 0 || to == 0) return;
  // Phase and flags go over too, so the target plays or stands still as the source does.
  GuestRef<AnimNodeState>(to) = AnimNodeState(GuestRef<AnimNodeState>(from));
}

void AnimCrossFadeSelect(uint32_t playback, uint16_t node, uint16_t link, float fade_time) {
  const std::optional<uint8_t> kind = UsableKind(node);
  if (!kind || *kind != kAnimCrossFadeNode) return;
  const uint32_t entry = RecordEntry(playback);
  if (entry == 0) return;
  const uint8_t p = FindIdIndex16(entry, node);
  const uint32_t state = p == kAnimNoPosition ? 0 : NodeStateAtPosition(playback, p);
  if (state == 0) return;
  const uint8_t g = LinkPosition(entry, link);
  const AnimEntry& e = GuestRef<AnimEntry>(entry);
  const uint32_t counts = entry + uint32_t(offsetof(AnimEntry, child_count));
  const uint32_t offsets = entry + uint32_t(offsetof(AnimEntry, first_child));
  const uint32_t child_links = entry + uint32_t(offsetof(AnimEntry, child_links));
  const uint8_t count = uint8_t(AnimU16ListAt(counts, p));
  const uint32_t first = AnimU16ListAt(offsets, p);
  // The result counts within the node's own children, not within the link list. With first 4,
  // count 3 and the link at position 9, child links 7, 9 and 2 at places 4 to 6 select child 1. If
  // no child has the link, kNoSelectedChild is stored together with the new fade time.
  uint8_t selected = kNoSelectedChild;
  // The capacity test keeps a child range that runs past the list from being read.
  for (uint32_t k = 0; k < count && first + k < e.child_links.capacity; ++k) {
    if (uint8_t(AnimU16ListAt(child_links, first + k)) == g) {
      selected = uint8_t(k);
      break;
    }
  }
  AnimCrossFadeState& f = GuestRef<AnimCrossFadeState>(state);
  f.fade_time_left = fade_time;
  f.selected_child = selected;
}

void AnimControlSet(uint32_t playback, uint8_t item, float value) {
  const uint32_t at = ListElement(GuestRef<AnimPlaybackRecord>(playback).items, item, sizeof(AnimControlItem));
  if (at == 0) return;
  const uint32_t entry = RecordEntry(playback);
  const AnimCompactList targets = GuestRef<AnimControlItem>(at).targets;
  // A target whose transform is none of the three takes the previous target's value; the first
  // one has no previous value and takes K0.
  float w = kAnimK0;
  for (uint32_t i = 0; i < targets.count && targets.data != 0; ++i) {
    const AnimControlTarget t = GuestRef<AnimControlTarget>(targets.data + i * uint32_t(sizeof(AnimControlTarget)));
    // A value of 0.3 goes out as 0.3, 0.7 or -0.3.
    switch ((t.code >> kControlTransformShift) & kControlTransformMask) {
      case kControlAsIs: w = value; break;
      case kControlComplement: w = kAnimK1 - value; break;
      case kControlNegated: w = -value; break;
      default: break;
    }
    // Without an entry there is nothing to drive, but the item's value is still stored below.
    if (entry == 0) continue;
    switch (t.code & kControlDriveMask) {
      case kControlDrivesLink:
        AnimLinkParamSet(playback, t.index, w);
        break;
      case kControlDrivesNodeFloat:
        // The kind is not tested: the node's length_scale is set even where AnimClipScaleSet would
        // refuse.
        if (const uint32_t state = NodeStateOfNode(playback, t.index)) GuestRef<AnimNodeState>(state).length_scale = w;
        break;
      default: break;
    }
  }
  // The item keeps the value as given, before the transforms.
  GuestRef<AnimControlItem>(at).value = value;
}

// A clip held at phase 1 is not running even with its playing flag set, while one at 0 is. A NaN
// phase fails the comparisons and counts as not running. node_state must not be 0; RunningClip
// tests that before it calls.
uint8_t AnimNodeIsRunning(uint32_t node_state) {
  const AnimNodeState& s = GuestRef<AnimNodeState>(node_state);
  const float phase = s.phase;
  return (s.flags & kNodePlaying) != 0 && phase >= kAnimK0 && phase < kAnimK1 ? 1 : 0;
}

uint16_t AnimClipsPlayingCount(uint32_t playback) {
  uint16_t count = 0;
  ForEachRunningClip(playback, [&](uint16_t) {
    ++count;
    return false;
  });
  return count;
}

// n counts from 0 in node-list order: with running clips at positions 2 and 5, n = 1 gives the
// node at 5 and n = 2 gives kNoClipNode. The numbering shifts when a clip starts or stops, so an n
// holds just for the state it was taken from.
uint16_t AnimClipPlayingNth(uint32_t playback, uint16_t n) {
  uint16_t found = kNoClipNode;
  ForEachRunningClip(playback, [&](uint16_t node) {
    if (n == 0) {
      found = node;
      return true;
    }
    --n;
    return false;
  });
  return found;
}

// The record's single bank takes precedence, and the bank set is not searched even when that bank
// lacks the clip. Success shows in the result, not in first_id: with a single bank, first_id is
// written even when 0 is returned.
uint32_t RangeTableLookupFirstId(uint32_t anim_record, uint16_t clip_id, uint32_t first_id) {
  be<uint16_t>& out = GuestRef<be<uint16_t>>(first_id);
  const AnimRecord& r = GuestRef<AnimRecord>(anim_record);
  const uint32_t bank = r.bank;
  if (bank != 0) {
    out = GuestRef<objects::AnimSequence>(bank).base_index;
    return BankClip(bank, clip_id).value_or(0);
  }
  const uint32_t set = r.bank_set;
  if (set != 0) {
    const objects::AnimSet& s = GuestRef<objects::AnimSet>(set);
    const uint32_t banks = std::min<uint32_t>(s.sequence_count, objects::kAnimSetSlots);
    for (uint32_t i = 0; i < banks; ++i) {
      const uint32_t b = s.sequences[i];
      if (b == 0) continue;
      const uint32_t clip = BankClip(b, clip_id).value_or(0);
      // A bank whose range covers the clip but has no record for it is passed over, and a later
      // bank may still supply it.
      if (clip == 0) continue;
      out = GuestRef<objects::AnimSequence>(b).base_index;
      return clip;
    }
  }
  out = kNoClipId;
  return 0;
}

TARN_GUEST_FUNCTION(ManagerF4GetSlotValue16);
TARN_GUEST_FUNCTION(AnimNodeGetNextClip);
TARN_GUEST_FUNCTION(ManagerF4GetSlotFloat);
TARN_GUEST_FUNCTION(AnimClipScaleGet);
TARN_GUEST_FUNCTION(AnimClipScaleSet);
TARN_GUEST_FUNCTION(AnimSlotSetWeights);
TARN_GUEST_FUNCTION(AnimNodeStop);
TARN_GUEST_FUNCTION(AnimNodePlayAt);
TARN_GUEST_FUNCTION(AnimSyncNodeStopAt);
TARN_GUEST_FUNCTION(AnimLinkParamGet);
TARN_GUEST_FUNCTION(AnimLinkParamSet);
TARN_GUEST_FUNCTION(AnimNodeStateCopy);
TARN_GUEST_FUNCTION(AnimCrossFadeSelect);
TARN_GUEST_FUNCTION(AnimControlSet);
TARN_GUEST_FUNCTION(AnimNodeIsRunning);
TARN_GUEST_FUNCTION(AnimClipsPlayingCount);
TARN_GUEST_FUNCTION(AnimClipPlayingNth);
TARN_GUEST_FUNCTION(RangeTableLookupFirstId);

}  // namespace tarn::characters
