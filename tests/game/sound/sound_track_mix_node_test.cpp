// The multi-track mix node on real guest records: type-6 descriptions over tool-written streams of
// little-endian PCM tracks in memory, every stage the node builds (demultiplexer, track items, ramp
// stages, mixer, pitch, gain and output stages) real. Creation and its refusals, the mix read back
// from the output stage, the channel levels by pan mode, the gain pair, switching (3 to 5 tracks,
// failures and the emptied node they leave) and the per-track ramps' conditions; every test ends
// with the engine heap back at its start.
#include "game/sound/voices/sound_track_mix_node.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_track_item.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "game/sound/voices/sound_track_demux.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tools/sound_streams/multi_track_stream.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// The default rate for tracks and formats. When both use it no stage has to convert, and the
// samples can be compared exactly.
constexpr uint32_t kRate = 32000;
// Frames per pull. A description's stream defaults to four times this, 1024 frames, so three full
// pulls stay clear of the end.
constexpr uint32_t kFrames = 256;

// One track of a test description: its rate and the one sample value it plays throughout.
struct Track {
  uint32_t rate = kRate;
  int16_t value = 0;
};

// Keeps the node's address in the guest slot slot_, which creation writes and TearDown reads. A
// test that destroys its node itself must set the slot back to 0, or the node would be destroyed
// twice.
class SoundTrackMixNodeTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutMixerTableStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutStageTableStaticInit();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundMemBufferTableStaticInit();
    SoundBufferPoolTablesStaticInit();
    SoundPacketQueueTableStaticInit();
    SoundTrackDemuxTableStaticInit();
    SoundMultiTrackMixNodeTableStaticInit();
    // Block returns zeroed memory, so slot_ reads as "no node" until a creation succeeds, and the
    // play parameters not set below are 0.
    slot_ = Block(4);
    params_ = Block(sizeof(SoundPlayParams));
    SoundPlayParams& p = GuestRef<SoundPlayParams>(params_);
    // 1.0 with 16 fraction bits, so the pitch changes nothing unless a test sets another.
    p.pitch = 0x10000;
    p.pan = kSoundPanCentre;
    p.flags = kSoundPlayDirect;  // its own values, at the listener
    request_ = Block(sizeof(SoundOutPullRequest));
    produced_ = Block(4);
    out_ = Block(4 * 4096);
  }

  // The node goes before the blocks, because its description and stream data live in them. The
  // heap check comes last, when only memory that a node kept can still be counted.
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    const uint32_t node = GuestRef<be<uint32_t>>(slot_);
    if (node != 0) SoundMultiTrackMixNodeDestroy(node, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "a node left engine heap behind";
    GuestKernelTest::TearDown();
  }

  // Blocks are freed only in TearDown. A test that compares heap counts must therefore make all
  // its blocks before it takes the first count.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::memset(&GuestRef<uint8_t>(b), 0, bytes);
    blocks_.push_back(b);
    return b;
  }

  uint32_t Bytes(const std::vector<uint8_t>& bytes) {
    // The 4 extra bytes keep the block from being empty when there are no bytes to copy.
    const uint32_t b = Block(uint32_t(bytes.size()) + 4);
    std::memcpy(&GuestRef<uint8_t>(b), bytes.data(), bytes.size());
    return b;
  }

  uint32_t Format(uint32_t channels, uint32_t rate = kRate, uint32_t bits = 16) {
    const uint32_t f = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(f) = SoundOutFormat{kSoundOutFormatPcm16, bits, channels, rate};
    return f;
  }

  // A stream of mono little-endian PCM tracks, each of `frames` frames of its value.
  uint32_t Stream(const std::vector<Track>& tracks, uint32_t frames, uint32_t* length) {
    tools::MultiTrackStreamSpec plan;
    for (size_t t = 0; t < tracks.size(); ++t) {
      // An empty setup for each track, so what the demultiplexer hands out is PCM from the first
      // byte.
      plan.setup.emplace_back();
      std::vector<uint8_t> data;
      for (uint32_t f = 0; f < frames; ++f) {
        const uint16_t v = uint16_t(tracks[t].value);
        // Low byte first: -300 is 0xFED4 and is stored as D4, FE. The bytes are written one by one
        // so that the host's own byte order does not matter.
        data.push_back(uint8_t(v & 0xFF));
        data.push_back(uint8_t(v >> 8));
      }
      plan.data.push_back(data);
      // 256 bytes are 128 mono frames, so the default 1024 frames of a track fill eight blocks.
      plan.bytes_per_block.push_back(256);
    }
    const tools::MultiTrackStream s = tools::WriteMultiTrackStream(plan);
    *length = uint32_t(s.bytes.size());
    return Bytes(s.bytes);
  }

  // A type-6 description slot for the tracks; `entries` overrides the entry count (-1: as many as
  // tracks) and `declared` the track count word.
  uint32_t Description(const std::vector<Track>& tracks, uint32_t frames = 4 * kFrames, int32_t entries = -1,
                       int32_t declared = -1) {
    const uint32_t d = Block(sizeof(SoundDescription));
    const uint32_t count = entries < 0 ? uint32_t(tracks.size()) : uint32_t(entries);
    // One entry more than needed, so that the table is never an empty block.
    const uint32_t table = Block(sizeof(SoundTrackEntry) * (count + 1));
    for (uint32_t i = 0; i < count; ++i) {
      SoundTrackEntry& e = GuestRef<SoundTrackEntry>(table + uint32_t(sizeof(SoundTrackEntry)) * i);
      // Entries beyond the given tracks get the default rate, so they look valid and only their
      // number is wrong.
      e.sample_rate = i < tracks.size() ? tracks[i].rate : kRate;
      e.bits = 16;
      e.channels = 1;
      e.setting = kSoundDecoderPcm16Le;
    }
    uint32_t length = 0;
    // The stream is written only for 2 to 11 tracks. Other counts get a small zeroed block and a
    // length of 0; the tests use them for descriptions that must be refused.
    const uint32_t data = tracks.size() >= 2 && tracks.size() <= 11 ? Stream(tracks, frames, &length) : Block(4);
    SoundDescription& desc = GuestRef<SoundDescription>(d);
    desc.h.type = kSoundDescTypeMultiTrack;
    desc.h.payload = 1;
    // The leading 0 marks data in memory, at address `data` with `length` bytes; a streamed
    // request has 1 there.
    desc.request = SoundSourceRequest{0, data, 0, 0, length, 0};
    desc.track_count = uint16_t(declared < 0 ? tracks.size() : uint32_t(declared));
    desc.mix_table_id = 0x51;
    desc.entries = table;
    desc.entry_count = count;
    const uint32_t slot = Block(4);
    GuestRef<be<uint32_t>>(slot) = d;
    return slot;
  }

  uint32_t RequestOf(uint32_t description_slot) {
    const uint32_t d = GuestRef<be<uint32_t>>(description_slot);
    // The request is a part of the description, so its address follows from the description's by a
    // fixed offset. An empty slot gives just that offset, which the test of a missing description
    // relies on.
    return d + uint32_t(offsetof(SoundDescription, request));
  }

  int32_t Create(uint32_t description_slot, uint32_t format) {
    return SoundMultiTrackMixNodeCreate(slot_, RequestOf(description_slot), format, description_slot, params_);
  }

  uint32_t NodeAddress() const { return GuestRef<be<uint32_t>>(slot_); }
  // Looked up through the slot on each call. A reference kept by a test stays good over a switch,
  // since the node itself does not move, but not after the node is destroyed.
  SoundMultiTrackMixNode& Node() const { return GuestRef<SoundMultiTrackMixNode>(NodeAddress()); }
  // Items and connections are guest arrays of 4-byte addresses. A resize can replace the arrays,
  // so the entry is read again through the node each time.
  uint32_t Item(uint32_t i) const { return GuestRef<be<uint32_t>>(Node().items + 4 * i); }
  uint32_t Connection(uint32_t i) const { return GuestRef<be<uint32_t>>(Node().connections + 4 * i); }

  // One pull of `frames` frames from the node's output stage: the status and the samples.
  int32_t Pull(uint32_t frames, std::vector<int16_t>* samples) {
    GuestRef<SoundOutPullRequest>(request_) = SoundOutPullRequest{frames, out_};
    GuestRef<be<uint32_t>>(produced_) = 0;
    const int32_t status = SoundOutCallPull(SoundMultiTrackMixNodeTrackOutput(NodeAddress(), 0), request_, produced_, 0);
    const uint32_t got = GuestRef<be<uint32_t>>(produced_);
    const uint32_t channels = Node().base.format.channels;
    samples->clear();
    for (uint32_t i = 0; i < got * channels; ++i) samples->push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    return status;
  }

  uint32_t slot_ = 0;
  uint32_t params_ = 0;
  uint32_t request_ = 0;
  uint32_t produced_ = 0;
  uint32_t out_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundTrackMixNodeTest, CreationRefusesWhatItCannotBuildAndKeepsNothing) {
  struct Case {
    const char* name;
    std::vector<Track> tracks;
    int32_t entries;
    int32_t declared;
    uint32_t channels;
    uint32_t bits;
  };
  const std::vector<Track> three(3);
  // One column differs from a buildable description in each case, so a refusal can be put down to
  // that column. -1 leaves a count matching the tracks.
  const Case cases[] = {
      {"one track", std::vector<Track>(1), -1, -1, 2, 16},
      {"twelve tracks", std::vector<Track>(12), -1, -1, 2, 16},
      {"more entries than tracks", three, 5, -1, 2, 16},
      {"fewer entries than tracks", three, 2, -1, 2, 16},
      {"8-bit output", three, -1, -1, 2, 8},
      {"three output channels", three, -1, -1, 3, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t description = Description(c.tracks, kFrames, c.entries, c.declared);
    const uint32_t format = Format(c.channels, kRate, c.bits);
    // A marker that is not an address: finding it unchanged afterwards shows that a refused
    // creation does not write the slot at all, not even a 0.
    GuestRef<be<uint32_t>>(slot_) = 0x5EED;
    // Taken after the description and format are made, since those blocks stay allocated until
    // TearDown.
    const uint32_t before = *g_sound_heap_bytes;
    EXPECT_EQ(Create(description, format), -1);
    EXPECT_EQ(GuestRef<be<uint32_t>>(slot_), 0x5EEDu);
    EXPECT_EQ(*g_sound_heap_bytes, before) << "a refused node kept memory";
  }
  // Without this TearDown would take the marker for a node and destroy it.
  GuestRef<be<uint32_t>>(slot_) = 0;
  const uint32_t empty = Block(4);
  EXPECT_EQ(Create(empty, Format(2)), -1) << "a slot without a description";
}

TEST_F(SoundTrackMixNodeTest, EveryTrackConvertsToTheHighestRateAndTheNodesChannels) {
  // The highest rate comes from the middle track and differs from the node's 48000, so the two
  // conversions can be told apart: the items bring each track to 44100 and two channels, and the
  // pitch stage goes from there to 48000.
  const uint32_t description = Description({{22050, 1}, {44100, 2}, {32000, 3}});
  ASSERT_EQ(Create(description, Format(2, 48000)), 0);
  const SoundMultiTrackMixNode& n = Node();
  EXPECT_EQ(n.track_count, 3u);
  EXPECT_EQ(n.highest_rate, 44100u);
  EXPECT_EQ(n.mix_table_id, 0x51u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const SoundTrackItem& item = GuestRef<SoundTrackItem>(Item(i));
    EXPECT_EQ(item.output.rate, 44100u);
    EXPECT_EQ(item.output.channels, 2u);
    EXPECT_EQ(GuestRef<be<uint32_t>>(n.pending + 4 * i), 0u) << "no track stays pending";
    // -1 marks a track that has no mixer input, as a freshly resized node shows; each track must
    // have got one here.
    EXPECT_NE(GuestRef<be<int32_t>>(n.mixer_inputs + 4 * i), -1);
    EXPECT_EQ(GuestRef<be<int32_t>>(n.connect_results + 4 * i), 0);
    EXPECT_EQ(GuestRef<be<int32_t>>(n.start_results + 4 * i), 0);
    // Without a registered mix table every pending track's ramp stage starts at 0.
    EXPECT_EQ(GuestRef<SoundOutOutputStage>(Connection(i)).target_level, 0);
  }
  EXPECT_EQ(GuestRef<SoundOutNode>(n.mixer).format.rate, 44100u) << "the mixer runs at the highest rate";
  EXPECT_EQ(GuestRef<SoundOutNode>(n.pitch_stage).format.rate, 48000u) << "the pitch stage delivers the node's";
  // Track 7 does not exist, yet the answer is the node's output stage: the tracks are mixed into
  // one output, so the index does not select anything.
  EXPECT_EQ(SoundMultiTrackMixNodeTrackOutput(NodeAddress(), 7), uint32_t(n.output_stage));
  EXPECT_NE(n.output_stage, 0u);
}

TEST_F(SoundTrackMixNodeTest, TheTracksAreMixedIntoTheOutputStage) {
  struct Case {
    const char* name;
    std::vector<Track> tracks;
  };
  const Case cases[] = {
      {"two", {{kRate, 1000}, {kRate, -300}}},
      {"four", {{kRate, 1000}, {kRate, 2000}, {kRate, -500}, {kRate, 4}}},
      {"eleven", std::vector<Track>(11, Track{kRate, 100})},
      {"saturating", {{kRate, 30000}, {kRate, 30000}, {kRate, 30000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t sum = 0;
    for (const Track& t : c.tracks) sum += t.value;
    // The mix is held to the 16-bit range. Three tracks of 30000 sum to 90000 and must come out as
    // 32767, while 1000 + 2000 - 500 + 4 passes through as 2504.
    const int16_t expected = int16_t(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
    // A mono node at the tracks' rate plays every stage at unity.
    ASSERT_EQ(Create(Description(c.tracks), Format(1)), 0);
    std::vector<int16_t> samples;
    // Three pulls of 256 frames use 768 of the 1024 in the stream and cross several blocks, so a
    // slip at a block boundary would show as a wrong sample.
    for (int pull = 0; pull < 3; ++pull) {
      const int32_t status = Pull(kFrames, &samples);
      ASSERT_GE(status, 0);
      ASSERT_EQ(samples.size(), kFrames) << "pull " << pull;
      for (const int16_t s : samples) ASSERT_EQ(s, expected) << "pull " << pull;
    }
    SoundMultiTrackMixNodeDestroy(NodeAddress(), kSoundOutDeleteFree);
    // The next case creates into the same slot, and TearDown must not find the destroyed node
    // there.
    GuestRef<be<uint32_t>>(slot_) = 0;
  }
}

TEST_F(SoundTrackMixNodeTest, ChannelLevelsFollowTheFormatPanModeAndPosition) {
  const uint32_t description = Description({{kRate, 0}, {kRate, 0}});
  struct Case {
    const char* name;
    uint32_t channels;
    uint32_t pan_mode;
    uint32_t position;
    int32_t level;
    int32_t expect_first;
    int32_t expect_second;
  };
  int32_t a0 = 0, b0 = 0, a64 = 0, b64 = 0, aq = 0, bq = 0;
  // The expected pairs come from the same split the node should use: the left edge, the centre and
  // a place right of it. The two checks after the table tie that split to the pan table itself, so
  // the cases do not merely compare a function with itself.
  SoundPanSplit(-0x20000, 0, &a0, &b0);
  SoundPanSplit(-0x20000, 64, &a64, &b64);
  SoundPanSplit(0, 100, &aq, &bq);
  const Case cases[] = {
      {"mono ignores the pan mode", 1, 2, 90, -0x30000, SoundLevelConvertInt(-0x30000), SoundLevelConvertInt(-0x30000)},
      {"mono position", 1, 0, 0, -0x30000, SoundLevelConvertInt(-0x30000), SoundLevelConvertInt(-0x30000)},
      {"left edge", 2, 0, 0, -0x20000, SoundLevelConvertInt(a0), SoundLevelConvertInt(b0)},
      {"centre", 2, 0, 64, -0x20000, SoundLevelConvertInt(a64), SoundLevelConvertInt(b64)},
      {"right of centre", 2, 0, 100, 0, SoundLevelConvertInt(aq), SoundLevelConvertInt(bq)},
      {"mode 1 is silent", 2, 1, 64, 0, 0, 0},
      {"mode 7 is silent", 2, 7, 64, 0, 0, 0},
  };
  // At position 0 the level is added to entry 128 for the first channel and to entry 0 for the
  // second, and neither result may go below -0x600000.
  EXPECT_EQ(a0, std::max(-0x20000 + kSoundPanTable[128], -0x600000)) << "the first level from T[128]";
  EXPECT_EQ(b0, std::max(-0x20000 + kSoundPanTable[0], -0x600000)) << "the second from T[0]";
  EXPECT_EQ(a64, b64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Create(description, Format(c.channels)), 0);
    SoundMultiTrackMixNode& n = Node();
    n.mix.pan_mode = c.pan_mode;
    // In this mode the position is taken from the top byte: the centre, 64, is stored as
    // 0x40000000.
    n.mix.position = c.position << 24;
    n.mix.level = c.level;
    // Creation has already set levels from the play parameters. The mix values are changed by hand
    // and applied again, so that each case tests this step alone.
    SoundMultiTrackMixNodeApplyLevels(NodeAddress());
    const SoundOutPanStage& g = GuestRef<SoundOutPanStage>(n.gain_stage);
    EXPECT_EQ(g.channel_level[0], c.expect_first);
    EXPECT_EQ(g.channel_level[1], c.expect_second);
    SoundMultiTrackMixNodeDestroy(NodeAddress(), kSoundOutDeleteFree);
    GuestRef<be<uint32_t>>(slot_) = 0;
  }
  // A sound whose data has two channels stays centred whatever the position byte says.
  const uint32_t stereo = Description({{kRate, 0}, {kRate, 0}});
  const SoundDescription& d = GuestRef<SoundDescription>(GuestRef<be<uint32_t>>(stereo));
  // Only the second entry is changed, so the node cannot decide by the first track alone. Nothing
  // is pulled from this node, so the mono stream behind the entry does not matter.
  GuestRef<SoundTrackEntry>(d.entries + uint32_t(sizeof(SoundTrackEntry))).channels = 2;
  ASSERT_EQ(Create(stereo, Format(2)), 0);
  Node().mix.pan_mode = kSoundPanModePosition;
  // Position 0 would be the left edge for mono data, but the expected levels are the centre pair.
  Node().mix.position = 0;
  Node().mix.level = -0x20000;
  SoundMultiTrackMixNodeApplyLevels(NodeAddress());
  EXPECT_EQ(GuestRef<SoundOutPanStage>(Node().gain_stage).channel_level[0], SoundLevelConvertInt(a64));
  EXPECT_EQ(GuestRef<SoundOutPanStage>(Node().gain_stage).channel_level[1], SoundLevelConvertInt(b64));
}

TEST_F(SoundTrackMixNodeTest, TheAngleGoesTheShorterWayAndScalesBothTables) {
  struct Case {
    int32_t from;
    uint32_t target;
    int32_t expect;
  };
  // The stored angle runs over two turns, 0 to 719. From 0 to 350 the shorter way is 10 down,
  // giving 710; from 710 to 20 it is 30 up, and 740 wraps to 20; from 400, which is 40 in its
  // turn, to 90 it is 50 up, giving 450. At exactly half a turn, 180 to 0, the angle goes down.
  const Case cases[] = {{0, 350, 710}, {0, 10, 10}, {710, 20, 20}, {400, 90, 450}, {180, 0, 0}};
  ASSERT_EQ(Create(Description({{kRate, 0}, {kRate, 0}}), Format(2)), 0);
  SoundMultiTrackMixNode& n = Node();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.target);
    // One node serves all cases, so the starting angle is set by hand instead of being left over
    // from the case before.
    n.base.pan_angle = uint32_t(c.from);
    n.mix.pan_mode = kSoundPanModeAngle;
    // In angle mode the position is the whole number of degrees, not shifted into the top byte as
    // in position mode.
    n.mix.position = c.target;
    n.mix.level = -0x10000;
    SoundMultiTrackMixNodeApplyLevels(NodeAddress());
    EXPECT_EQ(n.base.pan_angle, uint32_t(c.expect));
    const int32_t l = SoundLevelConvertInt(-0x10000);
    const SoundOutPanStage& g = GuestRef<SoundOutPanStage>(n.gain_stage);
    // The converted level is scaled by a factor from table A for the first channel and table B for
    // the second, both looked up with the unwrapped angle.
    EXPECT_EQ(g.channel_level[0], FixedMul16(SoundFixedFromFloat(SoundAngleTableA(c.expect)), l));
    EXPECT_EQ(g.channel_level[1], FixedMul16(SoundFixedFromFloat(SoundAngleTableB(c.expect)), l));
  }
}

TEST_F(SoundTrackMixNodeTest, ResizingKeepsTheFirstTracksAndStartsTheNewOnesPending) {
  ASSERT_EQ(Create(Description({{kRate, 1}, {kRate, 2}, {kRate, 3}}), Format(2)), 0);
  SoundMultiTrackMixNode& n = Node();
  const uint32_t items[3] = {Item(0), Item(1), Item(2)};
  const uint32_t five = Description(std::vector<Track>(5));
  // The resize reads the new track count from the node's description, so that is exchanged first,
  // without the rest of a switch.
  n.base.description = GuestRef<be<uint32_t>>(five);
  // Storage that cannot be had leaves every array and the count as they were.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 4 * 5; });
  EXPECT_EQ(SoundMultiTrackMixNodeResizeTrackArrays(NodeAddress()), 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(n.track_count, 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Item(i), items[i]);
  // The same call succeeds once memory can be had, which shows that the failed attempt left the
  // node fit for another try.
  ASSERT_EQ(SoundMultiTrackMixNodeResizeTrackArrays(NodeAddress()), 1u);
  EXPECT_EQ(n.track_count, 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Item(i), i < 3 ? items[i] : 0u);
    // The three old tracks were connected at creation and stay settled. The two new ones are
    // marked pending, with no item or connection and -1 for the input and both results.
    EXPECT_EQ(GuestRef<be<uint32_t>>(n.pending + 4 * i), i < 3 ? 0u : 1u);
    if (i >= 3) {
      EXPECT_EQ(Connection(i), 0u);
      EXPECT_EQ(GuestRef<be<int32_t>>(n.mixer_inputs + 4 * i), -1);
      EXPECT_EQ(GuestRef<be<int32_t>>(n.start_results + 4 * i), -1);
      EXPECT_EQ(GuestRef<be<int32_t>>(n.connect_results + 4 * i), -1);
    }
  }
}

TEST_F(SoundTrackMixNodeTest, SwitchFromThreeToFiveTracksKeepsTheNodesObjects) {
  ASSERT_EQ(Create(Description({{kRate, 100}, {kRate, 200}, {kRate, 300}}), Format(1)), 0);
  std::vector<int16_t> samples;
  ASSERT_GE(Pull(kFrames, &samples), 0);
  ASSERT_EQ(samples.at(0), 600);
  // A copy, not a reference: the switch changes the node in place, and the old addresses are
  // needed for the comparison afterwards.
  const SoundMultiTrackMixNode before = Node();
  const uint32_t items[3] = {Item(0), Item(1), Item(2)};
  const uint32_t connections[3] = {Connection(0), Connection(1), Connection(2)};

  const uint32_t five = Description({{kRate, 1}, {kRate, 2}, {kRate, 3}, {kRate, 4}, {kRate, 5}});
  // The switch takes the request and the description slot separately, as creation does, and
  // answers 1 for success, where creation answers 0.
  ASSERT_EQ(SoundMultiTrackMixNodeSwitch(NodeAddress(), RequestOf(five), five), 1u);
  const SoundMultiTrackMixNode& n = Node();
  EXPECT_EQ(n.track_count, 5u);
  EXPECT_EQ(n.base.description, GuestRef<be<uint32_t>>(five));
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Item(i), items[i]) << "track " << i << " keeps its item";
    EXPECT_EQ(Connection(i), connections[i]) << "track " << i << " keeps its ramp stage";
  }
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_NE(Item(i), 0u);
    EXPECT_EQ(GuestRef<be<uint32_t>>(n.pending + 4 * i), 0u);
  }
  for (auto stage : {&SoundMultiTrackMixNode::source, &SoundMultiTrackMixNode::demux, &SoundMultiTrackMixNode::mixer,
                     &SoundMultiTrackMixNode::pitch_stage, &SoundMultiTrackMixNode::gain_stage,
                     &SoundMultiTrackMixNode::output_stage}) {
    EXPECT_EQ(uint32_t(n.*stage), uint32_t(before.*stage)) << "the chain's objects are kept";
  }
  ASSERT_GE(Pull(kFrames, &samples), 0);
  ASSERT_EQ(samples.size(), kFrames);
  // 1 + 2 + 3 + 4 + 5 = 15. The check starts at the first frame after the switch, so samples of
  // the old mix, 600 each, still held in a stage would fail it.
  for (const int16_t s : samples) ASSERT_EQ(s, 15) << "the five new tracks play";

  // Back to three: the two dropped tracks let go of their item and ramp stage.
  const uint32_t three = Description({{kRate, 7}, {kRate, 8}, {kRate, 9}});
  ASSERT_EQ(SoundMultiTrackMixNodeSwitch(NodeAddress(), RequestOf(three), three), 1u);
  EXPECT_EQ(Node().track_count, 3u);
  ASSERT_GE(Pull(kFrames, &samples), 0);
  // 7 + 8 + 9 = 24; a dropped track that still fed the mixer would raise the sum.
  for (const int16_t s : samples) ASSERT_EQ(s, 24);
}

