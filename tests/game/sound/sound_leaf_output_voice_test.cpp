// Leaf voices of kinds 1 to 3 as manager sounds: a leaf played with such a kind gets a voice
// record whose sound the manager plays on its device once the engine's frame voices it. The tone
// is read back from the console audio tap, mixed by the feed thread: the leaf's pause silences it, its resume brings it back, its value is the sound's
// time, and its release stops the sound and gives the heap back. A leaf's finish asks its sound
// (which may have ended by itself) and gives the voice back; a manager that is not running
// refuses the voice and leaves no leaf. A play action whose voice the manager makes itself
// (selector 0) plays a resident bank wave as the manager's sound, starts a layer as containers
// start their children (its tones are manager sounds), and a silence as the manager's sound of its
// length. A posted sound is held, let go and faded out at the device, and its start, pause and
// resume fades ramp there; a node without a loaded wave gets no voice; sounds opened from a
// second guest thread while the frames run all end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_instances.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instance_play.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_lists.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"
#include "orvix/console/heaps.h"
#include "orvix/console/threads.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_engine_frame.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {

uint32_t SoundLeafOutputTestData(uint32_t, uint32_t) { return 0; }
TARN_GUEST_FUNCTION(SoundLeafOutputTestData);

// The body of the second guest thread of the test that opens sounds from it.
std::function<void()> g_sound_leaf_post_body;
uint32_t SoundLeafOutputTestThread(uint32_t) {
  g_sound_leaf_post_body();
  return 0;
}
TARN_GUEST_FUNCTION(SoundLeafOutputTestThread);

namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr int32_t kKey = 7;
constexpr int32_t kOwner = 11;
constexpr uint32_t kActionBytes = 96;
constexpr uint32_t kToneFrames = 48000;  // one second: it outlasts the passes read

class SoundLeafOutputVoiceTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    if (HasFatalFailure()) return;
    running_.Start();
    if (HasFatalFailure()) return;
    running_.FeedStart();
    if (HasFatalFailure()) return;
    manager_ = running_.Address();
    sound_heap_ = *g_sound_heap_bytes;
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_instance_id_counter = 1;
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    slot_ = console::GuestMalloc(8);
    out_ = slot_ + 4;
    const uint32_t handle = console::GuestMalloc(4);
    GuestRef<be<int32_t>>(handle) = kOwner;
    SoundObjectEntry& owner = GuestRef<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle));
    for (auto& callback : owner.voice_callbacks) callback = TARN_GUEST_ADDRESS(SoundLeafOutputTestData);
    owner_heap_ = *g_sound_heap_bytes - sound_heap_;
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
  uint32_t ToneNode(uint32_t frames) { return running_.ToneNode(frames); }
  static double Rms(uint32_t passes = 8) { return SoundManagerRunning::HeardRms(passes); }
  // A play action (selector set: the voice is made by kind) of the node.
  uint32_t Action(uint32_t node) {
    const uint32_t a = console::GuestMalloc(kActionBytes);
    SoundMemFill(a, 0, kActionBytes);
    GuestRef<be<uint32_t>>(a + 4) = 1;
    GuestRef<be<uint32_t>>(a + 8) = node;
    GuestRef<be<uint32_t>>(a + 16) = 0x10000;  // unit pitch
    GuestRef<be<uint32_t>>(a + 72) = 1;
    GuestRef<be<uint32_t>>(a + 80) = 1;
    return a;
  }
  // The leaf played with the voice kind, or 0.
  uint32_t Play(uint32_t action, int32_t kind) {
    GuestRef<be<uint32_t>>(slot_) = action;
    GuestRef<be<uint32_t>>(out_) = 0;
    if (SoundActionPlay(-1, kKey, kOwner, slot_, 0, 0.0f, 0, 0, kind, 0, out_, 0) == 0) return 0;
    return GuestRef<be<uint32_t>>(out_);
  }
  uint32_t Sound(uint32_t leaf) { return SoundVoicePoolRecord(I(leaf).word32)->output_id; }
  // A tone with level offset 0 and a payload word, as a loaded bank's node has them.
  uint32_t LoadedTone(uint32_t frames) {
    const uint32_t tone = ToneNode(frames);
    GuestRef<SoundBankNode>(tone).word(kSoundNodeLevelWord) = 0;
    GuestRef<SoundBankNode>(tone).word(kSoundNodePayloadWord) = 1;
    return tone;
  }
  // The leaf of a play action whose voice the manager makes itself (selector 0), or 0.
  uint32_t PlayDirect(uint32_t node) {
    const uint32_t action = Action(node);
    GuestRef<be<uint32_t>>(action + 80) = 0;
    return Play(action, 0);
  }
  // The leaf's voice is an instance slot whose node plays as this many manager sounds, no pool voice.
  void ExpectManagerSounds(uint32_t leaf, uint32_t sounds) {
    EXPECT_NE(SoundSlotFromHandle(I(leaf).word32), nullptr);
    EXPECT_EQ(M().playbacks.count, sounds);
    EXPECT_EQ(SoundVoicesInUse(), 0u) << "no pool voice";
  }
  // The leaf's finish for the test's owner and key: what still sounds.
  uint32_t Finish(uint32_t leaf) {
    const uint32_t context = console::GuestMalloc(8);
    GuestRef<be<int32_t>>(context) = kOwner;
    GuestRef<be<int32_t>>(context + 4) = kKey;
    GuestRef<be<uint32_t>>(slot_) = leaf;
    const uint32_t sounds = SoundInstanceFinish(slot_, context);
    console::GuestFree(context);
    return sounds;
  }
  void Release(uint32_t leaf) {
    GuestRef<be<uint32_t>>(slot_) = leaf;
    SoundInstanceRelease(slot_);
  }

  SoundManagerRunning running_;
  uint32_t manager_ = 0;
  uint32_t sound_heap_ = 0, owner_heap_ = 0;
  uint32_t slot_ = 0, out_ = 0;
};

