/*
 * Reads one profile setting in two steps into a heap buffer and takes words from the result only
 * after checking that the record and its data lie inside that buffer. The block natives move five
 * words between the script and the setting's binary data. The sixth word travels through a global
 * instead: a block read overwrites it, with 0xFFFF when no block is found, and a block write sends
 * out what it holds. A script that wants its own extra word written must therefore set it after
 * the last read and before the write.
 */
#include "game/natives/profile_settings_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/natives/native_conventions.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/user_services.h"

namespace tarn::natives {

using orvix::be;
namespace console = orvix::console;

bridge::PlacedGuestGlobal<be<uint32_t>> g_profile_extra_word{"natives.profile_extra_word"};

namespace {

// The second call's result buffer (0 when the read went to the defaults before it), its size and
// the second call's answer. Frees the buffer when it goes.
class ProfileRead {
 public:
  // Calls the service twice with the same id: the first call passes no buffer and is made for the
  // size, the second fills a buffer of that size. Each early return leaves buffer_ at 0, so
  // FirstSetting() gives nullptr and Succeeded() gives false.
  ProfileRead(uint32_t user, uint32_t setting_id) {
    if (console::GuestUserGetSigninState(user) == console::kSigninNone) return;
    bridge::GuestStackFrame frame;
    const uint32_t id = frame.Allocate(4);
    const uint32_t size = frame.Allocate(4);
    core::GuestRef<be<uint32_t>>(id) = setting_id;
    const uint32_t first = console::GuestReadProfileSettings(0, user, 1, id, size, 0, 0);
    // With no buffer passed, an answer of "insufficient buffer" is no failure here. Both accepted
    // answers go on to the size check, which turns away a size of 0.
    if (first != console::kErrorSuccess && first != console::kErrorInsufficientBuffer) return;
    const uint32_t needed = core::GuestRef<be<uint32_t>>(size);
    // The profile's own size: never more than the largest setting needs.
    if (needed == 0 || needed > console::kProfileReadMaxBytes) {
      ORVIX_LOG_WARN(core::CoreLog(), "profile read of {:08X}: result size {} refused", setting_id, needed);
      return;
    }
    buffer_ = console::GuestOperatorNew(needed);
    if (buffer_ == 0) return;
    size_ = needed;
    // Fields that the second call leaves alone then read as 0, not as old heap content; a settings
    // address of 0 fails the Inside() test.
    console::GuestMemset(buffer_, 0, needed);
    answer_ = console::GuestReadProfileSettings(0, user, 1, id, size, buffer_, 0);
  }
  ~ProfileRead() {
    if (buffer_ != 0) console::GuestOperatorDelete(buffer_);
  }
  // A copy would delete the same buffer a second time.
  ProfileRead(const ProfileRead&) = delete;
  ProfileRead& operator=(const ProfileRead&) = delete;

  // The first setting record, when the result names one inside itself.
  const console::ProfileSetting* FirstSetting() const {
    // The result header itself must fit before its settings address can be read.
    if (buffer_ == 0 || size_ < sizeof(console::ProfileSettingResults)) return nullptr;
    const uint32_t first = core::GuestRef<console::ProfileSettingResults>(buffer_).settings;
    return Inside(first, sizeof(console::ProfileSetting)) ? &core::GuestRef<console::ProfileSetting>(first) : nullptr;
  }
  // FirstSetting() does not look at the second call's answer, so a caller needs both this and a
  // non-null record.
  bool Succeeded() const { return buffer_ != 0 && answer_ == console::kErrorSuccess; }
  // Subtracts rather than adding address and bytes, whose sum could wrap past 32 bits. With
  // buffer_ 0x1000 and size_ 100, a 40-byte record passes at 0x103C (60 <= 60) and fails at
  // 0x103D. The bytes <= size_ test keeps size_ - bytes from wrapping.
  bool Inside(uint32_t address, uint32_t bytes) const {
    return address >= buffer_ && bytes <= size_ && address - buffer_ <= size_ - bytes;
  }

