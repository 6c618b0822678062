// The manager's table of reverb presets: 52-byte entries {id, 48-byte reverb settings} that the
// output layer's send bus looks up by id. The table's owner fills the two words; until then it is
// empty and no preset is found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

struct SoundMgrPresetTable {
  orvix::be<uint32_t> entries;  // SoundOutReverbPreset[count], or 0
  orvix::be<uint32_t> count;
};
static_assert(offsetof(SoundMgrPresetTable, count) == 4 && sizeof(SoundMgrPresetTable) == 8);

extern bridge::PlacedGuestGlobal<SoundMgrPresetTable> g_sound_mgr_presets;

// The first entry with the id, or 0.
uint32_t SoundMgrPresetFind(uint32_t id);

}  // namespace tarn::sound
