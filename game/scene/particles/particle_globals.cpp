#include "game/scene/particles/particle_globals.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_slot_state{"scene.current_slot_state"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_batch_source{"scene.current_batch_source"};

}  // namespace tarn::scene
