// The output layer's sequence player on guest records with the single-source and silence voices
// that the node factory makes: nodes play back to back through the segment node with exact joins,
// a node of another type gets its standby voice at the prepare event, notifications are posted
// during the fill and run only when the deferred calls run, a stop ends with the end routine, and
// creation fails cleanly.
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/sound/output/sound_seq_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_event_list.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_output_stop.h"
#include "game/sound/output/sound_output_thread.h"
#include "game/sound/output/sound_segment_node.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_silence.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_voice_tables.h"

namespace tarn::sound {

// The single-source voice as a voice that queues its next segment: its output asks for the next
// one when two frames or fewer are left (once a segment) and reports the segment's end instead of
// its own end; slot 17 counts the queued requests and slot 18 counts the switches to a new one.
struct SeqTestState {
  // A voice's entry is added by the first request and erased by the switch, so the insert succeeds
  // once for a segment and may succeed again for the following one.
  std::set<uint32_t> asked;  // voices that asked for the next segment of their current one
  std::map<uint32_t, uint32_t> delivered;  // frames each voice's output gave of its segment
  uint32_t queued = 0;
  uint32_t switched = 0;
  std::vector<std::string> runs;  // the notifications that ran, with their ids
  std::deque<uint32_t> to_give;   // node slots the segment notification hands to the player
  // The player made last by the fixture's Create. The segment notification gives nodes to it and
  // the end routine inspects it, so a test with several players must keep that in mind.
  uint32_t player = 0;
  std::vector<uint32_t> players;  // every player made, whose voices' outputs are watched
  uint32_t end_calls = 0;
  uint32_t end_user = 0;
  // Sampled inside the end routine, because after the fill returns it could no longer be told
  // whether the voices went before or after the call.
  bool voices_gone_at_end = false;
  std::thread::id test_thread;
  std::atomic<uint32_t> off_test_thread{0};  // notifications run on another thread
};
// Global because the routines called through guest addresses receive only guest words and have no
// way to reach the fixture. It outlives a single test, so SetUp resets it.
SeqTestState g_seq;
// Guards g_seq.runs, which the output thread appends to while the test thread polls its size.
std::mutex g_seq_runs_mutex;

void SoundSeqTestRecordRun(std::string run) {
  // The counter is atomic and is raised outside the mutex, which covers only the list of runs.
  if (std::this_thread::get_id() != g_seq.test_thread) ++g_seq.off_test_thread;
  const std::lock_guard<std::mutex> hold(g_seq_runs_mutex);
  g_seq.runs.push_back(std::move(run));
}

// The single-source voice of a player whose output the stage is, or 0.
uint32_t SoundSeqTestVoiceOf(uint32_t stage) {
  // Both voices of a player are checked, since a standby voice has an output stage too. The first
  // word of a voice is its table address, and comparing it comes before the track output is read,
  // because the standby may be a silence node, which is no single-source voice.
  for (const uint32_t player : g_seq.players) {
    const SoundOutSequencePlayer& p = core::GuestRef<SoundOutSequencePlayer>(player);
    for (const uint32_t voice : {uint32_t(p.voice), uint32_t(p.standby)}) {
      if (voice != 0 && core::GuestRef<be<uint32_t>>(voice) == g_sound_single_voice_table.address() &&
          SoundSingleVoiceTrackOutput(voice, 0) == stage)
        return voice;
    }
  }
  // Stages of other voices, and of players not yet in the list, end up here and keep their
  // ordinary pull status.
  return 0;
}

// Runs the ordinary output pull first and only then reinterprets its status, so samples and the
// produced count are already in place when a different status is returned. The status is what
// leads the player to prepare or to change nodes.
int32_t SoundSeqTestOutputPull(uint32_t stage, uint32_t request, uint32_t produced, uint32_t requester) {
  const int32_t status = SoundOutOutputStagePull(stage, request, produced, requester);
  const uint32_t voice = SoundSeqTestVoiceOf(stage);
  if (voice == 0) return status;
  if (status == kSoundOutPullEnded) return kSoundOutPullSegmentEnd;
  const SoundSingleVoice& v = core::GuestRef<SoundSingleVoice>(voice);
  // The length is in bytes of 16-bit samples: 10 bytes in one channel are 5 frames, and 6000 bytes
  // in two channels are 1500.
  const uint32_t frames = v.request.length / (2 * v.node.base.format.channels);
  const uint32_t delivered = g_seq.delivered[voice] += core::GuestRef<be<uint32_t>>(produced);
  // With 5 frames, a pull of 4 leaves 1, so the next segment is asked for. A further pull of the
  // same segment does not ask again because the insert fails. The test on the status comes first,
  // so a pull that gave no data does not use up the one request.
  if (status == kSoundOutPullData && frames - delivered <= 2 && g_seq.asked.insert(voice).second) {
    return kSoundOutPullWantsNext;
  }
  return status;
}
int32_t SoundSeqTestQueue(uint32_t voice, uint32_t request, uint32_t slot) {
  ++g_seq.queued;
  return SoundSingleVoiceQueueRequest(voice, request, slot);
}
uint32_t SoundSeqTestSwitch(uint32_t voice, uint32_t request, uint32_t slot) {
  // Forgetting the request and the delivered count lets the new segment ask for its own successor.
  // With the old count left in place, the remaining frames would be worked out from the previous
  // segment.
  g_seq.asked.erase(voice);
  g_seq.delivered[voice] = 0;
  ++g_seq.switched;
  return SoundSingleVoiceSwitch(voice, request, slot);
}
// Plays the part of the manager: it records the notification, then hands over at most one waiting
// node. With an empty queue it only records, which is what the tests that give nodes themselves
// rely on.
void SoundSeqTestOnSegment(uint32_t id) {
  SoundSeqTestRecordRun("segment " + std::to_string(id));
  if (g_seq.to_give.empty()) return;
  SoundOutSeqSetNext(g_seq.player, g_seq.to_give.front());
  g_seq.to_give.pop_front();
}
void SoundSeqTestOnFinish(uint32_t id) { SoundSeqTestRecordRun("finish " + std::to_string(id)); }
// Keeps the user word and looks at the player at the moment of the call, so the test can check
// both the argument and that the voices were already gone.
void SoundSeqTestEnd(uint32_t user) {
  ++g_seq.end_calls;
  g_seq.end_user = user;
  const SoundOutSequencePlayer& p = core::GuestRef<SoundOutSequencePlayer>(g_seq.player);
  g_seq.voices_gone_at_end = p.voice == 0 && p.standby == 0;
}
// What the voice's forwarded operations were called with.
std::vector<std::vector<uint32_t>> g_seq_forwarded;
// The leading number of each recorded entry is the slot number of the operation: 12 here, 9 for
// the gain pair and 13 for the ramp.
void SoundSeqTestApply(uint32_t voice, uint32_t block, uint32_t index) { g_seq_forwarded.push_back({12, voice, block, index}); }
void SoundSeqTestGains(uint32_t voice, uint32_t first, uint32_t second) {
  g_seq_forwarded.push_back({9, voice});
  // Two different values, so swapped result addresses would show in the test.
  core::GuestRef<be<uint32_t>>(first) = 5;
  core::GuestRef<be<uint32_t>>(second) = 6;
}
// Only the first and the last argument are recorded, enough to see that the row is passed on
// without being shifted.
void SoundSeqTestRamp(uint32_t voice, uint32_t a, uint32_t, uint32_t, uint32_t, uint32_t e) {
  g_seq_forwarded.push_back({13, voice, a, e});
}
TARN_GUEST_FUNCTION(SoundSeqTestApply);
TARN_GUEST_FUNCTION(SoundSeqTestGains);
TARN_GUEST_FUNCTION(SoundSeqTestRamp);
TARN_GUEST_FUNCTION(SoundSeqTestOutputPull);
TARN_GUEST_FUNCTION(SoundSeqTestQueue);
TARN_GUEST_FUNCTION(SoundSeqTestSwitch);
TARN_GUEST_FUNCTION(SoundSeqTestOnSegment);
TARN_GUEST_FUNCTION(SoundSeqTestOnFinish);
TARN_GUEST_FUNCTION(SoundSeqTestEnd);

namespace {

using core::GuestFieldAddress;
using core::GuestRef;

constexpr uint32_t kRate = 48000;
// The recorded runs hold the id in decimal, so this one appears as "segment 119".
constexpr uint32_t kNotifyId = 0x77;

class SoundSeqPlayerTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_deferred_calls = SoundList{};
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    test::SoundVoiceTablesInit();
    SoundEffectChainTableStaticInit();
    SoundOutSegmentNodeTableStaticInit();
    SoundOutSeqTableStaticInit();
    // The overrides follow the table setup above, which would otherwise write the ordinary
    // routines back over them. They change tables shared by all voices, hence the setup is
    // repeated in TearDown.
    g_sound_out_stage_table->slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundSeqTestOutputPull);
    g_sound_single_voice_table->slots[kSoundNodeSlotQueueRequest] = TARN_GUEST_ADDRESS(SoundSeqTestQueue);
    g_sound_single_voice_table->slots[kSoundNodeSlotSwitch] = TARN_GUEST_ADDRESS(SoundSeqTestSwitch);
    // The notify routines are global settings, so a test that wants notifications has to install
    // them itself before its fills.
    SoundOutSetSegmentNotifyRoutine(0);
    SoundOutSetFinishNotifyRoutine(0);
    g_seq.asked.clear();
    g_seq.delivered.clear();
    g_seq.players.clear();
    g_seq.queued = g_seq.switched = g_seq.player = g_seq.end_calls = g_seq.end_user = 0;
    g_seq.runs.clear();
    g_seq.to_give.clear();
    g_seq.voices_gone_at_end = false;
    g_seq.test_thread = std::this_thread::get_id();
    g_seq.off_test_thread = 0;
    // One block serves several uses by offset: the format at 0, the pull request at 32 with the
    // produced count at 40, and the result words of the forwarding test at 64. New uses must stay
    // clear of these.
    scratch_ = Block(256);
    GuestRef<SoundOutFormat>(Format()) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kRate};
    settings_ = Block(sizeof(SoundPlayParams));
    SoundOutSettingsDefaults(settings_);
    out_ = Block(4096);
  }
  void TearDown() override {
    // Players go first, since they hold addresses of nodes that live in the blocks freed below.
    // Calls still waiting in the deferred list are released next, and only then can the heap count
    // be expected to be zero.
    for (const uint32_t p : players_) SoundOutVoiceCallDelete(p, kSoundOutDeleteFree);
    SoundListFreeAll(g_sound_deferred_calls.address());
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    SoundLocksDestroy();
    SoundOutStageTableStaticInit();  // the voice as it was for the tests that follow
    SoundSingleVoiceTableStaticInit();
    GuestKernelTest::TearDown();
  }
  // Returns zeroed engine heap memory that TearDown frees, so callers must not free it. The node
  // builders depend on the zeroes for the fields they leave unset.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t Format() const { return scratch_; }
  // A slot holding a type-1 node in memory of the interleaved samples, little-endian.
  uint32_t PcmNode(const std::vector<int16_t>& samples, uint32_t channels = 1) {
    // The vector counts single samples, not frames: 3000 values in two channels make 1500 frames
    // and 6000 bytes.
    const uint32_t frames = uint32_t(samples.size()) / channels;
    const uint32_t data = Block(uint32_t(samples.size()) * 2);
    for (uint32_t i = 0; i < samples.size(); ++i) {
      // Written byte by byte because guest words are big-endian while the node's setting names
      // little-endian samples: 300, which is 0x012C, is stored as 2C 01. The unsigned cast makes
      // negative samples split the same way.
      GuestRef<uint8_t>(data + 2 * i) = uint8_t(uint16_t(samples[i]) & 0xFF);
      GuestRef<uint8_t>(data + 2 * i + 1) = uint8_t(uint16_t(samples[i]) >> 8);
    }
    const uint32_t node = Block(sizeof(SoundMgrNodeType1));
    SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(node);
    n.h.type = kSoundMgrNodeSegmentType1;
    n.h.payload = 1;
    n.setting = kSoundDecoderPcm16Le;
    n.channels = channels;
    n.frame_rate = kRate;
    n.segment = SoundOutSegmentRecord{0, data, 0, 0, uint32_t(samples.size()) * 2, frames};
    return Slot(node);
  }
  // A slot holding a silence node of the length.
  uint32_t SilenceNode(float seconds) {
    const uint32_t node = Block(sizeof(SoundMgrNodeType8));
    GuestRef<SoundMgrNodeType8>(node).h.type = kSoundMgrNodeNoSegment;
    GuestRef<SoundMgrNodeType8>(node).length = seconds;
    return Slot(node);
  }
  // The player's calls take the address of a word that holds the node, not the node itself. A slot
  // holding 0 therefore stands for no node.
  uint32_t Slot(uint32_t node) {
    const uint32_t slot = Block(4);
    GuestRef<be<uint32_t>>(slot) = node;
    return slot;
  }
  // The player made with the first node and the next one (none for 0).
  uint32_t Create(uint32_t first_slot, uint32_t next_slot) {
    const uint32_t result = Block(4);
    // A next slot of 0 is replaced by the address of an empty slot, so the creation call gets a
    // readable word in either case.
    if (next_slot == 0) next_slot = Slot(0);
    // A failed creation is not entered in any list, so memory it left behind would show up in the
    // heap check of TearDown.
    if (SoundOutSeqCreate(result, Format(), first_slot, next_slot, settings_) != 0) return 0;
    const uint32_t player = GuestRef<be<uint32_t>>(result);
    players_.push_back(player);
    g_seq.players.push_back(player);
    // Every player gets the same id here. A test that has to tell two players apart sets another
    // id afterwards.
    SoundOutSeqSetNotifyId(player, kNotifyId);
    g_seq.player = player;
    return player;
  }
  SoundOutSequencePlayer& Player(uint32_t player) { return GuestRef<SoundOutSequencePlayer>(player); }
  // One fill as the output thread makes it: the player's node pulled, then the deferred calls.
  int32_t Fill(uint32_t player, uint32_t frames, std::vector<int16_t>* heard, bool run_deferred = true) {
    const uint32_t node = SoundOutCallGetSourceOfVoice(player);
    const uint32_t request = scratch_ + 32;
    GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{frames, out_};
    const int32_t status = SoundOutCallPull(node, request, request + 8, 0);
    for (uint32_t i = 0; i < GuestRef<be<uint32_t>>(request + 8); ++i) heard->push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    if (run_deferred) SoundMgrDeferredRun();
    return status;
  }
  // The player's slot 6: a timed play of the length (16.16 seconds) ending in the test's end routine.
  static void Play(uint32_t player, int32_t length, uint32_t user) {
    // Goes through the player's own table instead of calling a routine by name, so the test covers
    // what the table holds in that slot. A length of 0x10000 is one second.
    bridge::GuestInvoke<void>(SoundOutSlotTarget(player, kSoundNodeSlotRampLevel), player, length, 0u, 0u,
                              TARN_GUEST_ADDRESS(SoundSeqTestEnd), user);
  }
  static uint32_t SoundOutCallGetSourceOfVoice(uint32_t player) { return SoundOutVoiceCallGetSource(player, 0); }

  uint32_t scratch_ = 0;
  uint32_t settings_ = 0;
  uint32_t out_ = 0;
  std::vector<uint32_t> blocks_;
  std::vector<uint32_t> players_;
};

