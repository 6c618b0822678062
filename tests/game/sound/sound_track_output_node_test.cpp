// The multi-track output node over real parts: a type-6 description in guest memory, a memory
// source over a demultiplexed stream of little-endian PCM tracks, each track's item, and the
// connection stages the owner reads every track's PCM from.
#include "game/sound/voices/sound_track_output_node.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_stream.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_stream_limits.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/manager/sound_track_mix.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_track_item.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_track_demux.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_folder.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Every entry and format record carries this rate, so frame counts turn into times by dividing by
// it: 44 frames are 44/22050 s.
constexpr uint32_t kRate = 22050;
constexpr uint32_t kMixTable = 0x77;
constexpr uint32_t kBlockFrames = 32;  // per track and block
// Each track holds 4 * 32 = 128 frames in all. Reads of 40 and 24 frames end exactly on the second
// block's edge (64), which the queue tests rely on.
constexpr uint32_t kBlocks = 4;
constexpr uint32_t kPcmKind = 1;
constexpr uint32_t kParamsBytes = sizeof(SoundPlayParams);
constexpr uint32_t kEntryBytes = sizeof(SoundTrackEntry);

// Sample j of track t: distinct per track and frame.
int16_t TrackSample(uint32_t t, uint32_t j) { return int16_t(int32_t(t + 1) * 1000 + int32_t(j) * 3 - 200); }

