// A kit scene with the game's group filtering for the scene query tests: static boxes whose shapes
// carry PhysicsShapeRecords of game objects, the physics system that names the scene, and Vec3
// slots for the queries' points.
#pragma once

#include <gtest/gtest.h>

#include "game/app/static_globals.h"
#include "orvix/registration/module.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/kit_scene.h"

namespace tarn::test {

class SceneQueryTest : public GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());
    app::PhysicsLockTableStaticInit();
    orvix::physics::KitReset();
    vectors_ = NewZeroed(8 * sizeof(math::Vec3));
    system_ = NewZeroed(sizeof(physics::PhysicsSystem));
    scene_ = NewKitScene();
    // The game's filtering: a query's mask words 2 and 3 meet a shape's words 0 and 1, and its
    // words 0 and 1 meet the shape's 2 and 3.
    namespace kit = orvix::physics;
    kit::KitSceneSetFilterOps(scene_, kit::KitFilterOp::kOr, kit::KitFilterOp::kOr, kit::KitFilterOp::kSwapAnd);
    kit::KitSceneSetFilterBool(scene_, true);
    At<physics::PhysicsSystem>(system_).scene = scene_;
    *physics::g_physics_system = system_;
    *physics::g_ray_report = physics::RayReportRecord{};
    *physics::g_sphere_report = physics::SphereReportRecord{};
  }
  void TearDown() override {
    *physics::g_physics_system = 0;
    orvix::physics::KitReset();
    GameObjectTest::TearDown();
  }

  // A static box from min to max whose kit shape has masks as its groups mask and a shape record
  // of object (0: none) with the same masks; the shape record, or with object 0 the kit shape.
  uint32_t AddBox(orvix::physics::KitVec3 min, orvix::physics::KitVec3 max, uint32_t object,
                  orvix::physics::KitGroupsMask masks = {1, 1, 1, 1}) {
    const uint32_t shape = AddKitStaticBox(scene_, min, max, 0);
    EXPECT_NE(shape, 0u);
    orvix::physics::KitShapeSetGroupsMask(shape, masks);
    if (object == 0) return shape;
    const uint32_t record = NewZeroed(sizeof(physics::PhysicsShapeRecord));
    physics::PhysicsShapeRecord& r = At<physics::PhysicsShapeRecord>(record);
    r.kit_shape = shape;
    r.object = object;
    r.masks[0] = masks.bits0;
    r.masks[1] = masks.bits1;
    r.masks[2] = masks.bits2;
    r.masks[3] = masks.bits3;
    r.list_entry = 0xFF;
    r.mesh_index = 0xFF;
    orvix::physics::KitShapeSetUserData(shape, record);
    return record;
  }
  uint32_t NewGameObject() { return NewZeroed(sizeof(objects::GameObject)); }

  uint32_t Vec(uint32_t i) { return vectors_ + i * uint32_t(sizeof(math::Vec3)); }
  uint32_t Vec(uint32_t i, math::Vec3f v) {
    math::Store(At<math::Vec3>(Vec(i)), v);
    return Vec(i);
  }
  math::Vec3f Load(uint32_t address) { return math::Load(At<math::Vec3>(address)); }

  uint32_t vectors_ = 0;
  uint32_t system_ = 0;
  uint32_t scene_ = 0;
};

}  // namespace tarn::test