TEST_F(SoundSeqPlayerTest, ThreeNodesPlayBackToBackWithExactJoinsAndTheirNotifications) {
  const std::vector<int16_t> a{101, 102, 103, 104, 105};
  const std::vector<int16_t> b{201, 202, 203, 204, 205, 206, 207};
  const std::vector<int16_t> c{301, 302, 303, 304};
  SoundOutSetSegmentNotifyRoutine(TARN_GUEST_ADDRESS(SoundSeqTestOnSegment));
  SoundOutSetFinishNotifyRoutine(TARN_GUEST_ADDRESS(SoundSeqTestOnFinish));
  const uint32_t player = Create(PcmNode(a), PcmNode(b));
  ASSERT_NE(player, 0u);
  // The manager hands the third node when it hears that the first one is about to run out.
  g_seq.to_give.push_back(PcmNode(c));
  std::vector<int16_t> heard;
  // The nodes hold 5, 7 and 4 frames, 16 in all, so four fills of 4 carry the samples. The first
  // join falls inside the second fill, and the bound of 8 keeps a player that never ends from
  // looping forever.
  for (int i = 0; i < 8 && !SoundOutNodeIsEnded(Player(player).segment_node); ++i) Fill(player, 4, &heard);
  std::vector<int16_t> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(heard, expected);
  // Two and not three, because the first node is given to the voice at creation and is not queued.
  EXPECT_EQ(g_seq.queued, 2u) << "nodes of the same type are queued on the current voice";
  EXPECT_EQ(g_seq.switched, 2u);
  EXPECT_EQ(Player(player).standby, 0u) << "no standby voice for nodes of the same type";
  const std::string id = std::to_string(kNotifyId);
  EXPECT_EQ(g_seq.runs, (std::vector<std::string>{"segment " + id, "finish " + id, "segment " + id, "finish " + id,
                                                  "segment " + id, "finish " + id}));
  // After the last node the player keeps its segment node but has nothing to play.
  EXPECT_EQ(Player(player).voice, 0u);
  EXPECT_EQ(Player(player).current, 0u);
  EXPECT_NE(Player(player).segment_node, 0u);
}

