/*
 * Enters a clip at a requested time: wraps the time, fits the playback state and one cursor per
 * track, binds parameter and targets, then evaluates. The order matters, because growing the state
 * can move it, so cursor slots are addressed only afterwards, and targets are bound into cursors
 * that must already exist. State and cursors are kept between clips and grow but never shrink.
 * Their stored capacities tell AnimEvalClip how many tracks and channels it may use, so they must
 * match what was really allocated.
 */
#include "game/characters/clip_playback_state.h"

#include "game/characters/character_eval_record.h"
#include "game/physics/entry_handle_table.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/segment_targets.h"
#include "game/characters/pose_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/param_entry.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

uint32_t NewUnderLock(uint32_t size) {
  core::HeapLockScope lock;
  return core::HeapNew(size);
}

void FreeUnderLock(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

// New channel bytes for m channels, all unset. Without room the cursor gets no channel slots.
void ChannelBytesNew(uint32_t cursor, uint32_t m) {
  AnimTrackCursor& c = GuestRef<AnimTrackCursor>(cursor);
  const uint32_t bytes = m > 0 ? core::NewLocked(m) : 0;
  c.channel_bytes = bytes;
  // The capacity is a byte, so m must not exceed 255. It is also the limit for the key cursors,
  // which is why it drops to 0 when the channel bytes are missing.
  c.capacity = bytes != 0 ? uint8_t(m) : 0;
  for (uint32_t k = 0; k < m && bytes != 0; ++k) GuestRef<uint8_t>(bytes + k) = kChannelByteUnset;
}

// The state at *slot with room for n cursors; 0 when the heap has none (the slot keeps its state).
uint32_t StateFit(uint32_t slot, uint32_t n) {
  be<uint32_t>& held = GuestRef<be<uint32_t>>(slot);
  uint32_t state = held;
  if (state == 0) {
    state = NewUnderLock(AnimLeafPlaybackSize(n));
    if (state == 0) return 0;
    AnimLeafPlayback& s = GuestRef<AnimLeafPlayback>(state);
    s.time = kPoseZero;
    s.next_marker = kNoMarker;
    s.capacity = uint8_t(n);
    s.param_handle = physics::kNoEntryHandle;
    held = state;
    for (uint32_t i = 0; i < n; ++i) s.cursors[i] = 0;
    return state;
  }
  // Read before the reallocation, as it later separates the slots that hold cursors from the new
  // ones.
  const uint8_t old_capacity = GuestRef<AnimLeafPlayback>(state).capacity;
  // A larger state is kept as it is: a clip of 5 tracks in a state for 8 leaves cursors 5 to 7 in
  // place for a later, longer clip.
  if (old_capacity >= n) return state;
  state = core::HeapReallocLocked(state, AnimLeafPlaybackSize(n));
  if (state == 0) return 0;
  held = state;
  AnimLeafPlayback& s = GuestRef<AnimLeafPlayback>(state);
  s.capacity = uint8_t(n);
  // Growing from 3 to 5 clears slots 3 and 4 only. Slots 0 to 2 keep their cursors for CursorFit
  // to reuse; uncleared new slots would be taken for cursor addresses.
  for (uint32_t i = old_capacity; i < n; ++i) s.cursors[i] = 0;
  return state;
}

// Keeps the state's parameter entry when it still drives record, else replaces it.
void ParamChannelBind(uint32_t state, uint32_t object, uint32_t param_record) {
  const uint32_t table = *physics::g_entry_handle_table;
  AnimLeafPlayback& s = GuestRef<AnimLeafPlayback>(state);
  const uint32_t entry = physics::LookupTableEntryLocked(table, s.param_handle);
  if (entry != 0) {
    if (GuestRef<objects::ParamEntry>(entry).def == param_record) return;
    // The old entry goes before the handle is overwritten, since the state would then no longer
    // hold the handle to remove it by.
    physics::EntryHandleTableRemove(table, s.param_handle);
  }
  s.param_handle = physics::EntryHandleTableAdd(table, object, param_record);
}

// The cursor of one track, made or grown for m channels, its key cursors cleared.
void CursorFit(uint32_t cursor_slot, uint32_t m) {
  be<uint32_t>& held = GuestRef<be<uint32_t>>(cursor_slot);
  uint32_t cursor = held;
  if (cursor == 0) {
    cursor = NewUnderLock(AnimTrackCursorSize(m));
    if (cursor == 0) return;
    // Marked unbound until AnimSegmentBindTargets runs; AnimEvalClip skips tracks that need a
    // target while this value stands.
    GuestRef<AnimTrackCursor>(cursor).target = kTrackNotBound;
    ChannelBytesNew(cursor, m);
    held = cursor;
  } else if (GuestRef<AnimTrackCursor>(cursor).capacity < m) {
    const uint32_t grown = core::HeapReallocLocked(cursor, AnimTrackCursorSize(m));
    if (grown == 0) return;  // the old cursor stays, with its own capacity
    cursor = grown;
    held = cursor;
    const uint32_t old_bytes = GuestRef<AnimTrackCursor>(cursor).channel_bytes;
    // The old channel bytes are replaced, not extended, so all channels start unset again. They
    // are freed first because ChannelBytesNew overwrites their address.
    if (old_bytes != 0) FreeUnderLock(old_bytes);
    ChannelBytesNew(cursor, m);
  }
  AnimTrackCursor& c = GuestRef<AnimTrackCursor>(cursor);
  // For m 4 and capacity 6 this clears 4; with capacity 0, after the channel bytes found no room,
  // it clears none and stays inside the cursor's slots.
  const uint32_t cleared = m < c.capacity ? m : c.capacity;
  for (uint32_t j = 0; j < cleared; ++j) c.key_cursors[j] = 0;
}

}  // namespace

