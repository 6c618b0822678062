/*
 * Measures clip chains, finds the clip that follows another, and releases segments with their
 * marker tables. The stored chain length feeds the playable test, which in turn guards the search
 * for the following clip. Releasing a segment passes on to its marker table and parameter
 * definition once its own count has run out.
 */
#include "game/characters/playback/clip_records.h"

#include <algorithm>
#include <array>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/objects/param_def.h"

namespace tarn::characters {

using core::GuestRef;

void AnimChainTotalLength(uint32_t chain) {
  AnimChain& c = GuestRef<AnimChain>(chain);
  const uint32_t count = c.entry_count;
  c.length = 0;
  std::array<bool, 256> visited{};
  uint32_t total = 0;
  for (uint32_t i = 0; count != 0 && i < count;) {
    const AnimChainEntry& e = GuestRef<AnimChainEntry>(AnimChainEntryAt(chain, i));
    // Coming back to an entry means that the chain loops, and a repeat of 0 also has no end.
    // Either one replaces the partial sum stored so far.
    if (visited[i] || e.repeat == 0) {
      c.length = kEndlessClip;
      return;
    }
    visited[i] = true;
    // Two repeats of a 100-frame clip followed by one of a 50-frame clip give 250. An entry
    // without a clip adds nothing, but its next step is still taken.
    if (e.resource != 0) {
      // A finite chain may not reach the endless mark, nor wrap below it.
      total = std::min<uint32_t>(total + uint32_t(e.repeat) * GuestRef<AnimSegment>(e.resource).frame_count,
                                 kLongestFiniteClip);
      c.length = uint16_t(total);
    }
    if (e.next_step == objects::kAnimStepChainEnd) break;
    i = e.next_step;  // an index past the entries ends the chain through the loop test
  }
}

bool AnimClipPlayable(uint32_t clip) {
  if (clip == 0) return false;
  const AnimChain& c = GuestRef<AnimChain>(clip);
  // An endless chain carries a non-zero mark as its length and therefore counts as playable.
  return c.entry_count != 0 && c.length != 0;
}

// The next index is relative to the first id that the lookup stores: first id 100 and next 4 give
// clip 104. A playable clip without a follower returns true with kNoClipId; on false, following is
// left untouched.
bool AnimClipFollowing(uint32_t anim_record, uint16_t clip_id, uint16_t* following) {
  bridge::GuestStackFrame frame;
  const auto first = frame.Local<orvix::be<uint16_t>>();
  const uint32_t clip = RangeTableLookupFirstId(anim_record, clip_id, first.address());
  if (!AnimClipPlayable(clip)) return false;
  const uint8_t next = GuestRef<AnimChain>(clip).next;
  *following = next == objects::kAnimNoNextPart ? kNoClipId : uint16_t(*first + next);
  return true;
}

void AnimSegmentTrackDataRelease(uint32_t data) {
  if (!core::RefCounted16Drop(data)) return;
  const AnimSegmentTrackData& d = GuestRef<AnimSegmentTrackData>(data);
  for (uint32_t i = 0; i < d.marker_count; ++i) {
    const uint32_t block = d.markers[i];
    if (block != 0) core::HeapFreeLocked(block);
  }
  // The table ends last because the loop above reads the marker addresses from it.
  core::RefCounted16End(data);
}

void RefCounted16ReleaseM(uint32_t segment) {
  if (!core::RefCounted16Drop(segment)) return;
  // The directory entry goes before the block is freed, so the directory does not keep naming
  // freed memory.
  core::RegistryReleaseById(*core::g_object_directory, segment);
  const AnimSegment& s = GuestRef<AnimSegment>(segment);
  // Both references are read before anything is released, and the segment's own block is freed at
  // the end.
  const uint32_t data = s.markers;
  const uint32_t script_object = s.param_record;
  if (data != 0) AnimSegmentTrackDataRelease(data);
  if (script_object != 0) objects::RefCounted16ReleaseC(script_object);
  core::HeapFreeLocked(segment);
}

TARN_GUEST_FUNCTION(AnimChainTotalLength);
TARN_GUEST_FUNCTION(AnimSegmentTrackDataRelease);
TARN_GUEST_FUNCTION(RefCounted16ReleaseM);

}  // namespace tarn::characters