TEST_F(SoundSeqPlayerTest, NotificationsRunOnlyAfterTheFillAndNeverOnceCancelled) {
  SoundOutSetSegmentNotifyRoutine(TARN_GUEST_ADDRESS(SoundSeqTestOnSegment));
  SoundOutSetFinishNotifyRoutine(TARN_GUEST_ADDRESS(SoundSeqTestOnFinish));
  const uint32_t kept = Create(PcmNode({1, 2, 3}), 0);
  const uint32_t cancelled = Create(PcmNode({4, 5, 6}), 0);
  // The cancel below works by id, so this player needs one of its own.
  SoundOutSeqSetNotifyId(cancelled, kNotifyId + 1);
  std::vector<int16_t> heard;
  // Two of three frames leave one, which is enough for the prepare event but not for the segment's
  // end. So one segment notification per player is waiting and no finish.
  Fill(kept, 2, &heard, false);
  Fill(cancelled, 2, &heard, false);
  EXPECT_TRUE(g_seq.runs.empty()) << "the routines run from the deferred calls, not inside the pull";
  EXPECT_EQ(Player(kept).prepared, 1u);
  SoundMgrDeferredCancel(kNotifyId + 1);
  SoundMgrDeferredRun();
  EXPECT_EQ(g_seq.runs, (std::vector<std::string>{"segment " + std::to_string(kNotifyId)}));

  // Without routines nothing is posted, but the flags move all the same.
  SoundOutSetSegmentNotifyRoutine(0);
  SoundOutSetFinishNotifyRoutine(0);
  g_seq.runs.clear();
  const uint32_t quiet = Create(PcmNode({7, 8, 9}), 0);
  Fill(quiet, 2, &heard);
  EXPECT_EQ(Player(quiet).prepared, 1u);
  // The one remaining frame is played and the segment ends within this fill, which takes the
  // player through both flag changes.
  Fill(quiet, 2, &heard);
  EXPECT_EQ(Player(quiet).prepared, 0u);
  EXPECT_EQ(Player(quiet).segment_ended, 0u) << "set at the segment end, cleared by the finish";
  EXPECT_TRUE(g_seq.runs.empty());
}

