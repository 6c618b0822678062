// The manager's calls into the output device, before and after the output starts: nothing reaches
// the device before, each call reaches its slot after, and the clock converts the device's count.
#include "game/sound/manager/sound_mgr_device_calls.h"

#include <gtest/gtest.h>

#include <atomic>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"

namespace tarn::sound {

// Put into a device slot: counts its calls, keeps its first argument and answers a set word.
struct DeviceCallsTestSlot {
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> arg{0};
  std::atomic<uint32_t> answer{0};
};
// A global, because a function called through a guest address has no way to reach the fixture.
DeviceCallsTestSlot g_device_calls_slot;

// The first parameter is dropped and the second kept, so SoundMgrDeviceSlot35(5) leaves 5 in arg.
uint32_t SoundMgrDeviceCallsTestSlot(uint32_t, uint32_t arg) {
  g_device_calls_slot.calls++;
  g_device_calls_slot.arg = arg;
  return g_device_calls_slot.answer;
}
TARN_GUEST_FUNCTION(SoundMgrDeviceCallsTestSlot);

namespace {

using core::GuestRef;

// Runs the manager against the real output device with three of its table slots replaced by the
// counting function. The output is not started in SetUp; a test that needs it calls
// SoundMgrOutputStart itself.
class SoundMgrDeviceCallsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    // A fatal failure in the base SetUp does not leave this function by itself, so the check keeps
    // the rest from running without a guest kernel.
    if (HasFatalFailure()) return;
    manager_ = SoundEngineManagerRecordAddress();
    *g_sound_heap_bytes = 0;
    // The tables have to be filled before the loop below puts the test function into three slots,
    // or the fill would overwrite it.
    SoundOutputDeviceTablesInit();
    SoundOutputDeviceSetFaults({});
    SoundLocksCreate();
    // Each lock is released once after creation, B before A, so the manager calls start with
    // neither held.
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    g_sound_engine_manager->device_slot = 0;
    // Both blocks are allocated after the heap count was zeroed, so TearDown must free them before
    // it expects 0 again.
    params_ = SoundOutputParamsNew();
    buffer_ = SoundHeapAlloc(8);
    g_device_calls_slot.calls = 0;
    g_device_calls_slot.answer = 0;
    for (const uint32_t slot : {kSoundOutputSlotIsStarted, kSoundOutputSlotClock, kSoundOutputSlotForwardStep}) {
      g_sound_output_thread_table->slots[slot] = TARN_GUEST_ADDRESS(SoundMgrDeviceCallsTestSlot);
    }
  }
  void TearDown() override {
    // The stop comes first so that what the output allocated is returned before the heap count is
    // checked. After a test that never started or already stopped, it does nothing.
    SoundMgrOutputStopFacade();
    SoundOutputThreadTablesStaticInit();
    SoundHeapFree(params_);
    SoundHeapFree(buffer_);
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    SoundLocksDestroy();
    SoundOutputDeviceSetFaults({});
    GuestKernelTest::TearDown();
  }
  // The buffer record is two big-endian words: the data address at 0 and the count at 4.
  void Buffer(uint32_t data, uint32_t count) {
    GuestRef<be<uint32_t>>(buffer_) = data;
    GuestRef<be<uint32_t>>(buffer_ + 4) = count;
  }
  uint32_t Data() { return GuestRef<be<uint32_t>>(buffer_); }
  uint32_t Count() { return GuestRef<be<uint32_t>>(buffer_ + 4); }

  uint32_t manager_ = 0;
  uint32_t params_ = 0;
  uint32_t buffer_ = 0;
};

TEST_F(SoundMgrDeviceCallsTest, BeforeTheStartNothingReachesADevice) {
  const uint32_t block = SoundHeapAlloc(4);
  // The block is real, so a release that got through would clear the record and free it. As
  // nothing happens, the test frees it below.
  Buffer(block, 3);
  SoundMgrBufferRelease(manager_, buffer_);
  EXPECT_EQ(Data(), block) << "the buffer record is left untouched";
  EXPECT_EQ(Count(), 3u);
  SoundHeapFree(block);
  // The level starts at a known 0, so a setup that reached the device would show as 3.0 (0x30000 /
  // 65536).
  SoundOutputSetDefaultLevel(0, 0);
  SoundMgrDeviceSetup(manager_, 0x30000);
  EXPECT_EQ(SoundOutputDefaultLevel(), 0.0f);
  SoundMgrDeviceSlot26(manager_);
  EXPECT_EQ(SoundMgrDeviceSlot35(5), uint32_t(-1)) << "no device";
  EXPECT_EQ(SoundMgrDeviceSeconds(), 0.0f);
  EXPECT_EQ(SoundMgrDeviceQuery(manager_, 1, 2, 3, 4, 5, 6), 0u);
  EXPECT_EQ(g_device_calls_slot.calls, 0u);
}

