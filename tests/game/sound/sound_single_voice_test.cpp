// The single-source voice of type-1 sounds on guest records: made through the node creation by
// type, played through its track item's output stage to the end of its data from memory and from
// a data file, its queued requests and switches, the pitch limit of streamed sounds, and the heap
// back at its start once every voice is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/api_a/sound_stream.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_stream_limits.h"
#include "game/sound/output/sound_node_calls.h"
#include "tests/game/sound/sound_node_interface.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_track_item.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_ima_adpcm.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "game/sound/voices/sound_voice_least.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_folder.h"
#include "tools/sound_streams/sound_stream_writer.h"
#include "tools/sound_streams/vorbis_stream.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Builds single-source voices from descriptions written into guest memory, pulls their output
// stage until the data ends, and compares the samples with the source signal or with the decoder
// run alone. Data comes either from a memory block or, in the derived fixture, from a file whose
// reads advance only as the test services them. All sounds and the output share this one rate, and
// the default parameters leave samples unchanged, so the comparisons can be exact. Helper blocks
// are freed by TearDown, while voices must be destroyed by the test before the heap counter is
// checked.
constexpr uint32_t kRate = 22050;

class SoundSingleVoiceTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The tables are filled before any voice, source or stage is made.
    SoundReportTablesInit();
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutStageTableStaticInit();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundAdpcmVoiceTableStaticInit();
    SoundVorbisVoiceTableStaticInit();
    SoundAdpcmStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundSingleVoiceTableStaticInit();
    GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()).speaker_mode_aux = 0;
    // The first word receives each created voice, so a test that holds two voices has to keep the
    // first address in a variable of its own.
    slots_ = Block(16);
    format_ = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kRate};
    params_ = Block(sizeof(SoundPlayParams));
    SoundPlayParams& p = GuestRef<SoundPlayParams>(params_);
    // With this pitch the converter takes 4096 frames for every 4096 it gives, and with level 0
    // the samples come out as they went in. Tests that compare whole signals depend on both.
    p.pitch = 0x10000;
    p.level = 0;
    p.pan = 64;
    p.flags = kSoundPlayDirect;  // its own values, at the listener
  }
  void TearDown() override {
    // Only blocks still listed are freed here; anything left on the counter afterwards was kept by
    // a voice, source or stage.
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t Bytes(const std::vector<uint8_t>& bytes) {
    // One byte is added so that an empty vector still asks for a block of nonzero size.
    const uint32_t b = Block(uint32_t(bytes.size()) + 1);
    for (size_t i = 0; i < bytes.size(); ++i) GuestRef<uint8_t>(b + uint32_t(i)) = bytes[i];
    return b;
  }
  // A type-1 description whose data is the bytes in memory, held in a new slot.
  uint32_t Description(uint32_t kind, uint32_t data, uint32_t length, uint32_t channels = 1) {
    // The caller gets the slot that holds the description, not the description itself, since
    // creation, queueing and switching all take the slot. Use Held to reach the record and Request
    // for the address of its segment. The leading 0 of the segment marks data in memory.
    const uint32_t d = Block(sizeof(SoundMgrNodeType1));
    SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(d);
    n.h.id = 0x7001;
    n.h.type = kSoundMgrNodeSegmentType1;
    n.h.payload = 1;
    n.setting = kind;
    n.channels = channels;
    n.frame_rate = kRate;
    n.segment = SoundOutSegmentRecord{0, data, 0, 0, length, 0};
    const uint32_t slot = Block(4);
    GuestRef<be<uint32_t>>(slot) = d;
    return slot;
  }
  static uint32_t Held(uint32_t slot) { return GuestRef<be<uint32_t>>(slot); }
  static uint32_t Request(uint32_t description_slot) { return SoundMgrNodeSegment(Held(description_slot)); }
  // The voice made for the description by the node creation by type; 0 when refused.
  uint32_t Create(uint32_t description_slot) {
    // Emptied first so that the slot cannot show an earlier voice. That voice is not released by
    // this, so its address must have been kept.
    GuestRef<be<uint32_t>>(slots_) = 0;
    if (SoundOutVoiceCreateForNode(slots_, Request(description_slot), format_, description_slot, params_) != 0) {
      return 0;
    }
    return GuestRef<be<uint32_t>>(slots_);
  }
  // Reads of frames from the stage until it stops delivering; the statuses seen, in order.
  std::vector<int32_t> PlayOut(uint32_t stage, uint32_t channels, std::vector<int16_t>& got,
                               void (*service)() = nullptr) {
    using namespace std::chrono_literals;
    // Small reads make the sound cross many pull boundaries: 3000 frames take eleven full reads
    // and one of 184.
    constexpr uint32_t kFrames = 256;
    const uint32_t out = Block(kFrames * 2 * channels);
    const uint32_t request = Block(16);
    std::vector<int32_t> statuses;
    // A limit for data that never arrives: the loop then ends without an end-of-data status, and
    // the caller's check of the last status fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (service != nullptr) service();
      GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{kFrames, out};
      const int32_t status = SoundOutCallPull(stage, request, request + 8, 0);
      const uint32_t n = GuestRef<be<uint32_t>>(request + 8);
      // Samples are collected before the status is judged, so frames delivered together with the
      // end of the data are not lost.
      for (uint32_t i = 0; i < n * channels; ++i) got.push_back(GuestRef<be<int16_t>>(out + 2 * i));
      // Repeats are folded: twelve data reads in a row leave one entry, so the list shows only the
      // changes of status.
      if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
      // Notices and reads whose data has not arrived are part of normal play; any other status,
      // the end of the data among them, stops the loop.
      if (status != kSoundOutPullData && status != kSoundSourceNotified && status != kSoundSourceNotYet) break;
      if (status == kSoundSourceNotYet) std::this_thread::sleep_for(100us);
    }
    // Freed at once and taken off the list, so that TearDown does not free them a second time.
    SoundFreeBlock(out);
    SoundFreeBlock(request);
    return statuses;
  }
  // The same bytes through the kind's decoding stage alone, from a memory source.
  std::vector<int16_t> DecodeDirect(uint32_t kind, uint32_t data, uint32_t length, uint32_t channels) {
    // The first word holds the source and the second the decoding stage.
    const uint32_t slots = Block(12);
    const uint32_t request = Block(sizeof(SoundSourceRequest));
    GuestRef<SoundSourceRequest>(request) = SoundSourceRequest{0, data, 0, 0, length, 0};
    EXPECT_EQ(SoundMemorySourceCreate(slots, request, Block(4)), 0);
    const uint32_t source = Held(slots);
    // The source's creation takes only a request, so its format is written by hand before the
    // stage is connected to it.
    GuestRef<SoundOutNode>(source).format = SoundOutFormat{kSoundFormatSoundData, 16, channels, kRate};
    const uint32_t format = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundFormatSoundData, 16, channels, kRate};
    EXPECT_EQ(SoundDecoderStageCreate(slots + 4, format, kind, Block(4)), 0);
    EXPECT_EQ(SoundOutCallAddSource(Held(slots + 4), source), 0);
    std::vector<int16_t> got;
    PlayOut(Held(slots + 4), channels, got);
    // The stage is released before the source it reads from.
    SoundReleaseObjectRef(slots + 4);
    SoundReleaseObjectRef(slots);
    return got;
  }
  void SoundFreeBlock(uint32_t b) {
    SoundHeapFree(b);
    // The block must still be on the list: erasing at the end position, which is what a failed
    // find gives, is undefined.
    blocks_.erase(std::find(blocks_.begin(), blocks_.end(), b));
  }

  uint32_t slots_ = 0;
  uint32_t format_ = 0;
  uint32_t params_ = 0;
  std::vector<uint32_t> blocks_;
};