TEST_F(SoundSeqPlayerTest, TheOutputThreadPostsDuringItsFillAndRunsTheNotificationsAfterIt) {
  SoundOutputThreadTablesStaticInit();
  SoundOutputSetStopBounds(kSoundOutputThreadStopMs, kSoundOutputVoiceStopMs);
  GuestRef<SoundOutFormat>(Format()) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, kRate};
  SoundOutSetSegmentNotifyRoutine(TARN_GUEST_ADDRESS(SoundSeqTestOnSegment));
  SoundOutSetFinishNotifyRoutine(TARN_GUEST_ADDRESS(SoundSeqTestOnFinish));
  // A fill pulls 1200 frames: the first node ends inside the second fill.
  const uint32_t player = Create(PcmNode(std::vector<int16_t>(3000, 1000), 2), PcmNode(std::vector<int16_t>(30000, 2000), 2));
  ASSERT_NE(player, 0u);
  const uint32_t device_slot = Block(4);
  const uint32_t params = Block(sizeof(SoundOutputParams));
  {
    const SoundLockBScope hold;  // the manager's hold, kept while the test sets the device's source
    ASSERT_EQ(SoundOutputCreate(device_slot, Format(), params), 0);
    GuestRef<SoundOutputThread>(GuestRef<be<uint32_t>>(device_slot)).source = Player(player).segment_node;
  }
  // The time limit turns a missing notification into a failed comparison below instead of a test
  // that hangs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      // The lock is held only for the check and is released before the pass and the sleep, so the
      // output thread can record its notifications meanwhile.
      const std::lock_guard<std::mutex> hold(g_seq_runs_mutex);
      if (g_seq.runs.size() >= 2 || std::chrono::steady_clock::now() > until) break;
    }
    orvix::console::AudioRunPass();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The device's source is the player's segment node, so the device is stopped here, before
  // TearDown deletes the player.
  SoundOutputStop(device_slot);
  orvix::console::AudioEngineShutdown();
  const std::string id = std::to_string(kNotifyId);
  EXPECT_EQ(g_seq.runs, (std::vector<std::string>{"segment " + id, "finish " + id}));
  EXPECT_EQ(g_seq.off_test_thread.load(), 2u) << "run by the output thread";
  EXPECT_NE(Player(player).previous, 0u) << "the first node has played";
}

