// The multi-track demultiplexer over tool-written streams of 2 to 11 tracks, read track by track
// through its class table from a scripted source in every chunking: each track gets its setup bytes
// and then its data, ends with 4, and the demux ends once all did. Damaged headers and blocks are
// refused without reading past their buffers, and the engine heap is back at its start afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_track_demux.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/fuzz/sound_scripted_source.h"
#include "tests/game/sound/fuzz/sound_track_demux_input.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/sound_streams/multi_track_stream.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
using test::Scripted;
using tools::MultiTrackDamage;

// Callers are told apart by number: track t is claimed by kOwner + t. The base is nonzero, so
// caller 0 stays free to stand for somebody who holds no track.
constexpr uint32_t kOwner = 0x9000;

// Owns the guest blocks, the scripted source and at most one demux at a time. work_ is shared out
// by offset: the created demux's address at 0, a spare slot at 4, the read request at 8 and the
// count of bytes read at 16.
class SoundTrackDemuxTest : public tarn::test::GuestKernelTest {
 protected:
  // The heap counter starts at 0 so that TearDown can compare it with an absolute value. The class
  // tables are filled before the source or a demux is created, because the tests call both through
  // them. Scripted() outlives a single test, so it is replaced by a fresh one here.
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundMemBufferTableStaticInit();
    SoundBufferPoolTablesStaticInit();
    SoundPacketQueueTableStaticInit();
    SoundTrackDemuxTableStaticInit();
    Scripted() = test::ScriptedByteSource{};
    work_ = SoundHeapAlloc(32);
    out_ = SoundHeapAlloc(0x1000);
    source_ = test::ScriptedSourceCreate(1, 22050);
  }
  // The demux goes first, while the source it was given still exists. The heap counter is read
  // only after the source and both blocks are freed, so anything left in it was allocated by the
  // code under test.
  void TearDown() override {
    DropDemux();
    SoundHeapSetFailureFilter({});
    test::ScriptedSourceDestroy(source_);
    SoundHeapFree(out_);
    SoundHeapFree(work_);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Zeroing demux_ makes this repeatable: Open, the allocation test and TearDown call it without
  // knowing whether a demux exists.
  void DropDemux() {
    if (demux_ != 0) SoundOutCallDelete(demux_, kSoundOutDeleteFree);
    demux_ = 0;
  }
  // A demux of n tracks over the scripted source with the stream, every track claimed.
  void Open(uint32_t n, const std::vector<uint8_t>& stream) {
    DropDemux();
    Scripted().bytes = stream;
    Scripted().position = 0;
    // An ASSERT in this helper leaves the helper, not the calling test. demux_ is stored before
    // the source is added and the tracks are claimed, so a failure there still leaves a demux that
    // TearDown can delete.
    ASSERT_EQ(SoundTrackDemuxCreate(work_, n), 0);
    demux_ = GuestRef<be<uint32_t>>(work_);
    ASSERT_EQ(SoundOutCallAddSource(demux_, source_), 0);
    for (uint32_t t = 0; t < n; ++t) ASSERT_EQ(SoundTrackDemuxClaimTrack(demux_, kOwner + t, t), 1u);
  }
  // Reads as the owner of the given track and appends what arrived to `into`, or drops it when
  // `into` is null. The bytes are collected whatever the status is, so data delivered together
  // with an end or an error would show up in a comparison.
  int32_t Read(uint32_t track, uint32_t bytes, std::vector<uint8_t>* into) {
    GuestRef<SoundByteRequest>(work_ + 8) = SoundByteRequest{bytes, out_};
    const int32_t status = SoundOutCallReadBytes(demux_, work_ + 8, work_ + 16, kOwner + track);
    const uint32_t got = GuestRef<be<uint32_t>>(work_ + 16);
    EXPECT_LE(got, bytes);
    for (uint32_t i = 0; i < got && into; ++i) into->push_back(GuestRef<uint8_t>(out_ + i));
    return status;
  }
  const SoundTrackDemux& D() { return GuestRef<SoundTrackDemux>(demux_); }
  uint32_t work_ = 0, out_ = 0, source_ = 0, demux_ = 0;
};

