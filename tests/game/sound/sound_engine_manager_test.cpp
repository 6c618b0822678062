// The manager on the output device: a clean creation and its record, each failure taking
// everything it made back, the stop and a second start, the speaker modes, and the device's thread
// running the manager's events only while the manager is started.
#include "game/sound/manager/sound_engine_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_event_list.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_scheduler.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_start.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/sound/output/sound_output_thread.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "orvix/console/threads.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/sound_engine_base.h"

namespace tarn::sound {

// Starts and stops the manager's output on the device and checks, after each step, the manager
// record, the device slot and the heap count. The fixture brings up the engine base and notes the
// heap count before any creation; a stop or a failed creation has to return to that count. Two
// helpers are called through guest addresses: a source that the mixer pulls samples from, and a
// deferred routine that the device's thread runs. The routine leaves its argument in this atomic,
// which the test thread polls.
std::atomic<uint32_t> g_manager_test_deferred{0};
void SoundManagerTestDeferred(uint32_t argument) { g_manager_test_deferred.store(argument); }
TARN_GUEST_FUNCTION(SoundManagerTestDeferred);

// A stereo source that plays one sample value on both channels, for ever.
struct ManagerTestSource {
  SoundOutNode base;
  be<int16_t> value;
  be<uint16_t> pad;
};

// Fills the request completely and reports every frame as produced, so the mixer never sees a
// short read or an end.
int32_t SoundManagerTestSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  const ManagerTestSource& s = core::GuestRef<ManagerTestSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  // The samples are interleaved, two to a frame and 2 bytes each: a request of 100 frames writes
  // 200 samples, or 400 bytes. They are stored big-endian, as guest memory holds them.
  for (uint32_t i = 0; i < r.frames * 2; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = s.value;
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  return kSoundOutPullData;
}
// Answers 0 every time, as this source has no end.
uint32_t SoundManagerTestSourceFinished(uint32_t) { return 0; }
// Gives the two functions guest addresses, which the class table needs in its slots.
TARN_GUEST_FUNCTION(SoundManagerTestSourcePull);
TARN_GUEST_FUNCTION(SoundManagerTestSourceFinished);

namespace {

using core::GuestRef;
namespace console = orvix::console;

// The mean of the first two channels over the tap's last pass once a few more passes were mixed;
// false when that did not come within the bound.
bool HeardLevels(float* left, float* right) {
  const std::vector<float> tap = tarn::test::SoundTapAfterPasses(40, 1, std::chrono::milliseconds(20));
  // An empty tap means that the passes did not come in time. The caller's levels are then left as
  // they were.
  if (tap.empty()) return false;
  const auto means = tarn::test::SoundTapMeans(tap);
  *left = means[0];
  *right = means[1];
  return true;
}

// Polls about once a millisecond, up to 5000 times, because the value is stored by the device's
// thread at a moment the test cannot know. It waits for an exact match, so a value that is
// overwritten between two polls would be missed.
bool WaitFor(uint32_t value) {
  for (uint32_t ms = 0; ms < 5000; ++ms) {
    if (g_manager_test_deferred.load() == value) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class SoundEngineManagerTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this test the
    // set-up would go on without a working kernel.
    if (HasFatalFailure()) return;
    manager_ = SoundEngineManagerRecordAddress();  // once the globals are placed
    *g_sound_heap_bytes = 0;
    tarn::test::SoundEngineBaseStart();
    format_ = SoundHeapAlloc(sizeof(SoundOutFormat));
    SetFormat(16);
    params_ = SoundOutputParamsNew();
    // Taken after the format and the parameters are allocated, so it is the count that a stopped
    // manager must come back to, not 0.
    heap_before_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    // Lifts any failure filter that a test left behind when an assertion ended it early.
    SoundHeapSetFailureFilter({});
    // The stop is skipped once mutex B is gone, as after the test that destroys the locks itself.
    // Otherwise it comes before the locks are destroyed and before the format and parameters are
    // freed, since a test may end with the output still running.
    if (g_sound_lock_state->mutex_b != 0) SoundMgrOutputStop(manager_);
    SoundHeapFree(format_);
    SoundHeapFree(params_);
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    // The faults are set outside the fixture's own state, so they are cleared here to keep them
    // from the next test.
    SoundOutputDeviceSetFaults({});
    GuestKernelTest::TearDown();
  }
  // Code 1, two channels and 48000 frames a second are fixed; only the sample width varies, and a
  // width of 8 is one that the device refuses.
  void SetFormat(uint32_t bits) { GuestRef<SoundOutFormat>(format_) = SoundOutFormat{1, bits, 2, 48000}; }
  int32_t Create() { return SoundMgrOutputCreate(manager_, format_, params_); }
  SoundEngineManager& M() { return GuestRef<SoundEngineManager>(manager_); }
  // Reads the word that holds the device's guest address, which is 0 while there is no device.
  uint32_t Slot() { return GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()); }

