// The manager's start-up over the output stand-in: a clean start and its record, each device
// failure taking everything it made back, the speaker modes and the refresh of the outputs, and the
// output thread that runs while the manager is started.
#include "game/sound/manager/sound_engine_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_event_list.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "orvix/console/threads.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_scheduler.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

std::atomic<uint32_t> g_manager_test_deferred{0};
void SoundManagerTestDeferred(uint32_t argument) { g_manager_test_deferred.store(argument); }
TARN_GUEST_FUNCTION(SoundManagerTestDeferred);

namespace {

using core::GuestRef;

class SoundEngineManagerTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    manager_ = SoundEngineManagerRecordAddress();  // once the globals are placed
    SoundOutNodeTablesStaticInit();
    SoundOutMixerTableStaticInit();
    SoundOutConverterTablesStaticInit();  // and a converter
    *g_sound_heap_bytes = 0;
    SoundOutputDeviceSetFaults({});
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    SoundEngineManagerResetCallbacks(manager_);
    config_ = SoundHeapAlloc(16);
    for (uint32_t i = 0; i < 4; ++i) GuestRef<be<uint32_t>>(config_ + i * 4) = 0xC0 + i;
    heap_before_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    // The output thread ends even when a test tore the locks down under a started manager.
    SoundVoiceManagerStopThread(manager_ + uint32_t(offsetof(SoundEngineManager, scheduler)));
    if (g_sound_lock_state->mutex_b != 0) SoundEngineManagerShutdown(manager_);
    SoundHeapFree(config_);
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundOutputDeviceSetFaults({});
    GuestKernelTest::TearDown();
  }
  SoundEngineManager& M() { return GuestRef<SoundEngineManager>(manager_); }
  uint32_t Slot() { return GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()); }

  uint32_t manager_ = 0;
  uint32_t config_ = 0;
  uint32_t heap_before_ = 0;
};

TEST_F(SoundEngineManagerTest, AStartBringsTheOutputsUpAndASecondStartChangesNothing) {
  M().playbacks = SoundPlaybackList{0x1000, 0x2000, 5};  // left from before a shutdown
  M().speaker_mode_aux = 7;
  ASSERT_EQ(SoundEngineManagerStart(manager_, config_, 0), 0);
  EXPECT_EQ(M().started, 1u);
  const uint32_t device = Slot();
  ASSERT_NE(device, 0u);
  EXPECT_EQ(M().playbacks.head, 0u);
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(M().config_word, 0xC3u);
  EXPECT_EQ(M().output_format.code, kSoundOutputFormatKind);
  EXPECT_EQ(M().output_format.rate, kSoundOutputRate);
  EXPECT_EQ(M().speaker_mode, 1u);
  EXPECT_EQ(M().speaker_mode_aux, 0u);
  EXPECT_EQ(M().callbacks[0], TARN_GUEST_ADDRESS(SoundVoiceStartCb));
  EXPECT_EQ(M().callbacks[8], TARN_GUEST_ADDRESS(SoundCbVoiceCheck));
  // The scheduler keeps the callback table and one slot of the whole voice budget.
  EXPECT_EQ(M().scheduler.initialised, 1u);
  EXPECT_EQ(M().scheduler.ops, manager_ + uint32_t(offsetof(SoundEngineManager, callbacks)));
  EXPECT_EQ(M().scheduler.budget, kSoundMgrVoiceBudget);
  ASSERT_EQ(M().scheduler.slot_count, 1u);
  EXPECT_EQ(GuestRef<SoundOutSlotEntry>(M().scheduler.slots).capacity, kSoundMgrVoiceBudget);
  // The converter is registered with the device and takes the mixer as its source, both in the
  // device's format: a rate of 1, passed straight through.
  ASSERT_NE(M().output_a, 0u);
  ASSERT_NE(M().output_b, 0u);
  EXPECT_NE(M().registration_id, kSoundOutputRegisterRefused);
  EXPECT_EQ(GuestRef<SoundOutputDevice>(device).registered_object, M().output_b);
  const SoundOutRateConverter& converter = GuestRef<SoundOutRateConverter>(M().output_b);
  EXPECT_EQ(converter.base.node.vtable, g_sound_out_converter_table.address());
  EXPECT_EQ(converter.base.source, M().output_a);
  EXPECT_EQ(converter.base.node.source_count, 1u);
  EXPECT_EQ(converter.base.step, kSoundOutUnitStep);
  EXPECT_EQ(GuestRef<SoundOutMixer>(M().output_a).base.vtable, g_sound_out_mixer_table.address());
  for (const SoundOutFormat& f : {M().output_format, converter.base.node.format,
                                  GuestRef<SoundOutMixer>(M().output_a).base.format}) {
    EXPECT_EQ(f.code, kSoundOutputFormatKind);
    EXPECT_EQ(f.bits, kSoundOutputSampleBits);
    EXPECT_EQ(f.channels, kSoundOutputChannels);
    EXPECT_EQ(f.rate, kSoundOutputRate);
  }

  const uint32_t heap = *g_sound_heap_bytes;
  EXPECT_EQ(SoundEngineManagerStart(manager_, config_, 0), -1);
  EXPECT_EQ(M().started, 1u);
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(Slot(), device);
  EXPECT_EQ(*g_sound_heap_bytes, heap);
}

