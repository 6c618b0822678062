// A physics system for the actor records' tests: a kit scene, a small actor pool, the command list
// (not recording unless asked) and the lock records that a wait for a running step takes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string_view>

#include "game/math/types.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_system.h"
#include "orvix/console/critical_section.h"
#include "orvix/physics/kit.h"
#include "orvix/registration/module.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/kit_scene.h"

namespace tarn::physics {

namespace kit = orvix::physics;

class ActorRecordTest : public test::GameObjectTest {
 protected:
  static constexpr uint16_t kPoolSlots = 3;

  void SetUp() override {
    GameObjectTest::SetUp();
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());
    for (uint32_t slot = 0; slot < kPhysicsThreadSlots; ++slot) {
      orvix::console::RtlInitializeCriticalSection(PhysicsLockRecordAddress(slot) +
                                                   uint32_t(offsetof(app::PhysicsLockRecord, lock)));
    }
    kit::KitReset();
    list_ = NewZeroed(sizeof(PhysicsCommandList));
    *g_physics_command_list = list_;
    system_ = NewZeroed(sizeof(PhysicsSystem));
    *g_physics_system = system_;
    scene_ = test::NewKitScene();
    ASSERT_NE(scene_, 0u);
    System().scene = scene_;
    pool_ = FixedPoolCreate(kPoolSlots, kActorPoolSlotBytes);
    ASSERT_NE(pool_, 0u);
    System().actor_pool = pool_;
    matrix_ = NewZeroed(sizeof(math::Matrix44));
    *g_sleep_new_actors = 0;
  }
  void TearDown() override {
    kit::KitReset();
    *g_physics_system = 0;
    *g_physics_command_list = 0;
    *g_sleep_new_actors = 0;
    GameObjectTest::TearDown();
  }

  PhysicsSystem& System() { return At<PhysicsSystem>(system_); }
  PhysicsCommandList& List() { return At<PhysicsCommandList>(list_); }
  PhysicsActorRecord& Rec(uint32_t record) { return At<PhysicsActorRecord>(record); }
  FixedPool& Pool() { return At<FixedPool>(pool_); }
  uint32_t Element(uint32_t index) { return FixedPoolElement(pool_, kActorPoolSlotBytes, index); }

  static kit::KitShapeDesc Box(kit::KitVec3 half = {0.5f, 0.5f, 0.5f}) {
    kit::KitShapeDesc box;
    box.type = kit::KitShapeType::kBox;
    box.dimensions = half;
    return box;
  }

  // A guest Matrix44: the rotation by angle about the unit axis (row-vector convention) and the
  // position in row 3. Every rotation entry off the diagonal differs from its mirror, so a pose
  // that is not transposed on the way shows.
  uint32_t Pose(math::Vec3f position, math::Vec3f axis = {0.6f, 0.0f, 0.8f}, float angle = 0.9f) {
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    // Column-vector rotation R; the game's rows are R's columns.
    const float r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                           {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                           {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    math::Matrix44& m = At<math::Matrix44>(matrix_);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m.m[i][j] = r[j][i];
      m.m[i][3] = 0.0f;
    }
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m.m[3][3] = 1.0f;
    return matrix_;
  }
  // Whether the kit's pose of actor is the game matrix at matrix, within tol.
  ::testing::AssertionResult PoseIs(uint32_t actor, uint32_t matrix, float tol = 1e-5f) {
    const kit::KitPose p = kit::KitActorGetGlobalPose(actor);
    const math::Matrix44& m = At<math::Matrix44>(matrix);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (std::fabs(p.rotation[i][j] - float(m.m[j][i])) > tol) {
          return ::testing::AssertionFailure() << "rotation [" << i << "][" << j << "] " << p.rotation[i][j];
        }
      }
    }
    const float d[3] = {p.position.x - m.m[3][0], p.position.y - m.m[3][1], p.position.z - m.m[3][2]};
    for (float e : d) {
      if (std::fabs(e) > tol) return ::testing::AssertionFailure() << "position off by " << e;
    }
    return ::testing::AssertionSuccess();
  }

  size_t KitCallCount(std::string_view name) {
    size_t n = 0;
    for (const kit::KitCall& c : kit::KitCalls()) n += name == c.call;
    return n;
  }

  uint32_t list_ = 0, system_ = 0, scene_ = 0, pool_ = 0, matrix_ = 0;
};

}  // namespace tarn::physics