  uint32_t manager_ = 0;
  uint32_t format_ = 0;
  uint32_t params_ = 0;
  uint32_t heap_before_ = 0;
};

TEST_F(SoundEngineManagerTest, ACreationBringsTheOutputsUpOnTheDeviceAndASecondChangesNothing) {
  // Stale values that the creation has to replace: it must empty the list without following these
  // made-up addresses, and set the auxiliary word anew.
  M().playbacks = SoundPlaybackList{0x1000, 0x2000, 5};  // left from before a stop
  M().speaker_mode_aux = 7;
  ASSERT_EQ(Create(), 0);
  EXPECT_EQ(M().started, 1u);
  const uint32_t device = Slot();
  ASSERT_NE(device, 0u);
  const SoundOutputThread& d = GuestRef<SoundOutputThread>(device);
  EXPECT_EQ(d.base.vtable, g_sound_output_thread_table.address()) << "the real device";
  EXPECT_NE(d.thread, 0u);
  EXPECT_EQ(g_sound_output_globals->device, device);
  EXPECT_EQ(M().playbacks.head, 0u);
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(M().format_word, 48000u);
  EXPECT_EQ(M().output_scale, kSoundManagerOutputScaleInitial);
  // The device's speaker-mode slot answers 3.
  EXPECT_EQ(M().speaker_mode, 3u);
  // The auxiliary word follows the mode, and mode 3 gives 2.
  EXPECT_EQ(M().speaker_mode_aux, 2u);
  // The first and the ninth entry stand for the whole callback table.
  EXPECT_EQ(M().callbacks[0], TARN_GUEST_ADDRESS(SoundMgrOpsCreate));
  EXPECT_EQ(M().callbacks[8], TARN_GUEST_ADDRESS(SoundCbVoiceCheck));
  // The scheduler keeps the callback table and one slot of the whole voice budget.
  EXPECT_EQ(M().scheduler.initialised, 1u);
  EXPECT_EQ(M().scheduler.ops, manager_ + uint32_t(offsetof(SoundEngineManager, callbacks)));
  EXPECT_EQ(M().scheduler.budget, kSoundMgrVoiceBudget);
  ASSERT_EQ(M().scheduler.slot_count, 1u);
  EXPECT_EQ(GuestRef<SoundOutSlotEntry>(M().scheduler.slots).capacity, kSoundMgrVoiceBudget);
  // The converter is the device's one source (input 0) and reads the mixer, all in the device's
  // format: a rate of 1, passed straight through.
  ASSERT_NE(M().mixer, 0u);
  ASSERT_NE(M().converter, 0u);
  EXPECT_EQ(M().converter_id, 0);
  EXPECT_EQ(d.source, M().converter);
  EXPECT_EQ(d.base.word8, 1u);
  const SoundOutRateConverter& converter = GuestRef<SoundOutRateConverter>(M().converter);
  EXPECT_EQ(converter.base.node.vtable, g_sound_out_converter_table.address());
  EXPECT_EQ(converter.base.source, M().mixer);
  EXPECT_EQ(converter.base.node.source_count, 1u);
  EXPECT_EQ(converter.base.step, kSoundOutUnitStep);
  EXPECT_EQ(GuestRef<SoundOutMixer>(M().mixer).base.vtable, g_sound_out_mixer_table.address());
  // The manager, the converter, the mixer and the device must agree in all four words, or the
  // chain would not pass samples straight through.
  for (const SoundOutFormat& f : {M().output_format, converter.base.node.format,
                                  GuestRef<SoundOutMixer>(M().mixer).base.format, d.base.format}) {
    EXPECT_EQ(f.code, 1u);
    EXPECT_EQ(f.bits, 16u);
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.rate, 48000u);
  }

  // A second creation answers -1, yet it must not be treated like a failure that takes things
  // back: the running device stays in its slot and the heap count does not move.
  const uint32_t heap = *g_sound_heap_bytes;
  EXPECT_EQ(Create(), -1);
  EXPECT_EQ(M().started, 1u);
  EXPECT_EQ(Slot(), device);
  EXPECT_EQ(*g_sound_heap_bytes, heap);
}