TEST_F(SoundTrackDemuxTest, TrackCountsOutsideTwoToElevenAreRefused) {
  Open(3, {});
  struct Case {
    uint32_t n, answer, count_after;
  };
  // The cases share one demux, so the counts carry over: 1 and 12 leave the 3 from Open in place,
  // then 2 and 11 are taken. The second 11 shows that setting the count already in force still
  // resets.
  for (const Case c : {Case{1, 0, 3}, Case{12, 0, 3}, Case{2, 1, 2}, Case{11, 1, 11}, Case{11, 1, 11}}) {
    SCOPED_TRACE(c.n);
    // The answer is ignored because kOwner already holds track 0 after Open or after a refused
    // count. What matters is that the track is taken when the count is set.
    SoundTrackDemuxClaimTrack(demux_, kOwner, 0);
    EXPECT_EQ(SoundTrackDemuxSetTrackCount(demux_, c.n), c.answer);
    EXPECT_EQ(D().track_count, c.count_after);
    // An accepted count resets, which unbinds every track.
    EXPECT_EQ(SoundTrackDemuxClaimTrack(demux_, kOwner + 1, 0), c.answer);
    // Frees track 0 after an accepted count, so that kOwner can take it again in the next case.
    // After a refused count kOwner still holds that track.
    SoundTrackDemuxReleaseTrack(demux_, kOwner + 1);
  }
  // The spare slot at work_ + 4 keeps this refused creation apart from the demux under test.
  EXPECT_EQ(SoundTrackDemuxCreate(work_ + 4, 0), -1);
}

TEST_F(SoundTrackDemuxTest, EveryTrackGetsItsSetupThenItsDataInEveryChunking) {
  struct Case {
    uint32_t tracks, bytes;
    bool pad_final;
    uint32_t chunk;  // most bytes per source call
    bool not_yet_between;
    uint32_t request;  // most bytes per read
  };
  // UINT32_MAX puts no limit on a source call beyond what was asked for, while 1 delivers a byte
  // at a time and cuts through the header and every block. A request of 300 against tracks of 45
  // data bytes also covers reads that ask for more than the whole track.
  const Case cases[] = {
      {2, 40, false, UINT32_MAX, false, 64}, {2, 300, true, 7, false, 33},   {3, 100, false, 1, true, 5},
      {3, 64, true, 50, true, 200},          {5, 90, false, 13, false, 17},  {11, 60, false, UINT32_MAX, true, 9},
      {11, 45, true, 3, false, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tracks << " tracks, chunk " << c.chunk << ", request " << c.request);
    tools::MultiTrackStreamSpec plan = tools::MultiTrackTestSpec(c.tracks, c.bytes, c.tracks);
    plan.pad_final = c.pad_final;
    const tools::MultiTrackStream s = tools::WriteMultiTrackStream(plan);
    Open(c.tracks, s.bytes);
    Scripted().chunks = {c.chunk};
    Scripted().not_yet_between = c.not_yet_between;
    std::vector<std::vector<uint8_t>> got(c.tracks);
    std::vector<bool> ended(c.tracks, false);
    uint32_t finished = 0;
    // Tracks are read in turn, so a block fetched for one track leaves slices waiting for the
    // others. The round limit turns a demux that never ends into a failed assertion below instead
    // of a hang.
    for (uint32_t round = 0; finished < c.tracks && round < 20000; ++round) {
      const uint32_t t = round % c.tracks;
      if (ended[t]) continue;
      // Varies the size from 1 to c.request and never asks for 0. With a request of 64, round 0
      // asks for 1 byte and round 1 for 1 + 7919 % 64 = 48.
      const uint32_t ask = 1 + (round * 7919) % c.request;
      const int32_t status = Read(t, ask, &got[t]);
      ASSERT_TRUE(status == 0 || status == kSoundSourceNotYet || status == kSoundSourceEndOfData) << status;
      if (status == kSoundSourceEndOfData) {
        ended[t] = true;
        ++finished;
        EXPECT_EQ(SoundTrackDemuxGetPosition(demux_, kOwner + t), kSoundSourceEndedPosition);
      }
    }
    ASSERT_EQ(finished, c.tracks);
    // s.tracks[t] holds the setup bytes followed by the data, so one comparison covers content,
    // order and length.
    for (uint32_t t = 0; t < c.tracks; ++t) EXPECT_EQ(got[t], s.tracks[t]) << "track " << t;
    EXPECT_EQ(D().base.hold_state, kSoundOutEnded) << "every track ended";
    // A read after the end of the whole demux answers kSoundOutPullEnded, not the
    // kSoundSourceEndOfData that closed the single tracks.
    EXPECT_EQ(Read(0, 4, nullptr), kSoundOutPullEnded);
    EXPECT_EQ(D().setup_data, 0u) << "the setup area goes once every track has its bytes";
  }
}

