/*
 * Turns the weighted nodes of one pass into a list of clip sample requests and one summed mask for
 * the motion nodes. AnimStageGatherSamples empties the list, then takes the entry's nodes in
 * position order and hands clip nodes to GatherClipNode and motion nodes to GatherMotionNode. Both
 * read the weight and mask of the node's slot in the work record, so the slots must be filled
 * before this stage. A clip node ends either in AnimSampleListAdd, which merges by clip and phase,
 * or in LeafHandleRelease when it has nothing to play.
 */
#include "game/characters/playback/sample_gathering.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/entry_walks.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/playback/pose_snapshot.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/physics/entry_handle_table.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// Reserved as the miss result, so real leaf numbers run from 0 to 254.
inline constexpr uint8_t kNoLeaf = 0xFF;
inline constexpr uint32_t kSignBit = 0x80000000u;

// Magnitudes against the small threshold on their bit patterns, as the pass compares them: a NaN
// is never below it.
bool BelowThreshold(float v) {
  // With the sign bit cleared, the integer order of two patterns is the order of their magnitudes:
  // -0.5 is 0xBF000000 and compares as 0x3F000000, the pattern of 0.5.
  return (std::bit_cast<uint32_t>(v) & ~kSignBit) < std::bit_cast<uint32_t>(kPassSmallThreshold);
}
bool WithinThreshold(float v) {
  // Equality counts here, unlike in BelowThreshold, so two phases exactly one threshold apart
  // still share a request.
  return (std::bit_cast<uint32_t>(v) & ~kSignBit) <= std::bit_cast<uint32_t>(kPassSmallThreshold);
}

// A request's mask laid out like mask in the request's own floats, holding mask's floats.
void MaskCopy(uint32_t destination_mask, uint32_t mask) {
  // The layout has to come first, because the scale writes into the destination's float array.
  // Scaling by kAnimK1 keeps the values, which makes it a copy.
  PackedBlockLayout(destination_mask, mask);
  FloatArrayScale(FloatBlockArray(destination_mask), 0, FloatBlockArray(mask), kAnimK1);
}

// Weight masks of requests start 16 bytes into the request record.
uint32_t RequestMask(uint32_t request) { return request + uint32_t(offsetof(AnimSampleRequest, weight_mask)); }

void ReportFullList(uint32_t entry, uint16_t clip_id) {
  ORVIX_LOG_REPEATED_WARN(
      core::CoreLog(), "AnimSampleListAdd: entry {:#010x} has more than {} distinct clip samples; clip {} not sampled",
      entry, kPassSampleRequests, clip_id);
}

// The leaf's entry handle is given back once: a released handle reads physics::kNoEntryHandle.
void LeafHandleRelease(uint32_t playback_record, uint32_t entry, uint8_t position) {
  const uint8_t k = AnimEntryLeafIndex(entry, position);
  const AnimCompactList& leaves = GuestRef<AnimPlaybackRecord>(playback_record).leaf_states;
  // The leaf number comes from the entry but the leaf states belong to the playback record, so it
  // is checked against the record's own count before it is used as an index.
  if (k == kNoLeaf || leaves.data == 0 || k >= leaves.count) return;
  const uint32_t leaf_playback = GuestRef<AnimLeafState>(leaves.data + k * uint32_t(sizeof(AnimLeafState))).cursor.leaf_playback;
  if (leaf_playback == 0) return;
  AnimLeafPlayback& h = GuestRef<AnimLeafPlayback>(leaf_playback);
  // A clip node can stay without weight for many passes and come here in each of them. The marker
  // written below makes those later calls return instead of removing the handle again.
  if (h.param_handle == physics::kNoEntryHandle) return;
  physics::EntryHandleTableRemove(*physics::g_entry_handle_table, h.param_handle);
  h.param_handle = physics::kNoEntryHandle;
}

void GatherClipNode(uint32_t playback_record, uint32_t work, uint8_t position, const AnimNodeState& s) {
  AnimPassWork& w = GuestRef<AnimPassWork>(work);
  const AnimNodeSlot& slot = w.node_slots[position];
  // The weight is judged by magnitude, so a negative weight beyond the threshold still gets
  // sampled.
  if (BelowThreshold(slot.weight) || s.clip_id == kNoClipId) {
    LeafHandleRelease(playback_record, w.entry, position);
    return;
  }
  // A negative length_scale mirrors the phase, so 0.25 is sampled at 0.75. The mirrored value is
  // also what AnimSampleListAdd compares, so a forward and a backward node can share a request
  // when they meet at the same phase.
  float t = s.phase;
  // The sign bit, so that -0.0 plays backwards too.
  if ((std::bit_cast<uint32_t>(float(s.length_scale)) & kSignBit) != 0) t = kAnimK1 - t;
  AnimSampleListAdd(AnimPassSampleList(work), work, position, s.clip_id, AnimNodeSlotMask(work, position), t, kAnimK1);
}

void GatherMotionNode(uint32_t playback_record, uint32_t work, uint8_t position) {
  AnimPassWork& w = GuestRef<AnimPassWork>(work);
  if (BelowThreshold(w.node_slots[position].weight)) return;
  const uint32_t mask = AnimNodeSlotMask(work, position);
  AnimSampleList& l = w.samples;
  // The first weighted motion node overwrites the mask and later ones add to it. The flag tells
  // the two cases apart, so the stage can start a pass without zeroing the old floats.
  if (l.motion_mask_flag == 0) {
    MaskCopy(AnimMotionMask(work), mask);
    l.motion_mask_flag = 1;
  } else {
    // AnimFloatBlockAdd takes the address of a request record and steps to the mask itself,
    // whereas MaskCopy above takes the mask's address.
    AnimFloatBlockAdd(AnimPassSampleList(work) + uint32_t(offsetof(AnimSampleList, motion)), mask, kAnimK1);
  }
  AnimPoseSnapshotEnsure(playback_record, work);
}

}  // namespace

