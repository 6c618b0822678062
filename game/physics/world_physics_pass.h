// The two per-frame passes over the world's physics lists. Pass 0 takes the six physics locks and
// steps the bodies of the first list; pass 1 steps the second, settles the scene when it changed
// and leaves the locks, so nothing that needs a physics lock runs between the two.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"

namespace tarn::physics {

// The settling ray of pass 1: its start point and vector (data of the game).
struct SettlingRay {
  math::Vec3 start;
  math::Vec3 vector;
};
static_assert(sizeof(SettlingRay) == 24);
extern bridge::PlacedGuestGlobal<SettlingRay> g_settling_ray;

// Steps every object of the world's list pass + 1 (kKindListPhysicsFirst, kKindListPhysicsSecond)
// with PhysicsRepListStep, reading each next entry before the current one is stepped. Pass 0
// enters the six locks first; pass 1 then casts the settling ray when the scene changed and leaves
// them, but only on the thread that entered them (refused and logged elsewhere: the locks stay
// held). A pass 0 on a thread that holds them from an unpaired pass 0 does not enter them again.
// Other passes step their list and touch no lock.
void WorldPhysicsListPass(uint32_t world, uint32_t pass);

}  // namespace tarn::physics
