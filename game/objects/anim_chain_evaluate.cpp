/*
 * Places a leaf cursor at a frame position by seeking in one clip and, when the position lies
 * beyond it, in the clips that follow. The position lives in guest memory and is shared by the
 * seeks, each one carrying on with what the last left there. The loop ends on a successful seek,
 * on a missing next clip or at the limit on clips followed.
 */
#include "game/objects/anim_chain_evaluate.h"

#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/clip_seek.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/natives/range_table_lookup.h"
#include "game/objects/anim_sets.h"

namespace tarn::objects {

using characters::AnimLeafState;
using characters::kNoClipId;
using core::GuestRef;

namespace {

// More clips than a bank holds: a chain of next clips followed this often loops among them with
// a position it cannot reach the end of (infinite, or past float precision).
constexpr uint32_t kChainClipsFollowed = 256;

// The next part is stored as an index within the bank, and the bank's base makes it a clip id:
// base 1200 and next 3 give 1203.
uint16_t FollowingClip(uint32_t bank, uint32_t clip) {
  const uint8_t next = GuestRef<AnimSequencePart>(clip).next;
  if (next == kAnimNoNextPart) return kNoClipId;
  return uint16_t(GuestRef<AnimSequence>(bank).base_index + next);
}

void SetPlacement(AnimLeafState& s, uint8_t placement) {
  // Replaces only the placement bits; the other bits of the state byte are kept.
  s.state = uint8_t((s.state & ~characters::kLeafStatePlacement) | placement);
}

}  // namespace

void AnimChainEvaluate(uint32_t bank, uint32_t record, uint32_t cursor, uint32_t position, uint32_t /*ignored*/,
                       uint16_t clip_id, uint8_t collect, uint32_t accumulator, uint32_t root_start,
                       uint32_t root_now) {
  AnimLeafState& s = GuestRef<AnimLeafState>(cursor);
  uint32_t clip = bank != 0 ? natives::BankClipLookup(bank, clip_id) : 0;
  if (clip == 0) {
    SetPlacement(s, characters::kLeafStateNoClip);
    return;
  }
  const uint32_t clip_cursor = cursor + uint32_t(offsetof(AnimLeafState, cursor));
  for (uint32_t followed = 0;; ++followed) {
    // Both ids are written before the seek, so a cursor that ends without a clip still names the
    // last one tried.
    s.clip_id = clip_id;
    s.next_clip_id = FollowingClip(bank, clip);
    if (characters::AnimClipSeek(clip, record, clip_cursor, position, 0, collect, accumulator, root_start,
                                 root_now) != 0) {
      SetPlacement(s, characters::kLeafStatePlaced);
      s.position = GuestRef<orvix::be<float>>(position);
      return;
    }
    const uint16_t next = s.next_clip_id;
    clip = next != kNoClipId ? natives::BankClipLookup(bank, next) : 0;
    // followed starts at 0, so the 256th failed seek ends the loop. A clip that is still nonzero
    // here tells the limit from a plain end of chain, and only the limit is logged.
    if (clip == 0 || followed + 1 == kChainClipsFollowed) {
      if (clip != 0) {
        ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                                "AnimChainEvaluate: clip {} followed {} next clips without reaching the position",
                                clip_id, kChainClipsFollowed);
      }
      SetPlacement(s, characters::kLeafStateNoClip);
      s.position = GuestRef<orvix::be<float>>(position);
      return;
    }
    clip_id = next;
  }
}

}  // namespace tarn::objects
