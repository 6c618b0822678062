// The requested update's sources of the world box (render object, light, parts object) and the
// physics-side record's refresh by the form of the transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/core/step_order_log.h"
#include "game/math/aabb.h"
#include "game/math/matrix_point.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/parts_object.h"
#include "game/render/lights/light_frame.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/mesh_set.h"
#include "game/render/object_bounds.h"
#include "game/render/render_object.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;
using core::StepOrderEntry;

// Runs GameObjectUpdate on objects laid out in guest memory and checks two results: the world box
// in the bounds record and the box_written word. NewRequested builds the object and marks its box,
// each test attaches one or more sources of extent, and ExpectBox compares the box after the
// update. A render object, or a light that has a matrix, sets box_written; a parts object widens
// the box without setting it. The last tests cover the objects and positions for which the box has
// to stay as it was.
class ObjectUpdateSourcesTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    test::GameObjectTest::SetUp();
    // The log points at a member of this fixture, so TearDown puts the previous log back before
    // the member is destroyed.
    previous_ = core::StepOrderLogInstall(&calls_);
    // The parts object's box sizes are constants of the image.
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
    // Has to follow the commit above, because the constants it fills lie in the image's memory.
    render::EffectTitleConstantsStaticInit();
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_);
    test::GameObjectTest::TearDown();
  }

  // An object of type (its transform and render object built by the type word, its bounds a
  // zeroed 48-byte record) at (1, 2, 3), its world box marked as stale, an update requested.
  uint32_t NewRequested(uint32_t type) {
    // NewObject gets only the bits for which it builds something here. The other bits are added to
    // the type word afterwards, so a test that passes a light, parts or physics bit has to attach
    // that record through Extension itself.
    const uint32_t built = type & (Bits::kTransformBits | Bits::kRenderObject);
    const uint32_t object = NewObject(built);
    Object(object).type = Object(object).type | type;
    // A full transform is a matrix with its translation further in; without that bit the transform
    // is the position itself, at offset 0.
    const uint32_t at = (type & Bits::kFullTransform) ? kMatrixTranslationOffset : 0;
    math::Store(At<math::Vec3>(Object(object).transform + at), {1, 2, 3});
    ObjectBounds& b = SetBounds(object, kLocalBoxBoundsBytes);
    // The value 9 in all six places is the mark: a box that the update did not touch reads back as
    // exactly 9.
    math::Store(b.world.min, {9, 9, 9});
    math::Store(b.world.max, {9, 9, 9});
    Object(object).state = ObjectStateBits::kUpdateRequest;
    // Cleared so that a kBoxWritten seen later can only come from the update under test.
    Object(object).box_written = 0;
    return object;
  }
  math::Aabb& World(uint32_t object) { return At<ObjectBounds>(Object(object).bounds).world; }
  // Compares exactly, with no tolerance, so callers pass small whole numbers or values computed
  // with the same float arithmetic as the update.
  void ExpectBox(const math::Aabb& box, math::Vec3f min, math::Vec3f max) {
    const math::Vec3f lo = math::Load(box.min), hi = math::Load(box.max);
    EXPECT_EQ(lo.x, min.x);
    EXPECT_EQ(lo.y, min.y);
    EXPECT_EQ(lo.z, min.z);
    EXPECT_EQ(hi.x, max.x);
    EXPECT_EQ(hi.y, max.y);
    EXPECT_EQ(hi.z, max.z);
  }

  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
};

TEST_F(ObjectUpdateSourcesTest, ARenderObjectWithMeshesGivesTheBoxItComputes) {
  // The inert bit keeps the cube around the position out: the box can only be the render object's.
  const uint32_t object = NewRequested(Bits::kPlaced | Bits::kRenderObject | Bits::kLocalBox | Bits::kCarriedBit24);
  auto& r = At<render::RenderObject>(Object(object).render);
  r.mesh_set = NewZeroed(render::kMeshSetHeaderSize);  // no parts: the box around its position
  GameObjectUpdate(object, 0.5f);
  const float h = render::kPointBoxHalf;
  ExpectBox(World(object), {1 - h, 2 - h, 3 - h}, {1 + h, 2 + h, 3 + h});
  // The render object is a defining part, so the word is set here, unlike for an object that has
  // parts alone.
  EXPECT_EQ(Object(object).box_written, kBoxWritten);
}

TEST_F(ObjectUpdateSourcesTest, ALightGivesTheBoxItReachesAndALightPlacedNowhereNone) {
  const uint32_t object = NewRequested(Bits::kPlaced | Bits::kLoadedRecord | Bits::kExtension | Bits::kLocalBox);
  const uint32_t light = NewZeroed(sizeof(render::LoadedRecord));
  // The zeroed record also has no matrix, which is what makes the light placed nowhere for the
  // first update.
  At<render::LoadedRecord>(light).type = render::LightType::kNoRange;
  Extension(object).loaded_record = light;
  GameObjectUpdate(object, 0.5f);
  EXPECT_FALSE(math::AabbIsValid(&World(object))) << "a light placed nowhere has no extent";
  EXPECT_EQ(Object(object).box_written, 0u);

  // A zeroed matrix has its translation at the origin, so the expected box has the same bounds on
  // all three axes. The object's own position (1, 2, 3) does not enter it: the light is placed by
  // its matrix.
  At<render::LoadedRecord>(light).matrix = NewZeroed(sizeof(math::Matrix44));
  GameObjectUpdate(object, 0.5f);
  const float lo = render::kLightLowerBoxValue, hi = render::kLightUnitValue;
  ExpectBox(World(object), {lo, lo, lo}, {hi, hi, hi});
  EXPECT_EQ(Object(object).box_written, kBoxWritten);
}

