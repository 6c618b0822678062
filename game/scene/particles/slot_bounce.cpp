/*
 * Bounces a slot off the physics scene when the segment it travelled in this step hits something.
 * The slot is put back where the step began, its travelled velocity is split along the hit normal,
 * damped and optionally scattered, and the result is turned back into the slot's own space as its
 * new launch velocity. A miss leaves the slot untouched.
 */
#include "game/core/guest_ref.h"
#include "game/physics/physics_system.h"
#include "game/physics/scene_raycasts.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_random.h"
#include "game/scene/particles/particle_axes.h"
#include "game/scene/particles/slot_step.h"

namespace tarn::scene {

namespace {

using core::GuestRef;
using math::Vec4f;

constexpr uint32_t kBounceRayMask = 1;
// Turns a random draw (0 to 1) into a scatter weight from 1 down to -1.
constexpr float kScatterScale = 2.0f;

struct BounceHit {
  math::Vec3 point;
  math::Vec3 normal;
};
// The physics query writes through guest addresses, so the hit needs a place in guest memory; each
// call overwrites it.
bridge::PlacedGuestGlobal<BounceHit> g_bounce_hit{"scene.bounce_hit"};

}  // namespace

void SlotBounce(uint32_t slot, uint32_t source, const math::Mat4f& frame, float h) {
  BatchSlot& s = GuestRef<BatchSlot>(slot);
  const render::BatchSource& src = GuestRef<render::BatchSource>(source);
  const uint32_t hit = g_bounce_hit.address();
  if (!physics::PhysicsSegmentHit(*physics::g_physics_system, slot + uint32_t(offsetof(BatchSlot, prev_position)),
                                  slot + uint32_t(offsetof(BatchSlot, position)), 0, kBounceRayMask,
                                  hit + uint32_t(offsetof(BounceHit, point)),
                                  hit + uint32_t(offsetof(BounceHit, normal)))) {
    return;
  }
  s.bounce_count = uint16_t(s.bounce_count + 1);
  // The count already includes this bounce: with a limit of 3, the third hit brings the slot to
  // rest. The reflection below still runs for a slot at rest.
  if (uint32_t(s.bounce_count) >= uint32_t(src.bounce_limit) && (src.flags & render::kSourceRestAtLimit)) {
    s.flags = s.flags | kSlotAtRest;
    s.spin_rate = 0.0f;
  }
  const Vec4f position = LoadVec(s.position), previous = LoadVec(s.prev_position);
  Vec4f velocity = LoadVec(s.velocity), local = LoadVec(s.local_position);
  Vec4f d;
  for (int k = 0; k < 4; ++k) {
    d[k] = position[k] - previous[k];
    // The step's motion is taken out of the local position too, so that it agrees with the world
    // position reset below.
    local[k] = local[k] - velocity[k] * h;
  }
  s.position = s.prev_position;
  StoreVec(s.local_position, local);
  // A step of no length has no velocity to reflect: the slot keeps the one it has.
  if (h == 0.0f) return;
  const float inverse_h = 1.0f / h;
  const math::Vec3f n3 = math::Load(g_bounce_hit->normal);
  const Vec4f n = {n3.x, n3.y, n3.z, 0.0f};
  Vec4f w, u;
  // w is the world velocity the slot really travelled at, derived from its two positions rather
  // than from its stored velocity.
  for (int k = 0; k < 4; ++k) w[k] = d[k] * inverse_h;
  const float along = Dot3(w, n);
  for (int k = 0; k < 4; ++k) {
    const float vn = along * n[k];
    const float vt = w[k] - vn;
    // With normal (0, 0, 1), w (3, 0, -4), tangent factor 0.5 and normal factor 0.25, along is -4
    // and u becomes (1.5, 0, 1): slowed sideways and sent back up.
    u[k] = vt * float(src.bounce_tangent) - vn * float(src.bounce_normal);
  }
  const float scatter = src.bounce_scatter;
  // Random numbers are drawn only when there is scatter. The first draw weights a2 and the second
  // a1, so swapping them changes the result for a given random sequence.
  if (scatter > 0.0f) {
    Vec4f a1, a2;
    Vec3PerpendicularAxes(n, &a1, &a2);
    const float s1 = 1.0f - render::EffectRandomDraw() * kScatterScale;
    const float s2 = 1.0f - render::EffectRandomDraw() * kScatterScale;
    for (int k = 0; k < 4; ++k) u[k] = u[k] + (a2[k] * s1 + a1[k] * s2) * scatter;
  }
  // u is in world space while the slot's velocity is local. Multiplying by the transpose undoes
  // the rotation as long as the combined rows are orthonormal.
  const Vec4f v = TimesTransposed(u, MatrixProduct(math::Load(s.local_matrix), frame));
  StoreVec(s.velocity, v);
  StoreVec(s.launch_velocity, v);
  StoreVec(s.accumulated_velocity, {0.0f, 0.0f, 0.0f, 0.0f});
}

}  // namespace tarn::scene
