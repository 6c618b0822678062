#include "game/sound/voices/sound_voice_least.h"

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

uint32_t SoundBaseSetFormat(uint32_t node, uint32_t format) {
  if (SoundOutCallIsFormatSupported(node, format) == 0) return 0;
  core::GuestRef<SoundOutNode>(node).format = core::GuestRef<SoundOutFormat>(format);
  return 1;
}

}  // namespace tarn::sound
