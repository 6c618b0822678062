/*
 * Relocates the references of shared clip data: a segment, its marker table, its parameter
 * definition and its tracks. The segment and the marker table are each walked on their first visit
 * alone, so many clips may point to them. References into the inside of a block are relocated with
 * the inner flag.
 */
#include "game/characters/playback/anim_segment_gc.h"

#include <cstddef>

#include "game/characters/playback/anim_segment.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/objects/param_def.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

constexpr uint32_t kInner = 1;

}  // namespace

void AnimSegmentGcMark(uint32_t segment) {
  if (!core::GcVisitObject(segment)) return;
  AnimSegment& s = GuestRef<AnimSegment>(segment);
  const uint32_t markers = core::GcRelocateField(s.markers);
  if (markers >= core::kGcPlainNumberLimit) AnimSegmentTrackDataGcMark(markers);
  AnimScriptRefGcRelocate(segment + uint32_t(offsetof(AnimSegment, param_record)));
  for (uint32_t i = 0; i < s.track_count; ++i) {
    const uint32_t track = core::GcRelocateField(s.tracks[i], kInner);
    // An empty track slot is skipped and the tracks after it are still handled.
    if (track < core::kGcPlainNumberLimit) continue;
    // The channels are reached through the relocated track address, so the slot has to be updated
    // before this loop.
    AnimTrack& t = GuestRef<AnimTrack>(track);
    for (uint32_t j = 0; j < t.channel_count; ++j) core::GcRelocateField(t.channels[j].curve, kInner);
  }
}

void AnimSegmentTrackDataGcMark(uint32_t data) {
  if (!core::GcVisitObject(data)) return;
  AnimSegmentTrackData& d = GuestRef<AnimSegmentTrackData>(data);
  for (uint32_t i = 0; i < d.marker_count; ++i) core::GcRelocateField(d.markers[i]);
}

void AnimScriptRefGcRelocate(uint32_t slot) {
  const uint32_t def = core::GcRelocateField(GuestRef<be<uint32_t>>(slot));
  if (def >= core::kGcPlainNumberLimit) objects::GcMarkObjectKind19633(def);
}

}  // namespace tarn::characters
