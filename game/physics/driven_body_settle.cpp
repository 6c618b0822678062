#include <algorithm>

#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/physics/driven_body.h"
#include "game/physics/driven_body_joints.h"
#include "game/physics/driven_body_pose.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using core::GuestRef;

// Values of the game's data for the settle test.
constexpr float kSettleOne = 1.0f;                // also both dampings of a resting element
constexpr double kSettleTimeScaleCeiling = 1.0;   // replaces a time scale past one

// Energy per unit mass below which an element rests: it scales with the frame's length and the
// record's factor, and shrinks with slow motion (a time scale past one counts as one).
float SettleThreshold(const DrivenBodyRecord& r) {
  const uint32_t clock = *core::g_game_clock;
  const auto* c = core::GuestRecordOrNull<core::GameClock>(clock);
  double a = c != nullptr ? double(float(c->time_scale)) : 0.0;
  const float b = c != nullptr ? float(c->frame_delta) : 0.0f;
  if (double(kSettleOne) - a < 0.0) a = kSettleTimeScaleCeiling;
  const float threshold = float(a * double(float(r.settle_factor) * b));
  return threshold * kDrivenBodyRate;
}

// Frees the joints of their limits and springs, so that the settled pose does not spring back.
void ReleaseJointSettings(const DrivenBodyRecord& r) {
  const auto* kind = core::GuestRecordOrNull<ElementKindRecord>(ElementKindRecordOf(r.kind_index));
  const uint32_t count = kind != nullptr ? std::min<uint32_t>(kind->joint_count, kDrivenJointCount) : 0;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t joint = r.joints[j];
    if (joint == 0) continue;
    const uint32_t type = kit::KitJointGetType(joint);
    if (type == kit::KitJointType::kSpherical) {
      kit::KitSphericalJointSetFlags(joint, 0);
    } else if (type == kit::KitJointType::kRevolute) {
      kit::KitRevoluteJointSetFlags(joint, 0);
    }
  }
}

}  // namespace

uint8_t DrivenBodySettleTest(uint32_t record) {
  const DrivenBodyRecord& r = GuestRef<DrivenBodyRecord>(record);
  const float threshold = SettleThreshold(r);
  const uint32_t count = std::min<uint32_t>(r.element_count, kDrivenElementCount);
  uint32_t resting = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t actor = r.actors[i];
    if (actor == 0) {
      ++resting;
      continue;
    }
    // A mass of 0 gives no number below the threshold: such an element never rests.
    const float ratio = kit::KitActorComputeKineticEnergy(actor) / kit::KitActorGetMass(actor);
    if (ratio < threshold) {
      kit::KitActorSetLinearDamping(actor, kSettleOne);
      kit::KitActorSetAngularDamping(actor, kSettleOne);
      ++resting;
    }
  }
  if (resting != std::min<uint32_t>(r.element_count, kDrivenElementCount)) return 0;
  ReleaseJointSettings(r);
  return 1;
}

}  // namespace tarn::physics
