/*
 * Puts a clip's time where a caller asks or moves it by a step, then brings the markers, the
 * parameter channel and the key cursors into line with it. Both entry points settle the time
 * first, because all later steps read it from the state. AnimSegmentEvaluate may jump in either
 * direction, so it searches the markers from the first one and rewinds the cursors before it
 * seeks. AnimSegmentAdvance goes on from the stored marker and cursors, so the state must have
 * been placed before. Leaving the clip marks the record as animated, which lets more track kinds
 * seek in the same call.
 */
#include "game/characters/character_eval_record.h"
#include "game/characters/clip_playback_state.h"
#include "game/physics/entry_handle_table.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/clip_root_sample.h"
#include "game/characters/playback/key_stream.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/objects/param_entry.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

AnimLeafPlayback& State(uint32_t state) { return GuestRef<AnimLeafPlayback>(state); }

// Frames count from 0, so 31 frames end at 30. A one-frame clip gives 0, which the callers test
// before they divide by it or clamp to it.
float LastFrame(const AnimSegment& clip) { return float(uint16_t(clip.frame_count - 1)); }

uint16_t MarkerFrame(const AnimSegmentTrackData& table, uint32_t i) {
  // A null slot counts as frame 0, so the scans can pass it without following it; EventAppend then
  // drops it.
  const uint32_t marker = table.markers[i];
  return marker != 0 ? uint16_t(GuestRef<AnimMarker>(marker).frame) : 0;
}

// A row of frame A for marker, tagged with the current layer; dropped when the frame is full.
void EventAppend(uint32_t record, uint32_t marker) {
  CharacterEvalRecord& r = GuestRef<CharacterEvalRecord>(record);
  PoseFrame& a = r.frame_a;
  const uint8_t c = a.event_count;
  if (c >= kPoseEventCapacity || marker == 0) return;
  a.event_records[c] = marker;
  a.event_layer_ids[c] = r.layer_id;
  a.event_bytes[c] = r.event_byte;
  a.event_layer_weights[c] = r.layer_weight;
  a.event_count = uint8_t(c + 1);
}

// The range is half open: from 1 to 3 raises markers 1 and 2 and leaves 3 pending. Equal bounds
// raise nothing.
void EventsAppend(uint32_t record, const AnimSegmentTrackData& table, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) EventAppend(record, table.markers[i]);
}

// The clip position sent to the parameter channel; a one-frame clip stands at its start.
float ClipPosition(float time, float last) { return last == kPoseZero ? kPoseZero : time / last; }

// The entry of the state's parameter channel, made for the clip's parameter record when there is
// none; 0 when none can be made.
uint32_t ParamChannelEntry(uint32_t record, uint32_t param_record, AnimLeafPlayback& s, bool* made) {
  const uint32_t table = *physics::g_entry_handle_table;
  // A stored handle that finds no entry is treated like a missing one and overwritten below, so
  // made is true even when the new entry can't be had.
  uint32_t entry = physics::LookupTableEntryLocked(table, s.param_handle);
  *made = entry == 0;
  if (entry != 0) return entry;
  s.param_handle = physics::EntryHandleTableAdd(table, GuestRef<CharacterEvalRecord>(record).game_object, param_record);
  return physics::LookupTableEntryLocked(table, s.param_handle);
}

void ParamChannelMove(uint32_t record, uint32_t entry, float v) {
  if (GuestRef<CharacterEvalRecord>(record).layer_param_weight > kPoseZero) {
    objects::ParamEntrySetC(entry, v);
  } else {
    objects::ParamEntrySetB(entry, v);
  }
}

// Root tracks seek even while the record is not animated; the other listed kinds wait for it. A
// kind that is not listed here keeps its key cursors where they are.
bool SeeksKind(uint8_t kind, bool animated) {
  switch (kind) {
    case AnimTrackKind::kRoot: return true;
    case AnimTrackKind::kBone:
    case AnimTrackKind::kNodeRecord:
    case AnimTrackKind::kWeightGroup:
    case AnimTrackKind::kPartWeight:
    case AnimTrackKind::kAttachment:
    case AnimTrackKind::kPart: return animated;
    default: return false;
  }
}

struct SeekFilter {
  bool animated;
  bool bound_only;  // skip unbound tracks
  bool root_only;
};

void CursorsSeek(const AnimSegment& clip, const AnimLeafPlayback& s, uint16_t frame, SeekFilter filter) {
  // The state's capacity and the clip's track count can differ, as a state keeps its size when it
  // is fitted to a shorter clip. With 8 slots and 5 tracks, only the first 5 are visited.
  const uint32_t n = clip.track_count < s.capacity ? clip.track_count : s.capacity;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t track = clip.tracks[i];
    const uint32_t cursor = s.cursors[i];
    if (track == 0 || cursor == 0) continue;
    const AnimTrack& t = GuestRef<AnimTrack>(track);
    AnimTrackCursor& c = GuestRef<AnimTrackCursor>(cursor);
    if (!SeeksKind(t.kind, filter.animated)) continue;
    if (filter.bound_only && c.target == kTrackNotBound) continue;
    if (filter.root_only && t.kind != AnimTrackKind::kRoot) continue;
    const uint32_t m = t.channel_count < c.capacity ? t.channel_count : c.capacity;
    for (uint32_t j = 0; j < m; ++j) {
      const uint32_t curve = t.channels[j].curve;
      if (curve != 0) KeyStreamSeek(curve, &c.key_cursors[j], frame);
    }
  }
}

