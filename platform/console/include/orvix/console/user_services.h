// The console's user services: sign-in, names, ids and privileges of the four user slots, the
// user context and properties, achievements with their award requests and enumeration, the system
// dialogs (keyboard, message box, sign-in, achievements) and the profile settings, which are
// stored per user in the user folder (profile/user<N>/<setting id>.bin).
//
// Here one user is signed in (slot 0, locally) until a test says otherwise. A dialog answers on
// the service's own thread after a short delay: the keyboard with its default text, the message
// box with its focused button; tests script the next answers (accept, cancel, fail, a text, a
// button, or none), and a dialog that is never answered is cancelled after the service's dialog
// timeout, so that no caller waits on it for ever. One dialog is open at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvix/console/errors.h"
#include "orvix/memory/byte_order.h"

namespace orvix::console {

inline constexpr uint32_t kUserSlotCount = 4;
inline constexpr uint32_t kSigninNone = 0;
inline constexpr uint32_t kSigninLocal = 1;
inline constexpr uint32_t kSigninOnline = 2;
inline constexpr uint32_t kUserNameBytes = 16;  // the longest name with its terminator

inline constexpr uint32_t kErrorNotLoggedOn = 1245;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorBusy = 170;
inline constexpr uint32_t kErrorFunctionFailed = 1627;

// The system messages that the user calls issue to the user service.
inline constexpr uint32_t kUserMessageService = 251;
inline constexpr uint32_t kMessageSetContext = 0xB0006;
inline constexpr uint32_t kMessageSetProperty = 0xB0007;
inline constexpr uint32_t kMessageWriteAchievements = 0xB0008;

// One achievement as an enumeration returns it.
inline constexpr uint32_t kAchievementUnlocked = 0x20000;
inline constexpr uint32_t kAchievementUnlockedOnline = 0x10000;
struct AchievementDetails {
  be<uint32_t> id;
  be<uint32_t> label;
  be<uint32_t> description;
  be<uint32_t> unachieved;
  be<uint32_t> image_id;
  be<uint32_t> gamerscore;
  be<uint64_t> unlock_time;
  be<uint32_t> flags;
};
static_assert(offsetof(AchievementDetails, unlock_time) == 24 && offsetof(AchievementDetails, flags) == 32);
static_assert(sizeof(AchievementDetails) == 36);

// The record of one award request: user slot, achievement id.
struct AchievementWrite {
  be<uint32_t> user;
  be<uint32_t> id;
};
static_assert(sizeof(AchievementWrite) == 8);

// A profile setting as the read call returns it and the write call takes it. The setting id
// carries the data's type (bits 28 to 31) and its largest size (bits 16 to 27).
inline constexpr uint32_t kSettingTypeInt32 = 1;
inline constexpr uint32_t kSettingTypeBinary = 6;
inline constexpr uint32_t kSettingSourceDefault = 0;
inline constexpr uint32_t kSettingSourceTitle = 2;
struct ProfileSetting {
  be<uint32_t> source;
  be<uint32_t> reserved4;
  be<uint32_t> user_index;  // the user field's first word
  be<uint32_t> user_reserved;
  be<uint32_t> setting_id;
  be<uint32_t> reserved20;
  uint8_t data_type;
  uint8_t reserved25[7];
  be<uint32_t> value;  // the 32-bit value, or a binary setting's size
  be<uint32_t> binary_address;
};
static_assert(offsetof(ProfileSetting, user_index) == 8 && offsetof(ProfileSetting, setting_id) == 16);
static_assert(offsetof(ProfileSetting, value) == 32 && sizeof(ProfileSetting) == 40);

// The head of a read's result: the records follow it, then the binary data.
struct ProfileSettingResults {
  be<uint32_t> count;
  be<uint32_t> settings;  // address of the first ProfileSetting
};
static_assert(sizeof(ProfileSettingResults) == 8);

constexpr uint32_t SettingType(uint32_t id) { return id >> 28; }
constexpr uint32_t SettingMaxSize(uint32_t id) { return (id >> 16) & 0xFFF; }
// The largest setting that the console defines, and the largest result of a one-setting read.
inline constexpr uint32_t kSettingMaxBytes = 0xFFF;
inline constexpr uint32_t kProfileReadMaxBytes = uint32_t(sizeof(ProfileSettingResults) + sizeof(ProfileSetting)) + kSettingMaxBytes;

uint32_t GuestUserGetSigninState(uint32_t user);
// The user's name, cut to size - 1 bytes and terminated: 0, or an error without a signed-in user.
uint32_t GuestUserGetName(uint32_t user, uint32_t buffer, uint32_t size);
// The user's 8-byte id at xuid_out (big-endian): 0, or an error (nothing written).
uint32_t GuestUserGetXuid(uint32_t user, uint32_t xuid_out);
// 1 or 0 at result_out: whether the user holds privilege; an error (nothing written) for a slot
// without a signed-in user.
uint32_t GuestUserCheckPrivilege(uint32_t user, uint32_t privilege, uint32_t result_out);
uint32_t GuestUserSetContext(uint32_t user, uint32_t context_id, uint32_t value);
uint32_t GuestUserSetProperty(uint32_t user, uint32_t property_id, uint32_t size, uint32_t value);
// Awards count AchievementWrite records (at most 64); completes before it returns.
uint32_t GuestXmsgRequest(uint32_t count, uint32_t records, uint32_t overlapped);
// An enumeration of the title's achievements (title 0) for the user from index start on, at most
// count (1 to 64); the bytes they need at size_out.
uint32_t GuestCreateAchievementEnumerator(uint32_t title, uint32_t user, uint64_t xuid, uint32_t details,
                                          uint32_t start, uint32_t count, uint32_t size_out, uint32_t handle_out);

// Dialogs: 997 (pending) with the record's status 997 until the dialog closes; then the status is
// 0 and the extended error 0 (accepted), or both kErrorCancelled (cancelled) or
// kErrorFunctionFailed (failed). Any other answer: the dialog was not shown.
uint32_t GuestShowKeyboardUI(uint32_t user, uint32_t flags, uint32_t default_text, uint32_t title,
                             uint32_t description, uint32_t buffer, uint32_t length, uint32_t overlapped);
uint32_t GuestShowMessageBoxUI(uint32_t user, uint32_t title, uint32_t text, uint32_t button_count,
                               uint32_t buttons, uint32_t focus, uint32_t flags, uint32_t result_out,
                               uint32_t overlapped);
// Shown without a completion record: 0 when shown.
uint32_t GuestShowSigninUI(uint32_t panes, uint32_t flags);
uint32_t GuestShowAchievementsUI(uint32_t user, uint32_t flags);

// Reads count settings (at most 32) named by the ids at ids for the title (0: this one): 0 with the
// results in the buffer; kErrorInsufficientBuffer, with the size needed at size_inout, when the
// buffer is 0 or smaller.
uint32_t GuestReadProfileSettings(uint32_t title, uint32_t user, uint32_t count, uint32_t ids, uint32_t size_inout,
                                  uint32_t results, uint32_t overlapped);
// Stores count settings (at most 32); a binary setting past its id's size is refused.
uint32_t GuestWriteProfileSettings(uint32_t user, uint32_t count, uint32_t settings, uint32_t overlapped);

// What tests make of the services.
enum class DialogOutcome { kAccept, kCancel, kFail, kNever };
struct DialogAnswer {
  DialogOutcome outcome = DialogOutcome::kAccept;
  std::optional<std::u16string> text;  // the keyboard's text (else its default text)
  std::optional<uint32_t> button;      // the message box's button (else the focused one)
  uint32_t delay_ms = 2;
};
// The answer of the next dialog shown (answers queue up in order).
void UserDialogAnswerForTesting(const DialogAnswer& answer);
// How long an unanswered dialog stays open before the service cancels it.
void UserDialogTimeoutForTesting(uint32_t ms);
void UserSigninForTesting(uint32_t user, uint32_t state, const std::string& name = "Player");
void UserPrivilegeForTesting(uint32_t user, uint32_t privilege, bool granted);
// The title's achievements, all locked again.
void UserAchievementsForTesting(const std::vector<uint32_t>& ids);
// The next read of the profile answers with these (the fuzz target's input): the size query
// writes size and answers first; the second call copies bytes (cut to the buffer), adds the
// buffer's address to the big-endian words at the offsets of relocations (those inside what was
// copied), and answers second.
struct ScriptedProfileRead {
  uint32_t first = kErrorInsufficientBuffer;
  uint32_t size = 0;
  uint32_t second = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> relocations;
};
void UserProfileReadForTesting(const ScriptedProfileRead& read);
// The messages the service took, in order (service, message, buffer bytes).
struct UserMessage {
  uint32_t service;
  uint32_t message;
  std::vector<uint8_t> buffer;
};
std::vector<UserMessage> UserMessagesForTesting();
// The dialogs shown since the reset: kind ("keyboard", "message box", "sign-in",
// "achievements"), their word arguments and their texts as the service read them.
struct ShownDialog {
  std::string kind;
  std::vector<uint32_t> words;
  std::vector<std::u16string> texts;
};
std::vector<ShownDialog> UserDialogsShownForTesting();
// Back to one user signed in, no scripted answers, nothing recorded; the dialog thread is joined.
void UserResetForTesting();

}  // namespace orvix::console
