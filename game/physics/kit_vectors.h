// Guest vectors handed to the kit and back: the kit takes host floats, the game keeps big-endian
// Vec3 records.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

inline orvix::physics::KitVec3 KitVecOf(const math::Vec3& v) { return {v.x, v.y, v.z}; }
inline orvix::physics::KitVec3 KitVecAt(uint32_t address) { return KitVecOf(core::GuestRef<math::Vec3>(address)); }
inline void KitVecStore(uint32_t address, const orvix::physics::KitVec3& v) {
  math::Store(core::GuestRef<math::Vec3>(address), {v.x, v.y, v.z});
}

}  // namespace tarn::physics
