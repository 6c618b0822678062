// Kit shapes from shape entries and collision meshes, read back from the stand-in, and the mass an
// entry gives its actor.
#include "game/physics/entry_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "game/objects/object_components.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_shape_records.h"
#include "tests/game/physics/shape_record_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using objects::ObjectTypeBits;

// Half-precision bit patterns, the form in which an entry stores its mass and density. A stored 0
// in either field means that no value is given.
constexpr uint16_t kHalfOne = 0x3C00;
constexpr uint16_t kHalfTwo = 0x4000;

// Checks how entries of an object's shape list and its collision meshes become shape records with
// a kit shape, and how an entry sets the mass of an actor. A test adds entries to an object, keeps
// the list index of each, and passes object and index to the function under test, which answers
// with a record address or 0. What reached the kit is read from the kit shape itself or from the
// last recorded shape descriptor. Many expected numbers come from the scaled object, which doubles
// lengths and then adds 10 to x.
class EntryShapesTest : public test::ShapeRecordTest {
 protected:
  // Scale 2, at (10, 0, 0).
  uint32_t ScaledObject() { return NewShapedObject({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {10, 0, 0, 1}}); }
  uint32_t Shape(uint32_t record) { return R(record).kit_shape; }
  static void ExpectNear(kit::KitVec3 a, kit::KitVec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
  }
};

TEST_F(EntryShapesTest, EachKindScaledByTheObject) {
  const uint32_t object = ScaledObject();
  // The centre becomes (1 * 2 + 10, 2 * 2, 3 * 2) = (12, 4, 6) and the radius 0.5 * 2 = 1.
  const uint8_t sphere = AddEntry(object, ShapeEntryKind::kSphere, {1, 2, 3, 0.5f});
  // The corners lie 2, 4 and 6 apart, which makes half extents of 1, 2 and 3, doubled by the
  // object to 2, 4 and 6. Their midpoint is the origin, so the box stands at the object's own
  // place.
  const uint8_t corners = AddEntry(object, ShapeEntryKind::kBoxCorners, {-1, -2, -3, 1, 2, 3});
  // Three half extents followed by the sixteen numbers of a placement matrix. Its last row (1, 1,
  // 1) goes through the object to (12, 2, 2).
  const uint8_t halves = AddEntry(object, ShapeEntryKind::kBoxHalfExtents,
                                  {0.5f, 1, 1.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1});
  // The ends are 3 apart, so the height is 6 after scaling. It measures the distance between the
  // two end centres, without the round caps.
  const uint8_t capsule = AddEntry(object, ShapeEntryKind::kCapsule, {0, 0, 0, 0, 0, 3, 0.25f});
  const uint8_t swept = AddEntry(object, ShapeEntryKind::kCapsule, {0, 0, 0, 0, 4, 0, 0.5f}, ShapeEntryFlags::kExtraTurn);

  const uint32_t s = ShapeEntryCreateShape(0, object, sphere);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(kit::KitSphereShapeGetRadius(Shape(s)), 1.0f);
  ExpectNear(kit::KitShapeGetGlobalPosition(Shape(s)), {12, 4, 6});
  EXPECT_EQ(R(s).list_entry, sphere);

  for (uint8_t box : {corners, halves}) {
    SCOPED_TRACE(int(box));
    const uint32_t b = ShapeEntryCreateShape(0, object, box);
    ASSERT_NE(b, 0u);
    kit::KitVec3 d;
    ASSERT_TRUE(kit::KitBoxShapeGetDimensions(Shape(b), &d));
    EXPECT_EQ(d, box == corners ? (kit::KitVec3{2, 4, 6}) : (kit::KitVec3{1, 2, 3}));
    // The corners' box stands at their midpoint, the other at its placement's row 3.
    ExpectNear(kit::KitShapeGetGlobalPosition(Shape(b)), box == corners ? kit::KitVec3{10, 0, 0} : kit::KitVec3{12, 2, 2});
    EXPECT_EQ(R(b).list_entry, box);
  }

  const uint32_t c = ShapeEntryCreateShape(0, object, capsule);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(kit::KitCapsuleShapeGetRadius(Shape(c)), 0.5f);
  EXPECT_EQ(kit::KitCapsuleShapeGetHeight(Shape(c)), 6.0f);
  // The descriptor read back is that of the latest shape, so this check has to come before the
  // swept capsule is made.
  EXPECT_EQ(LastShapeDesc().at(20), 0.0) << "capsule flags";
  const uint32_t w = ShapeEntryCreateShape(0, object, swept);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(kit::KitCapsuleShapeGetHeight(Shape(w)), 8.0f);
  EXPECT_EQ(LastShapeDesc().at(20), double(kit::KitCapsuleShapeFlag::kSweptShape));
  EXPECT_EQ(R(w).list_entry, swept);

  // Every record took the entry's surface: no mask material, so zero masks.
  for (uint32_t record : {s, c, w}) EXPECT_EQ(kit::KitShapeGetGroupsMask(Shape(record)), kit::KitGroupsMask{});
}

