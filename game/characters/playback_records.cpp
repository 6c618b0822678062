/*
 * Defines two guest globals, each placed under the name string given to it.
 */
#include "game/characters/playback_records.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<orvix::be<float>> g_playback_step{"characters.playback_step"};
bridge::PlacedGuestGlobal<uint8_t> g_playback_frame{"characters.playback_frame"};

}  // namespace tarn::characters
