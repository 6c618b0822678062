#include "game/sound/manager/sound_manager_text.h"

#include <fmt/format.h>

#include <string>

#include "game/core/guest_ref.h"
#include "orvix/console/memory_routines.h"

namespace tarn::sound {

using core::GuestRef;

void SoundPairInit(uint32_t pair) {
  SoundString& s = GuestRef<SoundString>(pair);
  s.text = 0;
  s.length = 0;
}

void SoundLockErrorDescribe(uint32_t record, uint32_t text) {
  const SoundLockErrorRecord& r = GuestRef<SoundLockErrorRecord>(record);
  std::string description = kSoundLockFailureText;
  if (r.code != kSoundNoErrorCode) {
    const uint64_t word0 = (uint64_t(r.text.text) << 32) | uint32_t(r.text.length);
    description = fmt::format("sound engine: lock error {:016X} code {} ({:08X})", word0, int32_t(r.code),
                              uint32_t(r.word12));
  }
  const uint32_t length = uint32_t(description.size());
  const uint32_t block = SoundHeapAlloc(length + 1);
  if (block == 0) return;
  for (uint32_t i = 0; i <= length; ++i) GuestRef<uint8_t>(block + i) = uint8_t(description.c_str()[i]);
  SoundString& s = GuestRef<SoundString>(text);
  SoundHeapFree(s.text);
  s.text = block;
  s.length = length;
}

uint32_t SoundObjectOrDefault(uint32_t record) {
  const uint32_t text = GuestRef<be<uint32_t>>(record);
  return text != 0 ? text : g_sound_default_object.address();
}

}  // namespace tarn::sound
