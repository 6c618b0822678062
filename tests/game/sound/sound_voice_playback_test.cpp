// Direct leaf voices (kind 0) as manager sounds: a leaf played without a voice selector gets an
// instance slot whose pool voice holds a sound the manager plays on its device. The tone is read
// back from the console audio tap: the leaf's pause silences it, its resume brings it back, its
// value is the sound's time, and its release stops the sound and gives the heap back. A finish
// asks the sound and gives the voice back; a refused start leaves no leaf, slot or voice.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_instances.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_instance_play.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_lists.h"
#include "game/sound/output/sound_output_mixer.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {

uint32_t SoundDirectVoiceTestData(uint32_t, uint32_t) { return 0; }
TARN_GUEST_FUNCTION(SoundDirectVoiceTestData);

namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr int32_t kKey = 7;
constexpr int32_t kOwner = 11;
constexpr uint32_t kActionBytes = 96;
constexpr uint32_t kToneFrames = 48000;  // one second: it outlasts the passes read

class SoundDirectVoiceTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    if (HasFatalFailure()) return;
    running_.Start();
    if (HasFatalFailure()) return;
    manager_ = running_.Address();
    const uint32_t manager_heap = *g_sound_heap_bytes;
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_instance_id_counter = 1;
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    slot_ = console::GuestMalloc(8);
    out_ = slot_ + 4;
    const uint32_t handle = console::GuestMalloc(4);
    GuestRef<be<int32_t>>(handle) = kOwner;
    SoundObjectEntry& owner = GuestRef<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle));
    for (auto& callback : owner.voice_callbacks) callback = TARN_GUEST_ADDRESS(SoundDirectVoiceTestData);
    owner_heap_ = *g_sound_heap_bytes - manager_heap;
  }
  void TearDown() override {
    while (g_sound_instance_list->first != 0) {
      GuestRef<be<uint32_t>>(slot_) = g_sound_instance_list->first;
      SoundInstanceRelease(slot_);
    }
    running_.Stop();
    EXPECT_EQ(*g_sound_heap_bytes, owner_heap_) << "only the owner's map entry is left";
    *g_sound_engine_started = 0;
    *g_sound_initialised = 0;
    SoundInstanceFixture::TearDown();
  }
  SoundEngineManager& M() { return running_.Manager(); }
  static double Rms(uint32_t passes = 8) { return SoundManagerRunning::Rms(passes); }
  // A play action of the node without a voice selector: the leaf's voice is a direct one.
  static uint32_t Action(uint32_t node) {
    const uint32_t a = console::GuestMalloc(kActionBytes);
    SoundMemFill(a, 0, kActionBytes);
    GuestRef<be<uint32_t>>(a + 4) = 1;
    GuestRef<be<uint32_t>>(a + 8) = node;
    GuestRef<be<uint32_t>>(a + 16) = 0x10000;  // unit pitch
    GuestRef<be<uint32_t>>(a + 72) = 1;
    return a;
  }
  // The leaf played, or 0.
  uint32_t Play(uint32_t action) {
    GuestRef<be<uint32_t>>(slot_) = action;
    GuestRef<be<uint32_t>>(out_) = 0;
    if (SoundActionPlay(-1, kKey, kOwner, slot_, 0, 0.0f, 0, 0, 0, 0, out_, 0) == 0) return 0;
    return GuestRef<be<uint32_t>>(out_);
  }
  // The pool voice behind the leaf's instance slot.
  uint32_t Voice(uint32_t leaf) {
    const SoundInstanceSlot* s = SoundSlotFromHandle(I(leaf).word32);
    return s == nullptr ? 0 : uint32_t(s->voice);
  }
  void Release(uint32_t leaf) {
    GuestRef<be<uint32_t>>(slot_) = leaf;
    SoundInstanceRelease(slot_);
  }
  static uint32_t SlotsInUse() {
    uint32_t n = 0;
    for (const SoundInstanceSlot& s : g_sound_instance_slots->slots) n += s.free == 0 ? 1 : 0;
    return n;
  }

  SoundManagerRunning running_;
  uint32_t manager_ = 0;
  uint32_t owner_heap_ = 0;
  uint32_t slot_ = 0, out_ = 0;
};

