// Clips over tool-written segments read by the registered track-set loader: the total frame count
// of a chain (finite sums, endless chains, saturation below the endless mark), the counted
// releases of a segment and its track data, and an animation record's id leaving the id list; then
// the same on clips as the game gets them, tool-written sequence parts read by the registered loaders.
#include "game/characters/playback/clip_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/characters/character_ids.h"
#include "game/characters/playback/anim_record.h"
#include "game/app/grow_vector.h"
#include "game/app/world_controller.h"
#include "game/characters/playback/subtree_walks.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/anim_sequences.h"
#include "game/objects/creation/track_set.h"
#include "game/physics/object_id_list.h"
#include "tests/support/data_archive_fixture.h"
#include "tools/level_records/anim_sequence_records.h"
#include "tools/track_sets/track_set_writer.h"

namespace tarn::characters {
namespace {

using orvix::be;

// Segment i has the id 0x200 + i. Clip ids start at 0x100, so the two ranges stay apart for up to
// 256 clips.
constexpr uint32_t kFirstSegmentId = 0x200;
// The frame counts of the loaded segments, by index.
const std::vector<uint16_t> kSegmentFrames = {30, 10, 200, 260, 1, 0};

// One step of a chain. Its segment's frames count repeat times, and repeat 0 makes the chain
// endless. The walk then goes to next, and it ends at kEnd or at an index past the entries.
struct EntryDesc {
  uint8_t repeat;
  int segment;  // index into the loaded segments, -1 = none
  uint8_t next;
};

// Segments come from the registered loader, so their registration in the directory is real, while
// the chains are put together by hand. That allows a total to be measured on chains of any shape,
// without a sequence loader.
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
    // The handler must be known before the first acquire below, because it is what turns the
    // archive entry into a segment.
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, objects::kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad)));
    for (size_t i = 0; i < kSegmentFrames.size(); ++i) {
      const uint32_t slot = NewSlot();
      ASSERT_EQ(core::RegistryAcquireById(registry(), kFirstSegmentId + uint32_t(i), 2, 0, slot), 1u);
      // The acquire only queues the load. The slot is filled once the pending work has run, so it
      // must not be read before this.
      core::RegistryRunPending(registry());
      ASSERT_NE(Slot(slot), 0u);
      // Confirms that the written header value arrives as the frame count, which the expected
      // totals are built on.
      ASSERT_EQ(At<AnimSegment>(Slot(slot)).frame_count, kSegmentFrames[i]);
      // Pushed in id order, so an index into segments_ is also an index into kSegmentFrames.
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
    // The count has 8 bits, so 255 entries are the most a chain can have.
    At<AnimChain>(chain).entry_count = uint8_t(entries.size());
    // A nonzero start value shows whether the total was written at all; otherwise the chain
    // without entries would pass with its 0 untouched.
    At<AnimChain>(chain).length = 0x1234;  // overwritten
    for (size_t i = 0; i < entries.size(); ++i) {
      AnimChainEntry& e = At<AnimChainEntry>(AnimChainEntryAt(chain, uint32_t(i)));
      e.repeat = entries[i].repeat;
      // The rate plays no part in the total, which counts frames: 2 × 30 + 1 × 10 = 70 at any
      // rate.
      e.frames_per_second = 30;
      e.next_step = entries[i].next;
      // Stores the bare address and leaves the segment's reference count alone, so a chain made
      // here can be freed as a plain block.
      e.resource = entries[i].segment < 0 ? 0u : segments_[size_t(entries[i].segment)];
    }
    return chain;
  }
  // The function is called through its guest address and returns nothing; the result is read back
  // from the chain it wrote to.
  uint16_t Total(uint32_t chain) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimChainTotalLength), chain);
    return At<AnimChain>(chain).length;
  }
  void ReleaseSegment(uint32_t segment) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(RefCounted16ReleaseM), segment);
  }
  // The summary record is itself a heap block while the reading is taken. Each reading has the
  // same block, so it cancels out when two readings are subtracted.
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
  // Worked totals: 250 × 260 = 65000 is the endless mark itself, so it is held at
  // kLongestFiniteClip to keep a finite clip from reading as endless. Twice 255 × 260 is 132600,
  // beyond 16 bits, and is held there too instead of running over. In the chain of 255 entries the
  // first one already ends the walk, so the total is 1.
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
  // Each entry names the one after it and the last ends the chain. 255 entries of 2 × 1 frame give
  // 510, so the walk must reach them all without taking the length for a cycle.
  for (uint32_t i = 0; i < 255; ++i) entries.push_back({2, 4, uint8_t(i + 1 < 255 ? i + 1 : kEnd)});
  EXPECT_EQ(Total(Chain(entries)), 510);
  // Only the last link changes, which closes the ring: the same entries now make an endless clip.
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
  // Slots 0 and 2 get blocks and slot 1 stays 0, so the release has to step over an empty slot and
  // still free the one after it.
  At<AnimSegmentTrackData>(data).markers[0] = Zeroed(40);
  At<AnimSegmentTrackData>(data).markers[2] = Zeroed(24);
  const uint32_t script_object = Zeroed(16);
  At<be<uint16_t>>(script_object) = 2;
  // Two references, so that the first release only counts down and the second one frees.
  s.reference_count = 2;
  s.markers = data;
  s.param_record = script_object;

  ReleaseSegment(segment);
  EXPECT_EQ(s.reference_count, 1);
  EXPECT_EQ(At<AnimSegmentTrackData>(data).reference_count, 1) << "untouched while the segment lives";
  EXPECT_EQ(At<be<uint16_t>>(script_object), 2);

  // Measured between the two releases, so the difference is the work of the last one alone.
  const uint32_t used = UsedBytes();
  // The segment's block is gone after this. Neither s nor data may be read any more; the address
  // serves only for the directory lookup.
  ReleaseSegment(segment);
  EXPECT_EQ(core::DirectoryFindObject(dir(), segment), -1);
  EXPECT_EQ(At<be<uint16_t>>(script_object), 1) << "one reference dropped";
  // An upper bound rather than an equality, since the heap may count more per block than its
  // requested size. The segment has no tracks, hence AnimSegmentSize(0).
  EXPECT_LE(UsedBytes(), used - AnimSegmentSize(0) - AnimSegmentTrackDataSize(3) - 40 - 24) << "segment, track data and blocks freed";
  // One reference is left, held by nobody in this test, so the block is freed by hand.
  core::HeapFreeLocked(script_object);
}

