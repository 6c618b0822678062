// The dialog wait on a live graphics device: while a dialog is open the native presents cleared
// frames, holding the device, and gives the device's ownership back as it found it.
#include <gtest/gtest.h>

#include <string>

#include "bridge/guest_function.h"
#include "game/core/game_clock.h"
#include "game/natives/system_dialog_natives.h"
#include "game/natives/text_natives.h"
#include "game/render/device_lock.h"
#include "game/render/frame_end.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/console/user_services.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/native_call.h"

namespace tarn::natives {
namespace {

namespace console = orvix::console;
#define ADDR(name) TARN_GUEST_ADDRESS(name)

// Counts the frame marks that the graphics probe reports. It outlives a test, so SetUp sets it
// back to 0.
uint32_t g_frames = 0;
void OnFrameMark() { ++g_frames; }

// Runs the message box native on the render fixture's device, with the dialog's answer queued
// beforehand and the presented frames counted through a probe hook.
class DialogWaitTest : public render::test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // lines below would go on without a device.
    if (HasFatalFailure()) return;
    console::UserResetForTesting();
    // Commits the 64 KiB block around the controller pointer, its address rounded down to the
    // block's start, so that the write of 0 that follows lands in mapped memory.
    CommitOrFail(render::kWorldControllerPointer.address() & ~0xFFFFu, 0x10000);
    *render::kWorldControllerPointer = 0;
    *core::g_game_clock = Zeroed(sizeof(core::GameClock));
    g_frames = 0;
    console::GpuProbeHooks hooks;
    hooks.frame_mark = &OnFrameMark;
    console::GpuSetProbeHooks(hooks);
  }
  void TearDown() override {
    // Empty hooks detach OnFrameMark, so frames of later tests are not counted here.
    console::GpuSetProbeHooks({});
    console::UserResetForTesting();
    RenderDeviceTest::TearDown();
  }
  // Writes big-endian 16-bit units into guest memory. The zeroed extra unit is the terminator:
  // "OK" takes 2 * (2 + 1) = 6 bytes.
  uint32_t Wide(const std::u16string& s) {
    const uint32_t a = Zeroed(uint32_t(2 * (s.size() + 1)));
    for (size_t i = 0; i < s.size(); ++i) At<orvix::be<uint16_t>>(a + uint32_t(2 * i)) = uint16_t(s[i]);
    return a;
  }
  // The native returns once the dialog has answered, so a test must queue an answer before it
  // calls this.
  uint32_t MessageBox() {
    return tarn::test::CallNative(ADDR(NativeShowMessageBox),
                                  {0u, Wide(u"t"), Wide(u"m"), Wide(u"OK"), WideFallbackText(), 0u});
  }
};

TEST_F(DialogWaitTest, FramesArePresentedUntilTheDialogAnswers) {
  console::UserDialogAnswerForTesting({console::DialogOutcome::kAccept, {}, {}, 40});
  EXPECT_EQ(MessageBox(), 0u);
  EXPECT_GT(g_frames, 1u) << "cleared frames while the dialog was up";
  // The device had no owner before the call, so both the ownership count and the owning thread
  // must be back at 0.
  EXPECT_EQ(render::g_device_lock->ownership_count, 0u);
  EXPECT_EQ(Device().library.owner_thread, 0u) << "the device given back";
}

// The test enters the device once itself, which makes the count 1 before the dialog opens. A wait
// that released too much would leave 0 and take the device from its outer owner.
TEST_F(DialogWaitTest, AnOuterOwnerKeepsTheDevice) {
  render::DeviceCriticalEnter(record_);
  const uint32_t owner = Device().library.owner_thread;
  console::UserDialogAnswerForTesting({console::DialogOutcome::kCancel, {}, {}, 5});
  MessageBox();
  EXPECT_EQ(render::g_device_lock->ownership_count, 1u) << "back to its value before the dialog";
  EXPECT_EQ(Device().library.owner_thread, owner);
  // Balances the enter above, so the fixture is torn down with the device free.
  render::DeviceCriticalLeave(record_);
}

}  // namespace
}  // namespace tarn::natives