TEST_F(EntryShapesTest, EntriesWithoutAShape) {
  const uint32_t object = ScaledObject();
  std::vector<uint8_t> none;
  // Seven ones are plausible numbers for a sphere or a capsule, so the refusal must come from the
  // kind and not from empty geometry.
  for (uint8_t kind : {uint8_t(0), uint8_t(1), ShapeEntryKind::kNone, uint8_t(7), uint8_t(0xFF)}) {
    none.push_back(AddEntry(object, kind, {1, 1, 1, 1, 1, 1, 1}));
  }
  const uint32_t actors = kit::KitSceneGetNbActors(scene_);
  for (uint8_t entry : none) EXPECT_EQ(ShapeEntryCreateShape(0, object, entry), 0u) << int(entry);
  // The five entries have indices 0 to 4, so 5 is the first index past them.
  EXPECT_EQ(ShapeEntryCreateShape(0, object, uint8_t(none.size())), 0u) << "past the list";
  // Zeroes the first word of the address array. Index 0 is still within the count but now leads to
  // no entry, which is a different refusal from an index past the end.
  At<be<uint32_t>>(At<ShapeList>(ObjectShapeList(object)).entries) = 0;
  EXPECT_EQ(ShapeEntryCreateShape(0, object, 0), 0u) << "an empty place";
  const uint32_t plain = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform);
  EXPECT_EQ(ShapeEntryCreateShape(0, plain, 0), 0u) << "no shape list";
  // A refusal must also leave no kit actor behind in the scene.
  EXPECT_EQ(kit::KitSceneGetNbActors(scene_), actors);
}

// Swapped corners reach the kit as negative half extents, which it refuses; coinciding capsule
// ends give a capsule of height 0 (whose frame has no direction to turn along).
TEST_F(EntryShapesTest, SwappedCornersAndCoincidingEnds) {
  const uint32_t object = ScaledObject();
  // From the first corner to the second is (-2, 1, -2). Halving and then doubling by the object's
  // scale keeps those numbers, and they are expected unchanged in the descriptor, without an
  // absolute value being taken.
  const uint8_t swapped = AddEntry(object, ShapeEntryKind::kBoxCorners, {1, 1, 1, -1, 2, -1});
  const uint8_t point = AddEntry(object, ShapeEntryKind::kCapsule, {1, 1, 1, 1, 1, 1, 0.5f});
  kit::KitCallsClear();
  const uint32_t box = ShapeEntryCreateShape(0, object, swapped);
  // A record comes back although the kit refused the shape, so a non-zero record does not promise
  // a kit shape. Callers have to look at kit_shape as well.
  ASSERT_NE(box, 0u);
  EXPECT_EQ(Shape(box), 0u);
  const std::vector<double> d = LastShapeDesc();
  EXPECT_EQ(d.at(16), -2.0);
  EXPECT_EQ(d.at(17), 1.0);
  EXPECT_EQ(d.at(18), -2.0);
  ASSERT_NE(ShapeEntryCreateShape(0, object, point), 0u);
  EXPECT_EQ(LastShapeDesc().at(19), 0.0);
  EXPECT_EQ(LastShapeDesc().at(15), 1.0) << "the radius, scaled";
}