TEST_F(ClipRecordsTest, SharedTrackDataOutlivesTheSegment) {
  const uint32_t segment = segments_[1];
  const uint32_t data = Zeroed(AnimSegmentTrackDataSize(1));
  // One reference stands for the segment and one for another holder. The segment's end takes only
  // its own, and the data stays readable below.
  At<AnimSegmentTrackData>(data).reference_count = 2;
  At<AnimSegmentTrackData>(data).marker_count = 1;
  const uint32_t block = Zeroed(16);
  At<AnimSegmentTrackData>(data).markers[0] = block;
  At<AnimSegment>(segment).reference_count = 1;
  At<AnimSegment>(segment).markers = data;
  ReleaseSegment(segment);
  EXPECT_EQ(At<AnimSegmentTrackData>(data).reference_count, 1);

  // Read after the segment has gone, so that its block does not count towards the bytes freed by
  // the track data.
  const uint32_t used = UsedBytes();
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimSegmentTrackDataRelease), data);
  EXPECT_LE(UsedBytes(), used - AnimSegmentTrackDataSize(1) - 16) << "the track data and its block freed";
}

// Clips written as sequence parts (one archive entry each, their steps naming the segments above
// by id), loaded by the registered part loader in a world whose sections are all loaded: the part
// acquires its segments and its total is stored once they are all in.
class LoadedChainTest : public test::DataArchiveTest {
 protected:
  static constexpr uint32_t kFirstClipId = 0x100;