TEST_F(SoundDirectVoiceTest, ADirectVoiceIsHeardPausedResumedTimedAndStopped) {
  const uint32_t node = running_.ToneNode(kToneFrames);
  const uint32_t heap = *g_sound_heap_bytes;
  const uint32_t leaf = Play(Action(node));
  ASSERT_NE(leaf, 0u);
  EXPECT_EQ(I(leaf).voice_kind, 0);
  const uint32_t voice = Voice(leaf);
  const SoundPoolVoiceRecord* record = SoundVoicePoolRecord(voice);
  ASSERT_NE(record, nullptr) << "the slot's voice is a pool voice";
  EXPECT_EQ(record->kind, 0);
  const uint32_t sound = record->output_id;
  ASSERT_TRUE(SoundPlaybackIsListed(manager_, sound)) << "its +16 is a manager sound";
  EXPECT_EQ(SoundInstanceLeafValue(leaf), kSoundUnsetMarker) << "no time before the sound is voiced";

  SoundMgrUpdate();
  const double full = Rms();
  EXPECT_GT(full, 0.05) << "the tone reaches the manager's device";
  const float t1 = SoundInstanceLeafValue(leaf);
  Rms();
  const float t2 = SoundInstanceLeafValue(leaf);
  EXPECT_GT(t1, 0.0f);
  EXPECT_GT(t2, t1) << "the value is the sound's time";

  SoundInstancePauseLeaves(leaf);
  EXPECT_EQ(SlotAt(I(leaf).word32).paused, 1u);
  EXPECT_LT(Rms(), 0.01) << "paused: the sound is held";
  const float held = SoundInstanceLeafValue(leaf);
  Rms();
  EXPECT_EQ(SoundInstanceLeafValue(leaf), held) << "a held sound's time stands still";
  SoundInstanceResumeLeaves(leaf);
  EXPECT_GT(Rms(), 0.5 * full) << "resumed";
  EXPECT_GT(SoundInstanceLeafValue(leaf), held);

  Release(leaf);
  EXPECT_EQ(SoundVoicesInUse(), 0u);
  EXPECT_EQ(SlotsInUse(), 0u) << "the instance slot went back";
  EXPECT_EQ(M().playbacks.count, 0u) << "the sound was stopped and destroyed";
  EXPECT_EQ(M().scheduler.requests.count, 0u);
  SoundOutReleaseListService();
  EXPECT_LT(Rms(), 1e-6) << "silence after the stop";
  EXPECT_EQ(*g_sound_heap_bytes, heap) << "the heap is back";
}

TEST_F(SoundDirectVoiceTest, AFinishAsksTheSoundAndGivesTheVoiceBackEitherWay) {
  struct Case {
    const char* what;
    uint32_t frames;
    uint32_t sounds;
  };
  const Case cases[] = {{"a sound that has ended", 2400, 0}, {"a sound that still plays", kToneFrames, 1}};
  const uint32_t context = console::GuestMalloc(8);
  GuestRef<be<int32_t>>(context) = kOwner;
  GuestRef<be<int32_t>>(context + 4) = kKey;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t leaf = Play(Action(running_.ToneNode(c.frames)));
    ASSERT_NE(leaf, 0u);
    SoundMgrUpdate();
    Rms(32);  // well past the short tone's 50 ms
    const uint32_t voice = Voice(leaf);
    EXPECT_EQ(SoundSlotSixthOp(I(leaf).word32, 0), int32_t(c.sounds)) << "playing answers by the sound";
    EXPECT_EQ(PoolVoiceHeld(voice), c.sounds == 1) << "an ended voice's record goes back once asked";
    if (c.sounds == 0) I(leaf).word32 = kSoundNoVoice;  // as the pass drops an ended voice
    GuestRef<be<uint32_t>>(slot_) = leaf;
    EXPECT_EQ(SoundInstanceFinish(slot_, context), c.sounds);
    EXPECT_EQ(g_sound_instance_list->count, 0);
    EXPECT_EQ(SoundVoicesInUse(), 0u);
    EXPECT_EQ(SlotsInUse(), 0u);
    EXPECT_EQ(M().playbacks.count, 0u) << "the sound ended by itself or was stopped";
  }
}

TEST_F(SoundDirectVoiceTest, ARefusedStartLeavesNoLeafSlotOrVoice) {
  enum class Why { kRefusedWave, kNotAVoiceNode, kManagerStopped };
  const std::pair<const char*, Why> cases[] = {
      {"the node's wave was refused", Why::kRefusedWave},
      {"the node is not a voice node", Why::kNotAVoiceNode},
      {"the manager is not running", Why::kManagerStopped},  // last: the manager stays stopped
  };
  for (const auto& [what, why] : cases) {
    SCOPED_TRACE(what);
    const uint32_t node = running_.ToneNode(kToneFrames);
    if (why == Why::kRefusedWave) SoundOutputWaveRefuse(node);
    if (why == Why::kNotAVoiceNode) GuestRef<SoundBankNode>(node).word(kSoundNodeTypeWord) = 2;
    if (why == Why::kManagerStopped) SoundMgrOutputStop(manager_);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Play(Action(node)), 0u);
    EXPECT_EQ(g_sound_instance_list->count, 0);
    EXPECT_EQ(SoundVoicesInUse(), 0u);
    EXPECT_EQ(SlotsInUse(), 0u);
    EXPECT_EQ(M().playbacks.count, 0u);
    SoundOutputWaveRelease(node);
  }
}

TEST_F(SoundDirectVoiceTest, AnEvaluationKeepsNothingOfTheLastRunsLevelAndPan) {
  // The pass evaluates one block for each run of instances; an owner without a position leaves
  // the level at full and the pan centred, whatever the run before left.
  const uint32_t address = SoundHeapAlloc(sizeof(SoundParamBlock));
  SoundParamBlock& b = At<SoundParamBlock>(address);
  b = SoundParamBlock{};
  b.level = -6 * 65536;
  b.pan = 10;
  b.flags = 0x1 | 0x8;
  SoundInstanceParamsEvaluate(1, kKey, kOwner, address);
  EXPECT_EQ(b.level, 0);
  EXPECT_EQ(b.pan, 64);
  EXPECT_EQ(b.flags, 0u) << "the flags are the evaluation's own";
  SoundHeapFree(address);
}

}  // namespace
}  // namespace tarn::sound
