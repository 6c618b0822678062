/*
 * Builds an animation track set from serialized data as one contiguous heap block. The data is
 * walked twice: a measuring pass over a copy of the stream adds up the block's size, then the
 * reading pass allocates that much and places each piece at a running write offset. Both passes
 * must count the same pieces the same way, or the second would write past the block. The outside
 * records named by id are bound last, once the tracks have been accepted.
 */
#include "game/objects/creation/track_set.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/curve_track.h"
#include "game/characters/playback/key_stream.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/small_record_list.h"
#include "game/objects/param_def.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

constexpr uint32_t kAcquireAddReference = 2;
constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kAcquiredMask = 0xFF;  // the low byte of RegistryAcquireById's answer

// The block's size as the data's counts give it: the header, the group pointers, each group with
// its entries and each track that has data; 0 when the data does not hold what it counts.
uint32_t TrackSetMeasure(core::LoadStream m) {
  // The skips mirror the reads in TrackSetRead: here the header byte and the two-byte header
  // value, below 5 bytes for node id and kind, and 6 for channel id and kind.
  m.Skip(1);
  const uint32_t n = m.U8();
  m.Skip(2);
  uint32_t size = uint32_t(offsetof(characters::AnimSegment, tracks)) + 4 * n;
  for (uint32_t g = 0; g < n && m.ok(); ++g) {
    m.Skip(5);
    const uint32_t tracks = m.U8();
    size += uint32_t(offsetof(characters::AnimTrack, channels)) + uint32_t(sizeof(characters::AnimChannel)) * tracks;
    for (uint32_t t = 0; t < tracks && m.ok(); ++t) {
      m.Skip(6);
      const uint32_t c = m.U16();
      if (c == 0) continue;
      m.Skip(c);
      size += uint32_t(sizeof(characters::CurveTrack)) + c;
    }
  }
  return m.ok() ? size : 0;
}

// Without an id the slot keeps the zero of the new block; a failed acquisition writes 0, so the
// slot never holds a refused record.
void Bind(uint32_t id, uint16_t kind, uint32_t acquire_argument, uint32_t slot) {
  if (id == kNoId) return;
  const uint32_t answer = core::RegistryAcquireByIdOfKind(id, kind, kAcquireAddReference, acquire_argument, slot);
  if ((answer & kAcquiredMask) == 0) GuestRef<be<uint32_t>>(slot) = 0;
}

}  // namespace

uint32_t TrackSetLoad(uint32_t node, uint32_t acquire_argument) {
  const uint32_t dir = *core::g_object_directory;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    if (core::RegistryBlockFetch(dir, node, length.address()) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "TrackSetLoad: element {} has no block", node);
      return 0;
    }
  }
  const uint32_t format = core::GuestLe32(*core::g_last_delivered_block);
  core::LoadStream s = core::LoadStream::Open(dir);
  const uint32_t record = TrackSetRead(s, format, acquire_argument);
  s.Commit();
  return record;
}
TARN_GUEST_FUNCTION(TrackSetLoad);

uint32_t TrackSetRead(core::LoadStream& s, uint32_t format, uint32_t acquire_argument) {
  // Measuring comes before the allocation, so data that runs short is refused with nothing to
  // free. The stream goes in by value, which leaves s at the header byte.
  const uint32_t size = TrackSetMeasure(s);
  if (size == 0) {
    s.End("a track set whose counts run past its data");
    return 0;
  }
  const uint8_t header_byte = s.U8();
  const uint8_t n = s.U8();
  const uint16_t header_value = s.U16();
  const uint32_t record = core::NewLockedZeroed(size);
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TrackSetRead: no room for a record of {} bytes", size);
    s.End("a track set without room");
    return 0;
  }
  characters::AnimSegment& r = GuestRef<characters::AnimSegment>(record);
  r.frame_count = header_value;
  r.header_byte = header_byte;
  r.track_count = n;
  // Groups start behind the pointer table: with n = 3 that is 12 bytes past the tracks offset.
  uint32_t write = uint32_t(offsetof(characters::AnimSegment, tracks)) + 4 * n;
  for (uint32_t g = 0; g < n; ++g) {
    const uint32_t group = record + write;
    characters::AnimTrack& gr = GuestRef<characters::AnimTrack>(group);
    gr.node_id = s.U32();
    gr.kind = s.U8();
    gr.channel_count = s.U8();
    // Steps over all of the group's entries at once, so its tracks land behind the last entry and
    // the next group behind the last track, without padding.
    write += uint32_t(offsetof(characters::AnimTrack, channels)) + uint32_t(sizeof(characters::AnimChannel)) * gr.channel_count;
    for (uint32_t t = 0; t < gr.channel_count; ++t) {
      characters::AnimChannel& e = GuestRef<characters::AnimChannel>(TrackSetEntryAt(group, t));
      e.id = s.U32();
      const uint16_t kind = s.U16();
      const uint16_t c = s.U16();
      // Tested before the empty-channel exit, so a flagged key counts even when its channel has no
      // data.
      if (e.id == kFlaggedTrackKey) r.clip_byte = 1;
      if (c == 0) continue;
      const uint32_t track = record + write;
      write += uint32_t(sizeof(characters::CurveTrack)) + c;
      // Kind and size go in first because the swap and the validation get nothing but the track's
      // address.
      characters::Track(track).kind = kind;
      characters::Track(track).body_size = c;
      s.CopyBytes(characters::TrackBody(track), c);
      characters::CurveTrackSwapBody(track);
      if (!characters::KeyStreamValidate(track)) {
        ORVIX_LOG_ERROR(core::CoreLog(), "TrackSetRead: track {} of group {} (key {:#x}) refused; the set is not built",
                        t, g, uint32_t(e.id));
        // One free is enough: groups and tracks lie inside the block, and no id has been bound
        // yet.
        core::HeapFreeLocked(record);
        s.End("a track set with a damaged track");
        return 0;
      }
      e.curve = track;
    }
    GuestRef<be<uint32_t>>(TrackSetGroupSlot(record, g)) = group;
  }
  // The markers are a small-record list; the parameter record is a parameter definition.
  Bind(s.Id(), kSmallRecordKind, acquire_argument, record + uint32_t(offsetof(characters::AnimSegment, markers)));
  if (format >= kTrackSetSecondIdFormat) {
    Bind(s.Id(), kParamDefKind, 0, record + uint32_t(offsetof(characters::AnimSegment, param_record)));
  }
  return record;
}

}  // namespace tarn::objects
