// The world controller: the one record of the registered worlds (and, in the fields not named yet,
// the loaded-world slot, the pending switch and the controller's tables). The start-up allocates
// it in the game heap and stores its address in kWorldController.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

inline constexpr uint32_t kWorldControllerWorldCapacity = 64;

struct WorldController {
  uint8_t unknown0[28];
  orvix::be<uint32_t> world_count;  // worldCount: registered worlds, entries 0 to count - 1
  uint8_t unknown32[4];
  orvix::be<uint32_t> worlds[kWorldControllerWorldCapacity];  // WorldRecord
  uint8_t unknown292[48];
};
static_assert(offsetof(WorldController, world_count) == 28 && offsetof(WorldController, worlds) == 36);
static_assert(sizeof(WorldController) == 340);

// The controller; 0 before the start-up has made it.
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kWorldController{0x828F17A0};

}  // namespace tarn::app
