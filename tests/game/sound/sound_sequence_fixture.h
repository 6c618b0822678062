// Sequence descriptions, their children and parameter records in guest memory for the sequence
// tests. Children carry real data (little-endian PCM in memory, multi-track streams of it), so
// that the play records make real nodes for them; the engine heap's byte count starts at 0 and
// must be back at 0 when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_sequence_entries.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_sequence.h"
#include "game/sound/voices/sound_sequence_entry.h"
#include "game/sound/voices/sound_sequence_player.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "tests/game/sound/sound_voice_tables.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_stream.h"
#include "game/sound/manager/sound_stream_limits.h"
#include "game/sound/sound_async_file.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_folder.h"
#include "tools/sound_streams/sound_stream_writer.h"
#include "tools/sound_streams/multi_track_stream.h"

namespace tarn::sound::test {

struct ItemSpec {
  uint32_t description;
  uint32_t repeat = 0;
  uint32_t group_end = 0;
  int32_t count = 0;
};

struct SequenceSpec {
  std::vector<ItemSpec> items;
  uint16_t loop_start = 0;
  uint16_t passes = 1;
  int8_t mode = 0;
  uint32_t follow_up = 0;  // the follow-up item's description, or 0
};

class SequenceTest : public tarn::test::GuestKernelTest {
 protected:
  template <typename T>
  static T& At(uint32_t address) {
    return core::GuestRef<T>(address);
  }
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_open_stream_count = 0;
    SoundMgrSetStreamLimits(kSoundPlayRecordPoolSize, 0);
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundVoiceTablesInit();
    SoundSequencePlayersStart();
  }
  void TearDown() override {
    for (int i = 0; i < 8; ++i) SoundAsyncFileService();
    SoundSequencePlayersStop();
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), 0u) << "engine heap left behind";
    EXPECT_EQ(SoundPlayRecordsInUse(), 0u) << "play records left behind";
    EXPECT_EQ(*g_sound_open_stream_count, 0u);
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    SoundMgrSetStreamLimits(0, 0);
    SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }

  uint32_t Record(uint32_t size) {
    const uint32_t r = orvix::console::GuestMalloc(size);
    EXPECT_NE(r, 0u);
    orvix::console::GuestMemset(r, 0, size);
    return r;
  }
  // Frames of a type-1 child's data, and the rate of every child's tracks.
  static constexpr uint32_t kChildFrames = 64;
  static constexpr uint32_t kTrackRate = 1000;
  static constexpr int16_t kChildSample = 0x1234;

  // The bytes as a data file of their own after one sector of other data: its guest path.
  uint32_t DataFile(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> file(kSoundSectorBytes, 0xEE);
    file.insert(file.end(), bytes.begin(), bytes.end());
    file.resize((file.size() / kSoundSectorBytes + 2) * kSoundSectorBytes, 0xEE);  // whole sectors
    const std::string path = "game:\\child" + std::to_string(files_++) + ".bin";
    game_.Write(path.substr(6), file);
    const uint32_t name = Record(uint32_t(path.size() + 1));
    for (size_t i = 0; i < path.size(); ++i) At<uint8_t>(name + uint32_t(i)) = uint8_t(path[i]);
    return name;
  }
  // A child description of the type with the length in seconds: type 1 with a little PCM in a
  // data file of its own (or in memory), other types with their head words. A voice queues a
  // request only from a data file or of the other kind than the one it plays.
  uint32_t Child(float length, uint32_t type = kSoundDescTypeStream, uint32_t ready = 1, bool in_memory = false) {
    const uint32_t d = Record(sizeof(SoundMgrNodeType1));
    SoundDescription& h = At<SoundDescription>(d);
    h.h.id = d;
    h.h.type = type;
    h.h.payload = ready;
    h.length = length;
    // The silence node reads its length through the output layer's type-8 view.
    if (type == kSoundDescTypeSilence) At<SoundMgrNodeType8>(d).length = length;
    if (type == kSoundDescTypeStream) {
      const std::vector<uint8_t> pcm = tools::WritePcm16LeStream(std::vector<int16_t>(kChildFrames, kChildSample));
      uint32_t memory = 0;
      if (in_memory) {
        memory = Record(uint32_t(pcm.size()));
        for (size_t i = 0; i < pcm.size(); ++i) At<uint8_t>(memory + uint32_t(i)) = pcm[i];
      }
      SoundMgrNodeType1& n = At<SoundMgrNodeType1>(d);
      n.setting = kSoundDecoderPcm16Le;
      n.channels = 1;
      n.frame_rate = kTrackRate;
      n.playable = 1;
      n.segment = in_memory ? SoundOutSegmentRecord{0, memory, 0, 0, uint32_t(pcm.size()), 0}
                            : SoundOutSegmentRecord{1, DataFile(pcm), kSoundSectorBytes,
                                                    uint32_t(kSoundStreamDefaultBuffering), uint32_t(pcm.size()), 0};
    }
    return d;
  }
  // A multi-track child of tracks mono PCM tracks at kTrackRate, length seconds long, in memory or
  // in a data file; without tracks only its head words.
  uint32_t MultiTrack(float length, uint16_t tracks, uint32_t mix_id, bool streamed = false) {
    const uint32_t d = Child(length, kSoundDescTypeMultiTrack);
    SoundDescription& h = At<SoundDescription>(d);
    h.track_count = tracks;
    h.mix_table_id = mix_id;
    if (tracks < kSoundMinTracks) return d;
    const uint32_t frames = uint32_t(length * float(kTrackRate));
    tools::MultiTrackStreamSpec plan;
    const uint32_t table = Record(uint32_t(sizeof(SoundTrackEntry)) * tracks);
    for (uint32_t t = 0; t < tracks; ++t) {
      plan.setup.emplace_back();
      plan.data.emplace_back(2 * size_t(frames), uint8_t(0x10 + t));
      plan.bytes_per_block.push_back(512);
      SoundTrackEntry& e = At<SoundTrackEntry>(table + uint32_t(sizeof(SoundTrackEntry)) * t);
      e.sample_rate = kTrackRate;
      e.bits = 16;
      e.channels = 1;
      e.setting = kSoundDecoderPcm16Le;
      e.word20 = frames;
    }
    const tools::MultiTrackStream stream = tools::WriteMultiTrackStream(plan);
    const uint32_t size = uint32_t(stream.bytes.size());
    if (streamed) {
      h.request = SoundSourceRequest{1, DataFile(stream.bytes), kSoundSectorBytes,
                                     uint32_t(kSoundStreamDefaultBuffering), size, 0};
    } else {
      const uint32_t data = Record(size);
      for (size_t i = 0; i < stream.bytes.size(); ++i) At<uint8_t>(data + uint32_t(i)) = stream.bytes[i];
      h.request = SoundSourceRequest{0, data, 0, 0, size, 0};
    }
    h.entries = table;
    h.entry_count = tracks;
    return d;
  }
  uint32_t Sequence(const SequenceSpec& plan) {
    const uint32_t d = Record(sizeof(SoundSequenceDescription));
    const uint32_t n = uint32_t(plan.items.size());
    const uint32_t items = Record(uint32_t(sizeof(SoundSequenceItem)) * (n + 1));
    for (uint32_t i = 0; i < n; ++i) {
      SoundSequenceItem& it = At<SoundSequenceItem>(items + i * uint32_t(sizeof(SoundSequenceItem)));
      it.description = plan.items[i].description;
      it.repeat = plan.items[i].repeat;
      it.group_end = plan.items[i].group_end;
      it.repeat_count = plan.items[i].count;
    }
    SoundSequenceDescription& s = At<SoundSequenceDescription>(d);
    s.h.type = kSoundDescTypeSequence;
    s.h.payload = 1;
    s.loop_start = plan.loop_start;
    s.pass_count = plan.passes;
    s.mode = plan.mode;
    s.items = items;
    s.item_count = int32_t(n);
    if (plan.follow_up != 0) {
      const uint32_t f = items + n * uint32_t(sizeof(SoundSequenceItem));
      At<SoundSequenceItem>(f).description = plan.follow_up;
      s.follow_up = f;
    }
    return d;
  }
  // A handle built from the description on the engine heap, as the entry points build one.
  uint32_t Handle(uint32_t description) {
    const uint32_t seq = SoundHeapAlloc(sizeof(SoundSequence));
    EXPECT_NE(seq, 0u);
    return SequenceInit(seq, description);
  }
  void Free(uint32_t seq) {
    SequenceDestroy(seq);
    SoundHeapFree(seq);
  }
  // (description, position) of every entry in list order.
  std::vector<std::pair<uint32_t, int32_t>> Entries(uint32_t seq) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (uint32_t node = At<SoundSequence>(seq).entries.head; node != 0; node = At<SoundListNode>(node).next) {
      const SoundSequenceEntry& e = At<SoundSequenceEntry>(At<SoundListNode>(node).payload);
      out.emplace_back(uint32_t(e.node), int32_t(e.position));
    }
    return out;
  }
  uint32_t EntryAt(uint32_t seq, uint32_t k) {
    uint32_t node = At<SoundSequence>(seq).entries.head;
    for (uint32_t i = 0; i < k; ++i) node = At<SoundListNode>(node).next;
    return At<SoundListNode>(node).payload;
  }
  uint32_t Params(uint32_t start = kSoundNoSequenceStart) {
    const uint32_t p = Record(sizeof(SoundPlayParams));
    At<SoundPlayParams>(p).sequence_start = start;
    At<SoundPlayParams>(p).pitch = 0x10000;
    return p;
  }
  // The play record of a play-record word, which the test expects to exist.
  static SoundPlayRecord& PlayRecord(uint32_t record) {
    SoundPlayRecord* r = SoundPlayRecordAt(record);
    EXPECT_NE(r, nullptr);
    return *r;
  }

  orvix::test::GameFolder game_;
  uint32_t files_ = 0;
  // Frames pulled from the node's first output until seconds of output have been produced or it
  // ends, the file reader served while streamed data is on its way (bounded by a deadline).
  void PlayFor(uint32_t node, float seconds) {
    const uint32_t stage = bridge::GuestInvoke<uint32_t>(SoundOutSlotTarget(node, kSoundNodeSlotTrackOutput), node, 0u);
    ASSERT_NE(stage, 0u);
    const uint32_t rate = At<SoundOutNode>(stage).format.rate;
    constexpr uint32_t kChunk = 1024;
    const uint32_t out = Record(kChunk * 4);
    const uint32_t request = Record(sizeof(SoundOutPullRequest) + 4);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (uint32_t left = uint32_t(seconds * float(rate)); left > 0;) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the node stopped delivering";
      const uint32_t frames = left < kChunk ? left : kChunk;
      At<SoundOutPullRequest>(request) = SoundOutPullRequest{frames, out};
      At<be<uint32_t>>(request + 8) = 0;
      const int32_t status = SoundOutCallPull(stage, request, request + 8, 0);
      if (status < 0 || status == kSoundOutPullEnded) return;
      const uint32_t produced = At<be<uint32_t>>(request + 8);
      SoundAsyncFileService();
      if (produced == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      left -= produced < left ? produced : left;
    }
  }
  // Some of the voice heard (the first 5 ms by default): its stream's request is then complete, as
  // when the voice asks for the next entry, and a queued one can follow it.
  void HearSome(uint32_t record, float seconds = 0.005f) { PlayFor(PlayRecord(record).voice, seconds); }
};

}  // namespace tarn::sound::test
