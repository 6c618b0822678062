// The area among those carried by a game object's attached objects that holds a point, for an agent.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::areas {

// The state byte (GameObject::kind) of an attached object that takes part: active.
inline constexpr uint8_t kAttachedActive = 1;

// The objects attached to object (its extension's object array): how many, and the i-th (may be 0).
uint32_t ObjectAttachedCount(uint32_t object);
uint32_t ObjectAttached(uint32_t object, uint32_t i);
// The area object that the attached object carries when the attached object is active, the area
// answers to a kind of kind_mask and its first child is the attached object itself; else 0.
uint32_t AttachedAreaObject(uint32_t attached, uint16_t kind_mask);

// The area object of an attached object of object whose area holds the point (a guest Vec3), its
// kind shared with the agent's mask. An exact hit wins at once (*near = 0); failing one, the last
// area whose outer outline holds the point (*near = 1); 0 when none does (*near = 0).
uint32_t ObjectFindAreaAt(uint32_t agent, uint32_t object, uint32_t point, uint32_t near);
// The same for a point and near byte the caller holds.
uint32_t ObjectFindAreaAtPoint(uint32_t agent, uint32_t object, const math::Vec3* point, uint8_t* near);

}  // namespace tarn::areas
