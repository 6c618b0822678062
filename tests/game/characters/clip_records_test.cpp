// Clips over tool-written segments read by the registered track-set loader: the total frame count
// of a chain (finite sums, endless chains, saturation below the endless mark), the counted
// releases of a segment and its track data, and an animation record's id leaving the id list.
#include "game/characters/playback/clip_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/characters/character_ids.h"
#include "game/characters/playback/anim_record.h"
#include "game/app/grow_vector.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/track_set.h"
#include "game/physics/object_id_list.h"
#include "tests/support/data_archive_fixture.h"
#include "tools/track_sets/track_set_writer.h"

namespace tarn::characters {
namespace {

using orvix::be;

constexpr uint32_t kFirstSegmentId = 0x200;
// The frame counts of the loaded segments, by index.
const std::vector<uint16_t> kSegmentFrames = {30, 10, 200, 260, 1};

struct EntryDesc {
  uint8_t repeat;
  int segment;  // index into the loaded segments, -1 = none
  uint8_t next;
};

class ClipRecordsTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    tools::DataArchiveWriter w;
    for (size_t i = 0; i < kSegmentFrames.size(); ++i) {
      tools::TrackSetDesc d;
      d.header_value = kSegmentFrames[i];
      const tools::MaterialStream s = tools::WriteTrackSet(d);
      w.Add(kFirstSegmentId + uint32_t(i), tools::kTrackSetTypeCode, s.words, s.bytes);
    }
    ASSERT_TRUE(Open(w));
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, objects::kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad)));
    for (size_t i = 0; i < kSegmentFrames.size(); ++i) {
      const uint32_t slot = NewSlot();
      ASSERT_EQ(core::RegistryAcquireById(registry(), kFirstSegmentId + uint32_t(i), 2, 0, slot), 1u);
      core::RegistryRunPending(registry());
      ASSERT_NE(Slot(slot), 0u);
      ASSERT_EQ(At<AnimSegment>(Slot(slot)).frame_count, kSegmentFrames[i]);
      segments_.push_back(Slot(slot));
    }
  }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  // A clip as the sequence loader leaves it, before its total is computed.
  uint32_t Chain(const std::vector<EntryDesc>& entries) {
    const uint32_t chain = Zeroed(uint32_t(sizeof(AnimChain) + sizeof(AnimChainEntry) * entries.size()));
    At<AnimChain>(chain).entry_count = uint8_t(entries.size());
    At<AnimChain>(chain).length = 0x1234;  // overwritten
    for (size_t i = 0; i < entries.size(); ++i) {
      AnimChainEntry& e = At<AnimChainEntry>(AnimChainEntryAt(chain, uint32_t(i)));
      e.repeat = entries[i].repeat;
      e.frames_per_second = 30;
      e.next_step = entries[i].next;
      e.resource = entries[i].segment < 0 ? 0u : segments_[size_t(entries[i].segment)];
    }
    return chain;
  }
  uint16_t Total(uint32_t chain) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimChainTotalLength), chain);
    return At<AnimChain>(chain).length;
  }
  void ReleaseSegment(uint32_t segment) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(RefCounted16ReleaseM), segment);
  }
  uint32_t UsedBytes() {
    const uint32_t summary = Zeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }

  std::vector<uint32_t> segments_;
};

constexpr uint8_t kEnd = objects::kAnimStepChainEnd;

TEST_F(ClipRecordsTest, TheTotalFrameCountFollowsTheChain) {
  struct Case {
    const char* what;
    std::vector<EntryDesc> entries;
    uint16_t total;
  };
  const Case cases[] = {
      {"no entries", {}, 0},
      {"two entries, 2 x 30 then 1 x 10", {{2, 0, 1}, {1, 1, kEnd}}, 70},
      {"the walk starts at entry 0; an entry not reached counts nothing", {{1, 1, kEnd}, {2, 0, 0}}, 10},
      {"an entry without a segment adds nothing and the walk goes on", {{3, -1, 1}, {1, 1, kEnd}}, 10},
      {"repeat 0 after counted segments is endless", {{2, 0, 1}, {0, 1, kEnd}}, kEndlessClip},
      {"repeat 0 on an entry without a segment is endless", {{1, 0, 1}, {0, -1, kEnd}}, kEndlessClip},
      {"an entry naming itself as next", {{1, 0, 0}}, kEndlessClip},
      {"a chain that returns to an entry passed", {{1, 0, 1}, {1, 1, 2}, {1, 4, 1}}, kEndlessClip},
      {"a next index past the entries ends the chain", {{2, 0, 1}, {1, 1, 7}}, 70},
      {"exactly the endless mark in a finite chain", {{250, 3, kEnd}}, kLongestFiniteClip},
      {"a finite sum past 16 bits", {{255, 3, 1}, {255, 3, kEnd}}, kLongestFiniteClip},
      {"just below the endless mark", {{255, 3, 1}, {155, 2, 2}, {4, 4, kEnd}}, 64999},
      {"the longest chain", std::vector<EntryDesc>(255, {1, 4, kEnd}), 1},
  };
  for (const Case& c : cases) {
    const uint32_t chain = Chain(c.entries);
    EXPECT_EQ(Total(chain), c.total) << c.what;
    core::HeapFreeLocked(chain);
  }
}