TEST_F(SoundLeafOutputVoiceTest, AKindOneVoiceIsHeardPausedResumedTimedAndReleased) {
  const uint32_t node = ToneNode(kToneFrames);
  const uint32_t heap = *g_sound_heap_bytes;
  const uint32_t leaf = Play(Action(node), 1);
  ASSERT_NE(leaf, 0u);
  ASSERT_NE(SoundVoicePoolRecord(I(leaf).word32), nullptr);
  const uint32_t sound = Sound(leaf);
  ASSERT_TRUE(SoundPlaybackIsListed(manager_, sound)) << "the voice's +16 is a manager sound";
  EXPECT_EQ(SoundVoiceStateWord(I(leaf).word32), 0u);
  EXPECT_EQ(SoundInstanceVoiceValue(leaf), kSoundUnsetMarker) << "no time before the sound is voiced";

  SoundEngineFrame();
  const double full = Rms();
  EXPECT_GT(full, 0.05) << "the tone reaches the manager's device";
  const float t1 = SoundInstanceVoiceValue(leaf);
  Rms();
  const float t2 = SoundInstanceVoiceValue(leaf);
  EXPECT_GT(t1, 0.0f);
  EXPECT_GT(t2, t1) << "the value is the sound's time";

  SoundInstancePauseLeaves(leaf);
  EXPECT_LT(Rms(), 0.01) << "paused: the sound is held";
  SoundInstanceResumeLeaves(leaf);
  EXPECT_GT(Rms(), 0.5 * full);

  Release(leaf);
  EXPECT_EQ(SoundVoicesInUse(), 0u);
  EXPECT_EQ(M().playbacks.count, 0u) << "the sound was stopped and destroyed";
  EXPECT_EQ(M().scheduler.requests.count, 0u);
  SoundEngineFrame();  // the device update services the release list
  EXPECT_LT(Rms(), 1e-6);
  EXPECT_EQ(*g_sound_heap_bytes, heap) << "the heap is back";
}

