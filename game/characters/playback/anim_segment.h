// The clip data that a playing clip reads (shared, reference-counted, built by the clip loader):
// a segment (AnimSegment) with its frame count, its node track sets, its event markers
// (AnimSegmentTrackData) and the parameter record it drives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

struct AnimSegment {
  be<uint16_t> reference_count;
  be<uint16_t> frame_count;
  uint8_t unused4;
  uint8_t header_byte;  // the entry's header byte, kept as loaded
  uint8_t track_count;
  uint8_t clip_byte;
  be<uint32_t> markers;       // AnimSegmentTrackData, or 0
  be<uint32_t> param_record;  // counted parameter definition, or 0 for a clip that drives none
  uint8_t flags;              // kAnimSegmentBindsNothing
  uint8_t padding17[3];
  be<uint32_t> tracks[1];  // track_count AnimTrack pointers
};
static_assert(offsetof(AnimSegment, frame_count) == 2 && offsetof(AnimSegment, track_count) == 6);
static_assert(offsetof(AnimSegment, clip_byte) == 7 && offsetof(AnimSegment, markers) == 8);
static_assert(offsetof(AnimSegment, param_record) == 12 && offsetof(AnimSegment, flags) == 16);
static_assert(offsetof(AnimSegment, tracks) == 20);

// The track binding leaves the segment's cursors alone.
inline constexpr uint8_t kAnimSegmentBindsNothing = 0x01;

inline uint32_t AnimSegmentSize(uint32_t track_count) {
  return uint32_t(offsetof(AnimSegment, tracks)) + 4 * track_count;
}

// The event markers of a segment, in ascending frame order.
struct AnimSegmentTrackData {
  be<uint16_t> reference_count;
  uint8_t byte2;
  uint8_t marker_count;
  be<uint32_t> markers[1];  // marker_count AnimMarker pointers
};
static_assert(offsetof(AnimSegmentTrackData, marker_count) == 3 && offsetof(AnimSegmentTrackData, markers) == 4);

inline uint32_t AnimSegmentTrackDataSize(uint32_t marker_count) {
  return uint32_t(offsetof(AnimSegmentTrackData, markers)) + 4 * marker_count;
}

// An event marker; the rest of it is the event data that the pose application reads.
struct AnimMarker {
  be<uint16_t> kind;
  be<uint16_t> frame;
};
static_assert(offsetof(AnimMarker, frame) == 2 && sizeof(AnimMarker) == 4);

}  // namespace tarn::characters
