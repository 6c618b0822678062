// The area among those carried by a game object's attached objects that holds a point, for an agent.
#pragma once

#include <cstdint>

namespace tarn::areas {

// The area object of an attached object of object whose area holds the point (a guest Vec3), its
// kind shared with the agent's mask. An exact hit wins at once (*near = 0); failing one, the last
// area whose outer outline holds the point (*near = 1); 0 when none does (*near = 0).
uint32_t ObjectFindAreaAt(uint32_t agent, uint32_t object, uint32_t point, uint32_t near);

}  // namespace tarn::areas
