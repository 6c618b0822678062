// The track-set record (kind 0x05C9): one heap block holding a header, the pointers to
// its groups, the groups with their track entries, and the keyframe tracks they point at, each
// loaded to native order and validated. A set whose data does not hold what its counts say, or
// with a track the cursors cannot walk, is refused whole (0, logged).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_segment.h"
#include "game/characters/pose_frame.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::objects {

using orvix::be;

inline constexpr uint16_t kTrackSetKind = 0x05C9;
// A track of this key sets the segment's clip byte.
inline constexpr uint32_t kFlaggedTrackKey = 0x1ED340D0;
// The format value from which the entry carries a second id.
inline constexpr uint32_t kTrackSetSecondIdFormat = 2;

// The address of group g's pointer in the record, and of track t's entry in a group.
inline uint32_t TrackSetGroupSlot(uint32_t record, uint32_t g) {
  return record + uint32_t(offsetof(characters::AnimSegment, tracks)) + 4 * g;
}
inline uint32_t TrackSetEntryAt(uint32_t group, uint32_t t) {
  return group + uint32_t(offsetof(characters::AnimTrack, channels)) + uint32_t(sizeof(characters::AnimChannel)) * t;
}

// The creation routine of kind 0x05C9: the entry's block from the object directory; the format
// value is the block's first word. acquire_argument goes to the first id's acquisition.
uint32_t TrackSetLoad(uint32_t node, uint32_t acquire_argument);
// The same over a stream already opened.
uint32_t TrackSetRead(core::LoadStream& s, uint32_t format, uint32_t acquire_argument);

}  // namespace tarn::objects