// Takes no filter, so tracks that the following seek skips are left at key 0 and not at a place
// from an earlier time.
void CursorsRewind(const AnimSegment& clip, const AnimLeafPlayback& s) {
  const uint32_t n = clip.track_count < s.capacity ? clip.track_count : s.capacity;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t track = clip.tracks[i];
    const uint32_t cursor = s.cursors[i];
    if (track == 0 || cursor == 0) continue;
    AnimTrackCursor& c = GuestRef<AnimTrackCursor>(cursor);
    const uint8_t channels = GuestRef<AnimTrack>(track).channel_count;
    const uint32_t m = channels < c.capacity ? channels : c.capacity;
    for (uint32_t j = 0; j < m; ++j) c.key_cursors[j] = 0;
  }
}

// The root transform of the clip's first track at time when that track is the root track, else
// the identity.
void RootSampleOrIdentity(const AnimSegment& clip, const AnimLeafPlayback& s, uint32_t out, float time) {
  // Only track 0 is looked at; a root track at another index gives the identity.
  const uint32_t track = clip.track_count > 0 ? uint32_t(clip.tracks[0]) : 0;
  const uint32_t cursor = s.capacity > 0 ? uint32_t(s.cursors[0]) : 0;
  if (track != 0 && cursor != 0 && GuestRef<AnimTrack>(track).kind == AnimTrackKind::kRoot) {
    AnimNodeTracksSample(track, cursor, time, out);
    return;
  }
  RootTransform& r = GuestRef<RootTransform>(out);
  r.translation = {kPoseZero, kPoseZero, kPoseZero};
  r.rotation = {kPoseZero, kPoseZero, kPoseZero, kPoseUnit};
}

}  // namespace

uint16_t ClipFrameNumber(float time) {
  uint16_t f = uint16_t(math::TruncateToInt64Saturated(double(time)));
  // Truncation rounds down, so a fraction moves up one frame: 12.25 becomes 12 and then 13, while
  // 12.0 stays 12. A NaN fails the comparison and keeps the 0.
  if (float(f) < time) f = uint16_t(f + 1);
  return f;
}