TEST_F(SoundSeqPlayerTest, ANextNodeOfAnotherTypeGetsItsStandbyVoiceAtThePrepareEvent) {
  // Both orders must lead to the same result: a node known beforehand gets its voice during the
  // fill that raises the prepare event, and a node given later gets it in the set-next call
  // itself.
  for (const bool given_after_prepare : {false, true}) {
    SCOPED_TRACE(given_after_prepare ? "given after the prepare event" : "given before the prepare event");
    const uint32_t player = Create(PcmNode({1, 2, 3, 4, 5}), 0);
    SoundOutSequencePlayer& p = Player(player);
    const uint32_t silence = SilenceNode(1.0f);
    std::vector<int16_t> heard;
    if (!given_after_prepare) {
      EXPECT_EQ(SoundOutSeqSetNext(player, silence), 1u);
      EXPECT_EQ(p.standby, 0u) << "nothing is made before the prepare event";
    }
    Fill(player, 4, &heard);
    EXPECT_EQ(p.prepared, 1u);
    if (given_after_prepare) {
      EXPECT_EQ(SoundOutSeqSetNext(player, silence), 1u);
    }
    ASSERT_NE(p.standby, 0u);
    EXPECT_EQ(GuestRef<SoundOutVoiceBase>(p.standby).vtable, g_sound_silence_node_table.address());
    const uint32_t standby = p.standby;
    const uint32_t old_voice = p.voice;
    // A recognisable value put on the outgoing voice, to see that the switch carries the state
    // over to the voice that takes its place.
    GuestRef<SoundOutSegmentVoice>(old_voice).state = 0xABC;
    Fill(player, 4, &heard);
    EXPECT_EQ(p.voice, standby) << "the standby voice takes over at the segment end";
    EXPECT_EQ(p.standby, 0u);
    EXPECT_EQ(GuestRef<SoundOutSegmentVoice>(standby).state, 0xABCu);
    EXPECT_EQ(p.current, GuestRef<be<uint32_t>>(silence));
    EXPECT_EQ(p.base.sound_ref, p.current);
    // The second fill is full although the old node had one frame left: the silence node supplies
    // the other three within the same pull.
    EXPECT_EQ(heard.size(), 8u);
    EXPECT_EQ(std::vector<int16_t>(heard.begin(), heard.begin() + 5), (std::vector<int16_t>{1, 2, 3, 4, 5}));
  }
}

