// The natives of the console's user services: sign-in state and dialog, a user's name, id and
// privileges, user context and properties, the achievements dialog, the unlocked test and the
// award on a short-lived system message thread; the active-user selection that the save code and
// the player natives read, the save device's presence and whether the system UI is showing. The
// console language is GetConsoleLanguageCached's (game/core/locale.h).
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/user_services.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// NativeSetActiveUser sets the active user index (save::g_active_user_index) and the follow flag
// (g_active_user_follow, code_list_natives.h): 1 when set from a value below 100.
// The award thread's parameter block, and the handle of the last award thread (0: none).
extern bridge::PlacedGuestGlobal<orvix::console::AchievementWrite> g_achievement_request;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_award_thread;

// How long an award waits for the previous award thread before it gives up (answer 0), and the
// local buffer of an unlocked test with its record bound.
inline constexpr uint32_t kAwardWaitMs = 10000;
inline constexpr uint32_t kAchievementBufferBytes = 25000;
inline constexpr uint32_t kAchievementItems = 50;
inline constexpr uint32_t kUserNameRunBytes = 80;

uint32_t NativeShowAchievements(uint32_t user);
uint32_t SystemMessageThreadStart(uint32_t user, uint32_t id);
// The award thread's entry: the award request under the collector's first worker lock.
uint32_t SystemMessageThread(uint32_t parameter);
uint32_t NativeIsAchievementUnlocked(uint32_t user, uint32_t id);
uint32_t NativeSetUserContext(uint32_t user, uint32_t context_id, uint32_t value);
uint32_t NativeSetUserProperty(uint32_t user, uint32_t property_id, uint32_t value);
uint32_t NativeShowSignin(uint32_t panes, uint32_t mode);
uint32_t NativeGetSigninState(uint32_t user);
uint32_t NativeCheckPrivilege(uint32_t user, uint32_t privilege);
// A run of 81 bytes holding the name; the narrow fallback text when no run is free.
uint32_t NativeGetUserName(uint32_t user);
// Pushes the 8-byte id (0 when the call fails) on the script value stack; 8, or 0 when it did not fit.
uint32_t NativeGetUserXuid(uint32_t user);
void NativeSetActiveUser(uint32_t value);
uint32_t NativeGetActiveUser();
uint32_t NativeIsSaveDevicePresent();
uint32_t NativeIsSystemUiShowing();

}  // namespace tarn::natives
