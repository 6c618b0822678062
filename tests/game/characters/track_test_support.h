// Tool-written keyframe tracks in guest memory: each is placed as the loader leaves it (native
// header, the body converted from the files' order by CurveTrackSwapBody), one after another in a
// committed arena.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/characters/playback/curve_track.h"
#include "tests/support/guest_memory_fixture.h"
#include "tools/track_sets/track_set_writer.h"

namespace tarn::test {

class TrackTest : public orvix::test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kArena = 0x40000000;
  static constexpr uint32_t kArenaSize = 0x200000;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, kArenaSize);
    next_ = kArena;
  }

  // The body's bytes as the file holds them, the header native, nothing converted.
  uint32_t Place(const tools::TrackData& body, uint16_t size) {
    const uint32_t track = next_;
    next_ += (uint32_t(sizeof(characters::CurveTrack)) + uint32_t(body.bytes.size()) + 15) & ~15u;
    EXPECT_LE(next_ - kArena, kArenaSize);
    characters::Track(track).kind = body.kind;
    characters::Track(track).body_size = size;
    for (size_t i = 0; i < body.bytes.size(); ++i)
      At<uint8_t>(characters::TrackBody(track) + uint32_t(i)) = body.bytes[i];
    return track;
  }
  uint32_t Place(const tools::TrackData& body) { return Place(body, uint16_t(body.bytes.size())); }
  // Placed and converted, as loaded.
  uint32_t Load(const tools::TrackData& body) {
    const uint32_t track = Place(body);
    characters::CurveTrackSwapBody(track);
    return track;
  }
  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }
  // Guest room for an output record.
  template <typename T>
  T* Out() {
    const uint32_t at = next_;
    next_ += (uint32_t(sizeof(T)) + 15) & ~15u;
    return &At<T>(at);
  }

  uint32_t next_ = 0;
};

}  // namespace tarn::test