// Every decoder kind that the description names is reached through the voice's track item, and
// what the voice's output stage plays is what the decoding stage alone makes of the same bytes.
TEST_F(SoundSingleVoiceTest, ATypeOneSoundFromMemoryPlaysThroughItsDecoderToTheEndOfItsData) {
  const std::vector<int16_t> signal = tools::TestSignal(3000, 1, 5);
  tools::ImaStreamSpec ima;
  ima.samples = signal;
  const tools::VorbisStream vorbis = tools::WriteVorbisStream(3000, 1, kRate, 330.0f, 0.3f);
  ASSERT_FALSE(vorbis.bytes.empty());
  struct Case {
    const char* what;
    uint32_t kind;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"little-endian PCM", kSoundDecoderPcm16Le, tools::WritePcm16LeStream(signal)},
      {"IMA ADPCM", kSoundDecoderImaAdpcm, tools::WriteImaAdpcmStream(ima).bytes},
      {"Ogg Vorbis", kSoundDecoderVorbis, vorbis.bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t data = Bytes(c.bytes);
    const uint32_t length = uint32_t(c.bytes.size());
    const std::vector<int16_t> reference = DecodeDirect(c.kind, data, length, 1);
    // Without this, a decoder that delivers nothing would make an empty reference that equals an
    // empty result.
    ASSERT_GT(reference.size(), 2000u);
    const uint32_t voice = Create(Description(c.kind, data, length));
    ASSERT_NE(voice, 0u);
    const SoundSingleVoice& v = GuestRef<SoundSingleVoice>(voice);
    EXPECT_EQ(v.connection, 0);
    ASSERT_NE(v.item, 0u);
    EXPECT_EQ(GuestRef<SoundTrackItem>(v.item).setting, c.kind);
    const uint32_t output = SoundNodeCallTrackOutput(voice, 0);
    EXPECT_EQ(output, GuestRef<SoundTrackItem>(v.item).ramp_stage);
    std::vector<int16_t> got;
    const std::vector<int32_t> statuses = PlayOut(output, 1, got);
    EXPECT_EQ(statuses.back(), kSoundSourceEndOfData) << ::testing::PrintToString(statuses);
    EXPECT_EQ(got, reference);
    // PCM loses nothing, so here the signal itself can be compared; that also checks the
    // reference, which for the other kinds is the only measure.
    if (c.kind == kSoundDecoderPcm16Le) { EXPECT_EQ(got, signal); }
    SoundNodeCallDestroy(voice, kSoundOutDeleteFree);
  }
}

