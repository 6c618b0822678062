// Track-set entries written by the writer tool and read from the data archive: the record's layout
// and size, tracks without data, the flagged key, the ids by format value, sampled tracks in native
// order, refusals of damaged entries (the heap given back), and the fuzz seeds.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/curve_samplers.h"
#include "game/characters/playback/curve_track.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/small_record_list.h"
#include "game/objects/param_def.h"
#include "game/objects/creation/track_set.h"
#include "tests/game/objects/fuzz/track_set_input.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/track_sets/track_set_writer.h"

namespace tarn::objects {

// The records these tests bind by id: a one-byte entry read whole, and 16 zero bytes.
uint32_t TestBoundLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The fetch reports the entry's length through a guest address, so the local lives in a guest
    // stack frame; the inner block ends that frame before the stream is opened.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) return 0;
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  // OpenWith gives each bound entry a body of exactly one byte, so this single read takes in the
  // whole entry before the commit.
  s.U8();
  s.Commit();
  // The tests only compare the bound slots with 0, so the content of the block does not matter;
  // its address being nonzero is what shows that the id was bound.
  return core::NewLockedZeroed(16);
}
TARN_GUEST_FUNCTION(TestBoundLoad);

namespace {

using tools::kNoStreamId;
using TM = characters::TangentMode;

// The markers' list under kBoundId, the parameter definition under kBoundId + 1.
constexpr uint32_t kBoundId = 0x300;
// Must differ from the two bound ids, 0x300 and 0x301, which go into the same archive, and from
// 0x999, which one case uses as an id that names nothing.
constexpr uint32_t kSetId = 0x100;

// Fixture for one archive that holds a track set and the two entries it may refer to. Tests that
// run several cases call TearDown and SetUp themselves, so each case starts from a new archive and
// heap.
class TrackSetLoadTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    summary_ = NewSlot();
  }
  // Writes the three entries, opens the archive, then registers the load handlers. The handlers
  // come last because their table is found from registry(), after the archive is open. Both bound
  // kinds share TestBoundLoad, so the kind under which an entry was added is what tells them
  // apart.
  void OpenWith(tools::DataArchiveWriter& w, const tools::TrackSetDesc& d) {
    const tools::MaterialStream s = tools::WriteTrackSet(d);
    w.Add(kSetId, tools::kTrackSetTypeCode, s.words, s.bytes);
    w.Add(kBoundId, kSmallRecordKind, {}, std::vector<uint8_t>{0});
    w.Add(kBoundId + 1, kParamDefKind, {}, std::vector<uint8_t>{0});
    ASSERT_TRUE(Open(w));
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kSmallRecordKind, TARN_GUEST_ADDRESS(TestBoundLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kParamDefKind, TARN_GUEST_ADDRESS(TestBoundLoad)));
  }
  // Returns the loaded record's address, or 0 if the acquire fails or the slot is still empty
  // after the pending loads have run. The slot is read only after RegistryRunPending, since the
  // acquire alone does not show the load's result.
  uint32_t Load(const tools::TrackSetDesc& d) {
    tools::DataArchiveWriter w;
    OpenWith(w, d);
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), kSetId, 2, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  characters::AnimSegment& R(uint32_t record) { return At<characters::AnimSegment>(record); }
  // The record holds one big-endian guest address per group; this reads the address of group g
  // from its slot.
  uint32_t Group(uint32_t record, uint32_t g) { return At<be<uint32_t>>(TrackSetGroupSlot(record, g)); }
  characters::AnimChannel& Entry(uint32_t group, uint32_t t) { return At<characters::AnimChannel>(TrackSetEntryAt(group, t)); }

  uint32_t summary_ = 0;
};