  void SetUp() override {
    DataArchiveTest::SetUp();
    world_ = core::NewLockedZeroed(sizeof(app::WorldController));
    ASSERT_NE(world_, 0u);
    // The count is set before the controller is published, so the loaders find a loaded world from
    // the start.
    SetWorldLoaded(true);
    *app::kWorldController = world_;
  }
  // The controller pointer is cleared before the base tears down, so the next test does not begin
  // with this test's world.
  void TearDown() override {
    *app::kWorldController = 0;
    DataArchiveTest::TearDown();
  }
  // A count of 1 or 0 is the switch the refresh reacts to: with 1 a clip acquires its segments,
  // with 0 it gives them up.
  void SetWorldLoaded(bool loaded) { At<app::WorldController>(world_).world_count = loaded ? 1 : 0; }

  // Writes the segments and one clip per chain, opens the archive and loads every clip.
  std::vector<uint32_t> LoadClips(const std::vector<std::vector<EntryDesc>>& chains) {
    // Segments and clips go into one archive, which is opened after the last entry is added. Clips
    // name segments by id, so the written order of the two does not link them.
    tools::DataArchiveWriter w;
    for (size_t i = 0; i < kSegmentFrames.size(); ++i) {
      tools::TrackSetDesc d;
      d.header_value = kSegmentFrames[i];
      const tools::MaterialStream s = tools::WriteTrackSet(d);
      w.Add(kFirstSegmentId + uint32_t(i), tools::kTrackSetTypeCode, s.words, s.bytes);
    }
    for (size_t i = 0; i < chains.size(); ++i) {
      tools::AnimSequencePartDesc d;
      d.mask0 = 1;
      for (const EntryDesc& e : chains[i]) {
        // An index of -1 is written as the id for no stream, which loads as an entry whose segment
        // address is 0.
        const uint32_t id = e.segment < 0 ? tools::kNoStreamId : kFirstSegmentId + uint32_t(e.segment);
        d.steps.push_back({id, e.repeat, 30, e.next});
      }
      const tools::MaterialStream s = tools::WriteAnimSequencePart(d);
      w.Add(kFirstClipId + uint32_t(i), tools::kAnimSequencePartTypeCode, s.words, s.bytes);
    }
    std::vector<uint32_t> clips;
    // The function returns a value, so it cannot use a fatal assertion. It returns an empty list,
    // and the callers check the size before indexing.
    if (!Open(w)) {
      ADD_FAILURE() << "the archive does not open";
      return clips;
    }
    // Sequence parts need a handler in both tables: one builds the clip from its entry, the other
    // is the refresh that deals with its segments. Segments get by with a load handler.
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    const uint32_t acquires = registry() + uint32_t(offsetof(core::ResourceRegistry, acquire_handlers));
    EXPECT_TRUE(core::ResourceHandlerRegister(loads, objects::kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad)));
    EXPECT_TRUE(core::ResourceHandlerRegister(loads, objects::kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceLoad)));
    EXPECT_TRUE(
        core::ResourceHandlerRegister(acquires, objects::kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceRefresh)));
    for (size_t i = 0; i < chains.size(); ++i) {
      const uint32_t slot = NewSlot();
      EXPECT_EQ(core::RegistryAcquireById(registry(), kFirstClipId + uint32_t(i), 2, 0, slot), 1u);
      RunPending();
      clips.push_back(Slot(slot));
      EXPECT_NE(clips.back(), 0u) << "clip " << i;
    }
    return clips;
  }
  // One pass need not be enough: a part asks for its segments in turn, and its total is stored
  // only once they are in.
  void RunPending() {
    for (int i = 0; i < 8; ++i) core::RegistryRunPending(registry());
  }
  // The segment that entry i of a loaded clip holds.
  uint32_t SegmentOf(uint32_t clip, uint32_t i) { return At<AnimChainEntry>(AnimChainEntryAt(clip, i)).resource; }
  // The phase is a fraction of the whole clip, not a frame: 0.5 on 70 frames means frame 35.
  uint8_t EntryAt(uint32_t clip, float phase) {
    return bridge::GuestInvoke<uint8_t>(TARN_GUEST_ADDRESS(AnimChainEntryAtTime), clip, phase);
  }

  uint32_t world_ = 0;
};

