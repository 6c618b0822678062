// Axis-aligned boxes and spheres: the empty box, the validity check, the bounds of a transformed
// box and the cheap overlap tests that callers run before their exact ones. Tests return 1 or 0.
#pragma once

#include <cstdint>

#include "game/math/shapes.h"

namespace tarn::math {

// E of the empty box: min = (E, E, E), max = (−E, −E, −E). Merging a point into it gives the box of
// that point; it overlaps no usable box and contains no point.
inline constexpr float kAabbEmptyExtent = 1.0e30f;

void AabbSetEmpty(Aabb* box);
// out = the centre of the box, half the sum of its corners per axis.
void AabbCentre(const Aabb* box, Vec3* out);
// Lowers each minimum coordinate to the point's where that is smaller and raises each maximum
// where it is larger.
void AabbExtendPoint(Aabb* box, const Vec3* p);
// Grows into to hold box: each minimum the smaller of the two, each maximum the larger (a NaN in
// box leaves the coordinate as it was).
void AabbMerge(Aabb* into, const Aabb* box);
// 1 when all six coordinates are finite and min ≤ max on every axis.
uint32_t AabbIsValid(const Aabb* box);
// The bounds of box transformed by m (row 3 the translation, column 3 unused). out may be box.
void AabbTransform(Aabb* out, const Aabb* box, const Matrix44* m);
// 1 when the boxes overlap or touch.
uint32_t AabbOverlap(const Aabb* a, const Aabb* b);
// 1 when p lies strictly inside (a point on a face is outside).
uint32_t AabbContainsPoint(const Aabb* box, const Vec3* p);
// 1 when the sphere reaches the box (touching included).
uint32_t AabbSphereOverlap(const Aabb* box, const Sphere* s);
// 1 when the spheres overlap or touch; a NaN centre gives 0.
uint32_t SphereOverlap(const Sphere* a, const Sphere* b);

}  // namespace tarn::math
