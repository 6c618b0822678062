// The character parameter block's globals beside the block itself. The block is the playback
// manager's scratch float block (AnimScratchFloatBlock, an AnimFloatBlock: scalars a, b, c, then
// sections of 12, 128, 64, 64 and 32 floats); its reset is AnimScratchBlockReset. The presets
// table is {u8 count +0; AnimFloatBlock presets from +16}.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

inline constexpr uint32_t kCharParamPresetsOffset = 16;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_char_param_presets;  // the presets table, or 0
extern bridge::PlacedGuestGlobal<uint8_t> g_char_param_preset_index;         // the last index asked for
extern bridge::PlacedGuestGlobal<uint8_t> g_char_param_preset_loaded;
// Stored by the world's per-frame update; while it is set the writing natives leave the block.
extern bridge::PlacedGuestGlobal<uint8_t> g_char_param_lock;

}  // namespace tarn::characters