 private:
  uint32_t buffer_ = 0;
  uint32_t size_ = 0;
  uint32_t answer_ = console::kErrorFunctionFailed;
};

}  // namespace

// For a binary setting the value field is the data's length, as the block natives use it, so this
// returns the length and not the data. A stored 0 and a failed read give the same answer.
uint32_t NativeReadProfileSetting(uint32_t user, uint32_t setting_id) {
  const ProfileRead read(user, setting_id);
  const console::ProfileSetting* setting = read.FirstSetting();
  return read.Succeeded() && setting != nullptr ? uint32_t(setting->value) : 0;
}
TARN_GUEST_FUNCTION(NativeReadProfileSetting);

uint32_t NativeReadProfileBlock(uint32_t user) {
  bridge::GuestStackFrame frame;
  const uint32_t words = frame.Allocate(kProfileScriptWords * 4);
  uint32_t extra = kProfileNoData;
  // The defaults go in first, so each path that finds no block still has five words to push.
  for (uint32_t i = 0; i < kProfileScriptWords; ++i) core::GuestRef<be<uint32_t>>(words + 4 * i) = kProfileNoData;
  {
    // The braces end the read before the push: the words are copied into the frame by then, and
    // the result buffer is already freed.
    const ProfileRead read(user, kProfileBlockSetting);
    const console::ProfileSetting* setting = read.FirstSetting();
    const uint32_t data = setting != nullptr ? uint32_t(setting->binary_address) : 0;
    const uint32_t bytes = setting != nullptr ? uint32_t(setting->value) : 0;
    // 20 + 4 = 24 bytes: a block may end right after the extra word, since the tail is never read.
    constexpr uint32_t kUsed = uint32_t(offsetof(ProfileBlock, extra_word)) + 4;
    // Here bytes is only the length that the record claims; Inside() checks the same 24 bytes
    // against the buffer really received.
    if (read.Succeeded() && data != 0 && bytes >= kUsed && read.Inside(data, kUsed)) {
      const ProfileBlock& block = core::GuestRef<ProfileBlock>(data);
      for (uint32_t i = 0; i < kProfileScriptWords; ++i) core::GuestRef<be<uint32_t>>(words + 4 * i) = uint32_t(block.script_words[i]);
      extra = block.extra_word;
    }
  }
  *g_profile_extra_word = extra;
  // When the push fails the answer is 0, but the extra word has already been replaced.
  return NativePushWords(words, kProfileScriptWords) ? kProfileScriptWords * 4 : 0;
}
TARN_GUEST_FUNCTION(NativeReadProfileBlock);

uint32_t NativeWriteProfileBlock(uint32_t user, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5) {
  const uint32_t buffer = console::GuestOperatorNew(kProfileBlockBytes);
  if (buffer == 0) return 0;
  // Everything after the six words goes to the profile as 0.
  console::GuestMemset(buffer, 0, kProfileBlockBytes);
  ProfileBlock& block = core::GuestRef<ProfileBlock>(buffer);
  const uint32_t values[kProfileScriptWords] = {w1, w2, w3, w4, w5};
  for (uint32_t i = 0; i < kProfileScriptWords; ++i) block.script_words[i] = values[i];
  block.extra_word = uint32_t(*g_profile_extra_word);
  bridge::GuestStackFrame frame;
  const uint32_t record = frame.Allocate(sizeof(console::ProfileSetting));
  console::ProfileSetting& setting = core::GuestRef<console::ProfileSetting>(record);
  setting.user_index = user;
  setting.setting_id = kProfileBlockSetting;
  setting.data_type = uint8_t(console::kSettingTypeBinary);
  setting.value = kProfileBlockBytes;
  setting.binary_address = buffer;
  console::GuestWriteProfileSettings(user, 1, record, 0);
  // The record names the buffer by address, so the buffer has to live until the write call has
  // returned.
  console::GuestOperatorDelete(buffer);
  return 0;
}
TARN_GUEST_FUNCTION(NativeWriteProfileBlock);

void NativeSetProfileExtraWord(uint32_t word) { *g_profile_extra_word = word; }
TARN_GUEST_FUNCTION(NativeSetProfileExtraWord);

uint32_t NativeGetProfileExtraWord() { return *g_profile_extra_word; }
TARN_GUEST_FUNCTION(NativeGetProfileExtraWord);

}  // namespace tarn::natives