TEST_F(SoundSeqPlayerTest, AStopDestroysTheVoicesThenCallsTheEndRoutineOnce) {
  // 64 frames are far more than the fills below consume, so the end routine can only be reached by
  // the timed play and not by the node running out.
  const uint32_t player = Create(PcmNode(std::vector<int16_t>(64, 9)), 0);
  SoundOutSeqSetNext(player, SilenceNode(1.0f));
  std::vector<int16_t> heard;
  Fill(player, 8, &heard);  // no play yet: the segment node's timed play is not running
  EXPECT_EQ(g_seq.end_calls, 0u);
  // A play of 1/4800 s: ten frames.
  Play(player, 0x10000 / 4800 + 1, 0x1234);
  EXPECT_EQ(Player(player).playing, 1u);
  Fill(player, 8, &heard);
  EXPECT_EQ(g_seq.end_calls, 0u);
  Fill(player, 8, &heard);
  EXPECT_EQ(g_seq.end_calls, 1u);
  EXPECT_EQ(g_seq.end_user, 0x1234u);
  EXPECT_TRUE(g_seq.voices_gone_at_end);
  EXPECT_EQ(Player(player).playing, 0u);
  EXPECT_EQ(Player(player).current, 0u);
  EXPECT_EQ(Player(player).next, 0u);
  // One more fill on the stopped player shows that the end routine is not called a second time.
  Fill(player, 8, &heard);
  EXPECT_EQ(g_seq.end_calls, 1u);
}