// Builds everything in guest memory that the node creator takes. Describe() lays out the stream
// and the records, Create() turns them into node_, and ReadTrack() pulls PCM the way an owner
// does. Describe() has to come before Create(), and a test that deletes node_ itself has to zero
// it, because TearDown() deletes whatever node_ still names.
class SoundTrackOutputNodeTest : public tarn::test::GuestKernelTest {
 public:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // Calls on nodes and stages go through slot tables whose address stands in the object's first
    // word, so these initialisers run before any test creates a node.
    SoundOutNodeTablesStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundMultiTrackOutTableStaticInit();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundMemBufferTableStaticInit();
    SoundBufferPoolTablesStaticInit();
    SoundPacketQueueTableStaticInit();
    SoundTrackDemuxTableStaticInit();
    SoundOutStageTableStaticInit();
    scratch_ = Block(64);
    out_ = Block(4096);
  }
  void TearDown() override {
    // The filter may be a lambda holding references to locals of the test body, which are gone by
    // now, so it is dropped before anything else touches the heap.
    SoundHeapSetFailureFilter({});
    if (node_ != 0) SoundOutCallDeleteNode(node_);
    // Blocks are freed after the node, because a memory source reads its stream out of one of
    // them. With both gone, the byte count has to return to the zero set in SetUp(), so a part
    // leaked by any test shows up here.
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Destroys the node through its own table, as an owner would, and asks for its memory to be
  // freed too. It leaves node_ alone, so callers clear that themselves.
  static void SoundOutCallDeleteNode(uint32_t node) {
    bridge::GuestInvoke<uint32_t>(SoundOutSlotTarget(node, kSoundNodeSlotDestroy), node, kSoundOutDeleteFree);
  }
  // Allocates from the engine heap and zeroes the bytes, so fields that a test never sets read as
  // 0. The block belongs to blocks_ and lives until TearDown(), even if a later Describe()
  // replaces the member that pointed to it.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // A stream of n mono tracks: header, an empty setup area, then kBlocks blocks with kBlockFrames
  // frames of each track, samples little-endian.
  uint32_t Stream(uint32_t n, uint32_t* length) {
    // Three fixed words plus one byte count per track. For 2 tracks that is 20 bytes, and a block
    // is 20 + 2 * 64 = 148 bytes.
    const uint32_t header_bytes = (n + 3) * 4;
    const uint32_t block_bytes = header_bytes + n * kBlockFrames * 2;
    const uint32_t total = sizeof(SoundTrackStreamHeader) + 4 * n + kBlocks * block_bytes;
    const uint32_t data = Block(total);
    SoundTrackStreamHeader& h = GuestRef<SoundTrackStreamHeader>(data);
    h.version = kSoundTrackStreamVersion;
    h.track_count = n;
    h.size_word = total;
    h.block_sync = 0x53594E43;
    h.block_header_size = header_bytes;
    h.block_size = block_bytes;
    for (uint32_t t = 0; t < n; ++t) h.track_bytes_per_block[t] = kBlockFrames * 2;
    // One zero word per track, left as Block() cleared it. The first block starts right after this
    // area, hence the 4 * n in both total and the block address.
    h.setup_size = 4 * n;
    for (uint32_t b = 0; b < kBlocks; ++b) {
      const uint32_t block = data + sizeof(SoundTrackStreamHeader) + 4 * n + b * block_bytes;
      GuestRef<be<uint32_t>>(block) = uint32_t(h.block_sync);
      GuestRef<be<uint32_t>>(block + 8) = kSoundTrackBlockKind;
      for (uint32_t t = 0; t < n; ++t) {
        GuestRef<be<uint32_t>>(block + 12 + 4 * t) = kBlockFrames * 2;
        for (uint32_t j = 0; j < kBlockFrames; ++j) {
          // Frames are numbered through the whole stream, not per block: frame 0 of block 1 is
          // sample 32. A block that is skipped or repeated therefore changes the values read.
          const uint16_t s = uint16_t(TrackSample(t, b * kBlockFrames + j));
          const uint32_t at = block + header_bytes + t * kBlockFrames * 2 + 2 * j;
          // Low byte first, whatever the host's order. ReadTrack() reads big-endian samples, so a
          // match also shows that the PCM stage swapped them.
          GuestRef<uint8_t>(at) = uint8_t(s & 0xFF);
          GuestRef<uint8_t>(at + 1) = uint8_t(s >> 8);
        }
      }
    }
    *length = total;
    return data;
  }
  // A type-6 description of n mono tracks over the stream, and the creator's records.
  void Describe(uint32_t n, uint32_t entries = 0) {
    if (entries == 0) entries = n;
    uint32_t length = 0;
    const uint32_t data = Stream(n, &length);
    const uint32_t table = Block(uint32_t(sizeof(SoundTrackEntry)) * entries);
    for (uint32_t i = 0; i < entries; ++i) {
      SoundTrackEntry& e = GuestRef<SoundTrackEntry>(table + i * uint32_t(sizeof(SoundTrackEntry)));
      e.sample_rate = kRate;
      e.bits = 16;
      e.channels = 1;
      e.setting = kPcmKind;
      // One entry asking for its own output is enough for SoundMgrNodeHasActiveEntry() to answer
      // 1.
      e.separate_output = i == 0 ? 1 : 0;
    }
    description_ = Block(sizeof(SoundDescription));
    SoundDescription& d = GuestRef<SoundDescription>(description_);
    d.h.type = kSoundDescTypeMultiTrack;
    d.h.payload = 1;
    d.request = SoundSourceRequest{0, data, 0, 0, length, 0};
    d.track_count = uint16_t(n);
    d.mix_table_id = kMixTable;
    d.entries = table;
    d.entry_count = entries;
    // The creator takes the address of a cell that holds the description's address, not the
    // description itself. Zeroing the cell is how a test presents no description.
    description_slot_ = Block(4);
    GuestRef<be<uint32_t>>(description_slot_) = description_;
    // This is a copy: a later change to the description's request does not reach request_, and
    // damage to request_ leaves the description as it was.
    request_ = Block(sizeof(SoundSourceRequest));
    GuestRef<SoundSourceRequest>(request_) = d.request;
    formats_ = Block(uint32_t(sizeof(SoundOutFormat)) * n);
    for (uint32_t i = 0; i < n; ++i)
      GuestRef<SoundOutFormat>(formats_ + 16 * i) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kRate};
    params_ = Block(kParamsBytes * n);
    for (uint32_t i = 0; i < n; ++i) {
      SoundPlayParams& p = GuestRef<SoundPlayParams>(params_ + kParamsBytes * i);
      // 1.0 in 16.16 fixed point, so the tracks play at their own rate and the samples come out
      // unchanged.
      p.pitch = 0x10000;
      p.pan = kSoundPanCentre;
      p.flags = kSoundPlayDirect;  // its own values, at the listener
    }
  }
  int32_t Create() {
    const uint32_t slot = scratch_;
    // A marker that is neither 0 nor a node. When a test then finds node_ at 0 after a refusal,
    // the creator must have cleared the slot itself.
    GuestRef<be<uint32_t>>(slot) = 0xDEAD;
    const int32_t r = SoundMultiTrackOutNodeCreate(slot, request_, formats_, description_slot_, params_);
    node_ = GuestRef<be<uint32_t>>(slot);
    return r;
  }
  SoundMultiTrackOutNode& N() { return GuestRef<SoundMultiTrackOutNode>(node_); }
  // items is a guest array of big-endian 32-bit addresses, one per track. It is 0 once a failed
  // rebuild has emptied the node, so this is for a complete node only.
  uint32_t ItemOf(uint32_t i) { return GuestRef<be<uint32_t>>(N().items + 4 * i); }
  // frames frames read from track t's output as its owner does; the status through status.
  std::vector<int16_t> ReadTrack(uint32_t t, uint32_t frames, int32_t* status = nullptr) {
    const uint32_t output = SoundMultiTrackOutNodeTrackOutput(node_, t);
    // EXPECT rather than ASSERT, since the ASSERT macros return without a value and so only fit
    // functions that return void.
    EXPECT_NE(output, 0u);
    // The request lies at offset 8 and the result at 16, so a pull never touches offset 0, where
    // Create() passes its slot.
    GuestRef<SoundOutPullRequest>(scratch_ + 8) = SoundOutPullRequest{frames, out_};
    const int32_t s = SoundOutCallPull(output, scratch_ + 8, scratch_ + 16, 0);
    if (status) *status = s;
    std::vector<int16_t> got;
    // Only the frame count the pull reported is taken, which may be less than asked for, or none
    // when the output is held or its data has ended.
    for (uint32_t j = 0; j < GuestRef<be<uint32_t>>(scratch_ + 16); ++j) got.push_back(GuestRef<be<int16_t>>(out_ + 2 * j));
    return got;
  }
  // The samples Stream() wrote for track t, from frame from on. It does not wrap at the stream's
  // end, so a looped read is built by joining two calls.
  static std::vector<int16_t> Expected(uint32_t t, uint32_t from, uint32_t frames) {
    std::vector<int16_t> v;
    for (uint32_t j = 0; j < frames; ++j) v.push_back(TrackSample(t, from + j));
    return v;
  }

  uint32_t scratch_ = 0, out_ = 0, node_ = 0;
  uint32_t description_ = 0, description_slot_ = 0, request_ = 0, formats_ = 0, params_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundTrackOutputNodeTest, EveryTrackPlaysItsOwnPcm) {
  // 2 and 11 are the ends of the accepted range; the refusals test covers 1 and 12.
  for (const uint32_t n : {2u, 3u, 11u}) {
    SCOPED_TRACE(n);
    Describe(n);
    ASSERT_EQ(SoundMgrNodeHasActiveEntry(description_), 1u);
    ASSERT_EQ(Create(), 0);
    ASSERT_NE(node_, 0u);
    EXPECT_EQ(uint32_t(N().node.output_count), n);
    EXPECT_EQ(uint32_t(N().track_count), n);
    // 40 frames need block 0 and 8 frames of block 1. Reading track 0 first demultiplexes both
    // blocks for all tracks, so the others have to find their share kept in order.
    for (uint32_t t = 0; t < n; ++t) EXPECT_EQ(ReadTrack(t, 40), Expected(t, 0, 40)) << "track " << t;
    // The remaining 24 frames of block 1, up to frame 64, show that each track resumes where its
    // own reading stopped, whatever the other tracks read in between.
    for (uint32_t t = 0; t < n; ++t) EXPECT_EQ(ReadTrack(t, 24), Expected(t, 40, 24)) << "track " << t;
    SoundOutCallDeleteNode(node_);
    // Cleared so that neither the next round nor TearDown() deletes the same node again.
    node_ = 0;
  }
}