// Type-1 sounds whose data lies in a data file, read through stream sources.
class SoundSingleVoiceStreamTest : public SoundSingleVoiceTest {
 protected:
  void SetUp() override {
    SoundSingleVoiceTest::SetUp();
    *g_sound_open_stream_count = 0;
    SoundMgrSetStreamLimits(4, 0);
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);
  }
  void TearDown() override {
    // Checked before the file slots are closed, so a stream that a destroyed voice left open is
    // still counted.
    EXPECT_EQ(*g_sound_open_stream_count, 0u);
    // The slots must be closed before the base TearDown, which expects an empty heap and ends the
    // guest set-up.
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    SoundMgrSetStreamLimits(0, 0);
    SoundSingleVoiceTest::TearDown();
  }
  // A description of the signal as little-endian PCM inside a new data file.
  uint32_t StreamDescription(const std::vector<int16_t>& signal) {
    const std::vector<uint8_t> pcm = tools::WritePcm16LeStream(signal);
    // The sound starts 2048 bytes into the file, behind filler. A read from the wrong offset, or
    // past the length given in the segment, brings in 0xEE bytes and fails the sample comparison.
    std::vector<uint8_t> file(2048, 0xEE);
    file.insert(file.end(), pcm.begin(), pcm.end());
    // Whole sectors: the file reader reads no part of one.
    file.resize((file.size() / kSoundSectorBytes + 2) * kSoundSectorBytes, 0xEE);
    // The counter gives each description a file of its own, so a second one does not overwrite
    // data that a first may still read.
    const std::string leaf = "voices" + std::to_string(files_++) + ".bin";
    game_.Write(leaf, file);
    const std::string path = "game:\\" + leaf;
    const uint32_t name = Block(uint32_t(path.size() + 1));
    // The terminator is not copied: the block is one byte longer than the path and starts zeroed.
    for (size_t i = 0; i < path.size(); ++i) GuestRef<uint8_t>(name + uint32_t(i)) = uint8_t(path[i]);
    const uint32_t description = Description(kSoundDecoderPcm16Le, 0, 0);
    // The memory segment made above is replaced by a streamed one: leading 1, the file name in
    // place of the data address, the offset, the buffering and the byte length.
    GuestRef<SoundMgrNodeType1>(Held(description)).segment =
        SoundOutSegmentRecord{1, name, 2048, uint32_t(kSoundStreamDefaultBuffering), uint32_t(pcm.size()), 0};
    return description;
  }
  orvix::test::GameFolder game_;
  uint32_t files_ = 0;
};

// A plain function, so that its address fits the service parameter of PlayOut, which calls it
// before every pull.
void ServiceFiles() { SoundAsyncFileService(); }

