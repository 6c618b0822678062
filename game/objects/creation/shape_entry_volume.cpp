/*
 * Works out the size of a collision volume from the geometry words of its entry, with one closed
 * formula per kind.
 */
#include "game/objects/creation/shape_entry_volume.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "game/core/guest_ref.h"
#include "game/physics/shape_entry.h"

namespace tarn::objects {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBallFactor = 4.0f / 3.0f * kPi;

}  // namespace

float ShapeEntryVolume(uint32_t entry) {
  const physics::ShapeEntry& e = core::GuestRef<physics::ShapeEntry>(entry);
  // The words are raw 32-bit patterns, so they are reinterpreted: a numeric conversion would turn
  // 0x3F800000, the pattern of 1.0, into 1065353216.
  auto g = [&](int i) { return std::bit_cast<float>(uint32_t(e.geometry[i])); };
  switch (e.kind) {
    case physics::ShapeEntryKind::kSphere:
      return kBallFactor * g(3) * g(3) * g(3);
    case physics::ShapeEntryKind::kBoxCorners:
      return (g(3) - g(0)) * (g(4) - g(1)) * (g(5) - g(2));
    case physics::ShapeEntryKind::kBoxHalfExtents:
      // Half extents 1, 2 and 3 give 8 * 6 = 48, a box of 2 by 4 by 6.
      return 8.0f * g(0) * g(1) * g(2);
    case physics::ShapeEntryKind::kCapsule: {
      const float dx = g(3) - g(0), dy = g(4) - g(1), dz = g(5) - g(2);
      const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
      const float r = g(6);
      return kPi * r * r * length + kBallFactor * r * r * r;
    }
    default:
      return 0.0f;
  }
}

}  // namespace tarn::objects