// Uses the entry's prepared table when there is one and otherwise searches the leaf list. With
// leaves at positions 3, 7 and 9, position 7 has leaf number 1.
uint8_t AnimEntryLeafIndex(uint32_t entry, uint8_t position) {
  if (const AnimEntryTable* t = AnimEntryTableFor(entry)) return t->leaf_number[position];
  const AnimEntry& e = GuestRef<AnimEntry>(entry);
  // The list's storage bounds the leaf count of the record.
  const uint32_t count = std::min<uint32_t>(e.leaf_count, e.leaf_list.data != 0 ? e.leaf_list.capacity : 0u);
  // Stopping before 0xFF keeps a found number from being mistaken for the miss result.
  for (uint32_t k = 0; k < count && k < kNoLeaf; ++k) {
    if (uint8_t(GuestRef<be<uint16_t>>(e.leaf_list.data + 2 * k)) == position) return uint8_t(k);
  }
  return kNoLeaf;
}
TARN_GUEST_FUNCTION(AnimEntryLeafIndex);

// Scales into a temporary block on the guest stack, so the source mask stays unchanged. The
// destination's mask must already be laid out and filled, since the last step adds to what it
// holds; the callers here see to that with MaskCopy on first use.
void AnimFloatBlockAdd(uint32_t destination, uint32_t mask, float factor) {
  bridge::GuestStackFrame frame;
  const auto scaled = frame.Local<AnimFloatBlock>();  // zeroed: references and counts 0
  PackedBlockLayout(scaled.address(), mask);
  FloatArrayScale(FloatBlockArray(scaled.address()), 0, FloatBlockArray(mask), factor);
  FloatArrayAdd(FloatBlockArray(RequestMask(destination)), FloatBlockArray(scaled.address()));
}
TARN_GUEST_FUNCTION(AnimFloatBlockAdd);

void AnimSampleListAdd(uint32_t sample_list, uint32_t work, uint8_t position, uint16_t clip_id, uint32_t mask,
                       float phase, float /*unused*/) {
  AnimSampleList& l = GuestRef<AnimSampleList>(sample_list);
  // Limiting the stored count keeps both the search and the append inside the requests array.
  const uint32_t count = std::min<uint32_t>(l.count, kPassSampleRequests);
  const uint32_t first = sample_list + uint32_t(offsetof(AnimSampleList, requests));
  for (uint32_t j = 0; j < count; ++j) {
    const AnimSampleRequest& r = l.requests[j];
    // The comparison is with the phase of the node that opened the request, and merging does not
    // move it. With a threshold of e, phases 0, 0.8e and 1.6e give two requests: the second joins
    // the first, the third is too far from 0 and is appended.
    if (r.clip_id == clip_id && WithinThreshold(float(r.phase) - phase)) {
      AnimFloatBlockAdd(first + j * uint32_t(sizeof(AnimSampleRequest)), mask, kAnimK1);
      return;
    }
  }
  // Tested after the search, so a full list still accepts masks for clips and phases it already
  // holds.
  if (count == kPassSampleRequests) {
    ReportFullList(GuestRef<AnimPassWork>(work).entry, clip_id);
    return;
  }
  AnimSampleRequest& r = l.requests[count];
  r.clip_id = clip_id;
  // The request keeps the leaf number of the node that opened it; nodes merged in later add their
  // mask and nothing else.
  r.leaf_number = AnimEntryLeafIndex(GuestRef<AnimPassWork>(work).entry, position);
  r.phase = phase;
  MaskCopy(RequestMask(first + count * uint32_t(sizeof(AnimSampleRequest))), mask);
  l.count = uint16_t(count + 1);
}
TARN_GUEST_FUNCTION(AnimSampleListAdd);

void AnimStageGatherSamples(uint32_t playback_record, uint32_t work, float /*inverse_rate*/) {
  AnimPassWork& w = GuestRef<AnimPassWork>(work);
  // Resetting the count and the flag is enough, as old requests and the old motion mask are
  // overwritten on first use. It happens before the entry test so that a work record without an
  // entry ends up with an empty list, not the last pass's.
  w.samples.count = 0;
  w.samples.motion_mask_flag = 0;
  const uint32_t entry = w.entry;
  if (entry == 0) return;
  // Positions index node_slots in the work record, so nodes beyond its size are not gathered.
  const uint32_t nodes = std::min<uint32_t>(GuestRef<AnimEntry>(entry).node_list.count, kPassNodeSlots);
  for (uint32_t i = 0; i < nodes; ++i) {
    const uint8_t position = uint8_t(i);
    uint8_t kind_byte = 0;
    if (AnimEntryUsableNode(entry, position, &kind_byte) == kAnimNone) continue;
    const uint8_t kind = AnimKindOf(kind_byte);
    if (kind == kAnimClipNode) {
      // A clip node without a state is passed over: it is neither sampled nor has its handle
      // released.
      const uint32_t state = AnimNodeStateAtPosition(playback_record, position);
      if (state != 0) GatherClipNode(playback_record, work, position, GuestRef<AnimNodeState>(state));
    } else if (kind == kAnimMotionNode) {
      GatherMotionNode(playback_record, work, position);
    }
  }
}
TARN_GUEST_FUNCTION(AnimStageGatherSamples);

}  // namespace tarn::characters