TEST_F(SoundSingleVoiceStreamTest, ATypeOneSoundInADataFilePlaysThroughAStreamSource) {
  const std::vector<int16_t> signal = tools::TestSignal(5000, 1, 9);
  const uint32_t voice = Create(StreamDescription(signal));
  ASSERT_NE(voice, 0u);
  std::vector<int16_t> got;
  const std::vector<int32_t> statuses = PlayOut(SoundNodeCallTrackOutput(voice, 0), 1, got, &ServiceFiles);
  EXPECT_EQ(statuses.back(), kSoundSourceEndOfData) << ::testing::PrintToString(statuses);
  EXPECT_EQ(got, signal);
  SoundNodeCallDestroy(voice, kSoundOutDeleteFree);
}

// A request of the other kind waits as the pending source, the current one playing on, until the
// switch installs it in place of the old source.
TEST_F(SoundSingleVoiceStreamTest, ARequestOfTheOtherKindWaitsAsThePendingSourceUntilTheSwitch) {
  const std::vector<int16_t> first = tools::TestSignal(1200, 1, 11);
  const std::vector<int16_t> second = tools::TestSignal(3000, 1, 12);
  const std::vector<uint8_t> a = tools::WritePcm16LeStream(first);
  const uint32_t voice = Create(Description(kSoundDecoderPcm16Le, Bytes(a), uint32_t(a.size())));
  ASSERT_NE(voice, 0u);
  const SoundSingleVoice& v = GuestRef<SoundSingleVoice>(voice);
  const uint32_t memory = v.source;
  const uint32_t next = StreamDescription(second);
  EXPECT_EQ(SoundNodeCallQueueRequest(voice, Request(next), next), 1);
  // A pending source shows that the file was opened ahead; v.source must still be the memory
  // source, or the current sound would break off.
  ASSERT_NE(v.pending_source, 0u);
  const uint32_t pending = v.pending_source;
  EXPECT_EQ(v.source, memory);
  // The current source plays on meanwhile.
  const uint32_t out = Block(600 * 2);
  const uint32_t request = Block(16);
  GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{600, out};
  ASSERT_EQ(SoundOutCallPull(SoundNodeCallTrackOutput(voice, 0), request, request + 8, 0), kSoundOutPullData);
  // The last of 600 samples, at byte 1198, shows that the first sound ran on undisturbed. Half of
  // its 1200 samples are still unread when the switch comes.
  EXPECT_EQ(GuestRef<be<int16_t>>(out + 2 * 599), first[599]);
  std::vector<int16_t> got;

  ASSERT_EQ(SoundNodeCallSwitch(voice, Request(next), next), 1u);
  // The switch must take over the very source that was opened ahead, not open another, and clear
  // the pending field so that the source has one place only.
  EXPECT_EQ(v.source, pending);
  EXPECT_EQ(v.pending_source, 0u);
  EXPECT_EQ(v.request.streamed, 1u);
  EXPECT_EQ(PlayOut(SoundNodeCallTrackOutput(voice, 0), 1, got, &ServiceFiles).back(), kSoundSourceEndOfData);
  // The first sound's unread samples must not appear: only what is pulled after the switch is
  // collected here.
  EXPECT_EQ(got, second);
  SoundNodeCallDestroy(voice, kSoundOutDeleteFree);
}

// What the owner hands from an old node to the new one: the ramp words of the output stage.
TEST_F(SoundSingleVoiceTest, TheRampStateGoesFromOneVoiceToAnother) {
  const std::vector<uint8_t> pcm = tools::WritePcm16LeStream(tools::TestSignal(400, 1, 13));
  const uint32_t data = Bytes(pcm);
  const uint32_t old_voice = Create(Description(kSoundDecoderPcm16Le, data, uint32_t(pcm.size())));
  ASSERT_NE(old_voice, 0u);
  const uint32_t old_slot = Block(4);
  GuestRef<be<uint32_t>>(old_slot) = old_voice;
  const uint32_t new_voice = Create(Description(kSoundDecoderPcm16Le, data, uint32_t(pcm.size())));
  ASSERT_NE(new_voice, 0u);
  SoundNodeCallSetLevel(old_voice, -0x60000);
  SoundNodeCallRampLevel(old_voice, 0x8000, 2, -0x300000);
  const uint32_t state = Block(sizeof(SoundOutRampState));
  SoundNodeCallGetRampState(old_voice, state);
  const SoundOutRampState saved = GuestRef<SoundOutRampState>(state);
  // No frames have been pulled since the ramp was set, so it cannot have finished yet.
  EXPECT_EQ(saved.running, 1u);
  EXPECT_EQ(saved.target_level, -0x300000);
  SoundNodeCallSetRampState(new_voice, state);
  const SoundOutOutputStage& stage = GuestRef<SoundOutOutputStage>(SoundNodeCallTrackOutput(new_voice, 0));
  // The new voice was never given a ramp, so both values can only have come through the state
  // block.
  EXPECT_EQ(stage.target_level, -0x300000);
  EXPECT_EQ(stage.ramp_running, 1u);
  SoundNodeCallDestroy(old_voice, kSoundOutDeleteFree);
  SoundNodeCallDestroy(new_voice, kSoundOutDeleteFree);
}

