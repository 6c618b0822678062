/*
 * Samples the channels of a weight-group track at one time and keeps the results in three parallel
 * arrays of a fixed-size entry. AnimEvalWeightGroupTrack finds each sample's slot by id, and
 * WeightGroupInsert opens that slot and raises the count. Samples add to what the entry already
 * holds, since nothing here clears it.
 */
#include "game/characters/weight_group_sampling.h"

#include <algorithm>

#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/curve_samplers.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// A count past the slots (stale or damaged) reads as full.
uint32_t HeldCount(const WeightGroupSample& e) { return std::min<uint32_t>(e.count, kWeightGroupValueCapacity); }

}  // namespace

void WeightGroupInsert(uint32_t entry, uint8_t position, uint8_t id, uint8_t run, float value) {
  WeightGroupSample& e = GuestRef<WeightGroupSample>(entry);
  const uint32_t c = HeldCount(e);
  if (c >= kWeightGroupValueCapacity) return;
  const uint32_t p = std::min<uint32_t>(position, c);
  // The ranges overlap, so the copy runs from the back; the full check above leaves room for slot
  // c.
  std::move_backward(e.ids + p, e.ids + c, e.ids + c + 1);
  std::move_backward(e.runs + p, e.runs + c, e.runs + c + 1);
  std::move_backward(e.values + p, e.values + c, e.values + c + 1);
  e.ids[p] = id;
  e.runs[p] = run;
  e.values[p] = value;
  e.count = uint8_t(c + 1);
}

void AnimEvalWeightGroupTrack(uint32_t /*record*/, uint32_t entry, uint32_t cursor, uint32_t track, float time) {
  const AnimTrack& t = GuestRef<AnimTrack>(track);
  const AnimTrackCursor& k = GuestRef<AnimTrackCursor>(cursor);
  // A cursor made for fewer channels has no key cursor for the rest.
  const uint32_t channels = std::min<uint32_t>(t.channel_count, k.capacity);
  uint8_t run = 1;
  for (uint32_t j = 0; j < channels; ++j) {
    const AnimChannel& channel = t.channels[j];
    const uint32_t curve = channel.curve;
    if (curve == 0) {
      // Two curve-less channels before a sampled one give it run 3.
      run = uint8_t(run + 1);
      continue;
    }
    const uint8_t id = uint8_t(uint32_t(channel.target) & 0xFF);
    if (id == kWeightGroupNotCollected) {
      run = 1;
      // Channels skipped before an uncollected one do not count towards the next sample.
      continue;
    }
    const float v = CurveSampleA(curve, k.key_cursors[j], time);
    const WeightGroupSample& e = GuestRef<WeightGroupSample>(entry);
    const uint32_t c = HeldCount(e);
    // Stops at the first id not above the new one, so an equal id goes in front: 5 into 9, 5, 2
    // lands at slot 1.
    uint32_t position = 0;
    while (position < c && id < e.ids[position]) ++position;
    WeightGroupInsert(entry, uint8_t(position), id, run, v);
    run = 1;
  }
}

}  // namespace tarn::characters
