// The natives that size one shape of the current body, picked by its tag byte: a sphere's radius,
// a box's dimensions, a capsule's radius and height. The setters post (the kit shape changes when
// the command runs); the getters ask the kit shape at once and give kZero (or leave the output)
// for a missing shape or one of another kind.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Commands 7, 8 and 9.
void NativeBodyShapeSetRadius(uint32_t tag, float radius);
void NativeBodyShapeSetBoxSize(uint32_t tag, uint32_t v);
void NativeBodyShapeSetCapsuleSize(uint32_t tag, float radius, float height);
float NativeBodyShapeRadius(uint32_t tag);
void NativeBodyShapeBoxSize(uint32_t tag, uint32_t out);
float NativeBodyShapeCapsuleRadius(uint32_t tag);
float NativeBodyShapeCapsuleHeight(uint32_t tag);

}  // namespace tarn::natives
