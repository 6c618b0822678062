// The shape natives by pool index, called as the VM calls them, over the command list and the kit
// over Bullet: what they post (with record 0 for an index that names none), the position and the
// two orientations read back at once and after a replay, material ids walked through the world's
// material list, and capsule sizes.
#include "game/natives/pool_shape_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/core/short_array.h"
#include "game/natives/current_body.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_material_entry.h"
#include "game/physics/physics_materials.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;

// Shape slots 0 to 3 are a box, a capsule, a record without a kit shape and a freed box, all on
// one actor of mass 1.
class PoolShapeNativesTest : public test::CurrentBodyTest {
 protected:
  void SetUp() override {
    CurrentBodyTest::SetUp();
    if (HasFatalFailure()) return;
    *app::kWorldController = 0;
    // Cached material indices would outlast a test, so they are dropped here; otherwise an id
    // looked up earlier could answer for a different material list.
    physics::PhysicsMaterialIndexCacheClear();
    // Shapes: a box, a capsule, one without a kit shape, one freed after use.
    NewBody(current_, {{1.0f}},
            {{.type = kit::KitShapeType::kBox},
             {.type = kit::KitShapeType::kCapsule},
             {.no_kit_shape = true},
             {.type = kit::KitShapeType::kBox}});
    ASSERT_TRUE(physics::FixedPoolReturn(State().shape_pool, physics::kShapePoolSlotBytes, shapes_[3]));
  }
  // The world controller is a global that one test points at its own memory, so it is reset before
  // the base fixture tears down.
  void TearDown() override {
    *app::kWorldController = 0;
    CurrentBodyTest::TearDown();
  }
  // The same reckoning as for actors, but with the base and slot size of the shape pool.
  uint32_t Index(size_t k) {
    return uint32_t((shapes_.at(k) - State().shape_pool - physics::kPoolElementOffset) / physics::kShapePoolSlotBytes);
  }
  // Index(2) differs from the rest: it names a record, only one without a kit shape. Getters find
  // nothing to read for any of these, but setters still post that record's address.
  std::vector<uint32_t> None() { return {uint32_t(kPoolSlots), 0xFFFFu, Index(2), Index(3), 12u}; }
  // The rows are compared within 1e-6, and a failure prints the number of the row.
  void ExpectRows(uint32_t r0, uint32_t r1, uint32_t r2, const math::Vec3f (&rows)[3]) {
    const uint32_t out[3] = {r0, r1, r2};
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(Vec(out[r]).x, rows[r].x, 1e-6f) << r;
      EXPECT_NEAR(Vec(out[r]).y, rows[r].y, 1e-6f) << r;
      EXPECT_NEAR(Vec(out[r]).z, rows[r].z, 1e-6f) << r;
    }
  }
};

