#include "game/characters/playback/anim_sequence_measure.h"

#include <bitset>

#include "game/core/guest_ref.h"
#include "game/objects/anim_sets.h"

namespace tarn::characters {

using core::GuestRef;
using objects::AnimPartEntry;
using objects::AnimSequencePart;

namespace {

// The u16 length at +2 of a clip record.
struct ClipLengthField {
  orvix::be<uint16_t> count;
  orvix::be<uint16_t> length;
};
static_assert(sizeof(ClipLengthField) == 4);

}  // namespace

void AnimSequenceMeasure(uint32_t part) {
  AnimSequencePart& p = GuestRef<AnimSequencePart>(part);
  const uint32_t n = p.entry_count;
  std::bitset<256> visited;
  uint16_t total = 0;
  p.length = 0;
  uint32_t i = n == 0 ? objects::kAnimStepChainEnd : 0;
  while (i != objects::kAnimStepChainEnd) {
    // A next index past the steps leads nowhere the data holds: as endless as a loop.
    if (i >= n || visited[i]) {
      p.length = objects::kAnimEndlessLength;
      return;
    }
    visited[i] = true;
    const AnimPartEntry& step = GuestRef<AnimPartEntry>(objects::AnimPartEntryAt(part, i));
    if (step.repeat == 0) {
      p.length = objects::kAnimEndlessLength;
      return;
    }
    const uint32_t clip = step.resource;
    if (clip != 0) total = uint16_t(total + step.repeat * GuestRef<ClipLengthField>(clip).length);
    i = step.next_step;
  }
  p.length = total;
}

}  // namespace tarn::characters
