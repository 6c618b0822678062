/*
 * Wraps the console's user calls for scripts, often by passing the arguments through and reducing
 * the answer to 0 or 1. Privilege, id and name results go to guest memory that is zero or empty
 * beforehand, so a failed call reads as 0 or as an empty name. Awards run on their own thread:
 * SystemMessageThreadStart waits for the previous one, fills a single shared request block and
 * starts SystemMessageThread, which sends it.
 */
#include "game/natives/system_user_natives.h"

#include <chrono>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/system_notify.h"
#include "game/natives/code_list_natives.h"
#include "game/natives/guest_range.h"
#include "game/natives/native_conventions.h"
#include "game/natives/text_natives.h"
#include "game/save/save_manager.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/content.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/files.h"
#include "orvix/console/threads.h"

namespace tarn::natives {

using orvix::be;
namespace console = orvix::console;

bridge::PlacedGuestGlobal<console::AchievementWrite> g_achievement_request{"natives.achievement_request"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_award_thread{"natives.award_thread"};

namespace {

constexpr uint32_t kSigninFlagsLocal = 1;
constexpr uint32_t kSigninFlagsOther = 2;
constexpr uint32_t kActiveUserOffset = 100;
constexpr uint32_t kAllDetails = 0xFFFFFFFF;

// Turns the sense round: the console's success code becomes 1 and an error code becomes 0.
uint32_t Succeeded(uint32_t answer) { return answer == console::kErrorSuccess ? 1 : 0; }

// Waits until the last award thread has ended and closes it; false (logged) when it is still
// running after kAwardWaitMs: its request block must not be rewritten then.
bool AwardThreadEnded() {
  const uint32_t thread = *g_award_thread;
  if (thread == 0) return true;
  bridge::GuestStackFrame frame;
  const uint32_t exit_code = frame.Allocate(4);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAwardWaitMs);
  // The loop also ends when the exit code cannot be read, and the thread then counts as ended.
  // SystemMessageThread returns 0, which cannot be mistaken for kStillActive.
  while (console::GuestGetExitCodeThread(thread, exit_code) != 0 &&
         core::GuestRef<be<uint32_t>>(exit_code) == console::kStillActive) {
    if (std::chrono::steady_clock::now() >= until) {
      ORVIX_LOG_ERROR(core::CoreLog(), "SystemMessageThreadStart: the award thread {:08X} still runs after {} ms",
                      thread, kAwardWaitMs);
      // The handle stays in g_award_thread, so the next award waits for this same thread again.
      return false;
    }
    console::GuestSleep(0);
  }
  console::GuestCloseHandle(thread);
  *g_award_thread = 0;
  return true;
}

}  // namespace

uint32_t NativeShowAchievements(uint32_t user) { return Succeeded(console::GuestShowAchievementsUI(user, 0)); }
TARN_GUEST_FUNCTION(NativeShowAchievements);

uint32_t SystemMessageThread(uint32_t parameter) {
  const uint32_t lock = core::GcWorkerLock(0);
  console::RtlEnterCriticalSection(lock);
  // The lock is held across the whole request, so the award and any other holder of that lock
  // exclude each other until the call returns.
  console::GuestXmsgRequest(1, parameter, 0);
  console::RtlLeaveCriticalSection(lock);
  return 0;
}
TARN_GUEST_FUNCTION(SystemMessageThread);

uint32_t SystemMessageThreadStart(uint32_t user, uint32_t id) {
  if (!AwardThreadEnded()) return 0;
  *g_achievement_request = console::AchievementWrite{user, id};
  // The block is filled before this point because the new thread reads it through its parameter.
  // If creation fails, 0 is stored as the handle and the next award has nothing to wait for. An
  // answer of 1 means that the thread started, not that the award was granted.
  const uint32_t thread =
      console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SystemMessageThread), g_achievement_request.address(), 0, 0);
  *g_award_thread = thread;
  return thread != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(SystemMessageThreadStart);

uint32_t NativeIsAchievementUnlocked(uint32_t user, uint32_t id) {
  // An answer of 0 covers a signed-out user, a failed enumeration and a locked achievement alike.
  if (console::GuestUserGetSigninState(user) == console::kSigninNone) return 0;
  bridge::GuestStackFrame frame;
  const uint32_t size = frame.Allocate(4);
  const uint32_t handle = frame.Allocate(4);
  const uint32_t count = frame.Allocate(4);
  const uint32_t buffer = frame.Allocate(kAchievementBufferBytes);
  if (console::GuestCreateAchievementEnumerator(0, user, 0, kAllDetails, 0, kAchievementItems, size, handle) !=
      console::kErrorSuccess) {
    return 0;
  }
  // On success this word is read back as the number of records. Were it left as it is, 25000 would
  // exceed the bound below and count as no records.
  core::GuestRef<be<uint32_t>>(count) = kAchievementBufferBytes;
  const uint32_t enumeration = core::GuestRef<be<uint32_t>>(handle);
  uint32_t records = 0;
  if (console::GuestEnumerate(enumeration, buffer, kAchievementBufferBytes, count, 0) == console::kErrorSuccess) {
    records = core::GuestRef<be<uint32_t>>(count);
  }
  console::GuestCloseHandle(enumeration);
  // The count is the system's: never past the buffer.
  if (records > kAchievementBufferBytes / sizeof(console::AchievementDetails)) records = 0;
  uint32_t result = 0;
  for (uint32_t i = 0; i < records; ++i) {
    const auto& d = core::GuestRef<console::AchievementDetails>(buffer + i * uint32_t(sizeof(console::AchievementDetails)));
    // Either of the two flags is enough to count as unlocked.
    if (d.id == id && (d.flags & (console::kAchievementUnlocked | console::kAchievementUnlockedOnline)) != 0) result = 1;
  }
  return result;
}
TARN_GUEST_FUNCTION(NativeIsAchievementUnlocked);

