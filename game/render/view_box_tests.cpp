#include "game/render/view_box_tests.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/render/render_object.h"
#include "game/render/view_frustum.h"

namespace tarn::render {
namespace {

struct Plane {
  float x, y, z, d;
};

// The box's fourth component is 1, so the dot product is n·p + d.
struct Box {
  float min[3];
  float max[3];
};

struct PlaneResult {
  float positive;  // n·pv + d: the box is outside unless this is above 0
  float negative;  // n·nv + d: the box is wholly inside when this is at least 0
};

// The record's planes sit at 16-byte aligned addresses; the vector loads ignore the low four bits.
constexpr uint32_t kVectorAlignMask = ~uint32_t(15);

// Big-endian floats to host ones, in one pass over the bytes.
template <size_t N>
void FloatsLoad(const void* big_endian, float (&out)[N]) {
  uint32_t words[N];
  std::memcpy(words, big_endian, sizeof(words));
  for (size_t i = 0; i < N; ++i) out[i] = std::bit_cast<float>(__builtin_bswap32(words[i]));
}

// Inline and straight into the planes: every box test loads them again.
[[gnu::always_inline]] inline void PlanesLoad(uint32_t frustum, Plane (&out)[kFrustumPlaneCount]) {
  const ViewFrustum& f = core::GuestRef<ViewFrustum>(frustum & kVectorAlignMask);
  static_assert(sizeof(out) == sizeof(f.planes));
  uint32_t words[kFrustumPlaneCount * 4];
  std::memcpy(words, f.planes, sizeof(words));
  const auto at = [&words](uint32_t i) { return std::bit_cast<float>(__builtin_bswap32(words[i])); };
  for (uint32_t k = 0; k < kFrustumPlaneCount; ++k) out[k] = {at(4 * k), at(4 * k + 1), at(4 * k + 2), at(4 * k + 3)};
}

// Horizontal sum of the four products in pairs, as the vector unit adds them.
float Dot4(const Plane& p, float x, float y, float z) { return (p.x * x + p.y * y) + (p.z * z + p.d); }

// -0.0 counts as non-negative; a NaN component picks the minimum for the positive vertex.
inline PlaneResult PlaneTest(const Plane& p, const Box& b) {
  const bool px = p.x >= 0.0f, py = p.y >= 0.0f, pz = p.z >= 0.0f;
  return {Dot4(p, px ? b.max[0] : b.min[0], py ? b.max[1] : b.min[1], pz ? b.max[2] : b.min[2]),
          Dot4(p, px ? b.min[0] : b.max[0], py ? b.min[1] : b.max[1], pz ? b.min[2] : b.max[2])};
}

bool Outside(const PlaneResult& r) { return !(r.positive > 0.0f); }
bool WhollyInside(const PlaneResult& r) { return r.negative >= 0.0f; }

}  // namespace

uint32_t ViewVectorKernel(uint32_t frustum, math::Vec4f box_min, math::Vec4f box_max) {
  Plane planes[kFrustumPlaneCount];
  PlanesLoad(frustum, planes);
  const Box box{{box_min[0], box_min[1], box_min[2]}, {box_max[0], box_max[1], box_max[2]}};
  uint32_t result = kBoxInside;
  for (uint32_t k = 0; k < kFrustumPlaneCount; k += 2) {
    const PlaneResult a = PlaneTest(planes[k], box), b = PlaneTest(planes[k + 1], box);
    if (Outside(a) || Outside(b)) return kBoxOutside;
    if (!WhollyInside(a) || !WhollyInside(b)) result = kBoxCrossing;
  }
  return result;
}

uint32_t ViewVectorKernelB(uint32_t frustum, uint32_t record) {
  RenderObject& r = core::GuestRef<RenderObject>(record);
  r.map_flags = uint16_t(r.map_flags & BoxCullFlags::kKeptBits);
  float bounds[kBoxCoordinateCount];
  FloatsLoad(&core::GuestRef<orvix::be<float>>(r.bounds), bounds);
  const Box box{{bounds[0], bounds[1], bounds[2]}, {bounds[3], bounds[4], bounds[5]}};
  Plane planes[kFrustumPlaneCount];
  PlanesLoad(frustum, planes);
  // All six planes without branches; the first outside plane is the one that culls, and only the
  // planes before it count as tested.
  float positive[kFrustumPlaneCount];
  uint32_t outside = 0, inside = 0;
  for (uint32_t k = 0; k < kFrustumPlaneCount; ++k) {
    const PlaneResult p = PlaneTest(planes[k], box);
    positive[k] = p.positive;
    outside |= uint32_t(Outside(p)) << k;
    inside |= uint32_t(WhollyInside(p)) << k;
  }
  if (outside != 0) {
    const uint32_t k = uint32_t(std::countr_zero(outside));
    const uint16_t tested = uint16_t(inside & ((1u << k) - 1));
    r.map_flags = uint16_t(((r.map_flags | tested) & BoxCullFlags::kPlaneIndexClear) |
                           k << BoxCullFlags::kPlaneIndexShift | BoxCullFlags::kCulled);
    r.cull_distance = std::fabs(positive[k]);
    return kBoxOutside;
  }
  r.map_flags = uint16_t(((r.map_flags | inside) & BoxCullFlags::kPlaneIndexClear) |
                         BoxCullFlags::kNoPlane << BoxCullFlags::kPlaneIndexShift);
  return inside == BoxCullFlags::kInsidePlaneBits ? kBoxInside : kBoxCrossing;
}

}  // namespace tarn::render