TEST_F(SoundEngineManagerTest, AShutdownGivesEverythingBackAndTheManagerStartsAgain) {
  SoundEngineManagerShutdown(manager_);  // not started: nothing happens
  EXPECT_EQ(*g_sound_heap_bytes, heap_before_);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(SoundEngineManagerStart(manager_, config_, 0), 0);
    ASSERT_EQ(SoundEngineManagerRefreshOutputs(manager_), 1u);
    M().playbacks = SoundPlaybackList{0x1000, 0x1000, 1};
    SoundEngineManagerShutdown(manager_);
    EXPECT_EQ(M().started, 0u);
    EXPECT_EQ(Slot(), 0u);
    EXPECT_EQ(M().output_a, 0u);
    EXPECT_EQ(M().output_b, 0u);
    EXPECT_EQ(M().scheduler.slots, 0u);
    EXPECT_EQ(M().scheduler.initialised, 0u);
    EXPECT_EQ(*g_sound_heap_bytes, heap_before_);
    EXPECT_EQ(SoundEngineManagerRefreshOutputs(manager_), 0u);
  }
}

TEST_F(SoundEngineManagerTest, TheOutputThreadRunsDeferredCallsOnlyWhileTheManagerIsStarted) {
  *g_sound_deferred_calls = SoundList{};
  g_manager_test_deferred.store(0);
  ASSERT_EQ(SoundEngineManagerStart(manager_, config_, 0), 0);
  SoundMgrPostEvent(TARN_GUEST_ADDRESS(SoundManagerTestDeferred), 7);
  for (uint32_t spins = 0; g_manager_test_deferred.load() == 0 && spins < 10'000'000; ++spins) {
    std::this_thread::yield();
  }
  EXPECT_EQ(g_manager_test_deferred.load(), 7u);

  SoundEngineManagerShutdown(manager_);
  const uint64_t passes = SoundOutputThreadPasses();
  SoundMgrPostEvent(TARN_GUEST_ADDRESS(SoundManagerTestDeferred), 8);
  orvix::console::GuestSleep(4 * kSoundOutputThreadPassMs);
  EXPECT_EQ(SoundOutputThreadPasses(), passes);
  EXPECT_EQ(g_manager_test_deferred.load(), 7u);  // queued, and not run by a thread that has ended
  SoundMgrDeferredCancel(8);

  // A start refused by the device leaves no thread behind.
  SoundOutputDeviceSetFaults({.refuse_register = true});
  EXPECT_EQ(SoundEngineManagerStart(manager_, config_, 0), -1);
  EXPECT_EQ(SoundVoiceManagerStopThread(manager_ + uint32_t(offsetof(SoundEngineManager, scheduler))), 1u);
  EXPECT_EQ(SoundOutputThreadPasses(), passes);
}