TEST_F(ObjectUpdateSourcesTest, PartsAloneGiveTheirBoxAroundThePosition) {
  const uint32_t object = NewRequested(Bits::kPlaced | Bits::kPartsObject | Bits::kExtension | Bits::kLocalBox);
  const uint32_t parts = render::PartsObjectCreate(2);
  ASSERT_NE(parts, 0u);
  auto& first = At<render::PartRecord>(render::PartsObjectPart(parts, 0));
  auto& second = At<render::PartRecord>(render::PartsObjectPart(parts, 1));
  first.kind = render::PartKind::kMeshPart;
  second.kind = render::PartKind::kMeshPart;
  first.offset[0] = -4.0f;
  second.offset[2] = 6.0f;
  Extension(object).parts = parts;
  const uint32_t own = NewZeroed(sizeof(math::Aabb));
  // The parts' own box is taken from the function that computes it, not written out as numbers.
  // The test therefore checks only that the update moves that box by the position (1, 2, 3),
  // whatever the part sizes are.
  render::PartsObjectBounds(parts, own);
  const math::Vec3f lo = math::Load(At<math::Aabb>(own).min), hi = math::Load(At<math::Aabb>(own).max);

  GameObjectUpdate(object, 0.5f);
  // The empty box adds nothing to the union.
  ExpectBox(World(object), {lo.x + 1, lo.y + 2, lo.z + 3}, {hi.x + 1, hi.y + 2, hi.z + 3});
  EXPECT_EQ(Object(object).box_written, 0u) << "the parts object is no defining part";
}

TEST_F(ObjectUpdateSourcesTest, PartsWidenTheBoxOfADefiningPart) {
  const uint32_t object = NewRequested(Bits::kPlaced | Bits::kRenderObject | Bits::kPartsObject | Bits::kExtension |
                                       Bits::kLocalBox);
  At<render::RenderObject>(Object(object).render).mesh_set = NewZeroed(render::kMeshSetHeaderSize);
  const uint32_t parts = render::PartsObjectCreate(1);
  auto& part = At<render::PartRecord>(render::PartsObjectPart(parts, 0));
  part.kind = render::PartKind::kMeshPart;
  part.offset[0] = 10.0f;
  Extension(object).parts = parts;
  const uint32_t own = NewZeroed(sizeof(math::Aabb));
  render::PartsObjectBounds(parts, own);
  const math::Vec3f phi = math::Load(At<math::Aabb>(own).max);
  // Guards the test's premise: if the parts ended inside the render object's box, the maximum
  // below would come from the render object and the check would say nothing about the union.
  ASSERT_GT(phi.x + 1, 1 + render::kPointBoxHalf) << "the parts reach past the render object's box";

  GameObjectUpdate(object, 0.5f);
  const math::Vec3f lo = math::Load(World(object).min), hi = math::Load(World(object).max);
  EXPECT_EQ(hi.x, phi.x + 1) << "the larger maximum";
  // The part is moved only towards positive x, so the lower side may belong to either source; the
  // expected value takes whichever is smaller.
  EXPECT_EQ(lo.x, std::min(1 - render::kPointBoxHalf, math::Load(At<math::Aabb>(own).min).x + 1)) << "the smaller minimum";
  EXPECT_EQ(Object(object).box_written, kBoxWritten);
}