TEST_F(SoundLeafOutputVoiceTest, EveryOutputKindPlaysTheLeafsNodeThroughTheManager) {
  const uint32_t node = ToneNode(kToneFrames);
  for (int32_t kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    const uint32_t leaf = Play(Action(node), kind);
    ASSERT_NE(leaf, 0u);
    EXPECT_EQ(SoundVoicePoolRecord(I(leaf).word32)->kind, kind);
    SoundEngineFrame();
    EXPECT_GT(Rms(), 0.05);
    EXPECT_GT(SoundInstanceVoiceValue(leaf), 0.0f);
    Release(leaf);
    EXPECT_EQ(M().playbacks.count, 0u);
  }
  EXPECT_EQ(SoundVoicesInUse(), 0u);
}

// A sound that has ended by itself (50 ms) and one that still plays when the leaf finishes.
struct FinishCase {
  const char* what;
  uint32_t frames;
  uint32_t sounds;
};
constexpr FinishCase kFinishCases[] = {{"a sound that has ended", 2400, 0}, {"a sound that still plays", kToneFrames, 1}};

// A frame voices the leaf's sounds: heard at level while they play, or past the short ones' 50 ms;
// the leaf's finish then finds them ended or stops them, and nothing is left heard or playing.
class SoundLeafHeardTest : public SoundLeafOutputVoiceTest {
 protected:
  void ExpectHeardThenFinished(uint32_t leaf, const FinishCase& c, double level, double tolerance) {
    SoundEngineFrame();
    if (c.sounds != 0) {
      EXPECT_NEAR(Rms(), level, tolerance) << "heard at its level";
    } else {
      Rms(32);
    }
    EXPECT_EQ(Finish(leaf), c.sounds);
    EXPECT_EQ(g_sound_instance_list->count, 0);
    EXPECT_EQ(M().playbacks.count, 0u) << "ended by itself or stopped";
    SoundEngineFrame();  // the device update services the release list
    EXPECT_LT(Rms(), 1e-6);
  }
};

TEST_F(SoundLeafOutputVoiceTest, ALeafsFinishAsksItsSoundAndGivesItsVoiceBackEitherWay) {
  for (const FinishCase& c : kFinishCases) {
    SCOPED_TRACE(c.what);
    const uint32_t leaf = Play(Action(ToneNode(c.frames)), 1);
    ASSERT_NE(leaf, 0u);
    SoundEngineFrame();
    Rms(32);  // well past the short tone's 50 ms
    EXPECT_EQ(Finish(leaf), c.sounds);
    EXPECT_EQ(g_sound_instance_list->count, 0);
    EXPECT_EQ(SoundVoicesInUse(), 0u) << "the voice record went back";
    EXPECT_EQ(M().playbacks.count, 0u) << "the sound ended by itself or was stopped";
  }
}

// A resident bank wave that a play action starts (selector 0) is the manager's sound, heard at its
// level; the leaf's finish finds a short one ended by itself and stops a long one.
TEST_F(SoundLeafHeardTest, AResidentWaveThatAPlayActionStartsIsTheManagersSound) {
  for (const FinishCase& c : kFinishCases) {
    SCOPED_TRACE(c.what);
    const uint32_t leaf = PlayDirect(LoadedTone(c.frames));
    ASSERT_NE(leaf, 0u);
    ExpectManagerSounds(leaf, 1);
    ExpectHeardThenFinished(leaf, c, 0.5 / std::sqrt(2.0), 0.03);  // the tone at its own level
  }
}

