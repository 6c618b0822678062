// The mesh group builder: the grid over the world's bounds, the cell of an object's box, which
// objects and mesh sets may be merged, the keys and their numbering into groups, and the groups
// made of the objects of one cell.
#include "game/scene/meshgroups/mesh_group_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/math/oriented_box.h"
#include "game/physics/physics_body.h"
#include "game/render/gpu_buffer.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "tests/game/render/mesh_group_test_support.h"

namespace tarn::scene {
namespace {

using render::RenderObjectFlags;

// Drives the mesh group builder through one path: build a grid over given bounds, offer objects
// one by one, then turn the filled cells into groups. Considering an object either leaves a
// candidate in one grid cell and a key for its mesh set and settings, or refuses it. The tests
// read those results straight from the builder's record, so most of them stop before any group is
// built. The later ones build into the shared list and check which candidates ended up together.
class MeshGroupBuilderTest : public test::MeshGroupTest {
 protected:
  // The test's own objects and sets are released first, and only then does the parent class take
  // down its state.
  void TearDown() override {
    FreeAll();
    MeshGroupTest::TearDown();
  }
  // The bucket the candidate of object went to, or -1.
  int BucketOf(uint32_t object) {
    // Searches all the cells rather than computing the expected one, so a candidate filed in the
    // wrong cell is reported with that cell's number. Bucket entries are 12 bytes apart, and only
    // the first match is returned.
    for (uint32_t cell = 0; cell < kMeshGroupGridCells; ++cell) {
      const core::U32Vector& bucket = G().buckets[cell];
      for (int32_t i = 0; i < bucket.count; ++i) {
        if (At<MeshGroupCandidate>(bucket.data + 12 * uint32_t(i)).object == object) return int(cell);
      }
    }
    return -1;
  }
};

// Bounds snap to multiples of 128. A minimum is rounded down and then moved one further step out:
// 0 gives -128, and -129.5 rounds to -256 and gives -384. A maximum goes to the next multiple
// strictly above it, so 127 gives 128 but 128 gives 256. Results are held within -32767 to 32767:
// 32700 would give 32768 and becomes 32767, and a NaN minimum lands on the lower limit.
TEST_F(MeshGroupBuilderTest, TheGridLiesOneStepOutsideTheBoundsAndClampsAtTheCoordinateLimit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float min_x, min_y, max_x, max_y;
    int32_t origin_x, origin_y, limit_x, limit_y;
  } cases[] = {
      {"a world from 0 to 1000", 0, 0, 1000, 1000, -128, -128, 1024, 1024},
      {"negative minima round down", -1, -129.5f, 127, 128, -256, -384, 128, 256},
      {"bounds past the limits", -1e9f, -40000, 1e9f, 32700, -32767, -32767, 32767, 32767},
      {"a NaN minimum clamps", nan, 0, 10, 10, -32767, -128, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewBuilder(c.min_x, c.min_y, c.max_x, c.max_y);
    EXPECT_EQ(G().origin_x, c.origin_x);
    EXPECT_EQ(G().origin_y, c.origin_y);
    EXPECT_EQ(G().limit_x, c.limit_x);
    EXPECT_EQ(G().limit_y, c.limit_y);
    // The snapped span is divided into 32 cells on each axis. For the first case that is (1024 +
    // 128) / 32 = 36 units.
    EXPECT_EQ(float(G().cell_width), float(c.limit_x - c.origin_x) / 32.0f);
    EXPECT_EQ(float(G().cell_height), float(c.limit_y - c.origin_y) / 32.0f);
    // A new builder's buckets own no storage until a candidate arrives.
    for (const core::U32Vector& bucket : G().buckets) ASSERT_EQ(bucket.data, 0u);
    MeshGroupBuilderFree(builder_);
  }
}

// With cells of 36 units, cell 3 covers -20 to 16 on either axis, so a box starting at 10 belongs
// to cell 3 on both and bucket 3 * 32 + 3 = 99. It may reach into the next cell by up to 18 units:
// a far edge at 25 or 34 is accepted, one at 43 is not. A corner at 1024 divides to exactly 32,
// one past the last cell, and still has to land in cell 31.
TEST_F(MeshGroupBuilderTest, AnObjectGoesToTheCellOfItsBoxWithAtMostHalfACellOfOverhang) {
  // Origin -128, limit 1024: cells of 36 units, column c from -128 + 36c.
  NewBuilder(0, 0, 1000, 1000);
  const uint32_t set = NewSet();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float min_x, min_y, max_x, max_y;
    int bucket;  // -1: not placed
  } cases[] = {
      {"inside one cell", 10, 10, 12, 12, 3 * 32 + 3},
      {"a quarter cell into the next column", 10, 10, 4.25f * 36 - 128, 12, 3 * 32 + 3},
      {"exactly half a cell into the next row", 10, 10, 12, 4.5f * 36 - 128, 3 * 32 + 3},
      {"more than half a cell over", 10, 10, 4.75f * 36 - 128, 12, -1},
      {"into a third column", 3.9f * 36 - 128, 10, 5.1f * 36 - 128, 12, -1},
      {"as wide as a cell", 10, 10, 46, 12, -1},
      {"on the limits", 1020, 1020, 1024, 1024, 31 * 32 + 31},
      {"a point on the corner of the limits", 1024, 1024, 1024, 1024, 31 * 32 + 31},
      {"on the origin", -128, -128, -127, -127, 0},
      {"below the origin", -129, 0, -127, 2, -1},
      {"past the limit", 1022, 0, 1025, 2, -1},
      {"a NaN corner", nan, 0, 2, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = tarn::test::NewGroupableObject(set, c.min_x, c.min_y, c.max_x, c.max_y);
    objects_.push_back(object);
    // The return value and the bucket contents are checked separately, so a refused object must
    // also leave nothing behind in the grid.
    EXPECT_EQ(MeshGroupConsiderObject(builder_, object), c.bucket >= 0);
    EXPECT_EQ(BucketOf(object), c.bucket);
  }
  EXPECT_EQ(KeyCount(), 1u) << "one mesh set, one setting: one key";
  // Six of the twelve cases have a cell. The refused ones share the accepted ones' mesh set and
  // are turned away for their position alone.
  EXPECT_EQ(CandidateCount(), 6u) << "a candidate that found no cell is taken back";
}

TEST_F(MeshGroupBuilderTest, AnOrientedBoxIsPlacedByTheBoxThatEnclosesIt) {
  NewBuilder(0, 0, 1000, 1000);
  const uint32_t object = NewObject(NewSet(), 0, 0, 500);  // its axis-aligned box spans cells
  // With this bit set the builder has to use the oriented box. The axis-aligned one is too large
  // for a cell, so acceptance below proves which box was read.
  At<objects::GameObject>(object).type = At<objects::GameObject>(object).type | objects::ObjectTypeBits::kOrientedBounds;
  const math::Aabb small{{10, 10, 0}, {12, 12, 1}};
  // The oriented box lives inside the object's bounds record, starting at its matrix field, and is
  // written there in place.
  math::OrientedBox& oriented =
      At<math::OrientedBox>(At<objects::GameObject>(object).bounds + uint32_t(offsetof(objects::ObjectBounds, matrix)));
  math::OrientedBoxFromAabb(&oriented, &small);
  EXPECT_TRUE(MeshGroupConsiderObject(builder_, object));
  EXPECT_EQ(BucketOf(object), 3 * 32 + 3);
}

// Each refusing case changes one thing about an otherwise groupable object. The first case changes
// nothing, which shows that the later refusals come from the change and not from the setup.
TEST_F(MeshGroupBuilderTest, ObjectsThatMustBeDrawnOnTheirOwnAreSkipped) {
  NewBuilder(0, 0, 1000, 1000);
  const uint32_t set = NewSet();
  struct Case {
    const char* name;
    uint32_t type_clear, type_set;
    uint16_t state;
    uint32_t render_clear, render_set;
    uint32_t set_flags;
    bool accepted;
  } cases[] = {
      {"groupable", 0, 0, 0, 0, 0, 0, true},
      {"no bounds box", objects::ObjectTypeBits::kBoundsBox, 0, 0, 0, 0, 0, false},
      {"no render object bit", objects::ObjectTypeBits::kRenderObject, 0, 0, 0, 0, 0, false},
      {"a component set", 0, objects::ObjectTypeBits::kComponentSet, 0, 0, 0, 0, false},
      {"a local box", 0, objects::ObjectTypeBits::kLocalBox, 0, 0, 0, 0, false},
      {"created by a native", 0, 0, objects::ObjectStateBits::kCreated, 0, 0, 0, false},
      {"an update request", 0, 0, objects::ObjectStateBits::kUpdateRequest, 0, 0, 0, false},
      {"a full weight", 0, 0, 0, 0, RenderObjectFlags::kFullWeight, 0, false},
      {"the extra record", 0, 0, 0, 0, RenderObjectFlags::kExtra, 0, false},
      {"dropped on assignment", 0, 0, 0, 0, RenderObjectFlags::kDroppedOnAssign, 0, false},
      {"a pose", 0, 0, 0, 0, RenderObjectFlags::kPose, 0, false},
      {"not light-linked", 0, 0, 0, RenderObjectFlags::kLightLinked, 0, 0, false},
      {"a mesh set with its extra word", 0, 0, 0, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(set, 10, 10);
    objects::GameObject& o = At<objects::GameObject>(object);
    // Bits are cleared before others are set, so a case can remove a required bit or add a
    // forbidden one with the same statement.
    o.type = (o.type & ~c.type_clear) | c.type_set;
    o.state = c.state;
    RenderOf(object).flags = (RenderOf(object).flags & ~c.render_clear) | c.render_set;
    // The mesh set is shared by all the cases, so its flags are written every time, including the
    // zero.
    At<render::MeshSet>(set).flags = c.set_flags;
    EXPECT_EQ(MeshGroupConsiderObject(builder_, object), c.accepted);
    EXPECT_EQ(BucketOf(object) >= 0, c.accepted);
  }
  // The last case left the flag word at 1. Without this reset the next object could be refused for
  // its mesh set instead of for its missing render object.
  At<render::MeshSet>(set).flags = 0;
  const uint32_t bare = NewObject(set, 10, 10);
  const uint32_t render = At<objects::GameObject>(bare).render;
  At<objects::GameObject>(bare).render = 0;
  EXPECT_FALSE(MeshGroupConsiderObject(builder_, bare)) << "no render object";
  // The reference is put back so that the object is whole again when the fixture releases it.
  At<objects::GameObject>(bare).render = render;
}

// Only the combination of an idle body and at least one actor refuses the object. A busy body is
// accepted even with two actors, and an idle one is accepted with none.
TEST_F(MeshGroupBuilderTest, AnObjectWhoseIdleLinkedBodyHasActorsIsSkipped) {
  NewBuilder(0, 0, 1000, 1000);
  const uint32_t set = NewSet();
  struct Case {
    const char* name;
    bool linked;
    uint8_t busy;
    uint8_t actors;
    bool accepted;
  } cases[] = {
      {"no linked record", false, 0, 0, true},
      {"an idle body without actors", true, 0, 0, true},
      {"a busy body with actors", true, 1, 2, true},
      {"an idle body with actors", true, 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(set, 10, 10);
    objects::GameObject& o = At<objects::GameObject>(object);
    o.type = o.type | objects::ObjectTypeBits::kPhysicsRep;
    if (c.linked) {
      const uint32_t body = Zeroed(sizeof(physics::PhysicsBody));
      const uint32_t definition = Zeroed(sizeof(physics::BodyDefinition));
      const uint32_t variant = Zeroed(sizeof(physics::BodyVariant));
      // The actor count is reached through the body's definition and its variant, so all three
      // records are needed for one number.
      At<physics::BodyVariant>(variant).actor_count = c.actors;
      At<physics::BodyDefinition>(definition).variant_count = 1;
      At<physics::BodyDefinition>(definition).variants = variant;
      physics::PhysicsBody& b = At<physics::PhysicsBody>(body);
      // The busy column is stored as the body's kind: zero is idle, nonzero is busy.
      b.kind = c.busy;
      b.definition = definition;
      // Two four-byte slots, enough for the largest actor count in the table, both left empty.
      b.actor_slots = Zeroed(4 * 2);
      At<objects::GameObject>(object).physics = body;
    }
    EXPECT_EQ(MeshGroupConsiderObject(builder_, object), c.accepted);
  }
}

// The first case sits on three limits at once (2500 vertices, 5000 indices, 15 objects) and is
// accepted; later cases exceed one of them by a single unit. The object figure is the count given
// to the mesh set, not the number of objects created here, which is two per case.
TEST_F(MeshGroupBuilderTest, MeshSetsThatCannotBeMergedAreExcludedAtTheirFirstUse) {
  NewBuilder(0, 0, 1000, 1000);
  struct Case {
    const char* name;
    uint32_t resource_flags;
    uint16_t vertices;
    uint32_t objects;
    uint32_t indices;  // an index buffer of that many indices when not 0
    uint8_t parts;
    bool accepted;
  } cases[] = {
      {"one part, 2500 vertices, 5000 indices, 15 objects", 0, 2500, 15, 5000, 1, true},
      {"quantised", MeshResourceFlags::kQuantised, 24, 1, 0, 1, true},
      {"2501 vertices", 0, 2501, 1, 0, 1, false},
      {"5001 indices", 0, 24, 1, 5001, 1, false},
      {"16 objects", 0, 24, 16, 0, 1, false},
      {"no object", 0, 24, 0, 0, 1, false},
      {"no vertex data", MeshResourceFlags::kNoVertexData, 24, 1, 0, 1, false},
      {"a stream set", MeshResourceFlags::kStreamSet, 24, 1, 0, 1, false},
      {"extended", MeshResourceFlags::kExtended, 24, 1, 0, 1, false},
      {"two parts", 0, 24, 1, 0, 2, false},
  };
  uint32_t keys = 0, excluded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t set = NewSet(c.resource_flags, c.vertices, c.objects);
    const uint32_t resource = At<render::MeshPart>(render::MeshPartAddress(set, 0)).resource;
    if (c.indices != 0) MeshResourceSetIndexBuffer(resource, MeshIndexBufferCreate(c.indices));
    At<render::MeshSet>(set).part_count = c.parts;  // the second part record is never read
    const uint32_t first = NewObject(set, 10, 10);
    const uint32_t second = NewObject(set, 12, 12);
    EXPECT_EQ(MeshGroupConsiderObject(builder_, first), c.accepted);
    EXPECT_EQ(MeshGroupConsiderObject(builder_, second), c.accepted);
    // Every case uses a new mesh set with one builder, so both totals keep growing: two keys and
    // eight exclusions after the last case.
    keys += c.accepted;
    excluded += !c.accepted;
    EXPECT_EQ(KeyCount(), keys);
    EXPECT_EQ(ExcludedCount(), excluded) << "the second object is skipped without a second try";
    // Only the count was changed, so it returns to one before anything else walks the set's parts.
    At<render::MeshSet>(set).part_count = 1;
  }
}

// The three objects near 10 fall in cell 3 on both axes, while the one at 500 falls in cell 17,
// since (500 + 128) / 36 is about 17.4. It is offered between the others to show that it does not
// disturb their order.
TEST_F(MeshGroupBuilderTest, ObjectsOfOneKeyInOneCellFormAGroupInBucketOrder) {
  NewBuilder(0, 0, 1000, 1000);
  const uint32_t set = NewSet();
  const uint32_t a = NewObject(set, 10, 10);
  const uint32_t alone = NewObject(set, 500, 500);
  const uint32_t b = NewObject(set, 14, 12);
  const uint32_t c = NewObject(set, 11, 15);
  for (const uint32_t object : {a, alone, b, c}) ASSERT_TRUE(MeshGroupConsiderObject(builder_, object));

  EXPECT_TRUE(MeshGroupsBuild(builder_, list_));

  EXPECT_EQ(B().list, list_);
  ASSERT_EQ(L().groups.count, 1u) << "one object alone in its cell forms no group";
  const uint32_t group = GroupAt(0);
  EXPECT_EQ(Members(group), (std::vector<uint32_t>{a, b, c}));
  const MeshGroup& g = Group(group);
  EXPECT_EQ(g.owner, list_);
  EXPECT_EQ(g.slot_index, -1);
  // Building only collects members; the group has no mesh set of its own yet.
  EXPECT_EQ(g.mesh_set, 0u);
  EXPECT_EQ(g.mesh_set_b, 0u);
  EXPECT_EQ(g.flags, 0u);
  EXPECT_EQ(float(g.value), 0.0f);
  for (const uint32_t object : {a, b, c}) {
    EXPECT_EQ(RenderOf(object).pointer_array, 0u) << "members point back only once merged";
  }
}

// A key belongs to one mesh set with one group of settings, but groups are formed on settings and
// resource flags. Two sets with equal flags therefore give two keys and one group. Of the draw
// bits only 2-3 and 6-7 count, a mask of 0xCC: 0x33 & 0xCC is 0 and changes nothing, while 0x04
// and 0x80 split the pair. A NaN draw float equals nothing, so it gets its own key.
TEST_F(MeshGroupBuilderTest, KeysShareAGroupWhenTheirSettingsAndResourceFlagsMatch) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    uint32_t second_resource_flags;  // the second object's mesh set is another one when not ~0
    uint32_t second_render_set;
    uint8_t second_draw_bits;
    float second_fade;  // the draw float with kKeepFade set on both
    uint32_t groups;
    uint32_t keys;
  } cases[] = {
      {"one mesh set", ~0u, 0, 0, 1.0f, 1, 1},
      {"two mesh sets with equal resource flags", 0, 0, 0, 1.0f, 1, 2},
      {"two mesh sets with different resource flags", MeshResourceFlags::kQuantised, 0, 0, 1.0f, 0, 2},
      {"other blend bits", ~0u, RenderObjectFlags::kLightList, 0, 1.0f, 0, 2},
      {"other draw bits 2-3", ~0u, 0, 0x04, 1.0f, 0, 2},
      {"draw bits outside the key", ~0u, 0, 0x33, 1.0f, 1, 1},
      {"other draw bits 6-7", ~0u, 0, 0x80, 1.0f, 0, 2},
      {"another draw float", ~0u, 0, 0, 0.5f, 0, 2},
      {"a NaN draw float", ~0u, 0, 0, nan, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewBuilder(0, 0, 1000, 1000);
    const uint32_t set = NewSet();
    const uint32_t other = c.second_resource_flags == ~0u ? set : NewSet(c.second_resource_flags);
    // Both objects lie in the same cell, so whether they group depends on their keys alone.
    const uint32_t first = NewObject(set, 10, 10);
    const uint32_t second = NewObject(other, 12, 12);
    RenderOf(first).flags = RenderOf(first).flags | RenderObjectFlags::kKeepFade;
    RenderOf(second).flags = RenderOf(second).flags | RenderObjectFlags::kKeepFade | c.second_render_set;
    RenderOf(second).fade = c.second_fade;
    At<objects::GameObject>(second).draw_bits = c.second_draw_bits;
    ASSERT_TRUE(MeshGroupConsiderObject(builder_, first));
    ASSERT_TRUE(MeshGroupConsiderObject(builder_, second));
    EXPECT_EQ(KeyCount(), c.keys);
    // The build reports whether it made any group, so two lone candidates give false.
    EXPECT_EQ(MeshGroupsBuild(builder_, list_), c.groups != 0);
    EXPECT_EQ(L().groups.count, c.groups);
    FreeAll();
    // A zeroed list for the next case, so that its group count starts from nothing.
    list_ = Zeroed(sizeof(MeshGroupList));
  }
}

TEST_F(MeshGroupBuilderTest, TheBuilderGivesBackEverythingButTheGroups) {
  // Measured before the builder exists, so the final comparison covers its record, grid and arrays
  // as well as the groups.
  const uint32_t before = UsedBytes();
  NewBuilder(0, 0, 1000, 1000);
  const uint32_t set = NewSet();
  // Starting points run from 0 to 70 by 0 to 40, across several 36-unit cells, so more than one
  // bucket gets storage.
  for (uint32_t i = 0; i < 40; ++i) MeshGroupConsiderObject(builder_, NewObject(set, 10.0f * float(i % 8), 10.0f * float(i / 8)));
  // 3000 vertices is over the limit, which puts an entry in the excluded list so that its storage
  // is tested too.
  const uint32_t bad = NewSet(0, 3000);
  MeshGroupConsiderObject(builder_, NewObject(bad, 10, 10));
  MeshGroupsBuild(builder_, list_);
  // Guards the test itself: without a group there would be nothing to outlive the builder.
  ASSERT_GT(L().groups.count, 0u);
  MeshGroupBuilderFree(builder_);
  EXPECT_EQ(B().grid, 0u);
  EXPECT_EQ(B().list, 0u);
  EXPECT_EQ(B().keys.data, 0u);
  EXPECT_EQ(B().candidates.data, 0u);
  EXPECT_EQ(B().excluded.data, 0u);
  // Freeing the builder releases what it holds and zeroes its fields but leaves the record
  // allocated, which is why the checks above can still read it. The record is freed separately,
  // and the fixture's reference is cleared with it.
  core::HeapFreeLocked(builder_);
  builder_ = 0;
  FreeAll();
  EXPECT_EQ(UsedBytes(), before) << "the list record is all that stays";
}

}  // namespace
}  // namespace tarn::scene
