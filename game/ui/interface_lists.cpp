#include "game/ui/interface_lists.h"

#include <iterator>

namespace tarn::ui {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_a{"ui.interface_pointer_a"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_b{"ui.interface_pointer_b"};

uint32_t CubeFaceFromIndex(uint32_t i) {
  constexpr uint32_t kFaces[] = {0, 1, 4, 5, 2, 3};
  return i < std::size(kFaces) ? kFaces[i] : 0;
}

}  // namespace tarn::ui