TEST_F(SoundTrackMixNodeTest, AFailedSwitchLeavesAnEmptyNodeThatAnswersAsEmpty) {
  struct Case {
    const char* name;
    std::vector<Track> tracks;
    int32_t entries;
  };
  // Both descriptions are refused for their counts: twelve tracks are above the limit, and six
  // entries do not match three tracks.
  const Case cases[] = {
      {"twelve tracks", std::vector<Track>(12), -1},
      {"entries past the track count", std::vector<Track>(3), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Create(Description({{kRate, 1}, {kRate, 2}, {kRate, 3}}), Format(2)), 0);
    const uint32_t node = NodeAddress();
    const uint32_t bad = Description(c.tracks, kFrames, c.entries);
    EXPECT_EQ(SoundMultiTrackMixNodeSwitch(node, RequestOf(bad), bad), 0u);
    const SoundMultiTrackMixNode& n = Node();
    // The node's own memory stays and its address remains valid, but the old chain is not
    // restored: each of these fields must be 0, the arrays as well as the stages. The caller still
    // has to destroy the node.
    for (auto field : {&SoundMultiTrackMixNode::source, &SoundMultiTrackMixNode::pending_source,
                       &SoundMultiTrackMixNode::demux, &SoundMultiTrackMixNode::pitch_stage,
                       &SoundMultiTrackMixNode::mixer, &SoundMultiTrackMixNode::gain_stage,
                       &SoundMultiTrackMixNode::output_stage, &SoundMultiTrackMixNode::connections,
                       &SoundMultiTrackMixNode::items, &SoundMultiTrackMixNode::mixer_inputs,
                       &SoundMultiTrackMixNode::connect_results, &SoundMultiTrackMixNode::start_results,
                       &SoundMultiTrackMixNode::pending}) {
      EXPECT_EQ(uint32_t(n.*field), 0u);
    }
    EXPECT_EQ(SoundMultiTrackMixNodeTrackOutput(node, 0), 0u);
    const uint32_t pair = Block(8);
    // Nonzero markers, so the zeros checked below must have been written by the call.
    GuestRef<be<uint32_t>>(pair) = 0x1234;
    GuestRef<be<uint32_t>>(pair + 4) = 0x5678;
    SoundMultiTrackMixNodeGainPair(node, pair, pair + 4, 0);
    EXPECT_EQ(GuestRef<be<uint32_t>>(pair), 0u);
    EXPECT_EQ(GuestRef<be<uint32_t>>(pair + 4), 0u);
    EXPECT_EQ(SoundMultiTrackMixNodeGetTime(node), SoundTimeToFloat(kSoundFirstSpecialTime));
    const uint32_t state = Block(16);
    const uint32_t good = Description({{kRate, 1}, {kRate, 2}});
    // Counted after the last blocks of this case are made, so that a difference can come only from
    // the calls below.
    const uint32_t heap = *g_sound_heap_bytes;
    // Most of these calls return nothing to check. They must get through with no stages or arrays
    // behind them, and the heap count at the end shows that none of them allocated or freed
    // anything for good.
    SoundMultiTrackMixNodePause(node);
    SoundMultiTrackMixNodeResume(node);
    SoundMultiTrackMixNodeRampLevel(node, 0x10000, 0, -0x10000);
    SoundMultiTrackMixNodeSetLevel(node, -0x10000);
    GuestRef<be<uint32_t>>(state) = 0xABCD;
    SoundMultiTrackMixNodeGetRampState(node, state);
    EXPECT_EQ(GuestRef<be<uint32_t>>(state), 0xABCDu) << "no output stage to read";
    SoundMultiTrackMixNodeSetRampState(node, state);
    SoundMultiTrackMixNodeApplyParams(node, params_, 0);
    SoundMultiTrackMixNodeRampTrackStage(node, 0, 0x10000, 0, 0, n.mix_table_id);
    SoundMultiTrackMixNodeRampTrackOutput(node, 0, 0x10000, 0, 0, n.mix_table_id);
    EXPECT_EQ(SoundMultiTrackMixNodeQueueRequest(node, RequestOf(bad), bad), 0u);
    EXPECT_EQ(SoundMultiTrackMixNodeSwitch(node, RequestOf(good), good), 0u) << "an emptied node cannot switch";
    EXPECT_EQ(*g_sound_heap_bytes, heap) << "nothing was built again";
    SoundMultiTrackMixNodeDestroy(node, kSoundOutDeleteFree);
    GuestRef<be<uint32_t>>(slot_) = 0;
  }
}