uint8_t AnimSegmentEnter(uint32_t record, uint32_t segment, uint32_t state_slot, uint32_t time,
                         uint8_t collect, uint32_t accumulator, uint32_t root_start, uint32_t root_now) {
  const AnimSegment& clip = GuestRef<AnimSegment>(segment);
  // A clip of 31 frames ends at 30. The cast matters for a frame count of 0, where -1 becomes
  // 65535 instead of a negative end.
  const float last = float(uint16_t(clip.frame_count - 1));
  be<float>& requested = GuestRef<be<float>>(time);
  uint8_t inside = 1;
  if (requested > last) {
    // Writes the wrapped time back to the caller. With last 30, a request of 35 becomes 5 and
    // inside 0, while exactly 30 is left alone. In a clip of one frame last is 0, so the time
    // stays as requested and still counts as inside.
    requested = requested - last;
    inside = last == kPoseZero ? 1 : 0;
  }

  const uint32_t n = clip.track_count;
  const uint32_t state = StateFit(state_slot, n);
  if (state == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "AnimSegmentEnter: no room for the state of {} tracks", n);
    // The same 0 as for a time past the end; the caller's time may already have been wrapped by
    // now.
    return 0;
  }
  const uint32_t object = GuestRef<CharacterEvalRecord>(record).game_object;
  if (collect != 0 && clip.param_record != 0) ParamChannelBind(state, object, clip.param_record);

  const uint32_t cursors = state + uint32_t(offsetof(AnimLeafPlayback, cursors));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t track = clip.tracks[i];
    // An absent track still gets a cursor, for 0 channels, so that cursor i goes on serving track
    // i.
    CursorFit(cursors + 4 * i, track != 0 ? GuestRef<AnimTrack>(track).channel_count : 0);
  }
  AnimSegmentBindTargets(segment, object, cursors);
  const uint8_t inside2 =
      AnimSegmentEvaluate(record, segment, state, time, collect, accumulator, root_start, root_now);
  // The clip is evaluated even when the time wrapped; the result is 1 only if neither the wrap
  // above nor the evaluation reported leaving the clip.
  return uint8_t(inside & inside2);
}

}  // namespace tarn::characters
