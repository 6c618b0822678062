// The driven body's creation and release, its once-per-frame update (step time and the state
// changes to 0, 2 and 3) and its collector routine.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "game/characters/playback/anim_record.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/physics/driven_body.h"
#include "game/physics/driven_body_joints.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

using core::GuestRef;
namespace kit = orvix::physics;

namespace {

// Values of the game's data for a new record.
constexpr float kDrivenZero = 0.0f;
constexpr float kDrivenInitialSettleFactor = 1.0f;
constexpr float kDrivenInitialStepTime = 1.0f / 30.0f;
// The stamp counts microseconds of the game clock's accumulated seconds.
constexpr double kDrivenStampsPerSecond = 1.0e6;
constexpr double kDrivenSecondsPerStamp = 1.0 / kDrivenStampsPerSecond;
// Set in the owner's animation flags when the body settles.
constexpr uint8_t kOwnerSettledFlag = 0x08;

DrivenBodyRecord& Record(uint32_t record) { return GuestRef<DrivenBodyRecord>(record); }

uint32_t ElementCount(const DrivenBodyRecord& r) {
  return std::min<uint32_t>(r.element_count, kDrivenElementCount);
}

uint32_t KitScene() {
  const uint32_t system = *g_physics_system;
  return system != 0 ? uint32_t(GuestRef<PhysicsSystem>(system).scene) : 0;
}

// The clock's count: saturating, with not-a-number the most negative value.
int64_t ClockStamp() {
  const uint32_t clock = *core::g_game_clock;
  if (clock == 0) return 0;
  const double count = double(GuestRef<core::GameClock>(clock).accumulated_seconds) * kDrivenStampsPerSecond;
  if (std::isnan(count)) return std::numeric_limits<int64_t>::min();
  if (count >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (count < -0x1p63) return std::numeric_limits<int64_t>::min();
  return int64_t(count);
}

void TakeStepTime(DrivenBodyRecord& r) {
  const int64_t now = ClockStamp();
  const int64_t last = int64_t((uint64_t(uint32_t(r.last_stamp[0])) << 32) | uint32_t(r.last_stamp[1]));
  // The difference in unsigned arithmetic: wraps instead of overflowing, like the guest's.
  const int64_t elapsed = int64_t(uint64_t(now) - uint64_t(last));
  r.step_time = float(double(elapsed) * kDrivenSecondsPerStamp);
  r.last_stamp[0] = uint32_t(uint64_t(now) >> 32);
  r.last_stamp[1] = uint32_t(uint64_t(now));
}

void MarkOwnerSettled(uint32_t object) {
  const uint32_t anim = GuestRef<objects::GameObject>(object).anim;
  if (anim != 0) GuestRef<characters::AnimRecord>(anim).skeleton_flags |= kOwnerSettledFlag;
}

}  // namespace

uint32_t DrivenBodyCreate(uint8_t kind_index) {
  // Cleared whole: the flag bits that creation does not set would otherwise be the heap's leftovers.
  const uint32_t record = core::NewLockedZeroed(sizeof(DrivenBodyRecord));
  if (record == 0) return 0;
  DrivenBodyRecord& r = Record(record);
  r.kind_index = kind_index;
  r.state = DrivenBodyState::kNewRecord;
  r.flags = uint8_t(r.flags & ~DrivenBodyFlags::kClearedAtCreation);
  r.impulse_vector = {kDrivenZero, kDrivenZero, kDrivenZero};
  r.impulse_point = {kDrivenZero, kDrivenZero, kDrivenZero};
  r.carrier = kDrivenNone;
  r.spare534 = 0;
  r.pending_carrier_id = kDrivenNone;
  r.settle_factor = kDrivenInitialSettleFactor;
  r.step_time = kDrivenInitialStepTime;
  r.last_stamp[0] = 0;
  r.last_stamp[1] = 0;
  r.element_count = 0;
  return record;
}

void DrivenBodyReleaseJoints(uint32_t record) {
  DrivenBodyRecord& r = Record(record);
  const uint32_t kind = ElementKindRecordOf(r.kind_index);
  const uint32_t count = kind != 0 ? std::min<uint32_t>(GuestRef<ElementKindRecord>(kind).joint_count, kDrivenJointCount) : 0;
  const uint32_t scene = KitScene();
  for (uint32_t j = 0; j < count; ++j) {
    if (const uint32_t joint = r.joints[j]; joint != 0 && scene != 0) kit::KitSceneReleaseJoint(scene, joint);
  }
  std::fill(std::begin(r.joints), std::end(r.joints), 0u);
}

void DrivenBodyReleaseActors(uint32_t record) {
  DrivenBodyRecord& r = Record(record);
  const uint32_t count = ElementCount(r);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t actor = r.actors[i];
    if (actor == 0) continue;
    const uint32_t actor_record = kit::KitActorGetUserData(actor);
    const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
    if (!shapes.empty() && shapes.front() != 0) PoolFree108(kit::KitShapeGetUserData(shapes.front()));
    PhysicsActorRecordFree(0, actor_record);
  }
  std::fill(std::begin(r.actors), std::end(r.actors), 0u);
}

void DrivenBodyFree(uint32_t record) {
  if (record == 0) return;
  DrivenBodyReleaseJoints(record);
  DrivenBodyReleaseActors(record);
  core::HeapFreeLocked(record);
}

void DrivenBodyUpdate(uint32_t record, uint32_t object) {
  DrivenBodyRecord& r = Record(record);
  TakeStepTime(r);
  const uint8_t state = r.state;
  const uint8_t requested = DrivenStateRequested(state), current = DrivenStateCurrent(state);
  if (requested != current) {
    switch (requested) {
      case DrivenBodyState::kAnimated:
        if (DrivenBodyEnterAnimated(record, object) != 0) r.state = DrivenStateByte(DrivenBodyState::kAnimated, DrivenStateRequested(r.state));
        break;
      case DrivenBodyState::kSettling:
        // Settling follows simulation only; from anywhere else the request turns into one nobody takes.
        r.state = current == DrivenBodyState::kSimulated
                      ? DrivenStateByte(DrivenBodyState::kSettling, DrivenBodyState::kSettling)
                      : DrivenStateByte(current, DrivenBodyState::kInitial);
        break;
      case DrivenBodyState::kSettled:
        MarkOwnerSettled(object);
        DrivenBodyReleaseJoints(record);
        DrivenBodyReleaseActors(record);
        r.state = DrivenStateByte(DrivenBodyState::kSettled, DrivenStateRequested(r.state));
        break;
      default:
        break;  // 1 is the post-step's; 4 and above nobody's
    }
  }
  if (DrivenStateCurrent(r.state) == DrivenBodyState::kAnimated) DrivenBodyAnimatedStep(record, object);
}

void DrivenBodyGcRelocate(uint32_t record) {
  if (record < core::kGcPlainNumberLimit || !core::GcVisitObject(record)) return;
  DrivenBodyRecord& r = Record(record);
  const uint32_t count = ElementCount(r);
  // The actor and shape records the element actors own are pool slots: the pools' walk relocates
  // their fields and the kit objects' user data, exactly once.
  for (uint32_t i = 0; i < count; ++i) {
    core::GcRelocateField(r.kit_shapes[i], 1);
    core::GcRelocateField(r.nodes[i], 1);
    core::GcRelocateField(r.shape_holders[i], 1);
  }
}

}  // namespace tarn::physics
