/*
 * Runs the two weight stages of the playback pass on a temporary record and checks what they leave
 * behind. PassWeightsCheck binds the record to the given root and tag, FillStates gives its states
 * values derived from a pattern, and RunStages runs the link stage and then the node stage over
 * one shared work block. Between the stages the link weights are copied, so that a change made by
 * the second stage shows. An empty string means that all checks held or that there was nothing to
 * run.
 */
#include "tests/game/characters/fuzz/pass_weights_input.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/link_weights.h"
#include "game/characters/playback/node_weights.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::test {
namespace {

using namespace characters;
using core::GuestRef;

// Not among kValues and exactly representable, so a plain comparison can tell whether a slot was
// written.
inline constexpr float kSlotUntouched = -7.0f;

// Parameters, fade times and steps as scripts might leave them, the awkward ones among them.
constexpr float kValues[] = {0.0f, 0.5f, 1.0f, -0.25f, 1.0e-5f, 2.0f, 0.1f, std::numeric_limits<float>::quiet_NaN()};
constexpr uint32_t kValueCount = sizeof(kValues) / sizeof(kValues[0]);

// Uses the top three bits of a wrapping 32-bit sum as the index, which needs exactly eight values.
// Pattern 1 with i 0 gives 2654435761 >> 29 = 4, so 1.0e-5.
float ValueAt(uint32_t pattern, uint32_t i) { return kValues[(pattern * 2654435761u + i * 40503u) >> 29 & (kValueCount - 1)]; }

void FillStates(uint32_t playback, uint32_t pattern) {
  const AnimPlaybackRecord& r = GuestRef<AnimPlaybackRecord>(playback);
  for (uint32_t c = 0; c < r.link_params.count; ++c) GuestRef<be<float>>(r.link_params.data + 4 * c) = ValueAt(pattern, c);
  for (uint32_t p = 0; p < r.node_states.count; ++p) {
    AnimCrossFadeState& s = GuestRef<AnimCrossFadeState>(r.node_states.data + uint32_t(sizeof(AnimNodeState)) * p);
    if (s.kind != kAnimCrossFadeNode) continue;
    // The cast wraps at 256 and ignores how many children the node has, so out-of-range selections
    // are tried as well.
    s.selected_child = uint8_t(pattern + p);
    s.fade_time_left = ValueAt(pattern, 300 + p);
  }
}

std::string RunStages(uint32_t playback, uint32_t work, uint32_t pattern) {
  AnimPassWork& w = GuestRef<AnimPassWork>(work);
  w.entry = AnimEntryAtSlot(GuestRef<AnimPlaybackRecord>(playback).entry_slot);
  w.playback_record = playback;
  w.step = ValueAt(pattern, 500);
  // Takes overlapping bytes four bits apart: pattern 0x123 gives 0x23 for the first count and 0x12
  // for the second.
  for (uint32_t k = 0; k < kPassLayoutCounts; ++k) w.layout_counts[k] = (pattern >> (4 * k)) & 0xFF;
  for (AnimNodeSlot& slot : w.node_slots) slot.weight = kSlotUntouched;
  AnimStageLinkWeights(playback, work);

  float link_weights[kPassLinkCells];
  for (uint32_t c = 0; c < kPassLinkCells; ++c) link_weights[c] = w.link_cells[c].weight;
  AnimStageNodeWeights(playback, work);
  // One base element stays on each stack, so any other number means a push without its pop, or the
  // reverse.
  if (w.masks.depth != 1 || w.phases.count != 1) return "the path stacks were not emptied";
  for (uint32_t c = 0; c < kPassLinkCells; ++c) {
    const float now = w.link_cells[c].weight;
    // NaN never equals itself, so a weight that is NaN both before and after counts as unchanged.
    if (now != link_weights[c] && !(std::isnan(now) && std::isnan(link_weights[c]))) {
      return "the node weight stage changed a link weight";
    }
  }
  const uint32_t nodes = GuestRef<AnimEntry>(w.entry).node_list.count;
  for (uint32_t p = 0; p < kPassNodeSlots; ++p) {
    const AnimNodeSlot& slot = w.node_slots[p];
    if (p >= nodes && float(slot.weight) != kSlotUntouched) return "a node slot past the entry was written";
    if (p < nodes && slot.weight_mask.float_count > kAnimFloatCount) return "a mask passes its block";
  }
  return {};
}

}  // namespace

std::string PassWeightsCheck(uint16_t root, uint16_t tag, uint32_t pattern) {
  const uint32_t playback = core::NewLockedZeroed(sizeof(AnimPlaybackRecord));
  const uint32_t work = core::NewLockedZeroed(sizeof(AnimPassWork));
  std::string failure;
  if (playback != 0 && work != 0) {
    GuestRef<AnimPlaybackRecord>(playback).entry_slot = kNoEntrySlot;
    AnimPlaybackBind(playback, root, tag);
    // A refused bind leaves nothing to run, and the empty result counts as a pass.
    if (GuestRef<AnimPlaybackRecord>(playback).entry_slot != kNoEntrySlot) {
      FillStates(playback, pattern);
      failure = RunStages(playback, work, pattern);
    }
    // Drops the entry reference even after a failed check, before the record itself is freed;
    // otherwise the caller's entry would keep an extra reference.
    AnimPlaybackBind(playback, kAnimNone, tag);
  }
  if (work != 0) core::HeapFreeLocked(work);
  if (playback != 0) core::HeapFreeLocked(playback);
  return failure;
}

}  // namespace tarn::test
