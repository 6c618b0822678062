/*
 * Chooses the console's language once, under the sound lock, and answers the guest address of a
 * language name.
 */
#include "game/sound/sound_localized.h"

#include "bridge/guest_function.h"
#include "game/core/locale.h"
#include "game/sound/sound_front_end.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_localized_language{"sound.localized_language"};

uint32_t SoundLocalizedLoad(uint32_t manager) {
  (void)manager;
  const SoundLockScope lock;
  // 0 means not chosen yet; later calls keep the stored choice.
  if (*g_sound_localized_language == 0) *g_sound_localized_language = core::GetConsoleLanguageCached();
  return core::LocaleLanguageName();
}
TARN_GUEST_FUNCTION(SoundLocalizedLoad);

}  // namespace tarn::sound