TEST_F(ClipRecordsTest, ALongChainThroughEveryEntryIsSummedOnce) {
  std::vector<EntryDesc> entries;
  for (uint32_t i = 0; i < 255; ++i) entries.push_back({2, 4, uint8_t(i + 1 < 255 ? i + 1 : kEnd)});
  EXPECT_EQ(Total(Chain(entries)), 510);
  entries.back().next = 0;  // back to the start
  EXPECT_EQ(Total(Chain(entries)), kEndlessClip);
}

TEST_F(ClipRecordsTest, ASegmentGoesWithItsLastReferenceWithItsTrackDataAndScriptObject) {
  const uint32_t segment = segments_[0];
  AnimSegment& s = At<AnimSegment>(segment);
  ASSERT_NE(core::DirectoryFindObject(dir(), segment), -1) << "the loader registers the segment by address";
  // Track data with two blocks and an empty slot, held by the segment alone; a script object that
  // someone else holds too.
  const uint32_t data = Zeroed(AnimSegmentTrackDataSize(3));
  At<AnimSegmentTrackData>(data).reference_count = 1;
  At<AnimSegmentTrackData>(data).marker_count = 3;
  At<AnimSegmentTrackData>(data).markers[0] = Zeroed(40);
  At<AnimSegmentTrackData>(data).markers[2] = Zeroed(24);
  const uint32_t script_object = Zeroed(16);
  At<be<uint16_t>>(script_object) = 2;
  s.reference_count = 2;
  s.markers = data;
  s.param_record = script_object;

  ReleaseSegment(segment);
  EXPECT_EQ(s.reference_count, 1);
  EXPECT_EQ(At<AnimSegmentTrackData>(data).reference_count, 1) << "untouched while the segment lives";
  EXPECT_EQ(At<be<uint16_t>>(script_object), 2);

  const uint32_t used = UsedBytes();
  ReleaseSegment(segment);
  EXPECT_EQ(core::DirectoryFindObject(dir(), segment), -1);
  EXPECT_EQ(At<be<uint16_t>>(script_object), 1) << "one reference dropped";
  EXPECT_LE(UsedBytes(), used - AnimSegmentSize(0) - AnimSegmentTrackDataSize(3) - 40 - 24) << "segment, track data and blocks freed";
  core::HeapFreeLocked(script_object);
}

TEST_F(ClipRecordsTest, SharedTrackDataOutlivesTheSegment) {
  const uint32_t segment = segments_[1];
  const uint32_t data = Zeroed(AnimSegmentTrackDataSize(1));
  At<AnimSegmentTrackData>(data).reference_count = 2;
  At<AnimSegmentTrackData>(data).marker_count = 1;
  const uint32_t block = Zeroed(16);
  At<AnimSegmentTrackData>(data).markers[0] = block;
  At<AnimSegment>(segment).reference_count = 1;
  At<AnimSegment>(segment).markers = data;
  ReleaseSegment(segment);
  EXPECT_EQ(At<AnimSegmentTrackData>(data).reference_count, 1);

  const uint32_t used = UsedBytes();
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimSegmentTrackDataRelease), data);
  EXPECT_LE(UsedBytes(), used - AnimSegmentTrackDataSize(1) - 16) << "the track data and its block freed";
}

class ObjectIdListTest : public ClipRecordsTest {};

TEST_F(ObjectIdListTest, AnAnimationRecordsIdLeavesTheListOnce) {
  core::GrowVector& ids = *physics::g_object_id_list;
  ids = core::GrowVector{};
  ids.growth = 2.0f;
  for (const uint32_t id : {76u, 77u}) ASSERT_TRUE(app::GrowVectorPush(physics::g_object_id_list.address(), id));
  const uint32_t record = Zeroed(sizeof(AnimRecord));
  At<AnimRecord>(record).bank = 77;  // a word that an id at the wrong place would match

  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(ObjectIdListUnregister), record);
  EXPECT_EQ(uint32_t(ids.count), 2u) << "an id of 0 is not listed";

  At<AnimRecord>(record).id = 77;
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(ObjectIdListUnregister), record);
  EXPECT_EQ(At<AnimRecord>(record).id, 0u);
  EXPECT_EQ(At<AnimRecord>(record).bank, 77u);
  ASSERT_EQ(uint32_t(ids.count), 1u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(ids.data)), 76u);
}

}  // namespace
}  // namespace tarn::characters
