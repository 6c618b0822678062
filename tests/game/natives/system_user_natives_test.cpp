// The system user and achievement natives through the VM's native call, over the console's user
// services: sign-in state and dialog flags, names, ids and privileges of signed-in and signed-out
// users, context and property messages, the unlocked test, awards one after another, the active
// user, the save device and the system UI byte.
#include "game/natives/system_user_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/native_build_list.h"
#include "game/core/system_notify.h"
#include "game/script/native_bindings.h"
#include "game/natives/code_list_natives.h"
#include "game/natives/text_natives.h"
#include "game/save/save_manager.h"
#include "orvix/console/threads.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/natives/user_service_fixture.h"
#include "tests/support/native_call.h"

namespace tarn::natives {
namespace {

using orvix::be;
namespace console = orvix::console;
#define ADDR(name) TARN_GUEST_ADDRESS(name)

class SystemUserNativesTest : public test::UserServiceNativeTest {};

TEST_F(SystemUserNativesTest, SigninStateAndDialogFlags) {
  // Only user 1 is changed here; user 0 is signed in locally from the start and user 2 is signed
  // out.
  console::UserSigninForTesting(1, console::kSigninOnline);
  EXPECT_EQ(Call(ADDR(NativeGetSigninState), {0u}), console::kSigninLocal);
  EXPECT_EQ(Call(ADDR(NativeGetSigninState), {1u}), console::kSigninOnline);
  EXPECT_EQ(Call(ADDR(NativeGetSigninState), {2u}), console::kSigninNone);
  // An index beyond the users is answered like a signed-out one.
  EXPECT_EQ(Call(ADDR(NativeGetSigninState), {77u}), console::kSigninNone);
  struct Case {
    uint32_t mode;
    uint32_t flags;
  };
  // Only mode 1 gives flag 1. Modes 0 and 7 both give 2, so every mode tried other than 1 is
  // treated alike.
  for (const Case c : {Case{1, 1}, Case{0, 2}, Case{7, 2}}) {
    EXPECT_EQ(Call(ADDR(NativeShowSignin), {1u, c.mode}), 1u);
    EXPECT_EQ(console::UserDialogsShownForTesting().back().words, (std::vector<uint32_t>{1, c.flags})) << c.mode;
  }
  EXPECT_EQ(Call(ADDR(NativeShowSignin), {0u, 1u}), 0u) << "no panes";
  EXPECT_EQ(Call(ADDR(NativeShowAchievements), {0u}), 1u);
  EXPECT_EQ(Call(ADDR(NativeShowAchievements), {3u}), 0u) << "signed out";
}

TEST_F(SystemUserNativesTest, NamesOfSignedInAndSignedOutUsers) {
  console::UserSigninForTesting(1, console::kSigninLocal, "Second");
  const uint32_t name = Call(ADDR(NativeGetUserName), {1u});
  EXPECT_EQ(ReadNarrow(name), "Second");
  // The run is as long as the buffer asks for, not the name: "Second" would need just 7 bytes with
  // its terminator.
  EXPECT_EQ(script::StringRunEnd(*script::g_string_cell_pool, script::StringRunStart(*script::g_string_cell_pool, name)) -
                script::StringRunStart(*script::g_string_cell_pool, name),
            3) << "81 bytes: three cells";
  EXPECT_EQ(ReadNarrow(Call(ADDR(NativeGetUserName), {2u})), "") << "signed out: an empty name";
  FillCells();
  // A full pool is answered with the address of the fallback text, whereas a signed-out user above
  // got an empty text.
  EXPECT_EQ(Call(ADDR(NativeGetUserName), {0u}), NarrowFallbackText());
}

TEST_F(SystemUserNativesTest, XuidPushesEightBytesAndZeroWhenSignedOut) {
  // The answer is the number of bytes pushed, not the id. It is 8 for a signed-out user too, so
  // the stack moves by the same amount either way.
  EXPECT_EQ(Call(ADDR(NativeGetUserXuid), {0u}), 8u);
  EXPECT_EQ(StackTop(), stack_ + 8);
  // The high word lies at the lower address: the two words together make 0x0009000000000001.
  EXPECT_EQ(Word(stack_), 0x00090000u);
  EXPECT_EQ(Word(stack_ + 4), 0x00000001u);
  EXPECT_EQ(Call(ADDR(NativeGetUserXuid), {3u}), 8u);
  EXPECT_EQ(StackTop(), stack_ + 16);
  // The second call pushed behind the first, so its zero id starts at byte 8.
  EXPECT_EQ(Word(stack_ + 8), 0u);
  EXPECT_EQ(Word(stack_ + 12), 0u);
}

TEST_F(SystemUserNativesTest, PrivilegesAnswerZeroForDeniedAndSignedOut) {
  // Denies one privilege to one user; the answer for 252 shows that the others stay granted.
  console::UserPrivilegeForTesting(0, 254, false);
  EXPECT_EQ(Call(ADDR(NativeCheckPrivilege), {0u, 252u}), 1u);
  EXPECT_EQ(Call(ADDR(NativeCheckPrivilege), {0u, 254u}), 0u);
  EXPECT_EQ(Call(ADDR(NativeCheckPrivilege), {2u, 252u}), 0u) << "the failed call leaves the zeroed word";
}

TEST_F(SystemUserNativesTest, ContextAndPropertyBecomeTheirMessages) {
  EXPECT_EQ(Call(ADDR(NativeSetUserContext), {0u, 0x8001u, 3u}), 1u);
  EXPECT_EQ(Call(ADDR(NativeSetUserProperty), {0u, 0x10000005u, 0xCAFEu}), 1u);
  EXPECT_EQ(Call(ADDR(NativeSetUserContext), {3u, 1u, 1u}), 1u) << "always 1";
  const std::vector<console::UserMessage> m = console::UserMessagesForTesting();
  // Three calls leave two messages: the one for signed-out user 3 answered 1 but sent nothing.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].service, console::kUserMessageService);
  EXPECT_EQ(m[0].message, console::kMessageSetContext);
  // Both numbers are big-endian words. The context id 0x8001 fills bytes 16 to 19 and the value 3
  // fills bytes 20 to 23.
  EXPECT_EQ(m[0].buffer, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0, 0, 0, 3}));
  EXPECT_EQ(m[1].message, console::kMessageSetProperty);
  ASSERT_EQ(m[1].buffer.size(), 32u);
  // The first byte of the property id 0x10000005, which stands at the same offset as the context
  // id.
  EXPECT_EQ(m[1].buffer[16], 0x10);
  EXPECT_EQ(m[1].buffer[23], 4) << "the value's size";
}