// What a voice's converter steps by, in frames per 4096.
uint32_t PitchFrames(uint32_t voice) {
  const uint32_t item = GuestRef<SoundSingleVoice>(voice).item;
  // The path runs from the voice to its track item and on to the item's pitch stage, so the voice
  // must have an item; after a failed switch it has none.
  return GuestRef<SoundOutRateConverterBase>(GuestRef<SoundTrackItem>(item).pitch_stage).base_frames;
}

TEST_F(SoundSingleVoiceTest, AStreamedSoundsPitchIsHeldToOneAndReportedOncePerCall) {
  const std::vector<uint8_t> pcm = tools::WritePcm16LeStream(tools::TestSignal(400, 1, 3));
  const uint32_t description = Description(kSoundDecoderPcm16Le, Bytes(pcm), uint32_t(pcm.size()));
  const uint32_t voice = Create(description);
  ASSERT_NE(voice, 0u);
  struct Case {
    uint32_t streamed;
    uint32_t pitch;
    uint32_t frames;  // per 4096
    bool reported;
  };
  const Case cases[] = {
      {0, 0x18000, 6144, false},  // a sound in memory keeps its pitch
      {1, 0x18000, 4096, true},
      {1, 0x10000, 4096, false},
      {1, 0x8000, 2048, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.streamed << " " << c.pitch);
    // The voice reads the description's request word: only the kind matters here.
    GuestRef<SoundMgrNodeType1>(Held(description)).segment.stream = c.streamed;
    GuestRef<SoundPlayParams>(params_).pitch = c.pitch;
    // The 5 is a marker set anew for each row. A call that reports leaves 1, which also shows that
    // it reported once, and a call that does not report leaves the 5.
    g_sound_report_tables->slots[kSoundSingleVoicePitchChannel] = 5;
    SoundNodeCallApplyParams(voice, params_, 0);
    // The step is the pitch divided by 16: 0x18000 gives 6144 and 0x8000 gives 2048. For a
    // streamed sound 0x18000 is first cut to 0x10000, which gives 4096; lower pitches pass
    // unchanged.
    EXPECT_EQ(PitchFrames(voice), c.frames);
    EXPECT_EQ(g_sound_report_tables->slots[kSoundSingleVoicePitchChannel], c.reported ? 1u : 5u);
  }
  SoundNodeCallDestroy(voice, kSoundOutDeleteFree);
}

// A voice's mix is its output parameters: with its own values (the direct bit) it plays at its
// level; positioned, with no listener of the manager's to hear it from, at full level.
TEST_F(SoundSingleVoiceTest, AVoicesMixIsItsOwnValuesOrWhereItIsPlaced) {
  const std::vector<uint8_t> pcm = tools::WritePcm16LeStream(tools::TestSignal(400, 1, 3));
  const uint32_t voice = Create(Description(kSoundDecoderPcm16Le, Bytes(pcm), uint32_t(pcm.size())));
  ASSERT_NE(voice, 0u);
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t heard;
  } cases[] = {{"its own values", kSoundPlayDirect, -0x60000}, {"positioned without a listener", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundPlayParams& p = GuestRef<SoundPlayParams>(params_);
    // Both rows set the same level, so only the direct flag decides whether it is heard or
    // replaced by 0.
    p.level = -0x60000;
    p.flags = c.flags;
    SoundNodeCallApplyParams(voice, params_, 0);
    const SoundTrackItem& item = GuestRef<SoundTrackItem>(GuestRef<SoundSingleVoice>(voice).item);
    EXPECT_EQ(int32_t(GuestRef<SoundOutPanStage>(item.gain_stage).channel_level[0]), SoundLevelConvertInt(c.heard));
  }
  SoundNodeCallDestroy(voice, kSoundOutDeleteFree);
}