// Unlike the mass and motion setters of actors, these post for any index and put 0 in the record
// word when there is no record. Only an unreadable vector stops them.
TEST_F(PoolShapeNativesTest, SettersPostTheRecordOrZero) {
  Recording(true);
  const uint32_t i = 0x10000 + Index(0), r = shapes_[0];
  const uint32_t v = NewVec({1, 2, 3}), x = NewVec({0, 1, 0}), y = NewVec({-1, 0, 0}), z = NewVec({0, 0, 1});
  Call(TARN_GUEST_ADDRESS(NativeShapeSetPosition), {i, v});
  Call(TARN_GUEST_ADDRESS(NativeShapeSetOrientation), {i, x, y, z});
  Call(TARN_GUEST_ADDRESS(NativeShapeSetLocalOrientation), {i, x, y, z});
  // Shape 0 is a box, yet the capsule size is posted for it: the native does not test the shape's
  // type before posting.
  Call(TARN_GUEST_ADDRESS(NativeShapeSetCapsuleSize), {i, 0.5f, 3.0f});
  Call(TARN_GUEST_ADDRESS(NativeShapeSetMaterialById), {i, 7u});
  const std::vector<test::BodyCommand> posted = Posted();
  ASSERT_EQ(PostedIds(), (std::vector<uint32_t>{13, 15, 16, 9, 6}));
  EXPECT_EQ(posted[0].words, (std::vector<uint32_t>{r, Bits(1), Bits(2), Bits(3)}));
  // Seventeen words are the record and a matrix of four rows of four. The axis vectors therefore
  // start at words 1, 5 and 9, with one word between them.
  ASSERT_EQ(posted[1].words.size(), 17u);
  EXPECT_EQ(posted[1].words[0], r);
  EXPECT_EQ(posted[1].VecAt(1), (math::Vec3f{0, 1, 0}));
  EXPECT_EQ(posted[1].VecAt(5), (math::Vec3f{-1, 0, 0}));
  EXPECT_EQ(posted[1].VecAt(9), (math::Vec3f{0, 0, 1}));
  EXPECT_EQ(posted[3].words, (std::vector<uint32_t>{r, Bits(0.5f), Bits(3.0f)}));
  EXPECT_EQ(posted[4].words, (std::vector<uint32_t>{r, 0u})) << "no world controller: material 0";
  for (uint32_t none : None()) {
    SCOPED_TRACE(none);
    // Emptied for each index, so exactly the four commands of this round are counted.
    At<physics::PhysicsCommandList>(list_).words.count = 0;
    Call(TARN_GUEST_ADDRESS(NativeShapeSetPosition), {none, v});
    Call(TARN_GUEST_ADDRESS(NativeShapeSetOrientation), {none, x, y, z});
    Call(TARN_GUEST_ADDRESS(NativeShapeSetCapsuleSize), {none, 0.5f, 3.0f});
    Call(TARN_GUEST_ADDRESS(NativeShapeSetMaterialById), {none, 7u});
    const std::vector<test::BodyCommand> p = Posted();
    ASSERT_EQ(p.size(), 4u);
    const bool no_record = none != Index(2);  // the record without a kit shape is still a record
    for (const auto& c : p) EXPECT_EQ(c.words.at(0), no_record ? 0u : shapes_[2]);
  }
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  Call(TARN_GUEST_ADDRESS(NativeShapeSetPosition), {i, 8u});
  // The first and third axes are readable, so one bad axis is enough to drop the command.
  Call(TARN_GUEST_ADDRESS(NativeShapeSetLocalOrientation), {i, x, 8u, z});
  EXPECT_TRUE(Posted().empty()) << "vectors that cannot be read post nothing";
  Replay();
}