TEST_F(SystemUserNativesTest, TheAwardStartIsBoundAtItsId) {
  const app::NativeBuildRecord* record = app::NativeBuildRecordOf(app::kNativeSystemMessageThreadStartId);
  // The record is read on the next line, so the test has to stop here if it is missing.
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(app::NativeRoutineAt(record->id), ADDR(SystemMessageThreadStart));
}

TEST_F(SystemUserNativesTest, ActiveUserIndexAndFollowFlag) {
  struct Case {
    uint32_t value;
    uint8_t index;
    uint8_t follow;
  };
  // Values below 100 are the index itself and set the follow byte. From 100 on, 100 is taken off
  // and the byte is cleared, so 102 gives 2. 0xFFFFFFFF is compared as unsigned and lands there
  // too: less 100 it is 0xFFFFFF9B, of which the low byte 0x9B is kept.
  for (const Case c : {Case{3, 3, 1}, Case{102, 2, 0}, Case{0xFFFFFFFF, 0x9B, 0}, Case{99, 99, 1}, Case{100, 0, 0}}) {
    Call(ADDR(NativeSetActiveUser), {c.value});
    EXPECT_EQ(Call(ADDR(NativeGetActiveUser), {}), c.index) << c.value;
    EXPECT_EQ(*g_active_user_follow, c.follow) << c.value;
  }
}