TEST_F(SoundTrackOutputNodeTest, MalformedDescriptionsAndRefusedPartsLeaveNothing) {
  struct Case {
    const char* what;
    // entries is the length of the entry table and may differ from tracks; equal numbers mean that
    // only the damage or the track count itself is at issue.
    uint32_t tracks, entries;
    void (*damage)(SoundTrackOutputNodeTest&);
  } cases[] = {
      {"one track", 1, 1, nullptr},
      {"twelve tracks", 12, 12, nullptr},
      {"more entries than tracks", 3, 4, nullptr},
      {"fewer entries than tracks", 3, 2, nullptr},
      {"no description", 2, 2, [](SoundTrackOutputNodeTest& t) { GuestRef<be<uint32_t>>(t.description_slot_) = 0; }},
      {"an 8-bit format record", 2, 2,
       [](SoundTrackOutputNodeTest& t) { GuestRef<SoundOutFormat>(t.formats_ + 16).bits = 8; }},
      {"a track without a decoder", 3, 3,
       [](SoundTrackOutputNodeTest& t) {
         // The second of three entries is the damaged one, so a check of the first entry alone
         // would miss it.
         GuestRef<SoundTrackEntry>(GuestRef<SoundDescription>(t.description_).entries + kEntryBytes).setting = 99;
       }},
      {"format records past guest memory", 3, 3, [](SoundTrackOutputNodeTest& t) { t.formats_ = 0xFFFFFFF0u; }},
      {"parameter records past guest memory", 3, 3, [](SoundTrackOutputNodeTest& t) { t.params_ = 0xFFFFF000u; }},
      {"a stream that is no stream", 2, 2,
       [](SoundTrackOutputNodeTest& t) { GuestRef<SoundSourceRequest>(t.request_).data = 0; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Describe(k.tracks, k.entries);
    // Runs after Describe(), which would otherwise overwrite the damage. Moving formats_ to
    // 0xFFFFFFF0 leaves room for one 16-byte record of the three before 32-bit addresses run out.
    // Only the member changes; the real block stays in blocks_ and is still freed.
    if (k.damage) k.damage(*this);
    // Taken once the inputs exist, so the comparison below covers only what Create() allocates and
    // has to give back.
    const uint32_t heap = *g_sound_heap_bytes;
    EXPECT_EQ(Create(), -1);
    EXPECT_EQ(node_, 0u);
    EXPECT_EQ(*g_sound_heap_bytes, heap);
  }
}

TEST_F(SoundTrackOutputNodeTest, AFailureAtEachAllocationLeavesTheHeapAsItWas) {
  Describe(3);
  uint32_t allocations = 0;
  // The count starts at 1, so this filter refuses nothing and only counts the allocations of a
  // successful creation.
  SoundHeapSetFailureFilter([&](uint32_t) { return ++allocations == 0; });
  ASSERT_EQ(Create(), 0);
  SoundOutCallDeleteNode(node_);
  node_ = 0;
  const uint32_t total = allocations;
  // Guards the loop below: with a count near zero, for instance if the filter were never called,
  // it would pass without testing much.
  ASSERT_GT(total, 20u);
  for (uint32_t k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    uint32_t seen = 0;
    // Refuses the k-th allocation alone and lets later ones through, so each round stops the
    // creation at a different point and exercises the clean-up from there.
    SoundHeapSetFailureFilter([&](uint32_t) { return ++seen == k; });
    const uint32_t heap = *g_sound_heap_bytes;
    EXPECT_EQ(Create(), -1);
    EXPECT_EQ(node_, 0u);
    EXPECT_EQ(*g_sound_heap_bytes, heap);
  }
}

TEST_F(SoundTrackOutputNodeTest, RecordsFromTheCreationAndTheHighestRate) {
  Describe(3);
  SoundDescription& d = GuestRef<SoundDescription>(description_);
  // Read as signed, 0x80000000 would be negative and lose to 44100. Standing in the middle, it is
  // also not found by taking the first or the last entry.
  const uint32_t rates[] = {22050, 0x80000000u, 44100};  // compared unsigned, not first
  for (uint32_t i = 0; i < 3; ++i) GuestRef<SoundTrackEntry>(d.entries + kEntryBytes * i).sample_rate = rates[i];
  for (uint32_t i = 0; i < 3; ++i) {
    SoundPlayParams& p = GuestRef<SoundPlayParams>(params_ + kParamsBytes * i);
    // Tracks 0 and 2 ask for 1.5 and track 1 for 1.0, yet every mix record is expected to hold
    // 1.0.
    p.pitch = i == 1 ? 0x10000 : 0x18000;
    p.level = -0x10000 * int32_t(i);
    p.pan = uint8_t(10 * i);
  }
  // A value that is neither 0 nor 1, so the 1 found after creation must have been written by it.
  g_sound_report_tables->slots[29] = 7;
  ASSERT_EQ(Create(), 0);
  EXPECT_EQ(uint32_t(N().highest_rate), 0x80000000u);
  EXPECT_EQ(uint32_t(g_sound_report_tables->slots[29]), 1u) << "the pitch went through the report hook";
  for (uint32_t i = 0; i < 3; ++i) {
    const SoundMixRecord& m = GuestRef<SoundMixRecord>(N().mix_records + 16 * i);
    EXPECT_EQ(uint32_t(m.pitch), 0x10000u) << i;
    EXPECT_EQ(int32_t(m.level), -0x10000 * int32_t(i));
    // The pan sits in the top byte of position: 0, 10 and 20 for the three tracks.
    EXPECT_EQ(uint32_t(m.position) >> 24, 10 * i);
    EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(N().pending + 4 * i)), 0u);
    const SoundTrackItem& item = GuestRef<SoundTrackItem>(ItemOf(i));
    EXPECT_EQ(int32_t(GuestRef<SoundOutOutputStage>(item.ramp_stage).target_level), 0) << "no mix table: target 0";
  }
}