TEST_F(SoundTrackDemuxTest, SetupBytesComeBeforeAnyBlockIsRead) {
  const tools::MultiTrackStream s = tools::WriteMultiTrackStream(tools::MultiTrackTestSpec(2, 64, 1));
  Open(2, s.bytes);
  std::vector<uint8_t> got;
  const size_t setup = s.tracks[0].size() - 64;  // 3 bytes
  ASSERT_EQ(setup, 3u);
  for (size_t i = 0; i < setup; ++i) ASSERT_EQ(Read(0, 1, &got), 0);
  // The second entry is compared with itself, so its size is left open. What is fixed is that the
  // first request was 76 bytes and that exactly two requests were made for three one-byte reads.
  EXPECT_EQ(Scripted().asked, (std::vector<uint32_t>{76, Scripted().asked[1]})) << "header and setup area only";
  EXPECT_EQ(got, std::vector<uint8_t>(s.tracks[0].begin(), s.tracks[0].begin() + 3));
  EXPECT_EQ(SoundTrackDemuxGetPosition(demux_, kOwner), 0) << "setup bytes are not track data";

  // Track 0 (16 bytes a block) reads just enough blocks; track 1's slices wait in its queue.
  ASSERT_EQ(Read(0, 40, &got), 0);
  // 40 bytes at 16 a block need three blocks, since two give only 32. They are asked for in one
  // source call. The three blocks bring 48 bytes, yet the position below is 40: it counts what was
  // handed over, not what was read.
  EXPECT_EQ(Scripted().asked.back(), 3 * s.block_size);
  EXPECT_EQ(SoundTrackDemuxGetPosition(demux_, kOwner), 40);
  // The queues lie side by side in track order, so track 1's is one SoundPacketQueue past the
  // first. It holds two slices of 24 bytes and a shorter one of 15, 63 in all.
  const uint32_t queue1 = D().track_queues + sizeof(SoundPacketQueue);
  EXPECT_EQ(GuestRef<SoundPacketQueue>(queue1).queued_bytes, 24u + 24u + 15u) << "its slices of those three blocks";
}

TEST_F(SoundTrackDemuxTest, NothingYetDuringABlockReadOwesTheSetupBytesAgain) {
  const tools::MultiTrackStream s = tools::WriteMultiTrackStream(tools::MultiTrackTestSpec(2, 64, 4));
  Open(2, s.bytes);
  Scripted().not_yet_between = true;  // every other source call has nothing yet
  std::vector<int32_t> statuses;
  std::vector<uint8_t> got;
  // The first read meets nothing at the header, the second gets the header but no setup area, the
  // third gets the setup area but no block, and the fourth succeeds. The third must report 0 bytes
  // and still owe the setup bytes; if it counted them as delivered, the fourth read would start
  // with data.
  for (int i = 0; i < 6 && got.empty(); ++i) {
    statuses.push_back(Read(0, 20, &got));
    if (got.empty()) {
      EXPECT_EQ(GuestRef<be<uint32_t>>(work_ + 16), 0u);
    }
  }
  // Header, setup area and the block read each meet one "nothing yet" first.
  EXPECT_EQ(statuses, (std::vector<int32_t>{kSoundSourceNotYet, kSoundSourceNotYet, kSoundSourceNotYet, 0}));
  EXPECT_EQ(got, std::vector<uint8_t>(s.tracks[0].begin(), s.tracks[0].begin() + 20)) << "the setup bytes first";
}