uint32_t NativeSetUserContext(uint32_t user, uint32_t context_id, uint32_t value) {
  // The call's answer is dropped, so the script gets 1 either way; NativeSetUserProperty does the
  // same.
  console::GuestUserSetContext(user, context_id, value);
  return 1;
}
TARN_GUEST_FUNCTION(NativeSetUserContext);

uint32_t NativeSetUserProperty(uint32_t user, uint32_t property_id, uint32_t value) {
  bridge::GuestStackFrame frame;
  const uint32_t word = frame.Allocate(4);
  // The property is passed by address and size, so the value is first stored big-endian in guest
  // memory as 4 bytes.
  core::GuestRef<be<uint32_t>>(word) = value;
  console::GuestUserSetProperty(user, property_id, 4, word);
  return 1;
}
TARN_GUEST_FUNCTION(NativeSetUserProperty);

uint32_t NativeShowSignin(uint32_t panes, uint32_t mode) {
  return Succeeded(console::GuestShowSigninUI(panes, mode == 1 ? kSigninFlagsLocal : kSigninFlagsOther));
}
TARN_GUEST_FUNCTION(NativeShowSignin);

uint32_t NativeGetSigninState(uint32_t user) { return console::GuestUserGetSigninState(user); }
TARN_GUEST_FUNCTION(NativeGetSigninState);

uint32_t NativeCheckPrivilege(uint32_t user, uint32_t privilege) {
  bridge::GuestStackFrame frame;
  const uint32_t result = frame.Allocate(4);  // zeroed: a failed call answers 0
  console::GuestUserCheckPrivilege(user, privilege, result);
  return core::GuestRef<be<uint32_t>>(result) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeCheckPrivilege);

uint32_t NativeGetUserName(uint32_t user) {
  const uint32_t run = script::StringTempAlloc(int32_t(kUserNameRunBytes));
  if (run == 0) return NarrowFallbackText();
  core::GuestRef<char>(run) = '\0';  // a failed call leaves an empty name
  // The length passed is 79 for a run of 81 bytes, which keeps the name and its terminator inside
  // the run.
  console::GuestUserGetName(user, run, kUserNameRunBytes - 1);
  return run;
}
TARN_GUEST_FUNCTION(NativeGetUserName);

uint32_t NativeGetUserXuid(uint32_t user) {
  bridge::GuestStackFrame frame;
  const uint32_t xuid = frame.Allocate(8);  // zeroed: a failed call pushes 0
  console::GuestUserGetXuid(user, xuid);
  return NativePushWords(xuid, 2) ? 8 : 0;
}
TARN_GUEST_FUNCTION(NativeGetUserXuid);

void NativeSetActiveUser(uint32_t value) {
  // A value of 2 selects user 2 and sets the follow flag; 102 selects user 2 as well but clears
  // the flag.
  const bool follow = value < kActiveUserOffset;
  *save::g_active_user_index = int8_t(uint8_t(follow ? value : value - kActiveUserOffset));
  *g_active_user_follow = follow ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeSetActiveUser);

// The index is stored signed and answered as an unsigned byte, so -1 comes back as 255.
uint32_t NativeGetActiveUser() { return uint8_t(*save::g_active_user_index); }
TARN_GUEST_FUNCTION(NativeGetActiveUser);

uint32_t NativeIsSaveDevicePresent() {
  const uint32_t manager = *save::g_save_manager;
  if (manager == 0 || !GuestReadable(manager, sizeof(save::SaveManager))) return 0;
  const uint32_t device = save::Manager(manager).device_id;
  // With a device id of 0 the console is not asked and the answer is 0.
  return device != 0 ? Succeeded(console::GuestContentGetDeviceState(device, 0)) : 0;
}
TARN_GUEST_FUNCTION(NativeIsSaveDevicePresent);

uint32_t NativeIsSystemUiShowing() { return *core::g_system_ui_showing; }
TARN_GUEST_FUNCTION(NativeIsSystemUiShowing);

}  // namespace tarn::natives