TEST_F(SoundTrackMixNodeTest, PerTrackRampsActOnlyOnATrackOfTheNodesTable) {
  ASSERT_EQ(Create(Description({{kRate, 1}, {kRate, 2}, {kRate, 3}}), Format(2)), 0);
  const SoundMultiTrackMixNode& n = Node();
  const uint32_t id = n.mix_table_id;
  struct Case {
    const char* name;
    int32_t track;
    uint32_t id;
    bool acts;
  };
  // A ramp needs both a track index from 0 to 2 and the node's own table id. The first three cases
  // break one condition each, the last two cover both ends of the index range.
  const Case cases[] = {
      {"track -1", -1, id, false},       {"track 3 of 3", 3, id, false}, {"another id", 1, id + 1, false},
      {"track 0", 0, id, true},          {"track 2", 2, id, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts every ramp stage back to level 0, which also stops a ramp left by the case before;
    // otherwise that ramp would be taken for an effect of this one.
    for (uint32_t i = 0; i < 3; ++i) SoundOutOutputStageSetLevel(Connection(i), 0);
    // The ramp goes to -0x80000. Only the addressed track's stage may take the new target and
    // start running, so the other two are checked for staying as they were.
    SoundMultiTrackMixNodeRampTrackOutput(NodeAddress(), -0x80000, 0x10000, 0, c.track, c.id);
    for (uint32_t i = 0; i < 3; ++i) {
      const SoundOutOutputStage& r = GuestRef<SoundOutOutputStage>(Connection(i));
      const bool ramped = c.acts && int32_t(i) == c.track;
      EXPECT_EQ(r.target_level, ramped ? -0x80000 : 0) << "track " << i;
      EXPECT_EQ(r.ramp_running, ramped ? 1u : 0u) << "track " << i;
    }
  }
  // The whole node's fade runs on the output stage, and its state moves out and in.
  SoundMultiTrackMixNodeRampLevel(NodeAddress(), 0x8000, 0, -0x100000);
  const uint32_t state = Block(sizeof(SoundOutRampState));
  SoundMultiTrackMixNodeGetRampState(NodeAddress(), state);
  EXPECT_EQ(GuestRef<SoundOutRampState>(state).target_level, -0x100000);
  EXPECT_EQ(GuestRef<SoundOutRampState>(state).running, 1u);
  SoundMultiTrackMixNodeSetLevel(NodeAddress(), -0x30000);
  EXPECT_EQ(GuestRef<SoundOutOutputStage>(n.output_stage).ramp_running, 0u);
  SoundMultiTrackMixNodeSetRampState(NodeAddress(), state);
  EXPECT_EQ(GuestRef<SoundOutOutputStage>(n.output_stage).target_level, -0x100000);
}

TEST_F(SoundTrackMixNodeTest, PauseAndResumeReachEveryStageAndLeaveAnEndedOneEnded) {
  ASSERT_EQ(Create(Description({{kRate, 1}, {kRate, 2}}), Format(2)), 0);
  const SoundMultiTrackMixNode& n = Node();
  // The mixer is set to ended by hand, so that a stage in that state meets both calls. Pausing
  // must not turn ended into held, for a resume would then set the stage flowing again.
  GuestRef<SoundOutNode>(n.mixer).hold_state = kSoundOutEnded;
  SoundMultiTrackMixNodePause(NodeAddress());
  // The mixer is left out of the list because it must not follow the others; it is checked by
  // itself at the end.
  const uint32_t stages[] = {n.source, n.demux, n.pitch_stage, n.gain_stage, n.output_stage, Connection(0),
                             Connection(1)};
  for (const uint32_t s : stages) EXPECT_EQ(GuestRef<SoundOutNode>(s).hold_state, kSoundOutHeld);
  SoundMultiTrackMixNodeResume(NodeAddress());
  for (const uint32_t s : stages) EXPECT_EQ(GuestRef<SoundOutNode>(s).hold_state, kSoundOutFlowing);
  EXPECT_EQ(GuestRef<SoundOutNode>(n.mixer).hold_state, kSoundOutEnded);
}

TEST_F(SoundTrackMixNodeTest, APitchAboveOneIsReportedAndHeldWhileALowerOneReachesThePitchStage) {
  struct Case {
    const char* name;
    uint32_t asked;
    uint32_t played;
    bool reported;
  };
  // 0x10000 is 1.0. A request of 1.5 is played as 1.0 and reported, while exactly 1.0 is still
  // within the limit and is not reported.
  const Case cases[] = {
      {"1.5", 0x18000, 0x10000, true},
      {"one", 0x10000, 0x10000, false},
      {"0.5", 0x8000, 0x8000, false},
  };
  const uint32_t description = Description({{kRate, 1}, {kRate, 2}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestRef<SoundPlayParams>(params_).pitch = c.asked;
    // 7 is just a value that a report does not write: the slot becomes 1 when the pitch is
    // reported and keeps the 7 otherwise.
    g_sound_report_tables->slots[29] = 7;
    ASSERT_EQ(Create(description, Format(2)), 0);
    EXPECT_EQ(uint32_t(Node().mix.pitch), c.played) << "at creation";
    EXPECT_EQ(uint32_t(g_sound_report_tables->slots[29]), c.reported ? 1u : 7u);
    // Applied while playing, the pitch also reaches the pitch stage (4096 frames a block at one).
    g_sound_report_tables->slots[29] = 7;
    // The parameters still hold the asked pitch, so the limit is applied and reported a second
    // time here; the slot was set back to 7 to see that on its own.
    SoundMultiTrackMixNodeApplyParams(NodeAddress(), params_, 0);
    EXPECT_EQ(uint32_t(Node().mix.pitch), c.played);
    EXPECT_EQ(uint32_t(g_sound_report_tables->slots[29]), c.reported ? 1u : 7u);
    // The played pitch divided by 16: 0x10000 gives 4096 frames and 0x8000 gives 2048. For 1.5 the
    // stage must get the limited 4096, not 6144.
    EXPECT_EQ(GuestRef<SoundOutRateConverterBase>(Node().pitch_stage).base_frames, c.played / 16);
    SoundMultiTrackMixNodeDestroy(NodeAddress(), kSoundOutDeleteFree);
    GuestRef<be<uint32_t>>(slot_) = 0;
  }
}

TEST_F(SoundTrackMixNodeTest, TheGainPairAveragesTheTracksAndTakesTheGainStagesFactor) {
  ASSERT_EQ(Create(Description({{kRate, 1}, {kRate, 2}, {kRate, 3}}), Format(2)), 0);
  // With 0x10000 as 1.0 the first channels are 1, 0.5 and 0. They add up to 0x18000, a third of
  // which is 0x8000, and the node's own factor of 1 keeps that. The second channels average 1 and
  // are halved by the node's stage.
  const int32_t firsts[3] = {0x10000, 0x8000, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    SoundOutPanStage& g = GuestRef<SoundOutPanStage>(GuestRef<SoundTrackItem>(Item(i)).gain_stage);
    g.working_level[0] = firsts[i];
    g.working_level[1] = 0x10000;
  }
  SoundOutPanStage& own = GuestRef<SoundOutPanStage>(Node().gain_stage);
  own.working_level[0] = 0x10000;
  own.working_level[1] = 0x8000;
  const uint32_t pair = Block(8);
  SoundMultiTrackMixNodeGainPair(NodeAddress(), pair, pair + 4, 0);
  EXPECT_EQ(int32_t(GuestRef<be<int32_t>>(pair)), 0x8000) << "(1 + 0.5 + 0) / 3";
  EXPECT_EQ(int32_t(GuestRef<be<int32_t>>(pair + 4)), 0x8000) << "1 at the stage's half";
  // A track without an item gives nothing at all.
  const uint32_t item = Item(1);
  // Takes the middle track's item away, so the tracks on either side still have levels. The pair
  // must be 0 and not an average over the remaining two.
  GuestRef<be<uint32_t>>(Node().items + 4) = 0;
  SoundMultiTrackMixNodeGainPair(NodeAddress(), pair, pair + 4, 0);
  EXPECT_EQ(int32_t(GuestRef<be<int32_t>>(pair)), 0);
  EXPECT_EQ(int32_t(GuestRef<be<int32_t>>(pair + 4)), 0);
  EXPECT_EQ(SoundMultiTrackMixNodeGetTime(NodeAddress()), SoundTrackItemTime(Item(0))) << "the first track's time";
  // Put back so that destroying the node in TearDown also frees this item.
  GuestRef<be<uint32_t>>(Node().items + 4) = item;
}

TEST_F(SoundTrackMixNodeTest, AQueuedRequestGoesToTheSourceOrWaitsAsThePendingSource) {
  ASSERT_EQ(Create(Description({{kRate, 1}, {kRate, 2}}), Format(2)), 0);
  const uint32_t source = Node().source;
  // A memory source opens nothing: data in memory is ready, its answer 1.
  const uint32_t same = Description({{kRate, 3}, {kRate, 4}});
  // The request is taken by the existing source, so no second source has to wait in
  // pending_source.
  EXPECT_EQ(SoundMultiTrackMixNodeQueueRequest(NodeAddress(), RequestOf(same), same), 1u);
  EXPECT_EQ(uint32_t(Node().pending_source), 0u);
  // A stream request whose file cannot be opened makes no pending source.
  const uint32_t streamed = Block(sizeof(SoundSourceRequest));
  // The leading 1 asks for a stream. The refusal must leave the running source in place, so the
  // node can go on playing.
  GuestRef<SoundSourceRequest>(streamed) = SoundSourceRequest{1, 0, 0, 0x800, 64, 0};
  EXPECT_EQ(SoundMultiTrackMixNodeQueueRequest(NodeAddress(), streamed, same), 0u);
  EXPECT_EQ(uint32_t(Node().pending_source), 0u);
  EXPECT_EQ(uint32_t(Node().source), source);
}

TEST_F(SoundTrackMixNodeTest, TheOutputLayerMakesAMixNodeForATypeSixSoundWithoutSeparateOutputs) {
  const uint32_t description = Description({{kRate, 10}, {kRate, 20}, {kRate, 30}});
  const uint32_t request = Block(sizeof(SoundOutSegmentRecord));
  SoundOutSegmentCopy(request, description);
  // The node is made through the general voice creation here, which has to choose the kind from
  // the description. The table address shows that the mix node was chosen, and the mixed sum 10 +
  // 20 + 30 shows that it works.
  ASSERT_EQ(SoundOutVoiceCreateForNode(slot_, request, Format(1), description, params_), 0);
  EXPECT_EQ(uint32_t(Node().base.vtable), g_sound_track_mix_node_table.address());
  std::vector<int16_t> samples;
  ASSERT_GE(Pull(kFrames, &samples), 0);
  ASSERT_EQ(samples.size(), kFrames);
  for (const int16_t s : samples) ASSERT_EQ(s, 60);
}

TEST_F(SoundTrackMixNodeTest, AFailureAtEachAllocationOfCreationOrSwitchLeavesNothingBehind) {
  const uint32_t description = Description({{kRate, 1}, {kRate, 2}, {kRate, 3}});
  const uint32_t five = Description(std::vector<Track>(5, Track{kRate, 1}));
  const uint32_t format = Format(1);
  uint32_t refused = 0;
  // Has no upper limit of its own: k rises until a creation meets no failure, and the break at the
  // end leaves the loop after the switch has been tested.
  for (uint32_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    const uint32_t before = *g_sound_heap_bytes;
    uint32_t calls = 0;
    // Refuses only the allocation with index k. The filter refers to `calls`, so it is removed
    // before that variable goes out of scope.
    SoundHeapSetFailureFilter([&calls, k](uint32_t) { return calls++ == k; });
    const int32_t created = Create(description, format);
    SoundHeapSetFailureFilter({});
    if (created != 0) {
      // The blocks were made before the loop, so the count must return exactly to where it stood,
      // however far the creation had got.
      EXPECT_EQ(*g_sound_heap_bytes, before) << "a refused creation kept memory";
      ++refused;
      continue;
    }
    // Creation needed fewer allocations than k: fail each allocation of a switch from here on.
    const uint32_t switch_from = k;
    for (uint32_t j = 0; j < 64; ++j) {
      // The first round uses the node that ended the outer search. Each later round needs a new
      // one, since the round before destroyed its node, and it is created with no filter in place
      // so that only the switch can fail.
      if (NodeAddress() == 0) { ASSERT_EQ(Create(description, format), 0); }
      uint32_t switch_calls = 0;
      SoundHeapSetFailureFilter([&switch_calls, j](uint32_t) { return switch_calls++ == j; });
      const uint32_t switched = SoundMultiTrackMixNodeSwitch(NodeAddress(), RequestOf(five), five);
      SoundHeapSetFailureFilter({});
      // A switch may also succeed, when j is past its last allocation, so emptiness is asked only
      // of a failed one.
      if (switched == 0) { EXPECT_EQ(Node().items, 0u) << "a failed switch empties the node"; }
      SoundMultiTrackMixNodeDestroy(NodeAddress(), kSoundOutDeleteFree);
      GuestRef<be<uint32_t>>(slot_) = 0;
      // `before` was taken with no node alive, so it is the right measure after each destruction,
      // whether the node was fully switched or emptied.
      EXPECT_EQ(*g_sound_heap_bytes, before) << "switch failure " << j;
    }
    EXPECT_GT(refused, 10u) << "creation allocates for every part it builds";
    EXPECT_EQ(switch_from, refused);
    break;
  }
}

}  // namespace
}  // namespace tarn::sound
