#include "game/characters/playback/segment_targets.h"

#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

using core::GuestRef;

void ClipTracksBind(uint32_t segment, uint32_t object, uint32_t cursors) {
  core::LeastFormCallRecord("ClipTracksBind", segment, object, cursors);
  const AnimSegment& s = GuestRef<AnimSegment>(segment);
  if ((s.flags & kAnimSegmentBindsNothing) != 0) return;
  for (uint32_t i = 0; i < s.track_count; ++i) {
    const uint32_t cursor = GuestRef<be<uint32_t>>(cursors + 4 * i);
    const uint32_t track = s.tracks[i];
    if (cursor == 0 || track == 0) continue;
    const bool root = GuestRef<AnimTrack>(track).kind == AnimTrackKind::kRoot;
    GuestRef<AnimTrackCursor>(cursor).target = root ? 0 : kTrackNotBound;
  }
}

}  // namespace tarn::characters