// The leaf's voice is the layer's slot and each child a manager sound, heard once the frame voices
// them; the leaf's finish finds short tones ended by themselves and stops long ones, and either way
// the layer, its children's slots and their sounds are gone (the heap is checked at the end).
TEST_F(SoundLeafHeardTest, ALayerThatAPlayActionStartsPlaysItsChildrenThroughTheManager) {
  const auto layer = [&](uint32_t frames) {
    const uint32_t table = console::GuestMalloc(2 * sizeof(SoundLayerEntry));
    SoundMemFill(table, 0, 2 * sizeof(SoundLayerEntry));
    for (uint32_t i = 0; i < 2; ++i) {
      SoundLayerEntry& e = GuestRef<SoundLayerEntry>(table + i * uint32_t(sizeof(SoundLayerEntry)));
      e.child = LoadedTone(frames);
      e.condition_bit = -1;
    }
    const uint32_t node = console::GuestMalloc(sizeof(SoundLayerNode));
    SoundMemFill(node, 0, sizeof(SoundLayerNode));
    SoundLayerNode& n = GuestRef<SoundLayerNode>(node);
    n.h.type = kSoundNodeTypeLayer;
    n.h.payload = 1;
    n.table = table;
    n.count = 2;
    return node;
  };
  for (const FinishCase& c : kFinishCases) {
    SCOPED_TRACE(c.what);
    const uint32_t leaf = PlayDirect(layer(c.frames));
    ASSERT_NE(leaf, 0u);
    ExpectManagerSounds(leaf, 2);  // each tone
    const SoundInstanceSlot* s = SoundSlotFromHandle(I(leaf).word32);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SoundNodeType(s->node), kSoundNodeTypeLayer);
    ExpectHeardThenFinished(leaf, c, 2 * 0.5 / std::sqrt(2.0), 0.05);  // both tones, in phase, each at 0.5
  }
}

// The owner's level changed while a sound plays reaches the voice that the node start made: each
// frame's block goes to the voice through its slot's level operation, and the new level is heard;
// the way back is heard too. Once
// the sound has ended by itself, the next frame's update lets the leaf go.
TEST_F(SoundLeafHeardTest, ALevelChangeAfterTheStartIsHeardAndTheLeafGoesWithItsSound) {
  struct Case {
    const char* what;
    int32_t level_db;
    double gain;
  };
  const Case cases[] = {{"6 dB down", -6, 0.501}, {"20 dB down", -20, 0.1}, {"back to full", 0, 1.0}};
  const uint32_t action = Action(LoadedTone(3 * kToneFrames));
  GuestRef<be<uint32_t>>(action + 80) = 0;  // the manager makes the voice
  GuestRef<be<uint32_t>>(action + 56) = 1;  // it plays on: every pass updates the leaf
  GuestRef<be<uint32_t>>(slot_) = action;
  ASSERT_NE(SoundEventPost(-1, kKey, kOwner, slot_, 0, 0.0f, 0, 0, 0, 0), -1) << "posted as the game posts it";
  const uint32_t leaf = g_sound_instance_list->first;
  ASSERT_NE(leaf, 0u);
  ExpectManagerSounds(leaf, 1);
  SoundEngineFrame();
  const double full = Rms();
  EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.03);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundObjectSetLevel(kOwner, float(c.level_db));
    // One frame hands the voice's request its new settings, the next frame's allocation pass the
    // voice.
    SoundEngineFrame();
    SoundEngineFrame();
    EXPECT_NEAR(Rms() / full, c.gain, 0.05 * c.gain + 0.01);
  }
  SoundMgrVoiceStop(SoundSlotFromHandle(I(leaf).word32)->voice);  // the sound ends under the leaf
  EXPECT_EQ(M().playbacks.count, 0u);
  SoundEngineFrame();
  EXPECT_EQ(g_sound_instance_list->count, 0) << "the leaf's update found its voice gone";
  EXPECT_EQ(SoundSlotFromHandle(I(leaf).word32), nullptr);
}