TEST_F(EntryShapesTest, APoolWithoutRoomMakesNothing) {
  const uint32_t object = ScaledObject();
  // One entry for each kind that gives a shape, with the capsule both plain and swept, so that
  // every one of these paths meets the full pool.
  const std::vector<uint8_t> entries = {
      AddEntry(object, ShapeEntryKind::kSphere, {0, 0, 0, 1}),
      AddEntry(object, ShapeEntryKind::kBoxCorners, {0, 0, 0, 1, 1, 1}),
      AddEntry(object, ShapeEntryKind::kBoxHalfExtents, {1, 1, 1}),
      AddEntry(object, ShapeEntryKind::kCapsule, {0, 0, 0, 0, 0, 1, 1}),
      AddEntry(object, ShapeEntryKind::kCapsule, {0, 0, 0, 0, 0, 1, 1}, ShapeEntryFlags::kExtraTurn),
  };
  FillShapePool();
  const uint32_t actors = kit::KitSceneGetNbActors(scene_);
  for (uint8_t entry : entries) EXPECT_EQ(ShapeEntryCreateShape(0, object, entry), 0u) << int(entry);
  // The number of kit actors is compared too, since an actor made before the record was refused
  // would stay in the scene without an owner.
  EXPECT_EQ(kit::KitSceneGetNbActors(scene_), actors);
}

// On an actor record the shape is posed relative to the actor, so that it stands at the entry's
// place in the world wherever the actor is.
TEST_F(EntryShapesTest, OnAnActorThePoseIsRelativeToTheActor) {
  const uint32_t object = NewShapedObject({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}});
  const uint8_t sphere = AddEntry(object, ShapeEntryKind::kSphere, {1, 0, 0, 0.5f});
  // The actor is turned and stands away from the origin, so a mix-up of local and world pose
  // shows. Using the world place (10, 1, 0) as the local one would put the shape at (3, 5, 15).
  const uint32_t pose = NewMatrix({{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {3, 4, 5, 1}});
  const uint32_t actor = PhysicsActorRecordCreateBare(0, pose);
  ASSERT_NE(actor, 0u);
  const uint32_t record = ShapeEntryCreateShape(actor, object, sphere);
  ASSERT_NE(Shape(record), 0u);
  EXPECT_EQ(R(record).actor_record, actor);
  EXPECT_EQ(kit::KitShapeGetActor(Shape(record)), At<PhysicsActorRecord>(actor).actor);
  // The entry's centre (1, 0, 0) turned with the object's x axis onto y.
  ExpectNear(kit::KitShapeGetGlobalPosition(Shape(record)), {10, 1, 0});
}

TEST_F(EntryShapesTest, MeshEntriesFromTheCollisionMeshSet) {
  const uint32_t object = NewShapedObject();
  // Three separate sources, so that the mesh holder in the finished record tells which of them was
  // used.
  const uint32_t single = NewMeshSource(), first = NewMeshSource(), second = NewMeshSource();
  const uint32_t set = NewZeroed(sizeof(objects::RefSlot));
  const uint32_t list = NewZeroed(sizeof(objects::OwnerElementList));
  const uint32_t elements = NewZeroed(8);
  At<objects::RefSlot>(set).selected = single;
  At<objects::RefSlot>(set).held = list;
  At<objects::OwnerElementList>(list).elements = elements;
  At<be<uint32_t>>(elements) = first;
  At<be<uint32_t>>(elements + 4) = second;
  Object(object).owner = set;
  Object(object).type = Object(object).type | ObjectTypeBits::kOwnerLink;
  auto holder_of = [&](uint32_t record) { return uint32_t(R(record).mesh_holder); };
  auto mesh_holder = [&](uint32_t source) { return uint32_t(At<characters::PhysicsMeshSource>(source).mesh_holder); };

  // With a count of 1 the mesh comes from selected and the element array is passed over. The index
  // 5 would be out of range for the array, yet it is accepted and stored in the record.
  At<objects::OwnerElementList>(list).count = 1;
  const uint32_t only = MeshEntryCreateShape(0, object, 5, 7);
  ASSERT_NE(only, 0u);
  EXPECT_EQ(holder_of(only), mesh_holder(single)) << "one mesh: the index is not read";
  EXPECT_EQ(R(only).mesh_index, 5u);
  EXPECT_EQ(R(only).node_tag, 7u);
  EXPECT_EQ(kit::KitShapeGetType(Shape(only)), kit::KitShapeType::kMesh);

  // With more than one mesh the index picks from the array, so index 1 gives the second source and
  // index 2 is refused.
  At<objects::OwnerElementList>(list).count = 2;
  const uint32_t picked = MeshEntryCreateShape(0, object, 1, 0);
  ASSERT_NE(picked, 0u);
  EXPECT_EQ(holder_of(picked), mesh_holder(second));
  EXPECT_EQ(MeshEntryCreateShape(0, object, 2, 0), 0u) << "past the count";
  // From here the links are broken one after another and mostly stay broken, so the order of the
  // steps matters: each has to reach the refusal it is named for.
  At<be<uint32_t>>(elements) = 0;
  EXPECT_EQ(MeshEntryCreateShape(0, object, 0, 0), 0u) << "an empty place";
  At<objects::OwnerElementList>(list).elements = 0;
  EXPECT_EQ(MeshEntryCreateShape(0, object, 1, 0), 0u) << "no array";
  At<objects::OwnerElementList>(list).count = 0;
  EXPECT_EQ(MeshEntryCreateShape(0, object, 0, 0), 0u) << "no meshes";
  // Back to one mesh, which is taken from selected. The array zeroed above can then not be the
  // reason for the 0 that follows.
  At<objects::OwnerElementList>(list).count = 1;
  At<objects::RefSlot>(set).selected = 0;
  EXPECT_EQ(MeshEntryCreateShape(0, object, 0, 0), 0u) << "no single mesh";
  At<objects::RefSlot>(set).held = 0;
  EXPECT_EQ(MeshEntryCreateShape(0, object, 0, 0), 0u) << "no list";
  Object(object).type = Object(object).type & ~ObjectTypeBits::kOwnerLink;
  EXPECT_EQ(MeshEntryCreateShape(0, object, 0, 0), 0u) << "no mesh set bit";
}