uint8_t AnimSegmentEvaluate(uint32_t record, uint32_t segment, uint32_t state, uint32_t time, uint8_t collect,
                            uint32_t accumulator, uint32_t root_start, uint32_t root_now) {
  const AnimSegment& clip = GuestRef<AnimSegment>(segment);
  AnimLeafPlayback& s = State(state);
  be<float>& requested = GuestRef<be<float>>(time);
  const float last = LastFrame(clip);
  const uint32_t table = clip.markers;
  uint8_t inside = 1;
  bool animated = CharacterEvalAnimated(record);
  s.time = requested;
  // The test is strict, so a time exactly on the last frame is inside. A one-frame clip skips this
  // branch and keeps a requested time above 0 as it is.
  if (last != kPoseZero && requested > last) {
    s.time = last - kPoseWeightTolerance;
    // This value lasts only with an accumulator; without one the marker search below sets
    // next_marker again. For an empty table, 0 - 1 cast to uint8_t is 255, which equals kNoMarker.
    s.next_marker = table != 0 ? uint8_t(GuestRef<AnimSegmentTrackData>(table).marker_count - 1) : kNoMarker;
    inside = 0;
    CharacterEvalSetAnimated(record);
    animated = true;
  } else if (requested < kPoseZero) {
    // The caller gets the wrapped time back through *time while the state itself starts at 0: with
    // a last frame of 30, -2 becomes 28.
    requested = requested + last;
    s.time = kPoseZero;
    s.next_marker = table != 0 && GuestRef<AnimSegmentTrackData>(table).marker_count > 0 ? 0 : kNoMarker;
    inside = last == kPoseZero ? 1 : 0;
    CharacterEvalSetAnimated(record);
    animated = true;
  }
  const uint16_t frame = ClipFrameNumber(s.time);

  if (accumulator == 0) {
    if (table == 0) {
      s.next_marker = kNoMarker;
    } else {
      const AnimSegmentTrackData& markers = GuestRef<AnimSegmentTrackData>(table);
      const float now = s.time;
      uint32_t next = kNoMarker;
      for (uint32_t i = 0; i < markers.marker_count; ++i) {
        // The search stops at the first marker at or after the time, so the table has to be in
        // frame order. With markers at 4, 10 and 20 and a time of 10, marker 4 is raised and 10
        // stays pending for the next advance.
        if (float(MarkerFrame(markers, i)) >= now) {
          next = i;
          break;
        }
      }
      s.next_marker = uint8_t(next);
      if (collect != 0) EventsAppend(record, markers, 0, next == kNoMarker ? markers.marker_count : next);
    }
    if (collect != 0) {
      if (clip.param_record == 0) {
        // A channel left from an earlier clip is removed when this clip has no parameter record,
        // and the handle is reset so it is not used again.
        if (s.param_handle != physics::kNoEntryHandle) {
          physics::EntryHandleTableRemove(*physics::g_entry_handle_table, s.param_handle);
          s.param_handle = physics::kNoEntryHandle;
        }
      } else {
        float v = ClipPosition(s.time, last);
        float w = kParamSweepStart;
        // Outside the clip the channel sweeps its full range: past the end it is set to 0 and
        // moved to 1, below the start it is set to 1 and moved to 0. Inside, frame 15 of 30 gives
        // 0 and then 0.5.
        if (inside == 0) {
          const bool at_start = s.time == kPoseZero;
          v = at_start ? kPoseZero : kPoseUnit;
          w = at_start ? kParamSweepEnd : kParamSweepStart;
        }
        bool made;
        const uint32_t entry = ParamChannelEntry(record, clip.param_record, s, &made);
        if (entry != 0) {
          objects::ParamEntrySetB(entry, w);
          ParamChannelMove(record, entry, v);
        }
      }
    }
  }

  CursorsRewind(clip, s);
  // The start sample belongs between the rewind and the seek, since sampling uses the key cursors
  // and these must stand at the first keys for time 0.
  if (accumulator != 0 && root_start != 0) RootSampleOrIdentity(clip, s, root_start, kPoseZero);
  // With an accumulator only root tracks seek, so the other tracks' cursors stay at key 0 after
  // the call.
  CursorsSeek(clip, s, frame, {animated, true, accumulator != 0});
  if (accumulator != 0 && root_start != 0 && root_now != 0) {
    RootSampleOrIdentity(clip, s, root_now, s.time);
    AnimPoseAddDifference(accumulator, root_start, root_now);
  }
  return inside;
}

uint8_t AnimSegmentAdvance(uint32_t record, uint32_t segment, uint32_t state, uint32_t step, uint8_t collect) {
  const AnimSegment& clip = GuestRef<AnimSegment>(segment);
  AnimLeafPlayback& s = State(state);
  be<float>& step_value = GuestRef<be<float>>(step);
  const float last = LastFrame(clip);
  uint8_t inside = 1;
  bool animated = CharacterEvalAnimated(record);
  // A one-frame clip does not move: its time and *step stay as they are and it counts as inside.
  if (last != kPoseZero) {
    const float moved = s.time + step_value;
    s.time = moved;
    if (moved >= last - kAdvanceEndMargin) {
      s.time = last - kAdvanceEndMargin;
      // The overshoot is measured from the last frame, not from the stopping point. With a last
      // frame of 30, time 29.5 and step 0.75, the time stops at 29.999 and *step becomes 0.25. A
      // landing inside the margin, such as 29.9995, gives a slightly negative *step.
      step_value = moved - last;
      inside = 0;
      animated = true;
      CharacterEvalSetAnimated(record);
    }
  }
  const uint16_t frame = ClipFrameNumber(s.time);

  if (const uint32_t table = clip.markers; table != 0) {
    const AnimSegmentTrackData& markers = GuestRef<AnimSegmentTrackData>(table);
    const float now = s.time;
    const uint32_t from = s.next_marker;
    uint32_t next = from;
    while (next < markers.marker_count && !(float(MarkerFrame(markers, next)) > now)) ++next;
    if (collect != 0) EventsAppend(record, markers, from, next);
    // The marker index moves on even when nothing is collected, so markers passed in such a call
    // are not raised later.
    s.next_marker = uint8_t(next);
  }

  if (clip.param_record != 0) {
    // At the end the channel gets the full value, not the slightly smaller quotient of the stopped
    // time.
    const float v = inside == 0 ? kPoseUnit : ClipPosition(s.time, last);
    bool made;
    const uint32_t entry = ParamChannelEntry(record, clip.param_record, s, &made);
    if (entry != 0) {
      // A channel made in this call takes its first value directly, whatever the layer weight; an
      // existing one is moved.
      if (made) {
        objects::ParamEntrySetB(entry, v);
      } else {
        ParamChannelMove(record, entry, v);
      }
    }
  }

  // No rewind comes first: the cursors go on from the previous step. Unbound tracks seek too,
  // unlike in AnimSegmentEvaluate.
  CursorsSeek(clip, s, frame, {animated, false, false});
  return inside;
}

}  // namespace tarn::characters