// A posted sound that plays on, held and let go again by the front end: its pause silences the
// manager's sound at the device and its resume brings it back; a stop with a fade lowers it over
// the frames of the fade (the sound engine's clock stepped 20 ms a frame), then the leaf goes and
// nothing is heard.
TEST_F(SoundLeafHeardTest, APostedSoundIsHeldLetGoAndFadedOutAtTheDevice) {
  const uint32_t action = Action(LoadedTone(3 * kToneFrames));
  GuestRef<be<uint32_t>>(action + 80) = 0;  // the manager makes the voice
  GuestRef<be<uint32_t>>(action + 52) = 1;  // it fades
  GuestRef<be<uint32_t>>(action + 56) = 1;  // it plays on: every pass updates the leaf
  GuestRef<be<uint32_t>>(slot_) = action;
  const int32_t id = SoundEventPost(-1, kKey, kOwner, slot_, 0, 0.0f, 0, 0, 0, 0);
  ASSERT_NE(id, -1);
  const uint32_t leaf = g_sound_instance_list->first;
  ASSERT_NE(leaf, 0u);
  SoundEngineFrame();
  const double full = Rms();
  ASSERT_NEAR(full, 0.5 / std::sqrt(2.0), 0.03);

  SoundInstancePauseNow(leaf);
  SoundEngineFrame();
  EXPECT_LT(Rms(), 0.01 * full) << "held";
  SoundInstanceResumeNow(leaf);
  SoundEngineFrame();
  EXPECT_NEAR(Rms(), full, 0.05 * full) << "let go";

  SoundStopInstance(id, 0.2f, 0);
  std::vector<double> heard;
  for (int frame = 0; frame < 30 && g_sound_instance_list->count != 0; ++frame) {
    g_fake_now += 20;
    SoundEngineFrame();
    heard.push_back(Rms(2));
  }
  EXPECT_EQ(g_sound_instance_list->count, 0) << "the fade ended the leaf";
  ASSERT_GE(heard.size(), 5u) << "the fade lasts its frames";
  EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&](double r) { return r > 0.2 * full && r < 0.8 * full; }))
      << "the level passes through the middle of the fade, not cut at once";
  EXPECT_LT(heard[heard.size() - 2], heard[1]) << "falling";
  SoundEngineFrame();
  EXPECT_LT(Rms(), 1e-6) << "silence after the stop";
  EXPECT_EQ(M().playbacks.count, 0u);
}

// A posted sound with a start fade rises to its level over the fade's frames; a pause with a fade
// lowers it to silence and a resume with a fade brings it back, each over its frames (the engine's
// clock stepped 20 ms a frame), heard at the device.
TEST_F(SoundLeafHeardTest, StartPauseAndResumeFadesRampAtTheDevice) {
  const uint32_t action = Action(LoadedTone(3 * kToneFrames));
  GuestRef<be<uint32_t>>(action + 80) = 0;
  GuestRef<be<uint32_t>>(action + 52) = 1;
  GuestRef<be<uint32_t>>(action + 56) = 1;
  GuestRef<be<uint32_t>>(slot_) = action;
  ASSERT_NE(SoundEventPost(-1, kKey, kOwner, slot_, 0, 0.2f, 0, 0, 0, 0), -1);
  const uint32_t leaf = g_sound_instance_list->first;
  ASSERT_NE(leaf, 0u);
  const double full = 0.5 / std::sqrt(2.0);
  // The levels heard over the frames of a 0.2 s fade and a few after.
  const auto ramp = [&] {
    std::vector<double> heard;
    for (int frame = 0; frame < 16; ++frame) {
      g_fake_now += 20;
      SoundEngineFrame();
      heard.push_back(Rms(2));
    }
    return heard;
  };
  const auto passes_middle = [&](const std::vector<double>& heard) {
    return std::any_of(heard.begin(), heard.end(), [&](double r) { return r > 0.2 * full && r < 0.8 * full; });
  };
  const std::vector<double> rise = ramp();
  EXPECT_LT(rise.front(), 0.5 * full) << "the start fade begins low";
  EXPECT_TRUE(passes_middle(rise));
  EXPECT_NEAR(rise.back(), full, 0.05 * full) << "and ends at the sound's level";

  SoundInstancePauseFade(leaf, 0.2f, 0);
  const std::vector<double> fall = ramp();
  EXPECT_TRUE(passes_middle(fall)) << "the pause fades, not cuts";
  EXPECT_LT(fall.back(), 0.01 * full) << "held at the end of its fade";

  SoundInstanceResumeFade(leaf, 0.2f, 0);
  const std::vector<double> back = ramp();
  EXPECT_TRUE(passes_middle(back));
  EXPECT_NEAR(back.back(), full, 0.05 * full) << "back at the sound's level";
}