// Works out the expected addresses by hand from the counts: the record's header, its group slots,
// then per group its header, its entries and its key blocks.
TEST_F(TrackSetLoadTest, AWrittenSetLaysOutItsGroupsAndNativeTracksInDataOrder) {
  tools::TrackSetDesc d;
  d.header_byte = 7;
  d.header_value = 0xBEEF;
  const tools::TrackData hermite = tools::HermiteTrack({{0, 1, TM::kLinear, TM::kLinear}, {10, 3}});
  const tools::TrackData packed = tools::KeyedPackedQuatTrack({{0, {0, 0, 0, 1}}, {8, {0, 0.6f, 0, 0.8f}}});
  const tools::TrackData dense = tools::DenseVector3Track({{1, 2, 3}, {3, 4, 5}});
  d.groups.push_back({0x11, 0xA, {{0x21, hermite, {}}, {0x22, {}, {}}, {0x23, packed, {}}}, {}});
  d.groups.push_back({0x12, 0xB, {{0x24, dense, {}}}, {}});
  d.first_id = kBoundId;
  const uint32_t record = Load(d);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(R(record).frame_count, 0xBEEF);
  EXPECT_EQ(R(record).header_byte, 7);
  ASSERT_EQ(R(record).track_count, 2);
  EXPECT_EQ(R(record).clip_byte, 0);
  EXPECT_EQ(R(record).flags, 0);
  EXPECT_NE(R(record).markers, 0u) << "bound by the first id";
  EXPECT_EQ(R(record).param_record, 0u) << "format 1: no second id";

  const uint32_t g0 = Group(record, 0);
  // 20 bytes of header and two 4-byte group slots put the first group at record + 28.
  EXPECT_EQ(g0, record + 20 + 4 * 2);
  EXPECT_EQ(At<characters::AnimTrack>(g0).node_id, 0x11u);
  EXPECT_EQ(At<characters::AnimTrack>(g0).kind, 0xA);
  ASSERT_EQ(At<characters::AnimTrack>(g0).channel_count, 3);
  // 8 bytes of group header and three 12-byte entries make 44, so the first key block is at record
  // + 72.
  const uint32_t t0 = g0 + 8 + 12 * 3;
  EXPECT_EQ(Entry(g0, 0).curve, t0) << "the group's key blocks follow it";
  EXPECT_EQ(Entry(g0, 1).id, 0x22u);
  EXPECT_EQ(Entry(g0, 1).curve, 0u) << "a track without data has no block";
  // A block takes 4 bytes more than the track's data. The track without data adds nothing, so the
  // third track's block directly follows the first one's.
  const uint32_t t2 = t0 + 4 + uint32_t(hermite.bytes.size());
  EXPECT_EQ(Entry(g0, 2).curve, t2) << "and the next block starts right after the previous one";
  const uint32_t g1 = Group(record, 1);
  EXPECT_EQ(g1, t2 + 4 + uint32_t(packed.bytes.size()));
  const uint32_t t3 = g1 + 8 + 12;
  EXPECT_EQ(Entry(g1, 0).curve, t3);
  const uint32_t size = 20 + 4 * 2 + (8 + 12 * 3) + (8 + 12) + uint32_t(4 + hermite.bytes.size()) +
                        uint32_t(4 + packed.bytes.size()) + uint32_t(4 + dense.bytes.size());
  EXPECT_EQ(t3 + 4 + dense.bytes.size(), record + size) << "the record's size by its counts";

  // Frame 5 is halfway between the keys (0, 1) and (10, 3), and both tangents are linear, which
  // gives 2. Values left in the archive's byte order would not sample to this.
  EXPECT_FLOAT_EQ(characters::CurveSampleA(t0, 0, 5), 2.0f) << "tracks are native";
  math::Vec3 v{};
  characters::CurveSampleB(t3, 0, 0.5f, &v);
  EXPECT_FLOAT_EQ(v.y, 3.0f);
  core::HeapFreeLocked(record);
}

