// One velocity and one mass for a body: the first whole-object actor answers alone, node-bound
// actors give mass-weighted velocities and the mean mass.
#include "game/physics/body_queries.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "tests/game/physics/body_fixture.h"

namespace tarn::physics {
namespace {

constexpr uint8_t kObjectMode = AttachMode(ActorAttachMode::kObject);
constexpr uint8_t kNodeMode = AttachMode(ActorAttachMode::kNode);
constexpr uint8_t kEntryMode = AttachMode(ActorAttachMode::kShapeEntry);

class BodyQueriesTest : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    if (HasFatalFailure()) return;
    // The object's shape list: entry 0 on a node, entry 1 not, entry 2 empty.
    object_ = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform |
                        objects::ObjectTypeBits::kPhysicsSide);
    const uint32_t list = NewZeroed(sizeof(ShapeList));
    const uint32_t entries = NewZeroed(12);
    const uint32_t on_node = NewZeroed(sizeof(ShapeEntry)), own = NewZeroed(sizeof(ShapeEntry));
    At<ShapeEntry>(on_node).flags = ShapeEntryFlags::kNodeAttached;
    At<be<uint32_t>>(entries) = on_node;
    At<be<uint32_t>>(entries + 4) = own;
    At<ShapeList>(list).entry_count = 3;
    At<ShapeList>(list).entries = entries;
    Extension(object_).physics_side = list;
  }
  math::Vec3f Query(void (*query)(uint32_t, uint32_t, uint32_t), uint32_t body, uint32_t object) {
    const uint32_t out = NewVec({7, 7, 7});
    query(body, out, object);
    return math::Load(At<math::Vec3>(out));
  }
  uint32_t object_ = 0;
};

void ExpectVec(math::Vec3f v, math::Vec3f want) {
  EXPECT_NEAR(v.x, want.x, 1e-5f);
  EXPECT_NEAR(v.y, want.y, 1e-5f);
  EXPECT_NEAR(v.z, want.z, 1e-5f);
}

TEST_F(BodyQueriesTest, WhichActorsAreNodeBound) {
  const struct {
    const char* name;
    uint8_t flags, index;
    bool shape_list_bit;
    bool want;
  } cases[] = {
      {"the object", kObjectMode, 0, true, false},
      {"the object, orthonormalised", AttachMode(ActorAttachMode::kObjectOrthonormal), 0, true, false},
      {"a node", kNodeMode, 9, true, true},
      {"a node-attached entry", kEntryMode, 0, true, true},
      {"an entry of its own", kEntryMode, 1, true, false},
      {"an empty entry slot", kEntryMode, 2, true, false},
      {"an entry past the list", kEntryMode, 3, true, false},
      {"a node-attached entry of an object without the shape-list bit", kEntryMode, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Object(object_).type = c.shape_list_bit ? (Object(object_).type | objects::ObjectTypeBits::kPhysicsSide)
                                            : (Object(object_).type & ~objects::ObjectTypeBits::kPhysicsSide);
    ActorDescriptor entry{};
    entry.flags = c.flags;
    entry.node = c.index;
    EXPECT_EQ(ActorEntryNodeBound(entry, object_), c.want);
  }
}

TEST_F(BodyQueriesTest, VelocitiesOfTheBody) {
  const struct {
    const char* name;
    std::vector<BodyActor> actors;
    math::Vec3f linear, angular, direct;
  } cases[] = {
      {"node-bound masses 1 and 3",
       {{.mass = 1, .velocity = {4, 0, 0}, .angular = {0, 8, 0}, .entry_flags = kNodeMode},
        {.mass = 3, .entry_flags = kNodeMode}},
       {1, 0, 0}, {0, 2, 0}, {0, 0, 0}},
      {"a whole-object actor first answers alone",
       {{.mass = 1, .velocity = {4, 0, 0}, .angular = {0, 8, 0}}, {.mass = 3, .velocity = {9, 9, 9}, .entry_flags = kNodeMode}},
       {4, 0, 0}, {0, 8, 0}, {0, 8, 0}},
      {"a whole-object actor after node-bound ones",
       {{.mass = 1, .velocity = {4, 0, 0}, .angular = {0, 4, 0}, .entry_flags = kNodeMode},
        {.mass = 3, .velocity = {0, 5, 0}, .angular = {0, 0, 6}, .entry_flags = kEntryMode, .entry_index = 1}},
       {0, 5, 0}, {0, 0, 6}, {0, 0, 6}},
      {"node-bound without kit actors", {{.entry_flags = kNodeMode, .no_kit_actor = true}, {.entry_flags = kNodeMode, .empty_slot = true}},
       {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"a static whole-object actor has no linear velocity", {{.dynamic = false}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t body = NewBody(c.actors);
    ExpectVec(Query(ObjectVirtualStateQuery, body, object_), c.linear);
    ExpectVec(Query(PhysicsBodyAngularVelocity, body, object_), c.angular);
    ExpectVec(Query(PhysicsBodyAngularVelocityDirect, body, object_), c.direct);
  }
}

TEST_F(BodyQueriesTest, MassOfTheBody) {
  const struct {
    const char* name;
    std::vector<BodyActor> actors;
    float want;
  } cases[] = {
      {"node-bound 2 and 4: the mean", {{.mass = 2, .entry_flags = kNodeMode}, {.mass = 4, .entry_flags = kNodeMode}}, 3},
      {"a whole-object actor first", {{.mass = 5}, {.mass = 4, .entry_flags = kNodeMode}}, 5},
      {"a whole-object actor without a kit actor", {{.mass = 2, .entry_flags = kNodeMode}, {.no_kit_actor = true}}, 0},
      // A missing actor counts in the mean with no mass.
      {"node-bound with an empty slot", {{.mass = 4, .entry_flags = kNodeMode}, {.entry_flags = kNodeMode, .empty_slot = true}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(PhysicsBodyMass(NewBody(c.actors), object_), c.want);
  }
}

TEST_F(BodyQueriesTest, BodiesWithoutAVariantAnswerZero) {
  const uint32_t no_definition = NewBody({{.mass = 2, .velocity = {1, 0, 0}}});
  At<PhysicsBody>(no_definition).definition = 0;
  const uint32_t no_array = NewBody({{.mass = 2, .velocity = {1, 0, 0}}});
  At<PhysicsBody>(no_array).actor_slots = 0;
  const uint32_t past_variants = NewBody({{.mass = 2, .velocity = {1, 0, 0}}});
  At<PhysicsBody>(past_variants).variant = 1;
  for (const uint32_t body : {0u, no_definition, no_array, past_variants}) {
    SCOPED_TRACE(body);
    ExpectVec(Query(ObjectVirtualStateQuery, body, object_), {0, 0, 0});
    ExpectVec(Query(PhysicsBodyAngularVelocity, body, object_), {0, 0, 0});
    ExpectVec(Query(PhysicsBodyAngularVelocityDirect, body, object_), {0, 0, 0});
    EXPECT_EQ(PhysicsBodyMass(body, object_), 0.0f);
  }
}

}  // namespace
}  // namespace tarn::physics