TEST_F(SoundMgrDeviceCallsTest, AfterTheStartEachCallReachesItsSlot) {
  ASSERT_EQ(SoundMgrOutputStart(params_), 1);
  SoundMgrDeviceSetup(manager_, 0x30000);
  EXPECT_EQ(SoundOutputDefaultLevel(), 3.0f) << "slot 20 sets the default level";
  SoundMgrDeviceSlot26(manager_);
  // Setup goes through a slot that is not replaced, so this single call is the one from slot 26.
  EXPECT_EQ(g_device_calls_slot.calls, 1u);
  // The test function answers 0 here, so the 1 comes from the manager's function and not from the
  // slot.
  EXPECT_EQ(SoundMgrDeviceSlot35(5), 1u) << "slot 35 forwards and answers 1";
  EXPECT_EQ(g_device_calls_slot.calls, 2u);
  EXPECT_EQ(g_device_calls_slot.arg, 5u);
  EXPECT_EQ(SoundMgrDeviceQuery(manager_, 1, 2, 3, 4, 5, 6), kSoundOutputConstA);
  struct Case {
    uint32_t count;
    float seconds;
  };
  // The count is read as signed 16.16 fixed point: 0xFFFFFFFF is -1 and gives -1/65536, and
  // 0x18000 is 98304 and gives 1.5. These values are exact in a float, so they can be compared
  // with EXPECT_EQ.
  for (const Case& c : {Case{0xFFFFFFFF, -1.0f / 65536.0f}, Case{0x18000, 1.5f}, Case{0, 0.0f}}) {
    g_device_calls_slot.answer = c.count;
    EXPECT_EQ(SoundMgrDeviceSeconds(), c.seconds) << c.count;
  }
}

TEST_F(SoundMgrDeviceCallsTest, ABufferReleaseFreesItsDataAndAlwaysClearsItsCount) {
  ASSERT_EQ(SoundMgrOutputStart(params_), 1);
  // Taken before the 32 bytes are allocated, so an equal count afterwards means the data block was
  // given back.
  const uint32_t heap = *g_sound_heap_bytes;
  Buffer(SoundHeapAlloc(32), 8);
  SoundMgrBufferRelease(manager_, buffer_);
  EXPECT_EQ(Data(), 0u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, heap);
  Buffer(0, 8);
  SoundMgrBufferRelease(manager_, buffer_);
  EXPECT_EQ(Count(), 0u) << "no data: the count is cleared and nothing freed";
  SoundMgrBufferRelease(manager_, 0);  // no record: nothing
}

TEST_F(SoundMgrDeviceCallsTest, Word16ReadsTheObjectInTheSlotAndAnswersZeroForAnEmptySlot) {
  const uint32_t slot = SoundHeapAlloc(4);
  const uint32_t object = SoundHeapAlloc(sizeof(SoundOutNode));
  GuestRef<SoundOutNode>(object).format.code = 0x1234;
  GuestRef<be<uint32_t>>(slot) = 0;
  EXPECT_EQ(SoundMgrDeviceWord16(slot), 0u);
  GuestRef<be<uint32_t>>(slot) = object;
  EXPECT_EQ(SoundMgrDeviceWord16(slot), 0x1234u);
  // A zero slot address is a different case from a slot that holds zero, and must not be read
  // through.
  EXPECT_EQ(SoundMgrDeviceWord16(0), 0u);
  SoundHeapFree(object);
  SoundHeapFree(slot);
}

TEST_F(SoundMgrDeviceCallsTest, TheOutputStartPassesTheFixedFormatAndASecondStopDoesNothing) {
  ASSERT_EQ(SoundMgrOutputStart(params_), 1);
  const SoundOutFormat& f = g_sound_engine_manager->record.output_format;
  EXPECT_EQ(f.code, 1u);
  EXPECT_EQ(f.bits, 16u);
  EXPECT_EQ(f.channels, 2u);
  EXPECT_EQ(f.rate, 48000u);
  // The output is already running, so this start is refused; the first one stays in force until
  // the stop below.
  EXPECT_EQ(SoundMgrOutputStart(params_), 0) << "a creation that fails answers 0";
  SoundMgrOutputStopFacade();
  EXPECT_EQ(g_sound_engine_manager->record.started, 0u);
  // Read after the first stop, so a second stop that freed anything again would change it.
  const uint32_t heap = *g_sound_heap_bytes;
  SoundMgrOutputStopFacade();
  EXPECT_EQ(*g_sound_heap_bytes, heap);
  SoundMgrDeviceSetup(manager_, 0x50000);
  EXPECT_NE(SoundOutputDefaultLevel(), 5.0f) << "a manager call after the stop does nothing";
}

}  // namespace
}  // namespace tarn::sound
