// Any bytes as keyframe tracks. Byte 0 with bit 7 set: one track, a u16 kind (little-endian) and
// the rest its body as a file holds it (65,535 bytes at most), converted and validated; else a
// track-set entry: byte 0's low three bits give the number of ids in front of the payload, which
// is also the entry's format value. Every track that is accepted is walked by the cursors and
// sampled at frames across and past its range. Every read stays inside its track or block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/characters/playback/curve_samplers.h"
#include "game/characters/playback/curve_track.h"
#include "game/characters/playback/key_stream.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/objects/creation/track_set.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

inline constexpr uint8_t kTrackSeedIdMask = 7;
inline constexpr uint8_t kTrackSeedOneTrack = 0x80;
inline constexpr size_t kTrackSeedSizeLimit = 1u << 17;

// Every cursor step and sampler over an accepted track.
inline void TrackExercise(uint32_t track) {
  using namespace characters;
  const uint32_t size = Track(track).body_size;
  uint32_t steps = 0;
  for (uint16_t c = 0; c != kKeyStreamEnd && steps <= size; c = KeyStreamNextOffset(track, c), ++steps) {
    CurveKeyValue(track, c);
    if (KeyStreamNextOffset(track, c) == 0) break;
  }
  for (const uint16_t frame : {0, 1, 2, 7, 100, 2047, 65535}) {
    orvix::be<uint16_t> cursor;
    cursor = 0;
    KeyStreamSeek(track, &cursor, frame);
    for (const float time : {float(frame), float(frame) + 0.5f, -1.5f}) {
      math::Vec3 v{};
      math::Quat q{};
      CurveSampleA(track, cursor, time);
      CurveSampleB(track, cursor, time, &v);
      CurveSampleC(track, cursor, time, &q);
      CurveKeyValue(track, cursor);
    }
  }
}

inline void TrackSetInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 1 || size > kTrackSeedSizeLimit) return;
  DataArchiveEnvironment env;
  if ((data[0] & kTrackSeedOneTrack) != 0) {
    if (size < 3) return;
    const uint32_t body = uint32_t(std::min<size_t>(size - 3, 0xFFFF));
    const uint32_t track = core::NewLocked(uint32_t(sizeof(characters::CurveTrack)) + body);
    if (track == 0) return;
    characters::Track(track).kind = uint16_t(data[1] | data[2] << 8);
    characters::Track(track).body_size = uint16_t(body);
    for (uint32_t i = 0; i < body; ++i) GuestRef<uint8_t>(characters::TrackBody(track) + i) = data[3 + i];
    characters::CurveTrackSwapBody(track);
    if (characters::KeyStreamValidate(track)) TrackExercise(track);
    core::HeapFreeLocked(track);
    return;
  }
  const uint32_t payload = uint32_t(size - 1);
  const uint32_t ids = std::min<uint32_t>(data[0] & kTrackSeedIdMask, payload / 4);
  const uint32_t block = core::NewLocked(payload + 1);
  if (block == 0) return;
  for (uint32_t i = 0; i < payload; ++i) GuestRef<uint8_t>(block + i) = data[1 + i];
  DirectoryBlockOpen(GuestRef<core::IdRegistry>(*core::g_object_directory), block, block + 4 * ids, payload - 4 * ids);
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t record = objects::TrackSetRead(s, ids, 0);
  s.Commit();
  if (record != 0) {
    const characters::AnimSegment& r = GuestRef<characters::AnimSegment>(record);
    for (uint32_t g = 0; g < r.track_count; ++g) {
      const uint32_t group = GuestRef<orvix::be<uint32_t>>(objects::TrackSetGroupSlot(record, g));
      for (uint32_t t = 0; t < GuestRef<characters::AnimTrack>(group).channel_count; ++t) {
        const uint32_t track = GuestRef<characters::AnimChannel>(objects::TrackSetEntryAt(group, t)).curve;
        if (track != 0) TrackExercise(track);
      }
    }
    core::HeapFreeLocked(record);
  }
  core::HeapFreeLocked(block);
}

}  // namespace tarn::test