TEST_F(SoundSeqPlayerTest, NodesGivenWhilePreparedWaitAsPendingAndTheLastOneGivenWins) {
  const uint32_t player = Create(PcmNode({1, 2, 3, 4, 5}), 0);
  SoundOutSequencePlayer& p = Player(player);
  const uint32_t b = PcmNode({6, 7, 8, 9, 10});
  const uint32_t c = PcmNode({11});
  const uint32_t d = PcmNode({12});
  EXPECT_EQ(SoundOutSeqSetNext(player, b), 1u);
  EXPECT_EQ(g_seq.queued, 0u) << "queued on the voice only at the prepare event";
  std::vector<int16_t> heard;
  Fill(player, 4, &heard);
  EXPECT_EQ(g_seq.queued, 1u);
  EXPECT_EQ(SoundOutSeqSetNext(player, c), 1u);
  EXPECT_EQ(SoundOutSeqSetNext(player, d), 1u);
  EXPECT_EQ(p.next, GuestRef<be<uint32_t>>(b));
  EXPECT_EQ(p.pending, GuestRef<be<uint32_t>>(d)) << "a second pending node replaces the first";
  // This fill plays the last frame of the first node and three of b. The switch makes b current
  // and moves the pending d up to next; c is dropped without being heard.
  Fill(player, 4, &heard);
  EXPECT_EQ(p.current, GuestRef<be<uint32_t>>(b));
  EXPECT_EQ(p.next, GuestRef<be<uint32_t>>(d));
  EXPECT_EQ(p.pending, 0u);
  EXPECT_EQ(heard, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(SoundSeqPlayerTest, VoiceOperationsAreForwardedToTheVoicesItHas) {
  g_seq_forwarded.clear();
  // The recorders are installed before the player is made, because creation already applies the
  // settings and that call is checked first.
  g_sound_single_voice_table->slots[kSoundNodeSlotApplyParams] = TARN_GUEST_ADDRESS(SoundSeqTestApply);
  g_sound_single_voice_table->slots[kSoundNodeSlotGainPair] = TARN_GUEST_ADDRESS(SoundSeqTestGains);
  g_sound_single_voice_table->slots[kSoundNodeSlotRampTrackStage] = TARN_GUEST_ADDRESS(SoundSeqTestRamp);
  const uint32_t player = Create(PcmNode({1, 2, 3, 4, 5}), 0);
  const SoundOutSequencePlayer& p = Player(player);
  const uint32_t own = GuestFieldAddress<SoundOutSequencePlayer>(player, p.settings);
  ASSERT_EQ(g_seq_forwarded.size(), 1u) << "creation applies the settings";
  EXPECT_EQ(g_seq_forwarded[0], (std::vector<uint32_t>{12, p.voice, own, 0}));
  // Changing the caller's block and passing index 3 separates the two possible sources: the voice
  // must be given the player's own block and index 0.
  GuestRef<SoundPlayParams>(settings_).level = -0x30000;
  bridge::GuestInvoke<void>(SoundOutSlotTarget(player, kSoundNodeSlotApplyParams), player, settings_, 3u);
  EXPECT_EQ(p.settings.level, -0x30000) << "the block is the player's own copy";
  EXPECT_EQ(g_seq_forwarded.back(), (std::vector<uint32_t>{12, p.voice, own, 0})) << "stream index 0 always";
  // Slot 13 goes to the standby voice as well.
  SoundOutSeqSetNext(player, SilenceNode(1.0f));
  std::vector<int16_t> heard;
  Fill(player, 4, &heard);
  ASSERT_NE(p.standby, 0u);
  g_seq_forwarded.clear();
  SoundOutSeqFwd13(player, 1, 2, 3, 4, 5);
  EXPECT_EQ(g_seq_forwarded, (std::vector<std::vector<uint32_t>>{{13, p.voice, 1, 5}}))
      << "the silence node has no slot 13: only the current voice is reached";
  const uint32_t words = scratch_ + 64;
  SoundOutSeqFwd9(player, words, words + 4);
  EXPECT_EQ(GuestRef<be<uint32_t>>(words), 5u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(words + 4), 6u);
  EXPECT_EQ(SoundOutSeqGetSource(player, 7), uint32_t(p.segment_node));
  SoundOutSeqOnStopped(player);  // no voice left
  // A nonzero value is put back first, so the zero read afterwards must have been written by the
  // call. The second word still holds the 6 from before.
  GuestRef<be<uint32_t>>(words) = 9;
  SoundOutSeqFwd9(player, words, words + 4);
  EXPECT_EQ(GuestRef<be<uint32_t>>(words), 0u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(words + 4), 0u);
}

TEST_F(SoundSeqPlayerTest, CreationFailsCleanly) {
  const uint32_t empty = Slot(0);
  const uint32_t result = Block(4);
  // Taken after the slot and the result word are allocated, so the comparison covers the creation
  // call alone.
  const uint32_t before = *g_sound_heap_bytes;
  EXPECT_EQ(SoundOutSeqCreate(result, Format(), empty, empty, settings_), -1) << "an empty first node slot";
  EXPECT_EQ(*g_sound_heap_bytes, before) << "nothing was allocated";
  GuestRef<SoundOutFormat>(Format()).bits = 8;
  EXPECT_EQ(Create(PcmNode({1}), 0), 0u) << "a refused format";
  // Restored because the creations below read the same format block and must fail or succeed for
  // their own reasons.
  GuestRef<SoundOutFormat>(Format()).bits = 16;
  const uint32_t stream_node = Block(sizeof(SoundMgrNodeType6));
  GuestRef<SoundMgrNodeType6>(stream_node).h.type = 3;  // no voice for this type
  EXPECT_EQ(Create(Slot(stream_node), 0), 0u) << "no voice for the first node";
  // A player that played out starts over with a fresh voice for the next node given.
  const uint32_t player = Create(PcmNode({1, 2}), 0);
  std::vector<int16_t> heard;
  Fill(player, 4, &heard);
  // The second fill makes sure the end of the two-frame node has been handled, so that the voice
  // is gone before a new node is offered.
  Fill(player, 4, &heard);
  ASSERT_EQ(Player(player).voice, 0u);
  // The refusal must leave the player usable, which the successful call after it shows.
  EXPECT_EQ(SoundOutSeqSetNext(player, Slot(stream_node)), 0u) << "no voice can be made";
  EXPECT_EQ(SoundOutSeqSetNext(player, PcmNode({5, 6})), 1u);
  EXPECT_NE(Player(player).voice, 0u);
  EXPECT_EQ(Player(player).source_id, 0);
}

}  // namespace
}  // namespace tarn::sound
