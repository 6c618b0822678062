#include "game/objects/anim_chain_sample.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/clip_seek.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"
#include "game/natives/range_table_lookup.h"
#include "game/objects/anim_chain_evaluate.h"
#include "game/objects/anim_sets.h"

namespace tarn::objects {

using characters::AnimLeafState;
using core::GuestRef;

namespace {

inline constexpr uint32_t kAdvanceMode = 0;
inline constexpr uint32_t kRestartMode = 1;

uint32_t ClipCursor(uint32_t cursor) { return cursor + uint32_t(offsetof(AnimLeafState, cursor)); }

bool Placed(const AnimLeafState& c) { return (c.state & characters::kLeafStatePlacement) == characters::kLeafStatePlaced; }

}  // namespace

void AnimChainSample(uint32_t bank, uint32_t record, uint32_t cursor, uint16_t clip_id, uint8_t collect,
                     float phase) {
  const uint32_t clip = bank != 0 ? natives::BankClipLookup(bank, clip_id) : 0u;
  // n - 1 as a signed number: a clip of no frames samples at -phase, as the seek then refuses it.
  const int32_t last_frame = clip != 0 ? int32_t(GuestRef<AnimSequencePart>(clip).length) - 1 : 0;
  const float target = phase * float(last_frame);
  AnimLeafState& c = GuestRef<AnimLeafState>(cursor);
  bridge::GuestStackFrame frame;
  const auto time = frame.Local<be<float>>();
  if (clip != 0 && c.clip_id == clip_id && Placed(c) && c.cursor.chain_entry != characters::kNoChainEntry &&
      c.cursor.leaf_playback != 0) {
    // On by the frames passed since the last sample; a phase behind it restarts the clip there.
    const float last = c.position;
    const bool forward = target >= last;
    *time = forward ? target - last : target;
    if (characters::AnimClipAdvance(clip, record, ClipCursor(cursor), time.address(),
                                    forward ? kAdvanceMode : kRestartMode, collect) != 0) {
      c.position = target;
      return;
    }
  }
  c.state = characters::kLeafStatePlaced;
  *time = target;
  AnimChainEvaluate(bank, record, cursor, time.address(), 0, clip_id, collect, 0, 0, 0);
  // The evaluation leaves the position inside the segment it reached; the next step counts from
  // the clip's frame position.
  if (Placed(c) && c.clip_id == clip_id) c.position = target;
}
TARN_GUEST_FUNCTION(AnimChainSample);

}  // namespace tarn::objects