TEST_F(EntryShapesTest, MassFromTheEntryOrItsDensityAndVolume) {
  const uint32_t object = ScaledObject();
  constexpr float kBall = 4.0f / 3.0f * std::numbers::pi_v<float>;
  // The object's scale of 2 multiplies the mass once, not as a cube: a stored mass of 2 gives 4.
  // Without a stored mass, density times volume is scaled the same way, so the box gives 1 * 1 *
  // 0.5 * 2 = 1. The swapped corners have sizes -1, 1 and 1, and their volume of -1 leads to the
  // default.
  struct Case {
    const char* name;
    uint8_t kind;
    std::vector<float> geometry;
    uint16_t mass, density;
    float expected;
  } cases[] = {
      {"stored mass, scaled", ShapeEntryKind::kSphere, {0, 0, 0, 1}, kHalfTwo, kHalfOne, 4.0f},
      {"density × volume, scaled", ShapeEntryKind::kSphere, {0, 0, 0, 1}, 0, kHalfTwo, 2 * kBall * 2},
      {"a box by its three sizes: their product", ShapeEntryKind::kBoxHalfExtents, {1, 1, 0.5f}, 0, kHalfOne, 0.5f * 2},
      {"a capsule", ShapeEntryKind::kCapsule, {0, 0, 0, 0, 0, 2, 1}, 0, kHalfOne,
       (std::numbers::pi_v<float> * 2 + kBall) * 2},
      {"no density: the default, unscaled", ShapeEntryKind::kSphere, {0, 0, 0, 1}, 0, 0, kShapeDefaultMass},
      {"swapped corners: a negative volume", ShapeEntryKind::kBoxCorners, {1, 0, 0, 0, 1, 1}, 0, kHalfOne,
       kShapeDefaultMass},
      {"no volume", 1, {}, 0, kHalfOne, kShapeDefaultMass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t entry = AddEntry(object, c.kind, c.geometry);
    Entry(object, entry).mass = c.mass;
    Entry(object, entry).density = c.density;
    // A new actor for each case, so a call that sets nothing cannot pass on the mass left by the
    // case before.
    const uint32_t kit_actor = At<PhysicsActorRecord>(PhysicsActorRecordCreateBare(0, 0)).actor;
    ShapeEntryApplyMass(kit_actor, object, entry);
    EXPECT_NEAR(kit::KitActorGetMass(kit_actor), c.expected, 1e-4f);
    // The inertia is expected to equal the mass number itself, whatever the shape's size or kind.
    const kit::KitVec3 inertia = kit::KitActorGetMassSpaceInertiaTensor(kit_actor);
    EXPECT_NEAR(inertia.x, c.expected, 1e-4f);
    EXPECT_NEAR(inertia.z, c.expected, 1e-4f);
  }
  // Recording starts before the bare actor is made, so the empty result covers its creation as
  // well as the refused index 200.
  Record();
  ShapeEntryApplyMass(At<PhysicsActorRecord>(PhysicsActorRecordCreateBare(0, 0)).actor, object, 200);
  EXPECT_TRUE(Recorded().empty()) << "no entry: nothing posted";
}

}  // namespace
}  // namespace tarn::physics
