// The track-set record (kind 0x05C9), least form: one heap block holding a header, the pointers to
// its groups, the groups with their track entries, and the keyframe tracks they point at, each
// loaded to native order and validated. A set whose data does not hold what its counts say, or
// with a track the cursors cannot walk, is refused whole (0, logged).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::objects {

using orvix::be;

inline constexpr uint16_t kTrackSetKind = 0x05C9;
// A track of this key sets the record's has_flagged_track.
inline constexpr uint32_t kFlaggedTrackKey = 0x1ED340D0;
// The format value from which the entry carries a second id.
inline constexpr uint32_t kTrackSetSecondIdFormat = 2;

struct TrackSetRecord {
  be<uint16_t> count;  // references
  be<uint16_t> header_value;
  uint8_t unused4;
  uint8_t header_byte;
  uint8_t group_count;
  uint8_t has_flagged_track;
  be<uint32_t> first;   // bound by the first id, 0 when none
  be<uint32_t> second;  // bound by the second id, 0 when none
  uint8_t cleared;
  uint8_t unused17[3];
  // group_count group pointers follow
};
static_assert(offsetof(TrackSetRecord, header_value) == 2 && offsetof(TrackSetRecord, header_byte) == 5);
static_assert(offsetof(TrackSetRecord, has_flagged_track) == 7 && offsetof(TrackSetRecord, first) == 8);
static_assert(offsetof(TrackSetRecord, second) == 12 && offsetof(TrackSetRecord, cleared) == 16);
static_assert(sizeof(TrackSetRecord) == 20);

struct TrackSetGroup {
  be<uint32_t> key;
  uint8_t byte;
  uint8_t track_count;
  uint8_t unused[2];
  // track_count TrackSetEntry follow
};
static_assert(offsetof(TrackSetGroup, track_count) == 5 && sizeof(TrackSetGroup) == 8);

struct TrackSetEntry {
  be<uint32_t> key;
  be<uint32_t> unused;
  be<uint32_t> track;  // a characters::CurveTrack, 0 when the track has no data
};
static_assert(offsetof(TrackSetEntry, track) == 8 && sizeof(TrackSetEntry) == 12);

// The address of group g's pointer in the record, and of track t's entry in a group.
inline uint32_t TrackSetGroupSlot(uint32_t record, uint32_t g) {
  return record + uint32_t(sizeof(TrackSetRecord)) + 4 * g;
}
inline uint32_t TrackSetEntryAt(uint32_t group, uint32_t t) {
  return group + uint32_t(sizeof(TrackSetGroup)) + uint32_t(sizeof(TrackSetEntry)) * t;
}

// The creation routine of kind 0x05C9: the entry's block from the object directory; the format
// value is the block's first word. acquire_argument goes to the first id's acquisition.
uint32_t TrackSetLoad(uint32_t node, uint32_t acquire_argument);
// The same over a stream already opened.
uint32_t TrackSetRead(core::LoadStream& s, uint32_t format, uint32_t acquire_argument);

}  // namespace tarn::objects
