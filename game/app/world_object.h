// The game world's record, reached through the world pointer global (0 while no world exists).
// Only what the script runtime reads of it is declared yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

struct WorldObject {
  orvix::be<uint16_t> ref_count;
  uint8_t unknown2[10];
  orvix::be<uint32_t> script_word;  // the fixed word that scripts read (slot-11 node)
};
static_assert(offsetof(WorldObject, script_word) == 12);

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kWorldObject{0x828F179C};

}  // namespace tarn::app