TEST_F(SoundEngineManagerTest, ASourceOnTheManagersMixerIsHeardFromTheDevice) {
  // Must be set before the audio system is created, which is when the output device is chosen.
  setenv("CI", "1", 1);
  std::unique_ptr<orvix::system::IAudioSystem> created = orvix::audio::sdl::SDLAudioSystem::Create(nullptr);
  ASSERT_TRUE(created) << "the dummy device";
  ASSERT_EQ(Create(), 0);
  const uint32_t table = SoundHeapAlloc(sizeof(SoundOutClassTable));
  const uint32_t source = SoundHeapAlloc(sizeof(ManagerTestSource));
  // The allocated table is cleared first, so that it holds nothing but the two functions this
  // source provides.
  for (auto& slot : GuestRef<SoundOutClassTable>(table).slots) slot = 0;
  GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundManagerTestSourcePull);
  GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundManagerTestSourceFinished);
  GuestRef<ManagerTestSource>(source) = ManagerTestSource{};
  GuestRef<ManagerTestSource>(source).base.vtable = table;
  GuestRef<ManagerTestSource>(source).base.format = SoundOutFormat{1, 16, 2, 48000};
  GuestRef<ManagerTestSource>(source).value = 8192;  // 0.25
  {
    // The device's thread is already running and may be mixing, so mutex B is held while the
    // mixer's inputs change.
    const SoundLockBScope lock;
    ASSERT_GE(SoundOutCallAddSource(M().mixer, source), 0);
  }
  orvix::audio::SharedVoiceOutputFeed(&dynamic_cast<orvix::audio::sdl::SDLAudioSystem&>(*created));
  float left = 0, right = 0;
  ASSERT_TRUE(HeardLevels(&left, &right));
  // Mixer, converter, the device's ring and the console's mix: the source is heard on both sides.
  EXPECT_GT(left, 0.05f);
  EXPECT_NEAR(left, right, 1e-4f);
  // The stop has to come first: until the device's thread has ended it may still pull from the
  // source through its table, and the feed still uses the audio system that is reset last.
  SoundMgrOutputStop(manager_);
  EXPECT_FALSE(orvix::audio::SharedVoiceOutputFeeding()) << "the device's stop lets the feed go";
  SoundHeapFree(source);
  SoundHeapFree(table);
  created.reset();
}

TEST_F(SoundEngineManagerTest, AStopGivesEverythingBackAndTheManagerStartsAgain) {
  SoundMgrOutputStop(manager_);  // not started: nothing happens
  EXPECT_EQ(*g_sound_heap_bytes, heap_before_);
  // The second round shows that a stop leaves nothing behind that would hinder a new creation.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Create(), 0);
    const uint32_t device = Slot();
    // One listed playback at a made-up address: the stop has to get through with the list not
    // empty.
    M().playbacks = SoundPlaybackList{0x1000, 0x1000, 1};
    SoundMgrOutputStop(manager_);
    EXPECT_EQ(M().started, 0u);
    EXPECT_EQ(Slot(), 0u);
    EXPECT_EQ(g_sound_output_globals->device, 0u);
    EXPECT_EQ(M().mixer, 0u);
    EXPECT_EQ(M().converter, 0u);
    EXPECT_EQ(M().scheduler.slots, 0u);
    EXPECT_EQ(M().scheduler.initialised, 0u);
    // Being back at the count from before the creation shows that all blocks were returned,
    // including those whose addresses the record no longer holds.
    EXPECT_EQ(*g_sound_heap_bytes, heap_before_) << "device " << device << " and its ring are freed";
    SoundMgrOutputStop(manager_);  // a second stop does nothing
    EXPECT_EQ(*g_sound_heap_bytes, heap_before_);
  }
}

TEST_F(SoundEngineManagerTest, TheDeviceThreadRunsTheManagersEventsOnlyWhileStarted) {
  *g_sound_deferred_calls = SoundList{};
  // Starts from a value that neither event uses, so a 7 can only come from the event posted below.
  g_manager_test_deferred.store(0);
  ASSERT_EQ(Create(), 0);
  SoundMgrPostEvent(TARN_GUEST_ADDRESS(SoundManagerTestDeferred), 7);
  EXPECT_TRUE(WaitFor(7));

  SoundMgrOutputStop(manager_);
  SoundMgrPostEvent(TARN_GUEST_ADDRESS(SoundManagerTestDeferred), 8);
  // Waits for four of the device thread's sleep periods, in which a thread that was still alive
  // would have come round to the event.
  orvix::console::GuestSleep(4 * kSoundOutputSleepMs);
  EXPECT_EQ(g_manager_test_deferred.load(), 7u) << "queued, and not run by a thread that has ended";
  // No thread is left to run this event, so it is withdrawn by its argument before TearDown checks
  // the heap count.
  SoundMgrDeferredCancel(8);
}