TEST_F(LoadedChainTest, ALoadedClipHoldsTheTotalOfItsChain) {
  struct Case {
    const char* what;
    std::vector<EntryDesc> entries;
    uint16_t total;
  };
  const Case cases[] = {
      {"two entries, 2 x 30 then 1 x 10", {{2, 0, 1}, {1, 1, kEnd}}, 70},
      {"an entry without a segment adds nothing and the walk goes on", {{3, -1, 1}, {1, 1, kEnd}}, 10},
      {"repeat 0 after counted segments is endless", {{2, 0, 1}, {0, 1, kEnd}}, kEndlessClip},
      {"an entry naming itself as next", {{1, 0, 0}}, kEndlessClip},
      {"a chain that returns to an entry passed", {{1, 0, 1}, {1, 1, 2}, {1, 4, 1}}, kEndlessClip},
      {"a next index past the entries ends the chain", {{2, 0, 1}, {1, 1, 7}}, 70},
      {"exactly the endless mark in a finite chain", {{250, 3, kEnd}}, kLongestFiniteClip},
      {"a finite sum past 16 bits", {{255, 3, 1}, {255, 3, kEnd}}, kLongestFiniteClip},
      {"just below the endless mark", {{255, 3, 1}, {155, 2, 2}, {4, 4, kEnd}}, 64999},
  };
  // The chains go in the order of the cases, so clips[i] belongs to cases[i] below.
  std::vector<std::vector<EntryDesc>> chains;
  for (const Case& c : cases) chains.push_back(c.entries);
  const std::vector<uint32_t> clips = LoadClips(chains);
  // Fatal, because the loop indexes cases by the number of clips, and an empty list would
  // otherwise check nothing.
  ASSERT_EQ(clips.size(), std::size(cases));
  for (size_t i = 0; i < clips.size(); ++i) {
    EXPECT_EQ(At<AnimChain>(clips[i]).length, cases[i].total) << cases[i].what;
  }
}

TEST_F(LoadedChainTest, APhaseOfALoadedClipFallsInTheEntryThatHoldsItsFrame) {
  // 70 frames: entry 0 spans frames 0 to 60, entry 1 the last 10; then a cycle of two entries whose
  // segment has no frames, an endless clip whose position is never used up.
  const std::vector<uint32_t> clips = LoadClips({{{2, 0, 1}, {1, 1, kEnd}}, {{1, 5, 1}, {3, 5, 0}}});
  ASSERT_EQ(clips.size(), 2u);
  ASSERT_EQ(At<AnimChain>(clips[0]).length, 70);
  ASSERT_EQ(At<AnimChain>(clips[1]).length, kEndlessClip);
  // Phase 0.5 is frame 35, within the 60 of entry 0; 0.9 is frame 63, so 63 - 60 = 3 frames into
  // entry 1. Phases outside 0 to 1 land on the first or last entry. In the cycle no entry takes
  // anything off the position, so the search has to give up and return kNoChainEntry instead of
  // going round forever.
  const struct {
    const char* name;
    uint32_t clip;
    float phase;
    uint8_t entry;
  } cases[] = {
      {"frame 0", clips[0], 0.0f, 0},          {"frame 35", clips[0], 0.5f, 0},
      {"frame 63", clips[0], 0.9f, 1},         {"the last frame", clips[0], 1.0f, 1},
      {"past the end", clips[0], 3.0f, 1},     {"below 0", clips[0], -1.0f, 0},
      {"a cycle of empty spans", clips[1], 0.5f, kNoChainEntry},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryAt(c.clip, c.phase), c.entry) << c.name;
}