TEST_F(SystemUserNativesTest, SaveDevicePresenceAndTheSystemUiByte) {
  *save::g_save_manager = 0;
  EXPECT_EQ(Call(ADDR(NativeIsSaveDevicePresent), {}), 0u) << "no save service";
  const uint32_t manager = NewZeroed(sizeof(save::SaveManager));
  *save::g_save_manager = manager;
  EXPECT_EQ(Call(ADDR(NativeIsSaveDevicePresent), {}), 0u) << "no device chosen";
  At<save::SaveManager>(manager).device_id = console::kContentDeviceMemoryUnit;
  EXPECT_EQ(Call(ADDR(NativeIsSaveDevicePresent), {}), 1u);
  // An id other than zero is not enough; the device must also be connected.
  At<save::SaveManager>(manager).device_id = 7;
  EXPECT_EQ(Call(ADDR(NativeIsSaveDevicePresent), {}), 0u) << "a device that is not connected";
  *save::g_save_manager = 0;
  *core::g_system_ui_showing = 1;
  EXPECT_EQ(Call(ADDR(NativeIsSystemUiShowing), {}), 1u);
  *core::g_system_ui_showing = 0;
  EXPECT_EQ(Call(ADDR(NativeIsSystemUiShowing), {}), 0u);
}

// The award thread is a guest thread: a kernel, the natives called as the VM calls them.
class AwardNativesTest : public tarn::test::GuestKernelTest {
 protected:
  // The kernel comes up first. Clearing the thread word means that the first award of a test finds
  // no earlier thread to wait for.
  void SetUp() override {
    GuestKernelTest::SetUp();
    console::UserResetForTesting();
    *g_award_thread = 0;
  }
  // The user services are reset while the kernel still exists, in the reverse order of SetUp.
  void TearDown() override {
    console::UserResetForTesting();
    GuestKernelTest::TearDown();
  }
};

TEST_F(AwardNativesTest, AwardsRunOneAfterAnotherAndUnlock) {
  console::UserAchievementsForTesting({10, 11, 12});
  EXPECT_EQ(tarn::test::CallNative(ADDR(NativeIsAchievementUnlocked), {0u, 11u}), 0u);
  EXPECT_EQ(tarn::test::CallNative(ADDR(SystemMessageThreadStart), {0u, 11u}), 1u);
  // The handle stays in the global after the call, which is how the next award finds the thread to
  // wait for.
  EXPECT_NE(uint32_t(*g_award_thread), 0u);
  // The second award waits for the first thread: the request block is rewritten only then.
  EXPECT_EQ(tarn::test::CallNative(ADDR(SystemMessageThreadStart), {0u, 12u}), 1u);
  EXPECT_EQ(tarn::test::CallNative(ADDR(SystemMessageThreadStart), {0u, 99u}), 1u) << "an id the title lacks unlocks nothing";
  bridge::GuestStackFrame frame;
  // The exit code is written by a guest routine, so it needs a guest address and cannot be a local
  // variable.
  const uint32_t exit_code = frame.Allocate(4);
  // Waits for the last thread only. Each award waited for the one before it, so once this one has
  // ended all three messages are there. The limit of 2000 rounds lets a stuck thread fail the
  // checks below instead of hanging the test.
  for (int i = 0; i < 2000; ++i) {
    console::GuestGetExitCodeThread(*g_award_thread, exit_code);
    if (uint32_t(core::GuestRef<be<uint32_t>>(exit_code)) != console::kStillActive) break;
    console::GuestSleep(1);
  }
  const std::vector<console::UserMessage> messages = console::UserMessagesForTesting();
  // The unknown id 99 is sent like the others; it just unlocks nothing.
  ASSERT_EQ(messages.size(), 3u);
  for (const console::UserMessage& m : messages) {
    EXPECT_EQ(m.message, console::kMessageWriteAchievements);
    // The last byte of a big-endian word, so it holds the small count.
    EXPECT_EQ(m.buffer[3], 1) << "one record";
  }
  EXPECT_EQ(tarn::test::CallNative(ADDR(NativeIsAchievementUnlocked), {0u, 11u}), 1u);
  EXPECT_EQ(tarn::test::CallNative(ADDR(NativeIsAchievementUnlocked), {0u, 12u}), 1u);
  // Achievement 10 belongs to the title but was not awarded, so it shows that the awards unlock
  // only their own ids.
  EXPECT_EQ(tarn::test::CallNative(ADDR(NativeIsAchievementUnlocked), {0u, 10u}), 0u);
  EXPECT_EQ(tarn::test::CallNative(ADDR(NativeIsAchievementUnlocked), {2u, 11u}), 0u) << "signed out: no enumeration";
}

}  // namespace
}  // namespace tarn::natives