TEST_F(SoundEngineManagerTest, EachFailureFailsTheCreationAndGivesBackWhatItMade) {
  struct Case {
    const char* name;
    uint32_t bits;
    uint32_t failed_size;  // a heap block of this size cannot be had
  };
  const Case cases[] = {
      {"device not made", 16, uint32_t(sizeof(SoundOutputThread))},
      {"format refused by the device", 8, 0},
      {"no converter", 16, uint32_t(sizeof(SoundOutRateConverter))},
      {"no mixer", 16, kSoundOutMixerBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFormat(c.bits);
    const uint32_t size = c.failed_size;
    // Fails a block by its exact size, which picks out one object of the creation. With a size of
    // 0 no block fails, and the case rests on the 8-bit format that the device refuses.
    SoundHeapSetFailureFilter([size](uint32_t bytes) { return size != 0 && bytes == size; });
    EXPECT_EQ(Create(), -1);
    // Lifted at once, so that the filter affects the creation alone.
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(M().started, 0u);
    EXPECT_EQ(Slot(), 0u);
    EXPECT_EQ(M().mixer, 0u);
    EXPECT_EQ(M().converter, 0u);
    EXPECT_EQ(M().scheduler.initialised, 0u);
    // Whatever the creation had already made when it failed must be gone, so the count is the same
    // for all the cases.
    EXPECT_EQ(*g_sound_heap_bytes, heap_before_);
  }
  SetFormat(16);
  // Shows that none of the failures left a state that blocks a later start. TearDown stops this
  // one.
  EXPECT_EQ(Create(), 0) << "the next creation succeeds";
}

TEST_F(SoundEngineManagerTest, SpeakerModesOneAndThreeAreKeptAndOthersGiveModeOne) {
  struct Case {
    uint32_t mode, result, speaker_mode, aux;
  };
  // Each case gives the mode asked for, the answer, the mode kept and the auxiliary word. Mode 2,
  // for example, answers 0 and leaves mode 1 with an auxiliary word of 0.
  for (const Case& c : {Case{1, 1, 1, 0}, Case{3, 1, 3, 2}, Case{2, 0, 1, 0}, Case{0, 0, 1, 0}, Case{4, 0, 1, 0}}) {
    SCOPED_TRACE(c.mode);
    // No mode gives 9, so finding the expected word afterwards shows that it is written for
    // refused modes as well.
    M().speaker_mode_aux = 9;
    EXPECT_EQ(SoundMgrSetSpeakerMode(manager_, c.mode), c.result);
    EXPECT_EQ(M().speaker_mode, c.speaker_mode);
    EXPECT_EQ(SoundMgrGetSpeakerModeAux(manager_), c.aux);
  }
}

TEST_F(SoundEngineManagerTest, TheDeviceForwardEntryTakesTheSpeakerModeAgainOnlyWhileStarted) {
  // The entry is called through its guest address, the way guest code reaches it.
  const uint32_t entry = TARN_GUEST_ADDRESS(SoundMgrDeviceForward);
  bridge::GuestInvoke<void>(entry, 0x1234u);  // not started: no device to ask
  EXPECT_EQ(M().speaker_mode, 1u);
  ASSERT_EQ(Create(), 0);
  // Moves the mode away from the device's answer, so that the 3 found after the call can only have
  // been asked for again.
  SoundMgrSetSpeakerMode(manager_, 1);
  bridge::GuestInvoke<void>(entry, 0x1234u);
  EXPECT_EQ(M().speaker_mode, 3u);
  EXPECT_EQ(M().speaker_mode_aux, 2u);
  SoundMgrOutputStop(manager_);
  // Mode 1 is set once more after the stop. It must survive the call, as there is no longer a
  // device whose answer could replace it.
  SoundMgrSetSpeakerMode(manager_, 1);
  bridge::GuestInvoke<void>(entry, 0u);
  EXPECT_EQ(M().speaker_mode, 1u);
}

TEST_F(SoundEngineManagerTest, AfterTheLocksAreTornDownTheCreationDoesNothing) {
  // With both locks gone the creation has to refuse before it makes anything. TearDown sees the
  // cleared lock state and neither stops the output nor destroys the locks again.
  SoundLocksDestroy();
  EXPECT_EQ(Create(), -1);
  EXPECT_EQ(M().started, 0u);
  EXPECT_EQ(Slot(), 0u);
  // Nor does an output callback run.
  bridge::GuestInvoke<void>(M().callbacks[3], manager_);
  // The callback must not bring mutex B back into being.
  EXPECT_EQ(g_sound_lock_state->mutex_b, 0u);
}

TEST_F(SoundEngineManagerTest, TheStartFacadeStartsInTheFixedFormatAndTheStopFacadeStopsOnce) {
  SetFormat(8);  // the start builds its own format: the fixture's is not used
  // The facade answers 1 for success and 0 for failure, unlike the creation beneath it, which
  // answers 0 and -1.
  ASSERT_EQ(SoundMgrOutputStart(params_), 1);
  EXPECT_EQ(M().started, 1u);
  const uint32_t device = Slot();
  ASSERT_NE(device, 0u);
  // Both the manager's copy and the device's own format are checked, and 16 bits in both shows
  // that the 8 set above had no influence.
  for (const SoundOutFormat& f : {M().output_format, GuestRef<SoundOutputThread>(device).base.format}) {
    EXPECT_EQ(f.code, 1u);
    EXPECT_EQ(f.bits, 16u);
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.rate, 48000u);
  }
  SoundMgrOutputStopFacade();
  EXPECT_EQ(M().started, 0u);
  EXPECT_EQ(Slot(), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, heap_before_);
  SoundMgrOutputStopFacade();  // a second stop does nothing
  EXPECT_EQ(M().started, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, heap_before_);

  // A creation that fails answers 0 and leaves the manager stopped.
  SoundHeapSetFailureFilter([](uint32_t bytes) { return bytes == sizeof(SoundOutputThread); });
  // The device's block is the one refused, so the creation fails with no device in the slot.
  EXPECT_EQ(SoundMgrOutputStart(params_), 0);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(M().started, 0u);
  EXPECT_EQ(Slot(), 0u);
}