TEST_F(ObjectUpdateSourcesTest, ThePhysicsSideTakesTheBoundsByTheFormOfTheTransform) {
  // Rounds the address down to the start of its 4 KiB page, since memory is committed in whole
  // pages.
  CommitOrFail(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
  // Filled by hand because the test does not load the image's own values. The row lengths used
  // below, 1 and 3, differ by far more than 0.01.
  for (auto& t : At<math::RowScaleTolerance>(math::kRowScaleToleranceAddress).row) t = 0.01f;
  // One sphere of radius 1 about the object's origin, which stands at (1, 2, 3).
  const struct {
    const char* name;
    uint32_t transform_bits;
    bool with_render;
    float row1_y;  // 1 for unit rows
    // The box is the position minus and plus the scaled radius. With radius 1 at (1, 2, 3) that is
    // (0, 1, 2) to (2, 3, 4); with scale 3 it is (1-3, 2-3, 3-3) = (-2, -1, 0) to (4, 5, 6).
    math::Vec3f min, max;
  } cases[] = {
      {"position", Bits::kPlaced, false, 1, {0, 1, 2}, {2, 3, 4}},
      {"unit-row matrix", Bits::kPlaced | Bits::kFullTransform, true, 1, {0, 1, 2}, {2, 3, 4}},
      {"matrix without the placed bit", Bits::kFullTransform, false, 1, {0, 1, 2}, {2, 3, 4}},
      {"scaled matrix: the radius scaled by the largest row", Bits::kPlaced | Bits::kFullTransform, true, 3,
       {-2, -1, 0}, {4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test gives this render object no mesh set, and the expected boxes hold the sphere alone.
    const uint32_t render_bit = c.with_render ? Bits::kRenderObject : 0;
    const uint32_t object =
        NewRequested(c.transform_bits | render_bit | Bits::kPhysicsSide | Bits::kExtension | Bits::kLocalBox);
    const uint32_t side = NewZeroed(sizeof(physics::ShapeList));
    const uint32_t sphere = NewZeroed(sizeof(physics::ShapeEntry));
    At<physics::ShapeEntry>(sphere).kind = physics::ShapeEntryKind::kSphere;
    // Only the radius is written. The centre stays zero from NewZeroed, which puts the sphere at
    // the object's origin.
    At<math::Sphere>(sphere + physics::kShapeVolumeOffset).radius = 1.0f;
    At<physics::ShapeList>(side).entry_count = 1;
    At<physics::ShapeList>(side).entries = NewZeroed(4);
    // The entries are an array of 4-byte guest addresses stored big-endian, so the sphere is
    // reached through one more step and its address is written through be.
    At<be<uint32_t>>(At<physics::ShapeList>(side).entries) = sphere;
    Extension(object).physics_side = side;
    // Stretches only the y row, yet the expected box grows on all three axes: a sphere takes a
    // single scale, that of the longest row.
    if (c.transform_bits & Bits::kFullTransform) Matrix(object).m[1][1] = c.row1_y;
    GameObjectUpdate(object, 0.5f);
    const math::Vec3f lo = math::Load(World(object).min), hi = math::Load(World(object).max);
    // The largest row length comes from a reciprocal square root.
    for (const auto& [got, want] : {std::pair{lo.x, c.min.x}, {lo.y, c.min.y}, {lo.z, c.min.z}, {hi.x, c.max.x},
                                    {hi.y, c.max.y}, {hi.z, c.max.z}}) {
      EXPECT_NEAR(got, want, 1e-5f);
    }
  }
}

// Covers the two early ways out: a requested update with no bounds record to write to, where only
// box_written can be checked, and one with a bounds record but no transform to place it by.
TEST_F(ObjectUpdateSourcesTest, AnObjectWithoutBoundsOrTransformIsLeftAlone) {
  const uint32_t unbounded = NewObject(Bits::kPlaced);
  Object(unbounded).state = ObjectStateBits::kUpdateRequest;
  GameObjectUpdate(unbounded, 0.5f);
  EXPECT_EQ(Object(unbounded).box_written, 0u);

  const uint32_t unplaced = NewObject(0);
  // Assigns the whole type word after creation, so the box bits are set while no transform was
  // built for the object.
  Object(unplaced).type = Bits::kLocalBox | Bits::kBoundsBox;
  ObjectBounds& b = SetBounds(unplaced, kLocalBoxBoundsBytes);
  math::Store(b.world.min, {9, 9, 9});
  Object(unplaced).state = ObjectStateBits::kUpdateRequest;
  GameObjectUpdate(unplaced, 0.5f);
  EXPECT_EQ(math::Load(b.world.min).x, 9.0f);
  // Repeats the check without a request, so that the quick update is shown to leave the box alone
  // as well.
  Object(unplaced).state = 0;
  GameObjectUpdate(unplaced, 0.5f);
  EXPECT_EQ(math::Load(b.world.min).x, 9.0f);
}

// A position that is not finite leaves the box as it was, on the quick update of a local box and
// on a requested one, so that it never reaches the broad phase.
TEST_F(ObjectUpdateSourcesTest, APositionThatIsNotFiniteLeavesTheBoxAsItWas) {
  // Each row spoils a different axis, so a check that looked at only one or two components would
  // let a row through.
  const float positions[][3] = {{NAN, 2, 3}, {1, INFINITY, 3}, {1, 2, -INFINITY}};
  for (const bool requested : {false, true}) {
    for (const auto& at : positions) {
      SCOPED_TRACE(std::string(requested ? "requested, " : "local box, ") + std::to_string(at[0]) + " " +
                   std::to_string(at[1]) + " " + std::to_string(at[2]));
      const uint32_t object = NewRequested(Bits::kPlaced | Bits::kLocalBox);
      // NewRequested sets the request bit; clearing the state leaves the local box bit to bring
      // the update about.
      if (!requested) Object(object).state = 0;
      math::Store(At<math::Vec3>(Object(object).transform), {at[0], at[1], at[2]});
      GameObjectUpdate(object, 0.5f);
      // A NaN compares unequal to everything, so the exact comparison also catches a box that was
      // partly overwritten with one.
      ExpectBox(World(object), {9, 9, 9}, {9, 9, 9});
      EXPECT_EQ(Object(object).box_written, 0u);
    }
  }
}

}  // namespace
}  // namespace tarn::objects
