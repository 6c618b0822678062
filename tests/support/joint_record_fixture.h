// Joint records over the kit: a physics system with a kit scene, an actor pool whose records hold
// dynamic unit boxes, and a small element pool. Base is the guest-memory fixture the tests need
// (game objects, or the natives' VM).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "game/math/types.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"
#include "orvix/registration/module.h"
#include "tests/support/kit_scene.h"

namespace tarn::test {

template <typename Base>
class JointRecordFixture : public Base {
 protected:
  static constexpr uint16_t kActorSlots = 4;
  static constexpr uint16_t kElementSlots = 6;

  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&this->function_table());
    orvix::physics::KitReset();
    system_ = this->NewZeroed(sizeof(physics::PhysicsSystem));
    *physics::g_physics_system = system_;
    scene_ = NewKitScene();
    ASSERT_NE(scene_, 0u);
    System().scene = scene_;
    actor_pool_ = physics::FixedPoolCreate(kActorSlots, physics::kActorPoolSlotBytes);
    element_pool_ = physics::FixedPoolCreate(kElementSlots, physics::kElementPoolSlotBytes);
    ASSERT_NE(actor_pool_, 0u);
    ASSERT_NE(element_pool_, 0u);
    System().actor_pool = actor_pool_;
    System().element_pool = element_pool_;
  }
  void TearDown() override {
    orvix::physics::KitReset();
    *physics::g_physics_system = 0;
    Base::TearDown();
  }

  physics::PhysicsSystem& System() { return this->template At<physics::PhysicsSystem>(system_); }
  physics::PhysicsHandle& Handle(uint32_t record) { return this->template At<physics::PhysicsHandle>(record); }
  physics::FixedPool& Elements() { return this->template At<physics::FixedPool>(element_pool_); }
  uint32_t Element(uint32_t index) {
    return physics::FixedPoolElement(element_pool_, physics::kElementPoolSlotBytes, index);
  }

  // The next actor record of the pool, holding a dynamic unit box at position (its user data the
  // record).
  uint32_t NewBody(orvix::physics::KitVec3 position) {
    const uint32_t record = physics::PoolAlloc24(actor_pool_);
    EXPECT_NE(record, 0u);
    const uint32_t actor = AddKitDynamicActor(scene_, 1.0f);
    orvix::physics::KitActorSetGlobalPosition(actor, position);
    orvix::physics::KitActorSetUserData(actor, record);
    this->template At<physics::PhysicsActorRecord>(record).actor = actor;
    return record;
  }
  uint32_t ActorOf(uint32_t record) { return this->template At<physics::PhysicsActorRecord>(record).actor; }

  size_t KitCallCount(std::string_view name = {}) {
    size_t n = 0;
    for (const orvix::physics::KitCall& c : orvix::physics::KitCalls()) n += name.empty() || name == c.call;
    return n;
  }
  // The last recorded call of that name; empty args when none.
  orvix::physics::KitCall LastKitCall(std::string_view name) {
    orvix::physics::KitCall last;
    for (const orvix::physics::KitCall& c : orvix::physics::KitCalls()) {
      if (name == c.call) last = c;
    }
    return last;
  }

  uint32_t system_ = 0, scene_ = 0, actor_pool_ = 0, element_pool_ = 0;
};

inline bool Near(orvix::physics::KitVec3 a, orvix::physics::KitVec3 b, float tol = 1e-4f) {
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

}  // namespace tarn::test
