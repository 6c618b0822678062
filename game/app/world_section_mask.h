// The 64-bit mask of the world sections that are loaded, in least form: the controller keeps no
// section table yet, so a loaded world counts as all its sections loaded and no world as none.
#pragma once

#include <cstdint>

#include "game/app/world_controller.h"
#include "game/core/guest_ref.h"

namespace tarn::app {

struct WorldSections {
  uint32_t words[2];  // sections 0 to 31, 32 to 63
  bool Meets(uint32_t mask0, uint32_t mask1) const { return ((mask0 & words[0]) | (mask1 & words[1])) != 0; }
};

inline WorldSections WorldSectionMask(uint32_t controller) {
  if (controller == 0 || core::GuestRef<WorldController>(controller).loaded_world == 0) return {{0, 0}};
  return {{0xFFFFFFFF, 0xFFFFFFFF}};
}

}  // namespace tarn::app