TEST_F(SoundEngineManagerTest, EveryEntryBeforeTheStartDoesNothing) {
  // A playback address that would be read if an entry went past its started test.
  constexpr uint32_t kPlayback = 0x1000;
  // Two zeroed words for the flush entry, allocated before the heap count is noted so that they
  // are part of the expected value.
  const uint32_t request = SoundHeapAlloc(8);
  GuestRef<be<uint32_t>>(request) = 0;
  GuestRef<be<uint32_t>>(request + 4) = 0;
  const uint32_t heap = *g_sound_heap_bytes;
  SoundEngineManager before;
  // Copies the record byte for byte, so that the comparison below catches a change in any field,
  // not just in those a test would think to name.
  std::memcpy(&before, &M(), sizeof before);
  struct Entry {
    const char* name;
    // A std::function, because the flush entry captures the request's address while the others
    // capture nothing.
    std::function<void()> call;
  };
  const Entry entries[] = {
      {"pause", [] { SoundMgrInstancePauseEntry(kPlayback); }},
      {"resume", [] { SoundMgrInstanceResumeEntry(kPlayback); }},
      {"stop", [] { SoundMgrVoiceStop(kPlayback); }},
      {"device setup", [] { SoundMgrFacadeA(4); }},
      {"device query", [] { EXPECT_EQ(SoundMgrFacadeD(5), 0u); }},
      {"notify voices", [] { SoundMgrFacadeC(1, 2, 3); }},
      {"output words", [] {
         SoundMgrRegisterCallbackA(1);
         SoundMgrRegisterCallbackB(2);
       }},
      {"device forward", [] { SoundMgrDeviceForward(0); }},
      {"flush", [&] { EXPECT_EQ(SoundMgrVoiceQuery(kPlayback, request), 0u); }},
      {"output stop", [] { SoundMgrOutputStopFacade(); }},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    e.call();
    // Every entry is compared with the same first copy, so one that changes the record also makes
    // the entries after it fail; the first name reported is the one to look at.
    EXPECT_EQ(std::memcmp(&before, &M(), sizeof before), 0) << "the manager record changed";
    EXPECT_EQ(*g_sound_heap_bytes, heap);
    EXPECT_EQ(Slot(), 0u);
  }
  SoundHeapFree(request);
}

}  // namespace
}  // namespace tarn::sound
