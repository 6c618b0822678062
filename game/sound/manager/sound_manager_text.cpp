/*
 * Prepares and fills SoundString records for lock error reports. The description depends on the
 * record's code: without one a fixed sentence is printed, otherwise the record's words are
 * formatted.
 */
#include "game/sound/manager/sound_manager_text.h"

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_string.h"

namespace tarn::sound {

using core::GuestRef;

// Overwrites both words without freeing a text they may hold, so it suits a record that owns
// nothing yet.
void SoundPairInit(uint32_t pair) {
  SoundString& s = GuestRef<SoundString>(pair);
  s.text = 0;
  s.capacity = 0;
}

void SoundLockErrorDescribe(uint32_t record, uint32_t text) {
  const SoundLockErrorRecord& r = GuestRef<SoundLockErrorRecord>(record);
  if (r.code == kSoundNoErrorCode) {
    SoundPrintf(text, "%s", kSoundLockFailureText);
    return;
  }
  // The record's first two words are printed as one number, text pointer in the high half:
  // 0x82000010 and capacity 0x20 show as 8200001000000020.
  const uint64_t word0 = (uint64_t(r.text.text) << 32) | uint32_t(r.text.capacity);
  SoundPrintf(text, "sound engine: lock error %016llX code %d (%08X)", static_cast<unsigned long long>(word0),
              int(int32_t(r.code)), unsigned(uint32_t(r.word12)));
}

uint32_t SoundObjectOrDefault(uint32_t record) {
  const uint32_t text = GuestRef<be<uint32_t>>(record);
  return text != 0 ? text : g_sound_default_object.address();
}

}  // namespace tarn::sound