TEST_F(LoadedChainTest, ClipsGoingOutOfTheWorldReleaseTheirSegmentsToTheLast) {
  // Two clips share segment 0; the second also holds segment 1.
  const std::vector<uint32_t> clips = LoadClips({{{1, 0, kEnd}}, {{1, 0, 1}, {1, 1, kEnd}}});
  ASSERT_EQ(clips.size(), 2u);
  const uint32_t shared = SegmentOf(clips[0], 0), own = SegmentOf(clips[1], 1);
  ASSERT_NE(shared, 0u);
  ASSERT_EQ(SegmentOf(clips[1], 0), shared) << "one segment per id";
  // One reference for each clip that holds the segment. The counts below can be followed from
  // here: 2, then 1, then unregistered.
  EXPECT_EQ(At<AnimSegment>(shared).reference_count, 2);
  EXPECT_EQ(At<AnimSegment>(own).reference_count, 1);

  // Changing the world does nothing to the clips by itself; each gives up its segments when its
  // refresh is called.
  SetWorldLoaded(false);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimSequenceRefresh), clips[0], 0u);
  EXPECT_EQ(SegmentOf(clips[0], 0), 0u);
  EXPECT_EQ(At<AnimSegment>(shared).reference_count, 1) << "still held by the second clip";
  EXPECT_NE(core::DirectoryFindObject(dir(), shared), -1);

  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimSequenceRefresh), clips[1], 0u);
  // The address is only looked up here, not read, since the segment no longer exists.
  EXPECT_EQ(core::DirectoryFindObject(dir(), shared), -1) << "the last reference unregisters it";
  EXPECT_EQ(core::DirectoryFindObject(dir(), own), -1);

  // Back in the world: the segments are loaded afresh and the total measured again.
  SetWorldLoaded(true);
  // Only the second clip is refreshed, so the shared segment comes back with one reference instead
  // of two. The total is again 30 + 10 = 40, but only after the pending loads have run.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimSequenceRefresh), clips[1], 0u);
  RunPending();
  ASSERT_NE(SegmentOf(clips[1], 0), 0u);
  EXPECT_EQ(At<AnimSegment>(SegmentOf(clips[1], 0)).reference_count, 1);
  EXPECT_EQ(At<AnimChain>(clips[1]).length, 40);
}

class ObjectIdListTest : public ClipRecordsTest {};

TEST_F(ObjectIdListTest, AnAnimationRecordsIdLeavesTheListOnce) {
  physics::IdList& ids = *physics::g_object_id_list;
  // The list is global, so it is emptied first. The growth factor is set after that, because the
  // assignment would overwrite it, and before the pushes that may need to grow the list.
  ids = physics::IdList{};
  ids.growth = 2.0f;
  for (const uint32_t id : {76u, 77u}) ASSERT_TRUE(app::GrowVectorPush(physics::g_object_id_list.address(), id));
  const uint32_t record = Zeroed(sizeof(AnimRecord));
  At<AnimRecord>(record).bank = 77;  // a word that an id at the wrong place would match

  // The record's id is still 0. The call must not tag an entry, even though bank holds the listed
  // value 77.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(ObjectIdListUnregister), record);
  EXPECT_EQ(uint32_t(ids.tagged), 0u) << "an id of 0 is not listed";

  At<AnimRecord>(record).id = 77;
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(ObjectIdListUnregister), record);
  // Clearing the id is what makes the removal happen once: a further call would find 0 and leave
  // the list alone.
  EXPECT_EQ(At<AnimRecord>(record).id, 0u);
  EXPECT_EQ(At<AnimRecord>(record).bank, 77u);
  ASSERT_EQ(uint32_t(ids.tagged), 1u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(ids.data)), 76u);
  // The entry stays in its place, the second word of the array, and is only marked with the free
  // bit. The list is not closed up, so 76 before it does not move.
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(ids.data + 4)), 77u | physics::kIdListFreeBit);
}

}  // namespace
}  // namespace tarn::characters