TEST_F(SoundSingleVoiceTest, ASwitchPlaysTheNewDescriptionFromItsStartOnTheSameOutput) {
  const std::vector<int16_t> first = tools::TestSignal(2000, 1, 1);
  const std::vector<int16_t> second = tools::TestSignal(1500, 1, 2);
  const std::vector<uint8_t> a = tools::WritePcm16LeStream(first);
  const std::vector<uint8_t> b = tools::WritePcm16LeStream(second);
  const uint32_t voice = Create(Description(kSoundDecoderPcm16Le, Bytes(a), uint32_t(a.size())));
  ASSERT_NE(voice, 0u);
  // Fetched before the switch and used again after it: the switch may change the source behind
  // this stage but not the stage's address.
  const uint32_t output = SoundNodeCallTrackOutput(voice, 0);
  // Part of the first sound, then the switch.
  const uint32_t out = Block(600 * 2);
  const uint32_t request = Block(16);
  GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{600, out};
  // 600 of 2000 samples are taken, so 1400 are still waiting when the switch is made and must be
  // dropped.
  ASSERT_EQ(SoundOutCallPull(output, request, request + 8, 0), kSoundOutPullData);
  const uint32_t next = Description(kSoundDecoderPcm16Le, Bytes(b), uint32_t(b.size()));
  // A return of 1 with no pending source means that the request was accepted and left for the
  // switch to open.
  EXPECT_EQ(SoundNodeCallQueueRequest(voice, Request(next), next), 1) << "memory data is ready: nothing to open ahead";
  EXPECT_EQ(GuestRef<SoundSingleVoice>(voice).pending_source, 0u);
  ASSERT_EQ(SoundNodeCallSwitch(voice, Request(next), next), 1u);
  EXPECT_EQ(GuestRef<SoundOutVoiceBase>(voice).sound_ref, Held(next));
  EXPECT_EQ(SoundNodeCallTrackOutput(voice, 0), output) << "the owner keeps reading the same stage";
  std::vector<int16_t> got;
  EXPECT_EQ(PlayOut(output, 1, got).back(), kSoundSourceEndOfData);
  EXPECT_EQ(got, second);
  SoundNodeCallDestroy(voice, kSoundOutDeleteFree);
}

// A switch whose source refuses the request leaves a voice without source and item: it answers
// as a voice without them, and neither a second switch nor a queued request reaches anything.
TEST_F(SoundSingleVoiceTest, AFailedSwitchEmptiesTheVoiceAndASecondSwitchAnswersZero) {
  const std::vector<uint8_t> pcm = tools::WritePcm16LeStream(tools::TestSignal(400, 1, 4));
  const uint32_t voice = Create(Description(kSoundDecoderPcm16Le, Bytes(pcm), uint32_t(pcm.size())));
  ASSERT_NE(voice, 0u);
  const uint32_t empty = Description(kSoundDecoderPcm16Le, 0, 0);  // memory request without data
  // The failed switch does not fall back to the old sound: source, pending source and item are all
  // gone, although the voice record itself stays and must still be destroyed.
  EXPECT_EQ(SoundNodeCallSwitch(voice, Request(empty), empty), 0u);
  const SoundSingleVoice& v = GuestRef<SoundSingleVoice>(voice);
  EXPECT_EQ(v.source, 0u);
  EXPECT_EQ(v.pending_source, 0u);
  EXPECT_EQ(v.item, 0u);
  EXPECT_EQ(SoundNodeCallSwitch(voice, Request(empty), empty), 0u);
  EXPECT_EQ(SoundNodeCallQueueRequest(voice, Request(empty), empty), 0);
  EXPECT_EQ(SoundNodeCallTrackOutput(voice, 0), 0u);
  EXPECT_EQ(SoundNodeCallGetTime(voice), kSoundUnsetMarker);
  const uint32_t gains = Block(8);
  // The 7 is a marker: a voice without an item must still write its default gains, not leave the
  // caller's words as they were.
  GuestRef<be<uint32_t>>(gains) = 7;
  GuestRef<be<uint32_t>>(gains + 4) = 7;
  SoundNodeCallGainPair(voice, gains, gains + 4, 0);
  EXPECT_EQ(GuestRef<be<uint32_t>>(gains), 0x10000u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(gains + 4), 0x10000u);
  // These calls return nothing to check; the point is that they get through without an item or a
  // source.
  SoundNodeCallPause(voice);
  SoundNodeCallResume(voice);
  SoundNodeCallApplyParams(voice, params_, 0);
  SoundNodeCallDestroy(voice, kSoundOutDeleteFree);
}