TEST_F(SoundTrackOutputNodeTest, LevelsAreHeldToTheirRangeAndTheRecordKeepsItsOwn) {
  struct Case {
    // plays is level + offset held between -0x600000 and 0. For example, -0x500000 - 0x200000 =
    // -0x700000 becomes -0x600000. The INT32_MIN and INT32_MAX rows leave the 32-bit range when
    // added; a wrapped sum would land at the opposite end.
    int32_t level, offset, plays;
  } cases[] = {
      {-0x500000, -0x200000, -0x600000}, {0, 0x30000, 0},          {-0x100000, -0x100000, -0x200000},
      {-0x600000, 0, -0x600000},         {INT32_MIN, -1, -0x600000}, {INT32_MAX, 1, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(SoundMultiTrackLevelClamp(k.level, k.offset), k.plays) << k.level << " " << k.offset;

  Describe(2);
  SoundDescription& d = GuestRef<SoundDescription>(description_);
  // Only track 1 gets an offset, so track 0 can show that offsets are kept per track.
  GuestRef<SoundTrackEntry>(d.entries + kEntryBytes).level_offset = -0x200000;
  ASSERT_EQ(Create(), 0);
  EXPECT_EQ(int32_t(GuestRef<be<int32_t>>(N().level_offsets + 4)), -0x200000);
  const uint32_t params = Block(kParamsBytes);
  GuestRef<SoundPlayParams>(params).pitch = 0x10000;
  GuestRef<SoundPlayParams>(params).level = -0x500000;
  GuestRef<SoundPlayParams>(params).flags = kSoundPlayDirect;
  SoundMultiTrackOutNodeApplyParams(node_, params, 1);
  // The record and levels keep the level as asked, without offset or clamp. Only the gain stage
  // gets the held sum, -0x600000 instead of -0x700000.
  EXPECT_EQ(int32_t(GuestRef<SoundMixRecord>(N().mix_records + 16).level), -0x500000);
  EXPECT_EQ(int32_t(GuestRef<be<int32_t>>(N().levels + 4)), -0x500000);
  const SoundOutPanStage& gain = GuestRef<SoundOutPanStage>(GuestRef<SoundTrackItem>(ItemOf(1)).gain_stage);
  EXPECT_EQ(int32_t(gain.channel_level[0]), SoundLevelConvertInt(-0x600000)) << "plays at the floor";
  const SoundOutPanStage& other = GuestRef<SoundOutPanStage>(GuestRef<SoundTrackItem>(ItemOf(0)).gain_stage);
  EXPECT_EQ(int32_t(other.channel_level[0]), SoundLevelConvertInt(0));
  SoundMultiTrackOutNodeApplyParams(node_, params, 2);  // past the tracks: nothing
  EXPECT_EQ(int32_t(GuestRef<SoundMixRecord>(N().mix_records).level), 0);
}

TEST_F(SoundTrackOutputNodeTest, RampsActOnlyOnTheirOwnTracksAndTable) {
  Describe(2);
  ASSERT_EQ(Create(), 0);
  struct Case {
    const char* what;
    bool output;
    uint32_t track, id;
    bool acts;
  } cases[] = {
      {"output ramp", true, 1, kMixTable, true},     {"stage ramp", false, 0, kMixTable, true},
      {"another table", true, 0, kMixTable + 1, false}, {"track at the count", true, 2, kMixTable, false},
      {"a negative track", false, uint32_t(-1), kMixTable, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Tracks 2 and -1 have no stage to look at, so track 0's is watched instead, to show that a
    // refused track number does not fall on a real one.
    const uint32_t t = k.track < 2 ? k.track : 0;
    const uint32_t stage = k.output ? SoundMultiTrackOutNodeTrackOutput(node_, t) : uint32_t(GuestRef<SoundTrackItem>(ItemOf(t)).ramp_stage);
    SoundOutOutputStage& s = GuestRef<SoundOutOutputStage>(stage);
    // The stages live on between cases, so each case starts from a known state and an earlier ramp
    // cannot pass for a new one.
    s.target_level = 0;
    s.ramp_running = 0;
    // Each track has two ramps: one on the node's output stage for the track, the other on the
    // ramp stage inside its item. Each call may only move its own.
    if (k.output)
      SoundMultiTrackOutNodeRampTrackOutput(node_, uint32_t(-0x300000), 0x8000, 2, k.track, k.id);
    else
      SoundMultiTrackOutNodeRampTrackStage(node_, uint32_t(-0x300000), 0x8000, 2, k.track, k.id);
    EXPECT_EQ(int32_t(s.target_level), k.acts ? -0x300000 : 0);
    EXPECT_EQ(uint32_t(s.ramp_running), k.acts ? 1u : 0u);
    if (k.acts) {
      // The ramp time is 16.16 seconds: 0x8000 is half a second, which at 22050 frames per second
      // makes 11025 frames.
      EXPECT_EQ(int32_t(s.ramp_remaining), FixedMul16(0x8000, int32_t(kRate)));
    }
  }
}

TEST_F(SoundTrackOutputNodeTest, TimeIsTheEarliestTrackUnlessAllAgree) {
  Describe(2);
  ASSERT_EQ(Create(), 0);
  // The tracks are read unequally, 44 and 64 frames, so their times differ and the smaller one can
  // be told apart.
  ReadTrack(0, 44);
  ReadTrack(1, 64);
  const auto source_of = [&](uint32_t t) -> SoundOutNode& {
    return GuestRef<SoundOutNode>(GuestRef<SoundTrackItem>(ItemOf(t)).source_stage);
  };
  EXPECT_FLOAT_EQ(SoundMultiTrackOutNodeGetTime(node_), 44.0f / float(kRate));
  // Setting the state by hand ends the track for the clock without playing out its data.
  source_of(0).hold_state = kSoundOutEnded;
  EXPECT_FLOAT_EQ(SoundMultiTrackOutNodeGetTime(node_), 64.0f / float(kRate)) << "an ended track is skipped";
  source_of(1).hold_state = kSoundOutEnded;
  EXPECT_EQ(SoundMultiTrackOutNodeGetTime(node_), kSoundEndMarker);
}

TEST_F(SoundTrackOutputNodeTest, PauseAndResumeReachEveryPart) {
  Describe(2);
  ASSERT_EQ(Create(), 0);
  // Holds 12 parts in the end: the shared source and demux, then five stages for each of the two
  // tracks. The last one is track 1's output stage.
  std::vector<uint32_t> parts = {N().source, N().demux};
  for (uint32_t t = 0; t < 2; ++t) {
    const SoundTrackItem& item = GuestRef<SoundTrackItem>(ItemOf(t));
    for (const uint32_t s : {uint32_t(item.source_stage), uint32_t(item.pitch_stage), uint32_t(item.gain_stage),
                             uint32_t(item.ramp_stage), SoundMultiTrackOutNodeTrackOutput(node_, t)})
      parts.push_back(s);
  }
  // Track 1's output is marked, so track 0's chain stays whole for the reads below.
  GuestRef<SoundOutNode>(parts.back()).hold_state = kSoundOutEnded;
  bridge::GuestInvoke<void>(SoundOutSlotTarget(node_, kSoundNodeSlotPause), node_);
  for (size_t k = 0; k + 1 < parts.size(); ++k) EXPECT_EQ(GuestRef<SoundOutNode>(parts[k]).hold_state, kSoundOutHeld) << k;
  EXPECT_EQ(GuestRef<SoundOutNode>(parts.back()).hold_state, kSoundOutEnded) << "an ended part stays ended";
  int32_t status = 0;
  EXPECT_TRUE(ReadTrack(0, 8, &status).empty());
  EXPECT_EQ(status, kSoundOutPullHeld);
  bridge::GuestInvoke<void>(SoundOutSlotTarget(node_, kSoundNodeSlotResume), node_);
  for (size_t k = 0; k + 1 < parts.size(); ++k) EXPECT_EQ(GuestRef<SoundOutNode>(parts[k]).hold_state, kSoundOutFlowing) << k;
  // The first frames come out after the resume, so the refused pull in between used up none of
  // them.
  EXPECT_EQ(ReadTrack(0, 8), Expected(0, 0, 8));
}

TEST_F(SoundTrackOutputNodeTest, TheOwnersRestartLoopsEveryTrackWithoutAGap) {
  Describe(3);
  ASSERT_EQ(Create(), 0);
  // Two blocks are demultiplexed for the first 40 frames; their last 24 frames stay queued.
  for (uint32_t t = 0; t < 3; ++t) ASSERT_EQ(ReadTrack(t, 40), Expected(t, 0, 40));
  EXPECT_EQ(SoundMultiTrackOutNodePrepareRestart(node_), 1) << "a memory source's data is ready again at once";
  for (uint32_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    // Called once for each track with no read in between. The expectations below start from frame
    // 0 for all three, so a repeated call must not lose or repeat data.
    EXPECT_EQ(SoundMultiTrackOutNodeRestart(node_), 1);
    ASSERT_EQ(SoundMultiTrackOutNodeRebuildTrack(node_, t), 1u);
    const uint32_t output = SoundMultiTrackOutNodeTrackOutput(node_, t);
    // A rebuilt item has a new chain behind it; unless the output stage is connected to it again,
    // the owner would go on pulling from the old one.
    EXPECT_EQ(GuestRef<SoundOutOutputStage>(output).source, SoundTrackItemOutputStage(ItemOf(t)));
    EXPECT_EQ(uint32_t(GuestRef<SoundTrackItem>(ItemOf(t)).output.rate), kRate);
  }
  for (uint32_t t = 0; t < 3; ++t) {
    // 24 + 40 = 64 frames in a single pull: frames 40 to 63 from the queue, then 0 to 39 from the
    // new pass, so the seam lies inside one read.
    std::vector<int16_t> expect = Expected(t, 40, 24);
    for (const int16_t v : Expected(t, 0, 40)) expect.push_back(v);
    EXPECT_EQ(ReadTrack(t, 64), expect) << "track " << t << ": the queued frames, then the stream from its start";
  }
}

TEST_F(SoundTrackOutputNodeTest, AFailedRebuildEmptiesTheNode) {
  Describe(2);
  ASSERT_EQ(Create(), 0);
  // Changes the result stored for track 1, which makes its rebuild fail. Track 0 is untouched, yet
  // the whole node is emptied with it.
  GuestRef<be<int32_t>>(N().connect_results + 4) = 7;  // a connection the output stage never gave
  EXPECT_EQ(SoundMultiTrackOutNodeRebuildTrack(node_, 1), 0u);
  EXPECT_EQ(uint32_t(N().source), 0u);
  EXPECT_EQ(uint32_t(N().demux), 0u);
  EXPECT_EQ(uint32_t(N().items), 0u);
  EXPECT_EQ(uint32_t(N().connections), 0u);
  EXPECT_EQ(SoundMultiTrackOutNodeTrackOutput(node_, 0), 0u);
  // An emptied node reports -1 second, -0x10000 in 16.16.
  EXPECT_EQ(SoundMultiTrackOutNodeGetTime(node_), SoundTimeToFloat(-0x10000));
  // Two words that start at 0, so the 1.0 gains (0x10000) read back were written by the call and
  // not left over.
  const uint32_t gains = Block(8);
  SoundMultiTrackOutNodeGainPair(node_, gains, gains + 4, 0);
  EXPECT_EQ(int32_t(GuestRef<be<int32_t>>(gains)), 0x10000);
  EXPECT_EQ(int32_t(GuestRef<be<int32_t>>(gains + 4)), 0x10000);
  // With every part address at 0, these have to return without calling into a part. node_ itself
  // is still valid, and TearDown() deletes it and checks the heap.
  SoundMultiTrackOutNodePause(node_);
  SoundMultiTrackOutNodeResume(node_);
  EXPECT_EQ(SoundMultiTrackOutNodeRebuildTrack(node_, 0), 0u);
}

TEST_F(SoundTrackOutputNodeTest, SeparateTracksAreAskedOfMultiTrackSounds) {
  struct Case {
    const char* what;
    // separate_track is the one entry that asks for its own output. 9 matches none of the three,
    // and the last row shows that the type is asked first: entry 0 is marked and the answer is
    // still 0.
    uint32_t type, entries, separate_track;
    uint32_t expect;
  } cases[] = {
      {"first track apart", kSoundDescTypeMultiTrack, 3, 0, 1}, {"last track apart", kSoundDescTypeMultiTrack, 3, 2, 1},
      {"none apart", kSoundDescTypeMultiTrack, 3, 9, 0},        {"a single stream", kSoundDescTypeStream, 3, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Describe(3, k.entries);
    SoundDescription& d = GuestRef<SoundDescription>(description_);
    d.h.type = k.type;
    // Every entry is rewritten, because Describe() has already marked entry 0.
    for (uint32_t i = 0; i < k.entries; ++i)
      GuestRef<SoundTrackEntry>(d.entries + kEntryBytes * i).separate_output = i == k.separate_track ? 1 : 0;
    EXPECT_EQ(SoundMgrNodeHasActiveEntry(description_), k.expect);
  }
}


// The same node over a stream source: the description's request names a file of the game folder,
// which the file layer reads ahead while the owner reads the tracks.
class SoundTrackOutputNodeStreamTest : public SoundTrackOutputNodeTest {
 public:
  void SetUp() override {
    SoundTrackOutputNodeTest::SetUp();
    *g_sound_open_stream_count = 0;
    SoundMgrSetStreamLimits(4, 0);
    // A fatal failure here skips the test body, but TearDown() still runs, so it has to cope with
    // node_ being 0.
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);
  }
  void TearDown() override {
    // The node goes while the file layer and its slots are still in place. node_ is then cleared,
    // or the base TearDown() would delete it a second time.
    if (node_ != 0) SoundOutCallDeleteNode(node_);
    node_ = 0;
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    SoundMgrSetStreamLimits(0, 0);
    SoundTrackOutputNodeTest::TearDown();
  }
  // The description's data written to the file, and its request turned into one that streams it.
  void StreamFromFile(const std::string& name) {
    SoundDescription& d = GuestRef<SoundDescription>(description_);
    const uint32_t data = d.request.data;
    const uint32_t length = d.request.length;
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = GuestRef<uint8_t>(data + i);
    game_.Write(name, bytes);
    const std::string path = "game:\\" + name;
    const uint32_t text = Block(uint32_t(path.size()) + 1);
    // Runs one step past the text to write the terminating zero, which is why the block has size +
    // 1 bytes.
    for (size_t i = 0; i <= path.size(); ++i) GuestRef<uint8_t>(text + uint32_t(i)) = i < path.size() ? uint8_t(path[i]) : 0;
    d.request = SoundSourceRequest{1, text, 0, uint32_t(kSoundStreamDefaultBuffering), length, 0};
  }

  // Reads track t in pulls of 16 frames, serving the file layer, until its output answers a status
  // of its data's end; what it heard. At most a pass of the track's frames.
  std::vector<int16_t> PlayTrackToItsEnd(uint32_t t, uint32_t frames) {
    std::vector<int16_t> heard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // Served before each pull, so reads go on while the track waits for data.
      SoundAsyncFileService();
      int32_t status = 0;
      const std::vector<int16_t> got = ReadTrack(t, 16, &status);
      // Frames are kept before the status is looked at, because the last ones may arrive together
      // with the end.
      heard.insert(heard.end(), got.begin(), got.end());
      // Going over frames stops the loop early instead of running to the deadline. Too many
      // frames, like too few after a timeout, then fail the caller's comparison.
      if (status == kSoundSourceEndOfData || status == kSoundOutPullEnded || heard.size() > frames) break;
      if (got.empty()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return heard;
  }

  // Destroyed only after TearDown() has closed the file slots, so the folder outlasts every open
  // file in it.
  orvix::test::GameFolder game_;
};

// A streamed node looped by its owner's steps as the multi-stream loop player takes them: the
// first track's end opens the file's request again and restarts the stream, each track's end
// rebuilds that track, and every track then plays its whole data again from the file's start.
TEST_F(SoundTrackOutputNodeStreamTest, AStreamedNodeLoopsFromItsFileThroughTheOwnersRestart) {
  Describe(2);
  StreamFromFile("multi.bin");
  const uint32_t slot = scratch_;
  // Uses the segment taken from the description, not request_: that copy was made before
  // StreamFromFile() and still describes the memory source.
  ASSERT_EQ(SoundOutVoiceCreateForNode(slot, SoundMgrNodeSegment(description_), formats_, description_slot_, params_), 0);
  node_ = GuestRef<be<uint32_t>>(slot);
  constexpr uint32_t kFrames = kBlocks * kBlockFrames;
  for (uint32_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    // Track 0 is read to its end before track 1 is read at all, so track 1's 128 frames wait in
    // its queue. Its first pass must still stop after them, although the stream has been restarted
    // by then.
    ASSERT_EQ(PlayTrackToItsEnd(t, kFrames), Expected(t, 0, kFrames)) << "the first pass";
    if (t == 0) {
      EXPECT_EQ(SoundMultiTrackOutNodePrepareRestart(node_), 1) << "the request opened again";
      EXPECT_EQ(SoundMultiTrackOutNodeRestart(node_), 1);
    }
    // Each track is rebuilt only after its own end, so no frames of its first pass are still
    // waiting.
    ASSERT_EQ(SoundMultiTrackOutNodeRebuildTrack(node_, t), 1u);
  }
  for (uint32_t t = 0; t < 2; ++t) {
    EXPECT_EQ(PlayTrackToItsEnd(t, kFrames), Expected(t, 0, kFrames)) << "track " << t << ": the second pass";
  }
}

// Through the node factory, a streamed node whose tracks ask for outputs of their own plays each
// track from the file, every frame in order, and then ends.
TEST_F(SoundTrackOutputNodeStreamTest, AStreamedNodeFromTheFactoryPlaysEachTrackFromItsFile) {
  Describe(2);
  StreamFromFile("multi.bin");
  const uint32_t slot = scratch_;
  ASSERT_EQ(SoundOutVoiceCreateForNode(slot, SoundMgrNodeSegment(description_), formats_, description_slot_, params_), 0);
  node_ = GuestRef<be<uint32_t>>(slot);
  // The node's first word is the address of its slot table, which shows that the factory chose the
  // multi-track kind.
  ASSERT_EQ(GuestRef<be<uint32_t>>(node_), g_sound_multi_track_out_table.address());
  EXPECT_EQ(uint32_t(N().request.streamed), 1u);
  constexpr uint32_t kFrames = kBlocks * kBlockFrames;
  std::vector<int16_t> heard[2];
  bool ended[2] = {false, false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(ended[0] && ended[1]) && std::chrono::steady_clock::now() < deadline) {
    SoundAsyncFileService();
    bool any = false;
    // The tracks are pulled in turn, 16 frames each, so both stay close together in the file. One
    // that has ended is still pulled until the other ends too and must add nothing more.
    for (uint32_t t = 0; t < 2; ++t) {
      int32_t status = 0;
      const std::vector<int16_t> got = ReadTrack(t, 16, &status);
      heard[t].insert(heard[t].end(), got.begin(), got.end());
      any = any || !got.empty();
      // Once set, the flag stays. Only the output's own ended status counts here; an end of data
      // further up keeps the loop going.
      ended[t] = ended[t] || status == kSoundOutPullEnded;
      ASSERT_LE(heard[t].size(), kFrames) << "track " << t << " played past its data";
    }
    if (!any) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  for (uint32_t t = 0; t < 2; ++t) {
    // Tells a track that timed out from one that really finished, even when all its frames were
    // heard.
    EXPECT_TRUE(ended[t]) << "track " << t;
    EXPECT_EQ(heard[t], Expected(t, 0, kFrames)) << "track " << t;
  }
}

}  // namespace
}  // namespace tarn::sound
