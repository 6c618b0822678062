#include "game/sound/manager/sound_reverb_presets.h"

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_send_bus.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundMgrPresetTable> g_sound_mgr_presets{"sound.mgr_presets"};

uint32_t SoundMgrPresetFind(uint32_t id) {
  const SoundMgrPresetTable& table = *g_sound_mgr_presets;
  const uint32_t entries = table.entries;
  if (entries == 0) return 0;
  // A count past the end of the address space stops where the space does.
  const uint32_t fit = (UINT32_MAX - entries) / uint32_t(sizeof(SoundOutReverbPreset));
  const uint32_t count = table.count < fit ? uint32_t(table.count) : fit;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = entries + i * uint32_t(sizeof(SoundOutReverbPreset));
    if (core::GuestRef<SoundOutReverbPreset>(entry).id == id) return entry;
  }
  return 0;
}

}  // namespace tarn::sound