// A second guest thread opens sounds through the front end's entry (under mutex A, as the game's
// threads open them) while this one runs the engine's frames and the feed thread mixes at the device's pace: every post and frame finishes within its
// bound, every short tone ends with its sound, and no leaf, sound or voice is left.
TEST_F(SoundLeafHeardTest, SoundsOpenedFromAnotherThreadWhileTheFramesRunAllEnd) {
  const uint32_t action = Action(LoadedTone(2400));  // 50 ms
  GuestRef<be<uint32_t>>(action + 80) = 0;
  GuestRef<be<uint32_t>>(action + 56) = 1;
  const uint32_t slot = console::GuestMalloc(4);
  std::atomic<int> posted{0};
  std::atomic<bool> done{false};
  g_sound_leaf_post_body = [&] {
    for (int i = 0; i < 200; ++i) {
      GuestRef<be<uint32_t>>(slot) = action;
      if (SoundEngineChannelOpen(kKey + i % 5, kOwner, slot, 0, 0.0f, 0, 0) != -1) ++posted;
    }
    done = true;
  };
  const uint32_t thread = console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundLeafOutputTestThread), 0, 0, 0);
  ASSERT_NE(thread, 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < deadline) SoundEngineFrame();
  EXPECT_EQ(console::GuestWaitForSingleObject(thread, 10000), console::kWaitObject0);
  EXPECT_GT(posted.load(), 0);
  for (int frame = 0; frame < 400 && g_sound_instance_list->count != 0; ++frame) {
    SoundEngineFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(g_sound_instance_list->count, 0) << "every tone ended, and its leaf with it";
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(SoundVoicesInUse(), 0u);
  console::GuestFree(slot);
}

// A type-1 node whose load did not end done (payload 0) and one of no type are refused at the play:
// no leaf is kept, no sound made, nothing heard.
TEST_F(SoundLeafHeardTest, ANodeWithoutALoadedWaveGetsNoVoice) {
  const uint32_t unloaded = LoadedTone(kToneFrames);
  GuestRef<SoundBankNode>(unloaded).word(kSoundNodePayloadWord) = 0;
  const uint32_t typeless = LoadedTone(kToneFrames);
  GuestRef<SoundBankNode>(typeless).word(2) = 0;
  for (const uint32_t node : {unloaded, typeless}) {
    SCOPED_TRACE(node == unloaded ? "unloaded" : "no type");
    EXPECT_EQ(PlayDirect(node), 0u);
    EXPECT_EQ(g_sound_instance_list->count, 0) << "the leaf is not kept";
    EXPECT_EQ(M().playbacks.count, 0u);
    SoundEngineFrame();
    EXPECT_LT(Rms(), 1e-6);
  }
}

// A silence node that a play action starts (selector 0) is the manager's sound, silent and as long
// as its node says: the leaf's finish finds it ended after its length and stops it before.
TEST_F(SoundLeafOutputVoiceTest, ASilenceThatAPlayActionStartsIsTheManagersSoundOfItsLength) {
  for (const FinishCase& c : kFinishCases) {
    SCOPED_TRACE(c.what);
    const uint32_t node = console::GuestMalloc(sizeof(SoundBankNode));
    SoundMemFill(node, 0, sizeof(SoundBankNode));
    SoundMgrNodeType8& silence = GuestRef<SoundMgrNodeType8>(node);
    silence.h.type = kSoundMgrNodeNoSegment;
    silence.h.payload = 1;
    silence.length = float(c.frames) / 48000.0f;
    const uint32_t leaf = PlayDirect(node);
    ASSERT_NE(leaf, 0u);
    ExpectManagerSounds(leaf, 1);
    SoundEngineFrame();
    EXPECT_LT(Rms(32), 1e-6) << "silent, and past the short one's 50 ms";
    EXPECT_EQ(Finish(leaf), c.sounds);
    EXPECT_EQ(g_sound_instance_list->count, 0);
    EXPECT_EQ(M().playbacks.count, 0u) << "the silence ended by itself or was stopped";
  }
}

TEST_F(SoundLeafOutputVoiceTest, AManagerThatIsNotRunningRefusesTheVoiceAndNoLeafStays) {
  const uint32_t node = ToneNode(kToneFrames);
  SoundMgrOutputStop(manager_);
  for (int32_t kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(Play(Action(node), kind), 0u);
  }
  EXPECT_EQ(g_sound_instance_list->count, 0u);
  EXPECT_EQ(SoundVoicesInUse(), 0u);
}

}  // namespace
}  // namespace tarn::sound
