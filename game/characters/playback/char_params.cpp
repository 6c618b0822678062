/*
 * Defines the four globals by their placement names: one big-endian 32-bit table address and three
 * single bytes, which other code reaches through the header.
 */
#include "game/characters/playback/char_params.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_char_param_presets{"characters.char_param_presets"};
bridge::PlacedGuestGlobal<uint8_t> g_char_param_preset_index{"characters.char_param_preset_index"};
bridge::PlacedGuestGlobal<uint8_t> g_char_param_preset_loaded{"characters.char_param_preset_loaded"};
bridge::PlacedGuestGlobal<uint8_t> g_char_param_lock{"characters.char_param_lock"};

}  // namespace tarn::characters
