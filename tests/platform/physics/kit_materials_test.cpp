// Kit materials at contacts: friction combined by the higher of the two combine modes, a material
// that disables friction, and spring contacts that let a resting body sink in by its weight.
#include <gtest/gtest.h>

#include "tests/platform/physics/kit_fixture.h"

namespace orvix::physics {
namespace {

// Each test lays boxes on a static floor, steps the scene, and judges the contact materials by
// what is left at the end: the speed along x of a pushed box, or the height at which a box comes
// to rest. Material descriptions become scene materials, whose indices go into the shapes of the
// floor and the boxes. All the helpers act on scene_, so a test must assign it from NewScene()
// before calling them. A box given a velocity needs steps before the push, to settle on the floor,
// and steps after it, for friction to act.
class KitMaterialsTest : public KitTest {
 protected:
  // Returns the material's index, which is what a shape description holds, and drops the handle. A
  // test that must release the material later has to create it by hand and keep that handle.
  uint16_t Material(const KitMaterialDesc& desc) {
    const uint32_t m = KitSceneCreateMaterial(scene_, desc);
    EXPECT_NE(m, 0u);
    return uint16_t(KitMaterialGetMaterialIndex(m));
  }
  static KitMaterialDesc Friction(float f, uint32_t mode = KitCombineMode::kAverage) {
    KitMaterialDesc d;
    d.dynamic_friction = d.static_friction = f;
    d.friction_combine_mode = mode;
    return d;
  }
  // A large static box whose top is z = 0, of material m.
  void Floor(uint16_t m) {
    KitShapeDesc floor = BoxDesc({50, 50, 1});
    floor.material = m;
    // The half height of 1 around a centre at z = -1 puts the top at 0, so a box of half height
    // 0.5 placed at z = 0.5 starts just touching it.
    ASSERT_NE(StaticActor(scene_, {0, 0, -1}, floor), 0u);
  }
  uint32_t Box(uint16_t m, KitVec3 at) {
    KitShapeDesc box = BoxDesc({0.5f, 0.5f, 0.5f});
    box.material = m;
    return DynamicActor(scene_, at, box);
  }
  uint32_t scene_ = 0;
};

TEST_F(KitMaterialsTest, SlidingBoxesFeelTheFrictionTheHigherCombineModeMakes) {
  // With coefficients 0 and 1, average gives 0.5 and max gives 1, so the box stops. Min and
  // multiply both give 0, so it keeps its speed.
  const struct {
    const char* name;
    float box, floor;
    uint32_t box_mode, floor_mode;
    bool stops;
  } cases[] = {
      {"average of 0 and 1", 0.0f, 1.0f, KitCombineMode::kAverage, KitCombineMode::kAverage, true},
      {"min of 0 and 1", 0.0f, 1.0f, KitCombineMode::kMin, KitCombineMode::kAverage, false},
      {"multiply beats min", 0.0f, 1.0f, KitCombineMode::kMin, KitCombineMode::kMultiply, false},
      {"max beats multiply", 0.0f, 1.0f, KitCombineMode::kMultiply, KitCombineMode::kMax, true},
      {"both frictionless", 0.0f, 0.0f, KitCombineMode::kMax, KitCombineMode::kMax, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitReset();
    // The handle is fetched again after the reset, before NewScene() makes this case's own scene.
    sdk_ = KitSdkGetSingleton();
    scene_ = NewScene();
    Floor(Material(Friction(c.floor, c.floor_mode)));
    const uint32_t box = Box(Material(Friction(c.box, c.box_mode)), {0, 0, 0.5f});
    Step(scene_, 10);
    KitActorSetLinearVelocity(box, {4, 0, 0});
    Step(scene_, 120);
    const float speed = KitActorGetLinearVelocity(box).x;
    if (c.stops) {
      EXPECT_LT(speed, 0.1f);
    } else {
      EXPECT_GT(speed, 3.9f);
    }
  }
}

TEST_F(KitMaterialsTest, AMaterialThatDisablesFrictionSlidesWhateverItsCoefficient) {
  scene_ = NewScene();
  KitMaterialDesc ice = Friction(1.0f, KitCombineMode::kMax);
  // A coefficient of 1 combined by max would give full friction on this floor, so only the flag
  // can let the box slide.
  ice.flags = KitMaterialFlag::kDisableFriction;
  Floor(Material(Friction(1.0f)));
  const uint32_t box = Box(Material(ice), {0, 0, 0.5f});
  Step(scene_, 10);
  KitActorSetLinearVelocity(box, {4, 0, 0});
  Step(scene_, 60);
  EXPECT_GT(KitActorGetLinearVelocity(box).x, 3.9f);
}

TEST_F(KitMaterialsTest, AReleasedMaterialActsAtNoContactAfterAndALaterOneTakesItsPlace) {
  scene_ = NewScene();
  KitMaterialDesc ice = Friction(0.0f, KitCombineMode::kMax);
  ice.flags = KitMaterialFlag::kDisableFriction;
  // Created without the helper because the release below takes the handle, while the box takes the
  // index.
  const uint32_t ice_material = KitSceneCreateMaterial(scene_, ice);
  const uint16_t ice_index = uint16_t(KitMaterialGetMaterialIndex(ice_material));
  Floor(Material(Friction(1.0f)));
  const uint32_t box = Box(ice_index, {0, 0, 0.5f});
  Step(scene_, 10);
  KitActorSetLinearVelocity(box, {4, 0, 0});
  Step(scene_, 30);
  ASSERT_GT(KitActorGetLinearVelocity(box).x, 3.9f) << "on ice";
  // The box's contacts take no material of the released slot: they have friction again.
  KitSceneReleaseMaterial(scene_, ice_material);
  Step(scene_, 120);
  EXPECT_LT(KitActorGetLinearVelocity(box).x, 0.1f);
  // A material made after the release takes a new index, and a shape given it slides again.
  const uint16_t later = Material(ice);
  EXPECT_NE(later, ice_index);
  // Set 10 along y from the first box, so the two never touch and only the new material decides
  // how this one slides.
  const uint32_t other = Box(later, {0, 10, 0.5f});
  Step(scene_, 10);
  KitActorSetLinearVelocity(other, {4, 0, 0});
  Step(scene_, 60);
  EXPECT_GT(KitActorGetLinearVelocity(other).x, 3.9f);
}

TEST_F(KitMaterialsTest, SpringContactsLetABoxSinkTheDeeperTheSofterTheSpring) {
  scene_ = NewScene();
  auto spring = [&](float k, float c) {
    KitMaterialDesc d = Friction(0.5f);
    d.flags = KitMaterialFlag::kSpringContact;
    d.spring = KitSpringDesc{k, c, 0.0f};
    return Material(d);
  };
  const uint16_t hard = Material(Friction(0.5f));
  Floor(hard);
  // Every box starts 0.1 above its resting height of 0.5 and 5 away from the next, so each settles
  // alone.
  const uint32_t on_hard = Box(hard, {0, 0, 0.6f});
  const uint32_t on_stiff = Box(spring(400.0f, 40.0f), {5, 0, 0.6f});
  const uint32_t on_soft = Box(spring(100.0f, 20.0f), {10, 0, 0.6f});
  const uint32_t on_empty = Box(spring(0.0f, 0.0f), {15, 0, 0.6f});  // a spring flag with nothing to act
  Step(scene_, 240);
  auto z = [](uint32_t actor) { return KitActorGetGlobalPosition(actor).z; };
  EXPECT_NEAR(z(on_hard), 0.5f, 0.02f);
  // Compared with the measured height on the hard contact, not with 0.5, so an offset common to
  // all contacts cancels out.
  EXPECT_LT(z(on_stiff), z(on_hard) - 0.005f);
  EXPECT_LT(z(on_soft), z(on_stiff) - 0.005f);
  EXPECT_GT(z(on_soft), 0.2f) << "held up all the same";
  EXPECT_NEAR(z(on_empty), z(on_hard), 0.005f) << "no stiffness, no spring";
  EXPECT_NEAR(KitActorGetLinearVelocity(on_soft).z, 0.0f, 0.05f) << "at rest";
}

}  // namespace
}  // namespace orvix::physics
