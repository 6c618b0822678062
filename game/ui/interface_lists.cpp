/*
 * Defines the two big-endian pointer words that the interface keeps as placed guest globals.
 */
#include "game/ui/interface_lists.h"

namespace tarn::ui {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_a{"ui.interface_pointer_a"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_b{"ui.interface_pointer_b"};

}  // namespace tarn::ui