TEST_F(SoundSingleVoiceTest, CreationRefusesWhatItCannotPlayAndKeepsNothing) {
  const std::vector<uint8_t> pcm = tools::WritePcm16LeStream(tools::TestSignal(400, 1, 6));
  const uint32_t data = Bytes(pcm);
  struct Case {
    const char* what;
    uint32_t kind;
    uint32_t data;
    SoundOutFormat format;
  };
  const SoundOutFormat mono{kSoundOutFormatPcm16, 16, 1, kRate};
  const Case cases[] = {
      {"a decoder kind without a stage", 0, data, mono},
      {"a decoder kind past the four", 5, data, mono},
      {"a request without data", kSoundDecoderPcm16Le, 0, mono},
      {"an output of six channels", kSoundDecoderPcm16Le, data, {kSoundOutFormatPcm16, 16, 6, kRate}},
      {"an output that is not PCM", kSoundDecoderPcm16Le, data, {3, 16, 1, kRate}},
  };
  const uint32_t heap = *g_sound_heap_bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t description = Description(c.kind, c.data, uint32_t(pcm.size()));
    // The description just made stays allocated until TearDown, so the refused creation is
    // measured from here; it must free every part it had built before it gave up.
    const uint32_t after_records = *g_sound_heap_bytes;
    // The whole format is rewritten for each row, so an unsuitable one from an earlier row cannot
    // be the cause of a later refusal.
    GuestRef<SoundOutFormat>(format_) = c.format;
    GuestRef<be<uint32_t>>(slots_) = 0xABCD;
    EXPECT_EQ(SoundOutVoiceCreateForNode(slots_, Request(description), format_, description, params_), -1);
    EXPECT_EQ(GuestRef<be<uint32_t>>(slots_), 0xABCDu);
    EXPECT_EQ(*g_sound_heap_bytes, after_records);
  }
  GuestRef<be<uint32_t>>(slots_ + 4) = 0;  // an empty description slot
  EXPECT_EQ(SoundSingleVoiceCreate(slots_, Request(Description(1, data, 8)), format_, slots_ + 4, params_), -1);
  EXPECT_GE(*g_sound_heap_bytes, heap);
}

// Pause holds the source and every stage of the item; the playing time follows the decoding
// stage while it plays.
TEST_F(SoundSingleVoiceTest, PauseHoldsTheChainAndResumeLetsItFlowAgain) {
  const std::vector<int16_t> signal = tools::TestSignal(2205, 1, 8);
  const std::vector<uint8_t> pcm = tools::WritePcm16LeStream(signal);
  const uint32_t voice = Create(Description(kSoundDecoderPcm16Le, Bytes(pcm), uint32_t(pcm.size())));
  ASSERT_NE(voice, 0u);
  const uint32_t output = SoundNodeCallTrackOutput(voice, 0);
  const uint32_t out = Block(1000 * 2);
  const uint32_t request = Block(16);
  GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{1000, out};
  SoundNodeCallPause(voice);
  EXPECT_EQ(SoundOutCallPull(output, request, request + 8, 0), kSoundOutPullHeld);
  // The hold must reach the source at the far end as well, not just the stage that the owner
  // pulls.
  EXPECT_EQ(GuestRef<SoundOutNode>(GuestRef<SoundSingleVoice>(voice).source).hold_state, kSoundOutHeld);
  SoundNodeCallResume(voice);
  // The same request is pulled again without being refilled, and after the resume it has to
  // deliver all of its 1000 frames.
  EXPECT_EQ(SoundOutCallPull(output, request, request + 8, 0), kSoundOutPullData);
  EXPECT_EQ(GuestRef<be<uint32_t>>(request + 8), 1000u);
  const float time = SoundNodeCallGetTime(voice);
  EXPECT_GT(time, 0.0f);
  // 1000 frames at 22050 are about 0.0454 s. The time may lag behind what was pulled but must not
  // run ahead of it.
  EXPECT_LE(time, 1000.0f / kRate + 1e-4f);
  SoundNodeCallDestroy(voice, kSoundOutDeleteFree);
}

}  // namespace
}  // namespace tarn::sound