TEST_F(SoundTrackDemuxTest, DamagedStreamsAreRefusedWithoutReadingPastTheirBuffers) {
  struct Case {
    const char* name;
    MultiTrackDamage damage;
    bool ends_demux;  // state 2 after the refusal
  };
  // Each of these answers -1. The last column separates damage that also ends the whole demux from
  // damage in a block's kind or in the final block, after which the state is not ended.
  const Case cases[] = {
      {"version", MultiTrackDamage::kVersion, true},
      {"block header size", MultiTrackDamage::kBlockHeaderSize, true},
      {"a claimed track without bytes per block", MultiTrackDamage::kZeroTrackBytes, true},
      {"setup sizes past the setup area", MultiTrackDamage::kSetupOverrun, true},
      {"block counts past the block", MultiTrackDamage::kBlockOverrun, true},
      {"counts that wrap", MultiTrackDamage::kHugeBlockCount, true},
      {"block of another kind", MultiTrackDamage::kBlockKind, false},
      {"a track without bytes in the final block", MultiTrackDamage::kEmptyFinalSlice, false},
      {"final block out of sync", MultiTrackDamage::kFinalOutOfSync, false},
  };
  for (const uint32_t tracks : {2u, 3u, 11u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << tracks << " tracks, " << c.name);
      tools::MultiTrackStreamSpec plan = tools::MultiTrackTestSpec(tracks, 50, 5);
      plan.damage = c.damage;
      Open(tracks, tools::WriteMultiTrackStream(plan).bytes);
      int32_t status = 0;
      // Damage in the final block shows only after the good blocks before it, so reading goes on
      // past successes and ended tracks until -1 appears. The 200 rounds bound that search.
      for (uint32_t round = 0; round < 200 && status != -1; ++round) status = Read(round % tracks, 64, nullptr);
      EXPECT_EQ(status, -1);
      EXPECT_EQ(D().base.hold_state == kSoundOutEnded, c.ends_demux);
    }
  }
}

TEST_F(SoundTrackDemuxTest, CallersWithoutATrackAreRefused) {
  Open(2, tools::WriteMultiTrackStream(tools::MultiTrackTestSpec(2, 20, 0)).bytes);
  // With two tracks open only kOwner and kOwner + 1 hold one. The request is written by hand
  // because Read adds kOwner to its argument.
  for (const uint32_t caller : {0u, kOwner + 5}) {
    SCOPED_TRACE(caller);
    EXPECT_EQ(SoundOutCallGetPosition(demux_, caller), -1);
    GuestRef<SoundByteRequest>(work_ + 8) = SoundByteRequest{8, out_};
    EXPECT_EQ(SoundOutCallReadBytes(demux_, work_ + 8, work_ + 16, caller), -1);
    EXPECT_EQ(GuestRef<be<uint32_t>>(work_ + 16), 0u);
  }
  EXPECT_TRUE(Scripted().asked.empty()) << "nothing is read for them";
  // A binding can be released once; the second try finds nothing to release. The freed track can
  // then go to an owner the demux has not seen before, and with two tracks the valid indices end
  // at 1.
  EXPECT_EQ(SoundTrackDemuxReleaseTrack(demux_, kOwner + 1), 1u);
  EXPECT_EQ(SoundTrackDemuxReleaseTrack(demux_, kOwner + 1), 0u);
  EXPECT_EQ(SoundTrackDemuxClaimTrack(demux_, kOwner + 7, 1), 1u);
  EXPECT_EQ(SoundTrackDemuxClaimTrack(demux_, kOwner + 8, 1), 0u) << "a claimed track is not free";
  EXPECT_EQ(SoundTrackDemuxClaimTrack(demux_, kOwner + 8, 2), 0u) << "past the track count";
}

