/*
 * Computes the volume of a shape description from its geometry words in single precision, in a
 * fixed order of products and fused multiply-adds. That order decides the last bits of the result,
 * so regrouping a product can change it.
 */
#include "game/objects/creation/shape_volume.h"

#include <bit>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/physics/shape_entry.h"

namespace tarn::objects {

namespace {

// The words of the volume data by kind.
constexpr int kSphereRadius = 3;
constexpr int kSecondPoint = 3;
constexpr int kCapsuleRadius = 6;

// Every step is stored to a float so that nothing is kept wider between steps.
float Fma(float a, float b, float c) { return std::fmaf(a, b, c); }

}  // namespace

float ShapeVolume(uint32_t shape) {
  const physics::ShapeEntry& e = core::GuestRef<physics::ShapeEntry>(shape);
  auto g = [&](int i) { return std::bit_cast<float>(uint32_t(e.geometry[i])); };
  switch (e.kind) {
    case physics::ShapeEntryKind::kSphere: {
      const float r = g(kSphereRadius);
      const float r2 = r * r;
      const float r3 = r2 * r;
      return r3 * kSphereVolumeFactor;
    }
    case physics::ShapeEntryKind::kBoxCorners: {
      const float dx = g(kSecondPoint) - g(0);
      const float dy = g(kSecondPoint + 1) - g(1);
      const float dz = g(kSecondPoint + 2) - g(2);
      const float zy = dz * dy;
      return dx * zy;
    }
    case physics::ShapeEntryKind::kBoxHalfExtents: {
      const float yz = g(1) * g(2);
      return g(0) * yz;
    }
    case physics::ShapeEntryKind::kCapsule: {
      const float dx = g(0) - g(kSecondPoint);
      const float dy = g(1) - g(kSecondPoint + 1);
      const float dz = g(2) - g(kSecondPoint + 2);
      const float yy = dy * dy;
      // Each Fma rounds once, so the squares of dx and dz enter their sums unrounded, while dy's
      // is rounded beforehand. Differences 3, 4 and 0 give 5.
      const float length = std::sqrt(Fma(dz, dz, Fma(dx, dx, yy)));
      const float r = g(kCapsuleRadius);
      // Takes r² out of cylinder and caps: pi r² (length + 4/3 r). With r = 3 and length 5, inner
      // is 9 and the volume 81 pi, about 254.47.
      const float inner = Fma(r, kCapsuleCapFactor, length);
      const float r_inner = r * inner;
      const float rr_inner = r * r_inner;
      return kCapsuleVolumeFactor * rr_inner;
    }
    default:
      return kShapeVolumeZero;
  }
}

}  // namespace tarn::objects
