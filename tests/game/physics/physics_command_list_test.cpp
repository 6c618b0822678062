// The physics command list, the scene queries' checks and the body accessors.
#include "game/physics/physics_command_list.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/core/vectors.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_posting.h"
#include "orvix/physics/physics_kit.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using orvix::be;

class PhysicsCommandListTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    orvix::physics::KitReset();
    list_ = NewZeroed(sizeof(PhysicsCommandList));
    *g_physics_command_list = list_;
    payload_ = NewZeroed(kPhysicsPayloadMaxBytes + 4);
  }
  PhysicsCommandList& List() { return At<PhysicsCommandList>(list_); }
  void SetPayload(std::vector<uint32_t> words) {
    for (size_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(payload_ + uint32_t(4 * i)) = words[i];
  }
  std::vector<uint32_t> Recorded() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < List().count; ++i) out.push_back(At<be<uint32_t>>(List().words + 4 * i));
    return out;
  }
  static uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

  uint32_t list_ = 0;
  uint32_t payload_ = 0;
};

TEST_F(PhysicsCommandListTest, RecordingKeepsEachCommandsIdAndWordsInOrder) {
  List().recording = 1;
  SetPayload({11, 0});
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kActorCollision, payload_, 8), 2u);
  SetPayload({3, F(1), F(2), F(3)});
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kControllerMove, payload_, 16), 4u);
  EXPECT_EQ(PhysicsCommandPost(list_, 40, 0, 0), 0u) << "no payload";
  EXPECT_EQ(Recorded(), (std::vector<uint32_t>{43, 11, 0, 2, 3, F(1), F(2), F(3), 40}));
  // Past the first storage: the words recorded so far stay.
  for (uint32_t i = 0; i < 40; ++i) {
    SetPayload({i, F(0), F(0), F(float(i))});
    PhysicsCommandPost(list_, PhysicsCommandId::kActorLinearVelocity, payload_, 16);
  }
  const auto words = Recorded();
  ASSERT_EQ(words.size(), 9u + 40 * 5);
  EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 9), (std::vector<uint32_t>{43, 11, 0, 2, 3, F(1), F(2), F(3), 40}));
  EXPECT_EQ(words[9 + 39 * 5], 48u);
  EXPECT_EQ(words[9 + 39 * 5 + 1], 39u);
  EXPECT_EQ(words[9 + 39 * 5 + 4], F(39));
  EXPECT_GE(List().capacity, List().count);
}

TEST_F(PhysicsCommandListTest, RecordedWordsAreAU32VectorThatOtherPushersShare) {
  List().recording = 1;
  const uint32_t words = list_ + offsetof(PhysicsCommandList, words);
  const uint32_t id = NewZeroed(4);
  At<be<uint32_t>>(id) = 40;
  // Storage reserved and a command without payload appended, as the game's vectors do it.
  core::VectorGrow32(words, 16);
  core::VectorPush32(words, id);
  SetPayload({11, 0});
  PhysicsCommandPost(list_, PhysicsCommandId::kActorCollision, payload_, 8);
  const core::U32Vector& v = At<core::U32Vector>(words);
  ASSERT_EQ(v.count, 4);
  EXPECT_EQ(v.capacity, 16) << "room enough: no growth";
  std::vector<uint32_t> seen;
  for (int32_t i = 0; i < v.count; ++i) seen.push_back(At<be<uint32_t>>(v.data + 4 * uint32_t(i)));
  EXPECT_EQ(seen, (std::vector<uint32_t>{40, 43, 11, 0}));
}

TEST_F(PhysicsCommandListTest, RefusesPayloadsItCannotCarry) {
  List().recording = 1;
  struct Case {
    const char* name;
    uint32_t list, payload, bytes;
  } cases[] = {
      {"past the largest payload", list_, payload_, kPhysicsPayloadMaxBytes + 4},
      {"bytes without a payload", list_, 0, 8},
      {"no list", 0, payload_, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PhysicsCommandPost(c.list, PhysicsCommandId::kActorCollision, c.payload, c.bytes), 0u);
    EXPECT_EQ(List().count, 0u);
  }
}

TEST_F(PhysicsCommandListTest, RefusesToRecordPastTheEndOfGuestMemory) {
  // A list whose storage, as its words say, ends beyond the last guest address.
  List().recording = 1;
  List().words = 0xFFFFFF00u;
  List().capacity = 1u << 20;
  List().count = 0x3E;  // the next command's words would start at 0xFFFFFFF8
  SetPayload({1, 2, 3, 4});
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kActorLinearVelocity, payload_, 16), 0u);
  EXPECT_EQ(List().count, 0x3Eu);
}

