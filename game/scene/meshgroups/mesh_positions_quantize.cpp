/*
 * Packs a run of float positions into 16-bit components inside a vertex buffer. The resource's box
 * gives a centre and one scale, which go into the shared dequantisation record that the next call
 * overwrites. A vertex then stores its offset from the centre relative to its own largest
 * component, and that largest component relative to the box scale in the fourth lane.
 */
#include "game/scene/meshgroups/mesh_positions_quantize.h"

#include <algorithm>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/shapes.h"
#include "game/render/resources/instance_slots.h"
#include "game/scene/meshgroups/mesh_resource.h"

namespace tarn::scene {

using core::GuestRef;
using math::Vec4f;

namespace {

// Lane weights: centre = kCentre ⊙ max + kCentre ⊙ min, extent = kCentre ⊙ max + kExtent ⊙ min;
// they are also the rounding offsets by the sign of a lane's offset (the scale lane rounds up).
constexpr Vec4f kCentre = {0.5f, 0.5f, 0.5f, 0.5f};
constexpr Vec4f kExtent = {-0.5f, -0.5f, -0.5f, 0.5f};
// s = kLargestWeight × largest + kOffsetWeight ⊙ offset.
constexpr Vec4f kOffsetWeight = {kQuantiseFullScale, kQuantiseFullScale, kQuantiseFullScale, 0.0f};
constexpr Vec4f kLargestWeight = {0.0f, 0.0f, 0.0f, kQuantiseFullScale};
// The divisors of an offset below the threshold.
constexpr Vec4f kSmallDivisor = {3.0f, 3.0f, 0.0f, 1.0f};

}  // namespace

void MeshPositionsQuantize(uint32_t resource, uint32_t scratch_start, uint32_t scratch_end, uint32_t first_vertex,
                           uint32_t stride) {
  math::VectorFpScope vector_mode;
  const math::Aabb& box = GuestRef<math::Aabb>(resource + offsetof(MeshResource, low_x));
  const Vec4f mn = {box.min.x, box.min.y, box.min.z, 0.0f};
  const Vec4f mx = {box.max.x, box.max.y, box.max.z, 0.0f};
  Vec4f c, e;
  for (int j = 0; j < 4; ++j) {
    // A box from 2 to 10 on one axis gives centre 6 and extent 4, half its length.
    c[j] = kCentre[j] * mx[j] + kCentre[j] * mn[j];
    e[j] = kCentre[j] * mx[j] + kExtent[j] * mn[j];
  }
  const float m = std::max(std::max(e[0], e[1]), e[2]);
  render::PositionDequantRecord& record = *render::g_position_dequant;
  for (int j = 0; j < 3; ++j) record.centre[j] = c[j];
  record.scale = m;
  float r = math::ReciprocalRefined(m);
  if (std::isnan(r)) r = 1.0f / m;
  // Comes after the record is written, so an empty range still sets the centre and scale.
  if (scratch_start == scratch_end) return;

  const Vec4f origin = {c[0], c[1], c[2], m};
  uint32_t vertex = first_vertex;
  for (uint32_t p = scratch_start; p < scratch_end; p += uint32_t(sizeof(math::Vec3)), vertex += stride) {
    const math::Vec3& position = GuestRef<math::Vec3>(p);
    const Vec4f q = {position.x, position.y, position.z, 0.0f};
    Vec4f d;
    // The fourth lane becomes 0 - m, and its negative sign selects the +0.5 of kExtent for
    // rounding.
    for (int j = 0; j < 4; ++j) d[j] = q[j] - origin[j];
    const float a = std::max(std::max(std::fabs(d[0]), std::fabs(d[1])), std::fabs(d[2]));
    const bool big = a >= kQuantiseThreshold;
    render::QuantisedPosition& out = GuestRef<render::QuantisedPosition>(vertex);
    for (int j = 0; j < 4; ++j) {
      const float offset = big ? (d[j] >= 0.0f ? kCentre[j] : kExtent[j]) : 0.0f;
      const float s = std::fma(kLargestWeight[j], a, kOffsetWeight[j] * d[j]);
      // With m = 8, an offset of (4, -2, 0) has a = 4 and stores full scale, minus half of it, and
      // 0, with half of full scale in the fourth lane. The added half makes the truncation below
      // round to nearest.
      const float value = (j == 3 ? s * r : s / (big ? a : kSmallDivisor[j])) + offset;
      const int16_t v = math::SaturateToInt16(math::VectorTruncateToInt32Saturated(value));
      if (j < 3) {
        out.component[j] = v;
      } else {
        out.scale = v;
      }
    }
  }
}

}  // namespace tarn::scene