TEST_F(SoundTrackDemuxTest, ARestartedDemuxPlaysTheStreamAgain) {
  const tools::MultiTrackStream s = tools::WriteMultiTrackStream(tools::MultiTrackTestSpec(3, 70, 9));
  Open(3, s.bytes);
  SoundTrackDemuxRestart(demux_);  // from now on the end of every track leaves the demux flowing
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // Each track is drained completely before the next is touched, so the slices of the later
    // tracks have to wait in their queues through the whole of track 0. The limit of 100 reads of
    // 25 bytes is far above the roughly 70 data bytes of a track.
    for (uint32_t t = 0; t < 3; ++t) {
      std::vector<uint8_t> got;
      int32_t status = 0;
      for (int i = 0; i < 100 && status == 0; ++i) status = Read(t, 25, &got);
      EXPECT_EQ(status, kSoundSourceEndOfData);
      EXPECT_EQ(got, s.tracks[t]) << "track " << t << ": its setup bytes again, then its data";
    }
    EXPECT_EQ(D().base.hold_state, kSoundOutFlowing);
    // The stream has to be back at its first byte before the next read, because a restarted demux
    // reads the header and the setup area again.
    Scripted().position = 0;  // the owner repositions the source
    SoundTrackDemuxRestart(demux_);
  }
}

TEST_F(SoundTrackDemuxTest, FailedAllocationsLeaveADemuxThatRefusesReads) {
  // Every allocation in turn fails once: creation or reading fails cleanly, nothing leaks.
  const tools::MultiTrackStream s = tools::WriteMultiTrackStream(tools::MultiTrackTestSpec(2, 60, 3));
  // The filter refuses exactly one allocation, the one with index `failing`, and lets later ones
  // through. Low indices hit the creation, higher ones the setup or the reads, and an index past
  // the last allocation gives an undisturbed run.
  for (uint32_t failing = 0; failing < 40; ++failing) {
    SCOPED_TRACE(failing);
    DropDemux();
    Scripted().bytes = s.bytes;
    Scripted().position = 0;
    uint32_t n = 0;
    SoundHeapSetFailureFilter([&](uint32_t) { return n++ == failing; });
    if (SoundTrackDemuxCreate(work_, 2) != 0) continue;
    demux_ = GuestRef<be<uint32_t>>(work_);
    // The answers of these three calls are not checked, since any of them may be where the
    // allocation fails. The reads below must cope with whatever state results, and TearDown's heap
    // check shows whether something was lost.
    SoundOutCallAddSource(demux_, source_);
    SoundTrackDemuxClaimTrack(demux_, kOwner, 0);
    SoundTrackDemuxClaimTrack(demux_, kOwner + 1, 1);
    for (uint32_t round = 0; round < 40; ++round) {
      const int32_t status = Read(round % 2, 30, nullptr);
      if (status == -1 || status == kSoundOutPullEnded) break;
    }
    SoundHeapSetFailureFilter({});
  }
}

// The fuzz target's seeds, whole and cut short, and writer streams with random bytes changed.
TEST(SoundTrackDemuxSeedsTest, FuzzSeedsAndDamagedStreamsEndCleanly) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_track_demux_fuzz", 96, 11, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundTrackDemuxInputRun(data, size), "") << size << " bytes";
  });
  // Guards against a pass that replayed nothing because the seeds were not found.
  EXPECT_GE(seeds, 8u);
  uint32_t random = 152;
  for (int round = 0; round < 150; ++round) {
    const uint32_t tracks = 2 + uint32_t(round) % 10;
    // The input starts with two bytes of its own, the track count less 2 (0 to 9) and the round
    // number; the stream follows from index 2.
    std::vector<uint8_t> input{uint8_t(tracks - 2), uint8_t(round)};
    const tools::MultiTrackStream s = tools::WriteMultiTrackStream(tools::MultiTrackTestSpec(tracks, 30 + uint32_t(round), uint32_t(round)));
    input.insert(input.end(), s.bytes.begin(), s.bytes.end());
    // Flips one bit at three places chosen by a generator with a fixed start, so a failing round
    // can be repeated. The offset of 2 keeps the flips out of the two leading bytes, and the
    // unsigned wraparound is part of the generator.
    for (int c = 0; c < 3; ++c) {
      random = random * 1664525u + 1013904223u;
      input[2 + (random >> 8) % (input.size() - 2)] ^= uint8_t(1u << ((random >> 4) & 7));
    }
    ASSERT_EQ(test::SoundTrackDemuxInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

}  // namespace
}  // namespace tarn::sound