TEST_F(PhysicsCommandListTest, RunsTheCommandsAtOnceWhenNotRecording) {
  const uint32_t actor = orvix::physics::KitActorCreate({1, true, false, {}});
  const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
  At<PhysicsActorRecord>(record).actor = actor;

  SetPayload({9, F(1), F(2), F(3)});
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kControllerMove, payload_, 16), 4u);
  double at[3] = {};
  ASSERT_TRUE(orvix::physics::KitControllerPosition(9, at));
  EXPECT_EQ(at[0], 1.0);
  EXPECT_EQ(at[2], 3.0 + kControllerMoveLift);

  // Command 43 is {actor record, u8 on, three bytes without meaning}.
  struct CollisionCase {
    const char* name;
    uint32_t second_word;
    bool off;
  } collision_cases[] = {
      {"off", 0x00000000, true},
      {"on", 0x01000000, false},
      {"off, with set bytes after the flag", 0x00FFFFFF, true},
      {"on, with set bytes after the flag", 0x01FFFFFF, false},
  };
  for (const CollisionCase& c : collision_cases) {
    SCOPED_TRACE(c.name);
    SetPayload({record, c.second_word});
    EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kActorCollision, payload_, 8), 2u);
    EXPECT_EQ(orvix::physics::KitActorCollisionOff(actor), c.off);
  }

  SetPayload({actor, F(4), F(5), F(6)});
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kActorLinearVelocity, payload_, 16), 4u);
  EXPECT_EQ(orvix::physics::KitActorLinearVelocity(actor).y, 5.0f);

  SetPayload({300, F(1), F(2), F(3)});
  PhysicsCommandPost(list_, PhysicsCommandId::kControllerMove, payload_, 16);
  for (uint32_t i = 0; i < orvix::physics::kKitControllerCount; ++i) {
    EXPECT_EQ(orvix::physics::KitControllerPosition(i, at), i == 9) << "an index past the kit's table moves nothing";
  }
  SetPayload({5, F(1)});
  PhysicsCommandPost(list_, PhysicsCommandId::kControllerMove, payload_, 8);
  EXPECT_FALSE(orvix::physics::KitControllerPosition(5, at)) << "a short payload moves nothing";
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kLast + 1, payload_, 8), 0u);
  EXPECT_EQ(List().count, 0u);
}

TEST_F(PhysicsCommandListTest, SceneQueriesCastOnlySegmentsTheyCan) {
  const uint32_t state = NewZeroed(sizeof(PhysicsSystem));
  struct Case {
    const char* name;
    uint32_t state;
    math::Vec3f a, b;
    bool cast;
  } cases[] = {
      {"a segment", state, {0, 0, 1}, {10, 10, 1}, true},
      {"too short", state, {1, 1, 1}, {1, 1, 1}, false},
      {"too long", state, {0, 0, 0}, {kRayCoordinateLimit, 0, 0}, false},
      {"NaN end", state, {0, 0, 0}, {std::bit_cast<float>(0x7FC00000u), 0, 0}, false},
      {"no physics state", 0, {0, 0, 1}, {10, 10, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvix::physics::KitReset();
    const uint32_t a = NewZeroed(sizeof(math::Vec3)), b = NewZeroed(sizeof(math::Vec3));
    math::Store(At<math::Vec3>(a), c.a);
    math::Store(At<math::Vec3>(b), c.b);
    EXPECT_EQ(CommandTargetUpdate(c.state, a, b, 0, 0x201, 0, 0, 3, 1), 0u) << "the stand-in's actors have no shapes";
    EXPECT_EQ(orvix::physics::KitSceneQueries().size(), c.cast ? 1u : 0u);
    PhysicsSceneSphereQuery(c.state, a, 2.0f, 1, 0, 1);
    EXPECT_EQ(orvix::physics::KitSceneQueries().size(), (c.cast ? 1u : 0u) + (c.state != 0 ? 1u : 0u));
  }
}

TEST_F(PhysicsCommandListTest, ABodyWithoutAUsableVariantHasNoActors) {
  const uint32_t body = NewZeroed(sizeof(PhysicsBody));
  const uint32_t definition = NewZeroed(sizeof(BodyDefinition));
  const uint32_t variant = NewZeroed(sizeof(BodyVariant));
  At<BodyVariant>(variant).actor_count = 2;
  At<BodyDefinition>(definition).variants = variant;
  At<BodyDefinition>(definition).variant_count = 1;
  const uint32_t slots = NewZeroed(8);
  struct Case {
    const char* name;
    uint32_t definition, slots;
    uint8_t variant;
    uint8_t count;
  } cases[] = {
      {"usable", definition, slots, 0, 2},
      {"no definition", 0, slots, 0, 0},
      {"no actor array", definition, 0, 0, 0},
      {"variant past the definition's", definition, slots, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<PhysicsBody>(body).definition = c.definition;
    At<PhysicsBody>(body).actor_slots = c.slots;
    At<PhysicsBody>(body).variant = c.variant;
    EXPECT_EQ(GetVariantSlotA0(body), c.count);
    const uint32_t out = NewZeroed(sizeof(math::Vec3));
    math::Store(At<math::Vec3>(out), {9, 9, 9});
    ObjectVirtualStateQuery(body, out, 0);
    EXPECT_EQ(float(At<math::Vec3>(out).x), 0.0f);
  }
}

}  // namespace
}  // namespace tarn::physics
