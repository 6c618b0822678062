// The plain geometry natives: whether two spheres moving in a straight line touch during a step,
// and a sphere against a cone with a range and a slope. Records by guest address; an address of 0
// or outside guest memory gives 0, or writes nothing. (The box centre and an object's largest scale
// that other areas call are math::AabbCentre and math::ObjectMaxScaleB.)
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::natives {

inline constexpr float kConeNearThreshold = 1.0e-4f;
inline constexpr float kConeMissValue = -1.0f;

struct ConeParameters {
  orvix::be<float> range;
  orvix::be<float> slope;  // the cone's radius per unit along its axis
};
static_assert(sizeof(ConeParameters) == 8);

uint32_t NativeMovingSpheresTouch(uint32_t centre_a, float radius_a, uint32_t move_a, uint32_t centre_b,
                                  float radius_b, uint32_t move_b);
// out = {gap − slope·depth, gap / depth, 1} for a sphere centre ahead of the apex within the range
// (gap the distance from the axis line to the sphere's near side; the axis is not normalised),
// {−w, 0, 1} for a depth below kConeNearThreshold, else {0, 0, kConeMissValue}.
void NativeConeSphereTest(uint32_t out, uint32_t apex, uint32_t axis, uint32_t cone, uint32_t centre, float radius);

}  // namespace tarn::natives