TEST_F(SoundEngineManagerTest, EachDeviceFailureFailsTheStartAndGivesBackWhatItMade) {
  struct Case {
    const char* name;
    SoundOutputDeviceFaults faults;
    uint32_t failed_size;  // a heap block of this size cannot be had
  };
  const Case cases[] = {
      {"device not created", {.refuse_create = true}, 0},
      {"no context", {.no_context = true}, 0},
      {"registration refused", {.refuse_register = true}, 0},
      {"no converter", {}, uint32_t(sizeof(SoundOutRateConverter))},
      {"no mixer", {}, kSoundOutMixerBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundOutputDeviceSetFaults(c.faults);
    const uint32_t size = c.failed_size;
    SoundHeapSetFailureFilter([size](uint32_t bytes) { return size != 0 && bytes == size; });
    EXPECT_EQ(SoundEngineManagerStart(manager_, config_, 0), -1);
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(M().started, 0u);
    EXPECT_EQ(Slot(), 0u);
    EXPECT_EQ(M().output_a, 0u);
    EXPECT_EQ(M().output_b, 0u);
    EXPECT_EQ(*g_sound_heap_bytes, heap_before_);
  }
  // With the device mended the next start succeeds.
  SoundOutputDeviceSetFaults({});
  EXPECT_EQ(SoundEngineManagerStart(manager_, config_, 0), 0);
}

TEST_F(SoundEngineManagerTest, TheDeviceContextIsZeroWithoutADevice) {
  EXPECT_EQ(SoundOutputDeviceContext(), 0u);
  ASSERT_EQ(SoundEngineManagerStart(manager_, config_, 0), 0);
  EXPECT_EQ(SoundOutputDeviceContext(), Slot());
}

TEST_F(SoundEngineManagerTest, SpeakerModesOneAndThreeAreKeptAndOthersGiveModeOne) {
  struct Case {
    uint32_t mode, result, speaker_mode, aux;
  };
  for (const Case& c : {Case{1, 1, 1, 0}, Case{3, 1, 3, 2}, Case{2, 0, 1, 0}, Case{0, 0, 1, 0}, Case{4, 0, 1, 0}}) {
    SCOPED_TRACE(c.mode);
    M().speaker_mode_aux = 9;
    EXPECT_EQ(SoundMgrSetSpeakerMode(manager_, c.mode), c.result);
    EXPECT_EQ(M().speaker_mode, c.speaker_mode);
    EXPECT_EQ(SoundMgrGetSpeakerModeAux(manager_), c.aux);
  }
  // The start takes the device's mode.
  SoundOutputDeviceSetFaults({.speaker_mode = 3});
  ASSERT_EQ(SoundEngineManagerStart(manager_, config_, 0), 0);
  EXPECT_EQ(M().speaker_mode, 3u);
  EXPECT_EQ(M().speaker_mode_aux, 2u);
}

TEST_F(SoundEngineManagerTest, TheDeviceForwardEntryTakesTheSpeakerModeAgainOnlyWhileStarted) {
  const uint32_t entry = TARN_GUEST_ADDRESS(SoundMgrDeviceForward);
  bridge::GuestInvoke<void>(entry, 0x1234u);  // not started: no device to ask
  EXPECT_EQ(M().speaker_mode, 1u);
  ASSERT_EQ(SoundEngineManagerStart(manager_, config_, 0), 0);
  GuestRef<SoundOutputDevice>(Slot()).speaker_mode = 3;
  bridge::GuestInvoke<void>(entry, 0x1234u);
  EXPECT_EQ(M().speaker_mode, 3u);
  EXPECT_EQ(M().speaker_mode_aux, 2u);
  GuestRef<SoundOutputDevice>(Slot()).speaker_mode = 7;  // unknown: mode 1
  bridge::GuestInvoke<void>(entry, 0u);
  EXPECT_EQ(M().speaker_mode, 1u);
  EXPECT_EQ(M().speaker_mode_aux, 0u);
  SoundEngineManagerShutdown(manager_);
  M().speaker_mode = 3;
  bridge::GuestInvoke<void>(entry, 0u);
  EXPECT_EQ(M().speaker_mode, 3u);
}

TEST_F(SoundEngineManagerTest, TheRefreshMakesTheDeviceOutputsSlotsOnlyWhenStartedIdleAndConfirmed) {
  EXPECT_EQ(SoundEngineManagerRefreshOutputs(manager_), 0u);
  EXPECT_EQ(M().scheduler.slots, 0u);
  ASSERT_EQ(SoundEngineManagerStart(manager_, config_, 0), 0);
  ASSERT_EQ(SoundEngineManagerRefreshOutputs(manager_), 1u);
  ASSERT_EQ(M().scheduler.slot_count, kSoundDeviceOutputCount);
  EXPECT_EQ(M().scheduler.budget, kSoundMgrVoiceBudget);
  const SoundOutputDevice& d = GuestRef<SoundOutputDevice>(Slot());
  for (uint32_t i = 0; i < kSoundDeviceOutputCount; ++i) {
    EXPECT_EQ(uint32_t(GuestRef<SoundOutSlotEntry>(M().scheduler.slots + i * 8).capacity), d.outputs[i]) << i;
  }
  // A second refresh replaces the table without leaking the first.
  const uint32_t heap = *g_sound_heap_bytes;
  EXPECT_EQ(SoundEngineManagerRefreshOutputs(manager_), 1u);
  EXPECT_EQ(*g_sound_heap_bytes, heap);

  SoundOutputDeviceSetFaults({.refuse_confirm = true});
  EXPECT_EQ(SoundEngineManagerRefreshOutputs(manager_), 0u);
  SoundOutputDeviceSetFaults({});
  M().scheduler.requests.count = 1;  // a request queued: the table is kept
  const uint32_t block = M().scheduler.slots;
  EXPECT_EQ(SoundEngineManagerRefreshOutputs(manager_), 0u);
  EXPECT_EQ(M().scheduler.slots, block);
  M().scheduler.requests.count = 0;
}

TEST_F(SoundEngineManagerTest, AfterTheLocksAreTornDownStartAndRefreshDoNothing) {
  SoundLocksDestroy();
  EXPECT_EQ(SoundEngineManagerStart(manager_, config_, 0), -1);
  EXPECT_EQ(M().started, 0u);
  EXPECT_EQ(Slot(), 0u);
  EXPECT_EQ(SoundEngineManagerRefreshOutputs(manager_), 0u);
  // Nor does an output callback run.
  bridge::GuestInvoke<void>(M().callbacks[3], manager_);
  EXPECT_EQ(g_sound_lock_state->mutex_b, 0u);
}

}  // namespace
}  // namespace tarn::sound
