// Capsule overlap tests: 1 when the shapes overlap or touch, else 0. The squared distance and the
// squared radius sum are compared as bit patterns, so a NaN distance never overlaps.
#pragma once

#include <cstdint>

#include "game/math/shapes.h"

namespace tarn::math {

uint32_t CapsuleSphereOverlap(const Capsule* c, const Sphere* s);
uint32_t CapsuleCapsuleOverlap(const Capsule* c0, const Capsule* c1);
uint32_t CapsuleBoxOverlap(const Capsule* c, const Aabb* box);

}  // namespace tarn::math