// The first half runs commands at once and the second records them. The getters ask the kit both
// times, so a recorded change shows only after Replay().
TEST_F(PoolShapeNativesTest, PositionAndOrientationsReadBackAtOnceOrAfterTheReplay) {
  const uint32_t i = Index(0);
  const math::Vec3f rows[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  const uint32_t x = NewVec(rows[0]), y = NewVec(rows[1]), z = NewVec(rows[2]);
  const uint32_t r0 = NewVec({}), r1 = NewVec({}), r2 = NewVec({}), out = NewVec({});
  Call(TARN_GUEST_ADDRESS(NativeShapeSetLocalOrientation), {i, x, y, z});
  Call(TARN_GUEST_ADDRESS(NativeShapeGetLocalOrientation), {i, r0, r1, r2});
  ExpectRows(r0, r1, r2, rows);
  // Setting the position must not need the actor to move: the shape is placed at (4, 5, 6) and
  // read back in the same space.
  Call(TARN_GUEST_ADDRESS(NativeShapeSetPosition), {i, NewVec({4, 5, 6})});
  Call(TARN_GUEST_ADDRESS(NativeShapeGetPosition), {out, i});
  EXPECT_NEAR(Vec(out).x, 4.0f, 1e-5f);
  EXPECT_NEAR(Vec(out).z, 6.0f, 1e-5f);

  Recording(true);
  // A quarter turn about y, different from the turn about z set above, so an old reading cannot be
  // taken for the new one.
  const math::Vec3f turned[3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
  Call(TARN_GUEST_ADDRESS(NativeShapeSetOrientation), {i, NewVec(turned[0]), NewVec(turned[1]), NewVec(turned[2])});
  Call(TARN_GUEST_ADDRESS(NativeShapeGetOrientation), {i, r0, r1, r2});
  ExpectRows(r0, r1, r2, rows);  // the actor stands at the identity: world = local until the replay
  Replay();
  Call(TARN_GUEST_ADDRESS(NativeShapeGetOrientation), {i, r0, r1, r2});
  ExpectRows(r0, r1, r2, turned);

  for (uint32_t none : None()) {
    SCOPED_TRACE(none);
    // These getters leave the output as it was when there is nothing to read, whereas the actor
    // position getter writes zero. The 7s would show any write.
    const uint32_t keep = NewVec({7, 7, 7});
    Call(TARN_GUEST_ADDRESS(NativeShapeGetPosition), {keep, none});
    Call(TARN_GUEST_ADDRESS(NativeShapeGetOrientation), {none, keep, keep, keep});
    Call(TARN_GUEST_ADDRESS(NativeShapeGetLocalOrientation), {none, keep, keep, keep});
    EXPECT_EQ(Vec(keep), (math::Vec3f{7, 7, 7}));
  }
}

// The posted index counts only the entries of kind 0, starting from 1. Here 5 gives 1 and 9 gives
// 2, while 7 has kind 1 and is passed over.
TEST_F(PoolShapeNativesTest, MaterialIdsCountTheWorldsPhysicalMaterialsFromOne) {
  *app::kWorldController = NewZeroed(sizeof(app::WorldController));
  const uint32_t list = NewZeroed(sizeof(core::ShortArray));
  // Sixteen bytes hold four pointers. Three are filled below and the last stays null.
  const uint32_t data = NewZeroed(16);
  const struct {
    uint16_t id;
    uint8_t kind;
  } entries[] = {{5, 0}, {7, 1}, {9, 0}};
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t e = NewZeroed(sizeof(physics::PhysicsMaterialEntry));
    At<physics::PhysicsMaterialEntry>(e).id = entries[k].id;
    At<physics::PhysicsMaterialEntry>(e).kind = entries[k].kind;
    // The list is read as guest memory, so each entry address is stored as a big-endian word, four
    // bytes apart.
    At<orvix::be<uint32_t>>(data + 4 * k) = e;
  }
  At<core::ShortArray>(list) = {data, 4, 4};  // with a null entry at the end
  At<app::WorldController>(*app::kWorldController).physics_record = list;
  Recording(true);
  const struct {
    // An id that matches nothing, such as 200, or one of the wrong kind, such as 7, gives 3, one
    // past the two counted materials. 0x109 gives 2 because only its low byte 9 is compared.
    uint32_t id, index;
  } cases[] = {{9, 2}, {5, 1}, {7, 3}, {200, 3}, {0x109, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    At<physics::PhysicsCommandList>(list_).words.count = 0;
    Call(TARN_GUEST_ADDRESS(NativeShapeSetMaterialById), {Index(0), c.id});
    ASSERT_EQ(Posted().size(), 1u);
    // The index fills the upper half of its big-endian word, so index 2 is read as 0x00020000.
    EXPECT_EQ(Posted()[0].words.at(1), c.index << 16) << "a u16 at +4";
  }
  At<physics::PhysicsCommandList>(list_).words.count = 0;
}

// Radius and height are read from the kit, so a new size shows at once when commands are not being
// recorded.
TEST_F(PoolShapeNativesTest, CapsuleSizesReadZeroWithoutACapsule) {
  const uint32_t capsule = Index(1);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeShapeGetCapsuleRadius), {capsule}), 0.5f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeShapeGetCapsuleHeight), {capsule}), 2.0f);
  Call(TARN_GUEST_ADDRESS(NativeShapeSetCapsuleSize), {capsule, 0.25f, 1.5f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeShapeGetCapsuleRadius), {capsule}), 0.25f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeShapeGetCapsuleHeight), {capsule}), 1.5f);
  std::vector<uint32_t> none = None();
  // The box has a live record and a kit shape, so it tests the shape type and not the lookup.
  none.push_back(Index(0));  // a box
  for (uint32_t i : none) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeShapeGetCapsuleRadius), {i}), kZero);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeShapeGetCapsuleHeight), {i}), kZero);
  }
}

}  // namespace
}  // namespace tarn::natives