// Each case pairs the ids and keys written with what must be bound. The flag is 0 or 1 and no
// count: two flagged keys still give 1.
TEST_F(TrackSetLoadTest, TheHeaderIdsAndFlagFollowTheEntry) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    uint32_t first_id;
    std::optional<uint32_t> second_id;
    uint8_t flagged;
    bool first_bound;
    bool second_bound;
  };
  const Case cases[] = {
      {"no groups", {}, kNoStreamId, {}, 0, false, false},
      {"two flagged keys", {kFlaggedTrackKey, 5, kFlaggedTrackKey}, kBoundId, {}, 1, true, false},
      {"second id with format 2", {5}, kNoStreamId, kBoundId + 1, 0, false, true},
      {"both ids", {kFlaggedTrackKey}, kBoundId, kBoundId + 1, 1, true, true},
      {"an id of nothing", {1}, 0x999, kNoStreamId, 0, false, false},
      // Ids of the other's kind bind nothing (logged): each record would be read as the other.
      {"the ids swapped", {5}, kBoundId + 1, kBoundId, 0, false, false},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    tools::TrackSetDesc d;
    // Without keys no group is added at all, so the first case covers a record with zero groups
    // and not a group with zero tracks.
    if (!c.keys.empty()) {
      tools::TrackGroupDesc g;
      for (const uint32_t key : c.keys) g.tracks.push_back({key, tools::ConstScalarTrack(1), {}});
      d.groups.push_back(g);
    }
    d.first_id = c.first_id;
    d.second_id = c.second_id;
    const uint32_t record = Load(d);
    ASSERT_NE(record, 0u) << c.name;
    EXPECT_EQ(R(record).clip_byte, c.flagged) << c.name;
    EXPECT_EQ(R(record).markers != 0u, c.first_bound) << c.name;
    EXPECT_EQ(R(record).param_record != 0u, c.second_bound) << c.name;
    // Holds for the unbound ids too: an id that names nothing, or an entry of the wrong kind, must
    // still be consumed, or the word table would stop short of the payload.
    EXPECT_EQ(directory().word_table, directory().payload_start) << c.name << ": every id was read";
    EXPECT_EQ(directory().block_cursor, directory().payload_start + directory().block_remainder) << c.name;
  }
}

TEST_F(TrackSetLoadTest, DamagedEntriesAreRefusedAndTheHeapGivenBack) {
  struct Case {
    const char* name;
    tools::TrackSetDesc desc;
  };
  // Builds a set with one group of one track, so that each case below differs from a plain set in
  // a single respect.
  auto one = [](tools::TrackDesc t) {
    tools::TrackSetDesc d;
    d.groups.push_back({1, 0, {t}, {}});
    return d;
  };
  tools::TrackSetDesc groups_past = one({1, tools::ConstScalarTrack(1), {}});
  // Overrides the count that is written while the data keeps its one group; track_count below does
  // the same with 9 against one track.
  groups_past.group_count = 3;
  tools::TrackSetDesc tracks_past = one({1, tools::ConstScalarTrack(1), {}});
  tracks_past.groups[0].track_count = 9;
  // In the last case 16300 scalars of 4 bytes are 65200 bytes, just over the limit named there.
  const Case cases[] = {
      {"group count past the data", groups_past},
      {"track count past the data", tracks_past},
      {"a body size past the data", one({1, tools::DenseScalarTrack({1, 2}), uint16_t(400)})},
      {"falling keyed frames", one({1, tools::LinearScalarTrack({{4, 1}, {2, 2}}), {}})},
      {"a partial frame", one({1, tools::DenseQuatTrack({{0, 0, 0, 1}}), uint16_t(12)})},
      {"a body past 65000 bytes", one({1, tools::DenseScalarTrack(std::vector<float>(16300, 0.0f)), {}})},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    tools::DataArchiveWriter w;
    OpenWith(w, c.desc);
    const uint32_t slot = NewSlot();
    // Measured after the archive is open and the slot exists, so the difference seen later comes
    // from the load alone.
    const uint32_t used = UsedBytes();
    // The acquire itself must succeed: the refusal has to come from the load that
    // RegistryRunPending runs, which then leaves the slot at 0. Load() would return 0 for both and
    // hide the difference.
    ASSERT_EQ(core::RegistryAcquireById(registry(), kSetId, 2, 0, slot), 1u) << c.name;
    core::RegistryRunPending(registry());
    EXPECT_EQ(Slot(slot), 0u) << c.name;
    EXPECT_EQ(UsedBytes(), used) << c.name << ": nothing of the refused set stays";
  }
}

// The lower bound on the returned count makes the test fail if too few inputs were replayed, where
// a run over nothing would otherwise pass.
TEST(TrackSetSeeds, EachSeedAndItsCutsStayInsideTheirTracks) {
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("track_set_fuzz", 24, 7, test::TrackSetInputRun), 14u);
}

}  // namespace
}  // namespace tarn::objects
