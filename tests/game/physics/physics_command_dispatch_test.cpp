// The physics command dispatcher over the kit stand-in: every id's payload words and effect, the
// edge cases of the handlers, and the actor collision, continuous collision and shape-entry mass
// operations.
#include "game/physics/physics_command_dispatch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/physics/controllers.h"
#include "game/physics/physics_actor_commands.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_controllers.h"
#include "orvix/registration/module.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using orvix::be;

// Payload words are raw 32-bit values, so a float travels as its bit pattern: F(1) is 0x3F800000,
// not 1.
uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

// Holds a kit scene, a zeroed physics system and command list, and one payload buffer that Run
// refills for each command. Tests build kit objects with the helpers, run a command, then look at
// the kit's state or at its record of calls.
class PhysicsCommandDispatchTest : public test::GameObjectTest {
 protected:
  // 17 words, the longest payload used here: one reference and the 16 floats of a matrix. Payload
  // does not check the size, so a longer command needs this raised first.
  static constexpr uint32_t kPayloadBytes = 68;

  void SetUp() override {
    GameObjectTest::SetUp();
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());  // the controllers' managers are deleted through guest tables
    // The reset comes before the SDK and scene are fetched, so that the handles kept below belong
    // to the fresh kit state and not to a previous test.
    kit::KitReset();
    sdk_ = kit::KitSdkGetSingleton();
    kit::KitSceneDesc desc;
    desc.gravity = {0, 0, -9.81f};
    scene_ = kit::KitSdkCreateScene(sdk_, desc);
    ASSERT_NE(scene_, 0u);
    system_ = NewZeroed(sizeof(PhysicsSystem));
    // The system is otherwise all zero. Commands that name system_ in their payload reach the
    // scene through this field.
    System().scene = scene_;
    *g_physics_system = system_;
    *g_kit_sdk = sdk_;
    *g_physics_command_list = NewZeroed(sizeof(PhysicsCommandList));
    payload_ = NewZeroed(kPayloadBytes);
    // Creating the scene may leave calls in the record; clearing them lets a test read only what
    // it caused itself.
    kit::KitCallsClear();
  }
  void TearDown() override {
    // The kit is emptied first, while what the base fixture set up still exists.
    kit::KitReset();
    GameObjectTest::TearDown();
  }

  PhysicsSystem& System() { return At<PhysicsSystem>(system_); }

  // The payload buffer holding words (the rest zero).
  uint32_t Payload(const std::vector<uint32_t>& words) {
    // The buffer is shared by all runs of a test. Without the clearing, a short payload would be
    // followed by words left over from a longer one.
    orvix::console::GuestMemset(payload_, 0, kPayloadBytes);
    for (size_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(payload_ + 4 * uint32_t(i)) = words[i];
    return payload_;
  }
  // Passes the payload's length in bytes and returns the number of payload words the dispatcher
  // says it consumed, which the tests compare with the length they expect.
  uint32_t Run(uint32_t id, const std::vector<uint32_t>& words) {
    return PhysicsCommandExecute(*g_physics_command_list, id, Payload(words), 4 * uint32_t(words.size()));
  }

  static kit::KitShapeDesc Box(kit::KitVec3 half = {0.5f, 0.5f, 0.5f}) {
    kit::KitShapeDesc d;
    d.type = kit::KitShapeType::kBox;
    d.dimensions = half;
    return d;
  }
  static kit::KitShapeDesc Sphere(float radius = 0.5f) {
    kit::KitShapeDesc d;
    d.type = kit::KitShapeType::kSphere;
    d.radius = radius;
    return d;
  }
  static kit::KitShapeDesc Capsule(float radius = 0.25f, float height = 1.0f) {
    kit::KitShapeDesc d;
    d.type = kit::KitShapeType::kCapsule;
    d.radius = radius;
    d.height = height;
    return d;
  }
  // A dynamic actor is one whose description has a body. The default mass of 4 is what later tests
  // expect to find unchanged, or add to.
  uint32_t Dynamic(std::vector<kit::KitShapeDesc> shapes, float mass = 4, bool kinematic = false) {
    kit::KitActorDesc desc;
    desc.global_pose.position = {0, 0, 5};
    desc.shapes = std::move(shapes);
    desc.body = kit::KitBodyDesc{};
    desc.body->mass = mass;
    if (kinematic) desc.body->flags |= kit::KitBodyFlag::kKinematic;
    const uint32_t actor = kit::KitSceneCreateActor(scene_, desc);
    EXPECT_NE(actor, 0u);
    return actor;
  }
  // No body is given in the description, and that is what makes the actor static.
  uint32_t Static(std::vector<kit::KitShapeDesc> shapes) {
    kit::KitActorDesc desc;
    desc.shapes = std::move(shapes);
    return kit::KitSceneCreateActor(scene_, desc);
  }
  // Zero is a valid argument: it gives a reference that exists but has no actor, a case the
  // handlers must tell from having no reference at all.
  uint32_t ActorRecord(uint32_t actor) {
    const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
    At<PhysicsActorRecord>(record).actor = actor;
    return record;
  }
  // As with ActorRecord, passing zero gives a record without a kit shape.
  uint32_t ShapeRecord(uint32_t shape) {
    const uint32_t record = NewZeroed(sizeof(PhysicsShapeRecord));
    At<PhysicsShapeRecord>(record).kit_shape = shape;
    return record;
  }
  // The at() throws on an actor without shapes, so a wrong setup stops the test instead of reading
  // past the vector.
  uint32_t FirstShape(uint32_t actor) { return kit::KitActorGetShapes(actor).at(0); }
  // count live controller records (record i for table entry i) and the controller table.
  void ControllerRecords(uint32_t count) {
    // The table has room for kControllerCount records whatever count is. Only record_count limits
    // the live ones, so a test can name an index that has memory behind it but no live record.
    System().record_table = NewZeroed(kControllerCount * sizeof(ControllerRecord));
    System().record_count = count;
    for (uint32_t i = 0; i < count; ++i) {
      ControllerRecord& r = At<ControllerRecord>(System().record_table + i * uint32_t(sizeof(ControllerRecord)));
      r.game_object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
      r.index = i;
    }
    *g_controller_table = NewZeroed(sizeof(ControllerTable));
  }

  // The recorded kit calls named call, in order.
  std::vector<kit::KitCall> Calls(const std::string& call) {
    std::vector<kit::KitCall> out;
    for (const kit::KitCall& c : kit::KitCalls()) {
      // One side is a std::string, so this compares the text of the names, not their addresses.
      if (call == c.call) out.push_back(c);
    }
    return out;
  }
  // A game Matrix44 whose upper 3x3 block is a turn about z by a right angle (rows: the images of
  // x and y) and whose row 3 is the translation t.
  static std::vector<uint32_t> TurnMatrixWords(kit::KitVec3 t) {
    // Row 0 is (0, 1, 0), where x goes, and row 1 is (-1, 0, 0), where y goes. The translation
    // fills words 12 to 14, so in a payload that starts with a reference it stands at words 13 to
    // 15.
    const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, t.x, t.y, t.z, 1};
    std::vector<uint32_t> words;
    for (float f : m) words.push_back(F(f));
    return words;
  }
  // The kit's rotation of that matrix: column vectors, so the transpose of the game's block.
  static void ExpectTurnRotation(const float (&r)[3][3]) {
    // The minus sign tells the two layouts apart: the game's block has -1 at [1][0], the kit's at
    // [0][1]. A copy without the transpose would therefore fail here.
    const float expected[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j], expected[i][j], 1e-5f) << i << "," << j;
    }
  }

  uint32_t sdk_ = 0, scene_ = 0, system_ = 0, payload_ = 0;
};

// Takes the first list by value and appends to that copy, so calls can be nested. Cat({7}, {a, b,
// c}) gives the four words 7, a, b, c.
std::vector<uint32_t> Cat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(PhysicsCommandDispatchTest, EveryIdConsumesItsWordsAndHasItsEffect) {
  // Two shapes, so that the actor pair command has two pairs to visit against the single shape of
  // other_actor.
  const uint32_t box_actor = Dynamic({Box(), Box()});
  const uint32_t box_shape = FirstShape(box_actor);
  const uint32_t box = ShapeRecord(box_shape);
  const uint32_t sphere = ShapeRecord(FirstShape(Dynamic({Sphere()})));
  const uint32_t capsule = ShapeRecord(FirstShape(Dynamic({Capsule()})));
  const uint32_t other_actor = Dynamic({Box()});
  const uint32_t other = ShapeRecord(FirstShape(other_actor));
  // This actor is released by command 18 and must not be used by a later row; turned is kept apart
  // so that command 21 starts from an unrotated actor.
  const uint32_t doomed = Dynamic({Box()});
  const uint32_t turned = Dynamic({Box()});
  const uint32_t box_ref = ActorRecord(box_actor), other_ref = ActorRecord(other_actor);
  kit::KitMaterialDesc material_desc;
  material_desc.restitution = 0.5f;
  const uint32_t material = kit::KitSceneCreateMaterial(scene_, material_desc);
  const uint32_t material_index = kit::KitMaterialGetMaterialIndex(material);
  // Eight live records make index 7, which the controller rows use, the last valid one.
  ControllerRecords(8);
  const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  const uint32_t entry = NewZeroed(sizeof(ShapeEntry));
  // As a half float, exponent field 16 and an empty mantissa: 2^(16 - 15) = 2. Command 56 should
  // raise the other actor's mass from 4 to 6.
  At<ShapeEntry>(entry).mass = 0x4000;  // 2.0
  const uint32_t list = NewZeroed(sizeof(ShapeList));
  At<ShapeList>(list).entry_count = 1;
  At<ShapeList>(list).entries = NewZeroed(4);
  At<be<uint32_t>>(At<ShapeList>(list).entries) = entry;
  // The type bit announces the shape list. An object without it is treated as having no entries,
  // even if the extension points to a list.
  Object(object).type = Object(object).type | objects::ObjectTypeBits::kPhysicsSide;
  Extension(object).physics_side = list;
  // Counted after the last actor of this test is made, so the release row can expect exactly one
  // fewer.
  const uint32_t nb_actors = kit::KitSceneGetNbActors(scene_);

  auto vec = [](kit::KitVec3 v) { return std::vector<uint32_t>{F(v.x), F(v.y), F(v.z)}; };
  auto expect_vec = [](kit::KitVec3 got, kit::KitVec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
  };
  // Wants exactly one call of that name since the last clearing, on the given object. The
  // arguments are compared exactly as doubles, which is why most rows use numbers a float holds
  // without rounding.
  auto recorded = [this](const char* call, uint32_t object, std::vector<double> args) {
    const auto calls = Calls(call);
    ASSERT_EQ(calls.size(), 1u) << call;
    EXPECT_EQ(calls[0].object, object) << call;
    EXPECT_EQ(calls[0].args, args) << call;
  };
  // Resets the flag after reading it, so the next row that checks it sees a new write and not the
  // old one.
  auto world_changed = [this] {
    EXPECT_EQ(System().world_changed, 1);
    System().world_changed = 0;
  };

  // The words field is the expected payload length without the id. The check runs straight after
  // the command and captures the locals by reference, so the table must not outlive this test
  // body.
  struct Case {
    uint32_t id;
    std::vector<uint32_t> payload;
    uint32_t words;
    std::function<void()> check;
  };
  // The rows run in this order and build on each other. Create comes first and makes controller 7,
  // the setters 2, 3 and 4 use it, and release, id 1, comes after them; 51 sets a pair flag that
  // 52 clears. Moving a row can break its neighbours.
  const std::vector<Case> cases = {
      {0, Cat(Cat({7}, vec({1, 2, 3})), Cat(vec({0.5f, 0.5f, 1}), {F(0.3f), F(0.7f), 0x1200})), 10,
       [&] {
         // The last payload word is 0x1200: its low byte is 0, the kind for a box, although the
         // whole word is not zero. A handler testing the full word would not see a box.
         EXPECT_EQ(Calls("ControllerManagerCreateController").size(), 1u);
         EXPECT_NE(ControllerTableEntry(7), 0u);
         EXPECT_EQ(kit::KitControllerGetType(ControllerTableEntry(7)), 0u) << "a box: the kind's low 8 bits";
         EXPECT_EQ(kit::KitControllerGetStepOffset(ControllerTableEntry(7)), 0.3f);
         world_changed();
       }},
      {2, Cat({7}, vec({1, 2, 3})), 4,
       [&] {
         // The requested height is 3, and the kit gets 3 plus kControllerSkin. The sum is made in
         // double, so the exact comparison has no float rounding in it.
         recorded("ControllerSetPosition", ControllerTableEntry(7), {1, 2, 3.0 + double(kControllerSkin)});
       }},
      {3, Cat({7, 0}, vec({1, 2, 3})), 5,
       [&] { recorded("BoxControllerSetExtents", ControllerTableEntry(7), {1, 2, 3}); }},
      {4, {7, F(0.25f)}, 2,
       [&] {
         // The step offset is kept in the game's record as well as in the kit. Record 6 is read to
         // show that the write hit the record at index 7 and not its neighbour.
         const auto* records = &At<ControllerRecord>(System().record_table);
         EXPECT_EQ(float(records[7].base_step_offset), 0.25f);
         EXPECT_EQ(float(records[6].base_step_offset), 0.0f);
         recorded("ControllerSetStepOffset", ControllerTableEntry(7), {0.25});
       }},
      {1, {7}, 1,
       [&] {
         // Both sides must let go: the table entry becomes 0 and the kit has no live controller
         // left.
         EXPECT_EQ(ControllerTableEntry(7), 0u);
         EXPECT_EQ(kit::KitControllerLiveCount(), 0u);
         world_changed();
       }},
      {5, {box, 0x01000000}, 2,
       [&] {
         // A first byte of 1 raises both flags, so for this command a set flag takes the shape out
         // of collision and of ray casts.
         EXPECT_TRUE(kit::KitShapeGetFlag(box_shape, kit::KitShapeFlag::kDisableCollision));
         EXPECT_TRUE(kit::KitShapeGetFlag(box_shape, kit::KitShapeFlag::kDisableRaycasting));
       }},
      {6, {box, material_index << 16}, 2,
       [&] { EXPECT_EQ(kit::KitShapeGetMaterial(box_shape), material_index); }},
      {7, {sphere, F(0.75f)}, 2,
       [&] { EXPECT_EQ(kit::KitSphereShapeGetRadius(At<PhysicsShapeRecord>(sphere).kit_shape), 0.75f); }},
      {8, Cat({box}, vec({2, 4, 6})), 4,
       [&] {
         kit::KitVec3 half;
         ASSERT_TRUE(kit::KitBoxShapeGetDimensions(box_shape, &half));
         // Each half extent is the requested size times kControllerHeightFactor, on all three axes
         // and not on the height alone.
         expect_vec(half, {2 * kControllerHeightFactor, 4 * kControllerHeightFactor, 6 * kControllerHeightFactor});
       }},
      {9, {capsule, F(0.4f), F(2)}, 3,
       [&] {
         const uint32_t shape = At<PhysicsShapeRecord>(capsule).kit_shape;
         EXPECT_EQ(kit::KitCapsuleShapeGetRadius(shape), 0.4f);
         EXPECT_EQ(kit::KitCapsuleShapeGetHeight(shape), 2.0f);
       }},
      {10, {other}, 1,
       [&] {
         // The comparison is with the whole mask, so it holds only if every bit of kTriggerEnable
         // is set, not just one of them.
         EXPECT_EQ(kit::KitShapeGetFlags(At<PhysicsShapeRecord>(other).kit_shape) & kit::KitShapeFlag::kTriggerEnable,
                   kit::KitShapeFlag::kTriggerEnable);
       }},
      {11, {box, 0x0003FFFF}, 2, [&] { EXPECT_EQ(kit::KitShapeGetGroup(box_shape), 3); }},
      {12, {box, 0x11, 0x4, 0x33, 0x22}, 5,
       [&] {
         // The payload order is not the mask order. The words 0x11, 0x4, 0x33, 0x22 land in mask
         // positions 1, 0, 3 and 2, giving 0x4, 0x11, 0x22, 0x33. Four different values make a
         // swap visible.
         EXPECT_EQ(kit::KitShapeGetGroupsMask(box_shape), (kit::KitGroupsMask{0x4, 0x11, 0x22, 0x33}));
         EXPECT_EQ(kit::KitShapeGetGroup(box_shape), 1);
         EXPECT_EQ(At<PhysicsShapeRecord>(box).masks[2], 0x22u);
       }},
      {13, Cat({box}, vec({1, 2, 8})), 4,
       [&] { expect_vec(kit::KitShapeGetGlobalPosition(box_shape), {1, 2, 8}); }},
      {14, Cat({box}, vec({0, 0, 1})), 4,
       [&] { expect_vec(kit::KitShapeGetLocalPosition(box_shape), {0, 0, 1}); }},
      {15, Cat({box}, TurnMatrixWords({9, 9, 9})), 17,
       [&] { ExpectTurnRotation(kit::KitShapeGetGlobalPose(box_shape).rotation); }},
      {16, Cat({other}, TurnMatrixWords({9, 9, 9})), 17,
       [&] { ExpectTurnRotation(kit::KitShapeGetLocalOrientation(At<PhysicsShapeRecord>(other).kit_shape).m); }},
      {17, Cat({box}, TurnMatrixWords({1, 2, 3})), 17,
       [&] {
         // Rows 15 and 16 send a translation of 9, 9, 9 but check the rotation alone; this command
         // takes both parts from the matrix.
         const kit::KitPose pose = kit::KitShapeGetGlobalPose(box_shape);
         ExpectTurnRotation(pose.rotation);
         expect_vec(pose.position, {1, 2, 3});
       }},
      {18, {doomed}, 1,
       [&] {
         // The call is made on the scene, with the actor as its argument. The handle is stored as
         // a double, which holds any 32-bit value exactly.
         recorded("SceneReleaseActor", scene_, {double(doomed)});
         EXPECT_EQ(kit::KitSceneGetNbActors(scene_), nb_actors - 1);
         world_changed();
       }},
      {19, Cat({box_actor}, vec({3, 4, 5})), 4,
       [&] { expect_vec(kit::KitActorGetGlobalPosition(box_actor), {3, 4, 5}); }},
      {20, {other_actor, F(0), F(-1), F(0), F(1), F(0), F(0), F(0), F(0), F(1)}, 10,
       [&] { ExpectTurnRotation(kit::KitActorGetGlobalOrientation(other_actor).m); }},
      {21, {turned, F(0), F(0), F(std::sqrt(0.5f)), F(std::sqrt(0.5f))}, 5,
       [&] { ExpectTurnRotation(kit::KitActorGetGlobalOrientation(turned).m); }},
      {22, {box_actor, F(0), F(-1), F(0), F(1), F(0), F(0), F(0), F(0), F(1), F(6), F(7), F(8)}, 13,
       [&] {
         // The nine rotation floats here are already in the kit's layout, with -1 as the second,
         // so they are not transposed as a game matrix is. The position follows as the last three
         // words.
         const kit::KitPose pose = kit::KitActorGetGlobalPose(box_actor);
         ExpectTurnRotation(pose.rotation);
         expect_vec(pose.position, {6, 7, 8});
       }},
      {23, {box_actor, F(12)}, 2, [&] { EXPECT_EQ(kit::KitActorGetMaxAngularVelocity(box_actor), 12.0f); }},
      {24, {box_actor}, 1,
       [&] { recorded("ActorUpdateMassFromShapes", box_actor, {kPhysicsZero, kit::KitActorGetMass(box_actor)}); }},
      {25, {box_actor, F(3)}, 2, [&] { recorded("ActorUpdateMassFromShapes", box_actor, {kPhysicsZero, 3}); }},
      {26, {box_actor, F(6), F(1), F(2), F(3)}, 5,
       [&] {
         // One command makes two kit calls: the inertia from the last three words and the mass
         // from the word after the actor.
         recorded("ActorSetMassSpaceInertiaTensor", box_actor, {1, 2, 3});
         recorded("ActorSetMass", box_actor, {6});
       }},
      {27, Cat({box_actor}, vec({1, 0, 0})), 4,
       [&] { recorded("ActorSetCMassOffsetGlobalPosition", box_actor, {1, 0, 0}); }},
      {28, Cat({box_actor}, vec({0, 1, 0})), 4,
       [&] { recorded("ActorSetCMassOffsetLocalPosition", box_actor, {0, 1, 0}); }},
      {29, Cat(Cat({box_actor}, vec({1, 2, 3})), {1}), 5,
       [&] { recorded("ActorAddForce", box_actor, {1, 2, 3, 0, 0, 0, 1}); }},
      {30, Cat(Cat({box_actor}, vec({1, 2, 3})), {1}), 5,
       [&] { recorded("ActorAddLocalForce", box_actor, {1, 2, 3, 0, 0, 0, 1}); }},
      {31, Cat(Cat(Cat({box_actor}, vec({1, 0, 0})), vec({0, 0, 4})), {0}), 8,
       [&] { recorded("ActorAddForceAtPos", box_actor, {1, 0, 0, 0, 0, 4, 0}); }},
      {32, Cat(Cat(Cat({box_actor}, vec({1, 0, 0})), vec({0, 0, 4})), {0}), 8,
       [&] { EXPECT_EQ(Calls("ActorAddForceAtLocalPos").size(), 1u); }},
      {33, Cat(Cat(Cat({box_actor}, vec({1, 0, 0})), vec({0, 0, 4})), {0}), 8,
       [&] { recorded("ActorAddLocalForceAtPos", box_actor, {1, 0, 0, 0, 0, 4, 0}); }},
      {34, Cat(Cat(Cat({box_actor}, vec({1, 0, 0})), vec({0, 0, 4})), {0}), 8,
       [&] { EXPECT_EQ(Calls("ActorAddLocalForceAtLocalPos").size(), 1u); }},
      {35, Cat(Cat({box_actor}, vec({0, 0, 1})), {1}), 5,
       [&] { recorded("ActorAddTorque", box_actor, {0, 0, 1, 0, 0, 0, 1}); }},
      {36, Cat(Cat({box_actor}, vec({0, 0, 1})), {1}), 5,
       [&] { recorded("ActorAddLocalTorque", box_actor, {0, 0, 1, 0, 0, 0, 1}); }},
      {37, {box_actor, F(0.5f)}, 2, [&] { EXPECT_EQ(kit::KitActorGetLinearDamping(box_actor), 0.5f); }},
      {38, {box_actor, F(0.25f)}, 2, [&] { EXPECT_EQ(kit::KitActorGetAngularDamping(box_actor), 0.25f); }},
      {39, {box_actor}, 1, [&] { recorded("ActorWakeUp", box_actor, {kControllerWakeCounter}); }},
      {40, {box_actor}, 1, [&] { EXPECT_TRUE(kit::KitActorIsSleeping(box_actor)); }},
      {41, {box_actor, kit::KitBodyFlag::kDisableGravity}, 2,
       [&] { EXPECT_TRUE(kit::KitActorReadBodyFlag(box_actor, kit::KitBodyFlag::kDisableGravity)); }},
      {42, {box_actor, kit::KitBodyFlag::kDisableGravity}, 2,
       [&] { EXPECT_FALSE(kit::KitActorReadBodyFlag(box_actor, kit::KitBodyFlag::kDisableGravity)); }},
      {43, {other_ref, 0x00FFFFFF}, 2,
       [&] { EXPECT_TRUE(kit::KitActorReadActorFlag(other_actor, kit::KitActorFlag::kDisableCollision)); }},
      {44, {other_ref, 0}, 2,
       [&] { EXPECT_EQ(kit::KitShapeGetCCDSkeleton(At<PhysicsShapeRecord>(other).kit_shape), 0u); }},
      {45, {box_actor, 0xFFFF0005}, 2, [&] { EXPECT_EQ(kit::KitActorGetGroup(box_actor), 5); }},
      {46, {box_actor, F(0.125f)}, 2, [&] { EXPECT_EQ(kit::KitActorGetSleepLinearVelocity(box_actor), 0.125f); }},
      {47, {box_actor, F(0.0625f)}, 2, [&] { EXPECT_EQ(kit::KitActorGetSleepAngularVelocity(box_actor), 0.0625f); }},
      {48, Cat({box_actor}, vec({1, 2, 3})), 4,
       [&] { expect_vec(kit::KitActorGetLinearVelocity(box_actor), {1, 2, 3}); }},
      {49, Cat({box_actor}, vec({0, 0, 2})), 4,
       [&] { expect_vec(kit::KitActorGetAngularVelocity(box_actor), {0, 0, 2}); }},
      {50, Cat({system_}, vec({0, 0, -5})), 4, [&] { expect_vec(kit::KitSceneGetGravity(scene_), {0, 0, -5}); }},
      {51, {system_, box_ref, other_ref, 0}, 4,
       [&] {
         EXPECT_EQ(Calls("SceneSetShapePairFlags").size(), 2u) << "two shapes of A, one of B";
         EXPECT_EQ(kit::KitSceneGetShapePairFlags(scene_, box_shape, At<PhysicsShapeRecord>(other).kit_shape),
                   kit::KitContactPairFlag::kIgnorePair);
       }},
      {52, {system_, box, other, 0x01000000}, 4,
       [&] {
         // The previous row made the kit ignore this same pair, so a result of 0 shows that a set
         // flag removes the ignore bit.
         EXPECT_EQ(kit::KitSceneGetShapePairFlags(scene_, box_shape, At<PhysicsShapeRecord>(other).kit_shape), 0u);
       }},
      {53, {system_, F(0.75f)}, 2,
       [&] { EXPECT_EQ(kit::KitMaterialGetRestitution(kit::KitSceneGetMaterialFromIndex(scene_, 0)), 0.75f); }},
      {54, {system_, F(0.5f)}, 2,
       [&] { EXPECT_EQ(kit::KitMaterialGetDynamicFriction(kit::KitSceneGetMaterialFromIndex(scene_, 0)), 0.5f); }},
      {55, {system_, F(0.625f)}, 2,
       [&] { EXPECT_EQ(kit::KitMaterialGetStaticFriction(kit::KitSceneGetMaterialFromIndex(scene_, 0)), 0.625f); }},
      {56, {system_, other_ref, object, 0, F(99)}, 5,
       [&] { EXPECT_EQ(kit::KitActorGetMass(other_actor), 4.0f + 2.0f); }},
      {57, {0x01000000}, 1,
       [&] {
         // The same word switches the kit's parameter and the setting in the startup data, and the
         // two must agree.
         recorded("SdkSetParameter", sdk_, {kit::KitParameter::kContinuousCollision, kPhysicsUnit});
         EXPECT_EQ(g_physics_startup_data->continuous_collision, 1);
       }},
      {58, Cat({object}, TurnMatrixWords({4, 5, 6})), 17,
       [&] {
         // Here the matrix stays in the game's layout: the 1 is at [0][1], as sent, and 6 is the z
         // of the translation in row 3.
         EXPECT_EQ(float(Matrix(object).m[0][1]), 1.0f);
         EXPECT_EQ(float(Matrix(object).m[3][2]), 6.0f);
       }},
      {59, {0xDEADBEEF}, 1, [&] { EXPECT_TRUE(kit::KitCalls().empty()); }},
      {0xFFFFFFFF, {0xDEADBEEF}, 1, [&] { EXPECT_TRUE(kit::KitCalls().empty()); }},
  };
  // Ids 0 to 59 give 60 rows, and 0xFFFFFFFF is the one more. A new command needs a row and a new
  // number here.
  ASSERT_EQ(cases.size(), 61u);
  for (const Case& c : cases) {
    SCOPED_TRACE("command " + std::to_string(c.id));
    // Cleared before each command, since the checks count calls and would otherwise find those of
    // earlier rows, or of the previous row's own check.
    kit::KitCallsClear();
    // The last two rows show that an unknown id still consumes one word, and makes no kit call.
    EXPECT_EQ(Run(c.id, c.payload), c.words);
    // The word table is indexed by id, so ids past kLast must not be looked up; 0xFFFFFFFF would
    // read far outside it.
    if (c.id <= PhysicsCommandId::kLast) {
      EXPECT_EQ(kPhysicsCommandWords[c.id], c.words);
    }
    c.check();
  }
}

// Words are big-endian in guest memory, so the first byte is the top one: 0x00FFFFFF is off and
// 0x01000000 is on. Testing the whole word for non-zero would turn the third case on.
TEST_F(PhysicsCommandDispatchTest, AFlagIsTheFirstByteOfItsWord) {
  const uint32_t actor = Dynamic({Box()});
  const uint32_t ref = ActorRecord(actor);
  struct Case {
    const char* name;
    uint32_t second_word;
    bool off;
  } cases[] = {
      {"off", 0x00000000, true},
      {"on", 0x01000000, false},
      {"off, with set bytes after the flag", 0x00FFFFFF, true},
      {"on, with set bytes after the flag", 0x01FFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag says whether collision is enabled, while the kit's flag says that it is disabled,
    // so off in the payload means the kit flag is raised.
    EXPECT_EQ(Run(PhysicsCommandId::kActorSetCollision, {ref, c.second_word}), 2u);
    EXPECT_EQ(kit::KitActorReadActorFlag(actor, kit::KitActorFlag::kDisableCollision), c.off);
  }
}

// One record is live, so index 1 is the first one past the end. 0xFFFFFFFF would pass a signed
// comparison as -1 and reach memory before the table.
TEST_F(PhysicsCommandDispatchTest, ControllerCommandsPastTheTableMoveNothing) {
  ControllerRecords(1);
  Run(PhysicsCommandId::kControllerCreate, {0, F(0), F(0), F(0), F(1), F(1), F(1), F(0.3f), F(0.7f), 0});
  const uint32_t controller = ControllerTableEntry(0);
  double before[3], after[3];
  ASSERT_TRUE(kit::KitControllerGetPosition(controller, before));
  for (uint32_t index : {1u, 300u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    Run(PhysicsCommandId::kControllerSetPosition, {index, F(5), F(5), F(5)});
    Run(PhysicsCommandId::kControllerSetStepOffset, {index, F(9)});
  }
  ASSERT_TRUE(kit::KitControllerGetPosition(controller, after));
  // Exact equality is right here: nothing may have written the position, so not even a rounding
  // difference is allowed.
  EXPECT_EQ(std::vector<double>(after, after + 3), std::vector<double>(before, before + 3));
  EXPECT_EQ(kit::KitControllerGetStepOffset(controller), 0.3f);
}

TEST_F(PhysicsCommandDispatchTest, APayloadOutsideGuestMemoryRunsNothing) {
  const uint32_t actor = Dynamic({Box()});
  // The word count is returned even though nothing runs, so a caller walking a list can still step
  // over the command.
  EXPECT_EQ(PhysicsCommandExecute(0, PhysicsCommandId::kActorSetMass, 0, 20), 5u);
  // The address is 64 bytes below the top of the 32-bit range and the payload needs 68, so its end
  // would wrap round to 4. A check that only compares the wrapped end with a limit would accept
  // it.
  EXPECT_EQ(PhysicsCommandExecute(0, PhysicsCommandId::kObjectSetMatrix, 0xFFFFFFC0u, 68), 17u) << "would wrap";
  EXPECT_TRUE(Calls("ActorSetMass").empty());
  EXPECT_EQ(kit::KitActorGetMass(actor), 4.0f);
}

TEST_F(PhysicsCommandDispatchTest, ControllerSizeChangesOnlyWhatDiffers) {
  ControllerRecords(2);
  // The last word is the kind: 0 makes the box here, 2 the capsule below.
  Run(PhysicsCommandId::kControllerCreate, {0, F(0), F(0), F(0), F(1), F(2), F(3), F(0.3f), F(0.7f), 0});
  Run(PhysicsCommandId::kControllerCreate, {1, F(5), F(0), F(0), F(0.5f), F(1), F(0.5f), F(0.3f), F(0.7f), 2});
  const uint32_t box = ControllerTableEntry(0), capsule = ControllerTableEntry(1);
  ASSERT_NE(box, 0u);
  ASSERT_NE(capsule, 0u);
  kit::KitVec3 extents;
  // The sizes are read back from the kit instead of repeated from the payload, because creation
  // may have changed them. The first row for each controller must name exactly what is there now.
  ASSERT_TRUE(kit::KitBoxControllerGetExtents(box, &extents));
  const float radius = kit::KitCapsuleControllerGetRadius(capsule);
  const float height = kit::KitCapsuleControllerGetHeight(capsule);
  struct Case {
    const char* name;
    uint32_t index, kind;
    kit::KitVec3 d;
    std::vector<const char*> calls;
  } cases[] = {
      {"a box at its extents", 0, 0, extents, {}},
      {"a box with one component changed: all three set", 0, 0, {extents.x, extents.y, extents.z * 2},
       {"BoxControllerSetExtents"}},
      {"kind 1 does nothing", 0, 1, {9, 9, 9}, {}},
      {"a capsule at its size", 1, 2, {radius, height / kControllerHeightFactor, 0}, {}},
      {"a capsule with a new radius", 1, 2, {radius * 2, height / kControllerHeightFactor, 0},
       {"CapsuleControllerSetRadius"}},
      {"a capsule with a new height", 1, 2, {radius * 2, height, 0}, {"CapsuleControllerSetHeight"}},
  };
  // The rows add up. The row with a new capsule height repeats radius * 2 because the row before
  // it set that radius; with the first radius it would cause a second call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::KitCallsClear();
    EXPECT_EQ(Run(PhysicsCommandId::kControllerSetSize, {c.index, c.kind, F(c.d.x), F(c.d.y), F(c.d.z)}), 5u);
    std::vector<std::string> seen, expected(c.calls.begin(), c.calls.end());
    for (const kit::KitCall& call : kit::KitCalls()) {
      const std::string name = call.call;
      // The kit's record may hold other calls too, so just the setters of the two controller kinds
      // are kept, in order.
      if (name.starts_with("BoxControllerSet") || name.starts_with("CapsuleControllerSet")) seen.push_back(name);
    }
    EXPECT_EQ(seen, expected);
  }
  kit::KitVec3 now;
  ASSERT_TRUE(kit::KitBoxControllerGetExtents(box, &now));
  // Box extents are passed on as given: twice the old z is stored as twice the old z, with no
  // factor.
  EXPECT_EQ(now.z, extents.z * 2);
  // The requested height is multiplied by kControllerHeightFactor before it is compared and
  // stored. That is why the unchanged rows divide the height by the factor, while the last row,
  // asking for the plain height, ends at height times the factor.
  EXPECT_EQ(kit::KitCapsuleControllerGetHeight(capsule), height * kControllerHeightFactor);
}

TEST_F(PhysicsCommandDispatchTest, MaterialIndexFallsBackToTheDefault) {
  const uint32_t box_shape = FirstShape(Dynamic({Box()}));
  const uint32_t capsule_shape = FirstShape(Dynamic({Capsule()}));
  kit::KitMaterialDesc plain, spring;
  spring.flags = kit::KitMaterialFlag::kSpringContact;
  const uint16_t plain_index = uint16_t(kit::KitMaterialGetMaterialIndex(kit::KitSceneCreateMaterial(scene_, plain)));
  const uint16_t spring_index = uint16_t(kit::KitMaterialGetMaterialIndex(kit::KitSceneCreateMaterial(scene_, spring)));
  // The marker is neither the default nor an index a row expects, so a command that does nothing
  // shows up as the marker still being set.
  const uint16_t marker = uint16_t(kit::KitMaterialGetMaterialIndex(kit::KitSceneCreateMaterial(scene_, plain)));
  // Indices run from 0 to count - 1, so count itself is the smallest one that must fall back to
  // material 0.
  const uint32_t count = kit::KitSceneGetNbMaterials(scene_);
  // Makes sure that the spring material is in range; otherwise the box row would fall back for the
  // wrong reason.
  ASSERT_LT(spring_index, count);
  struct Case {
    const char* name;
    uint32_t shape;
    uint32_t index;
    uint16_t expected;
  } cases[] = {
      {"an index in range", box_shape, plain_index, plain_index},
      {"the material count", box_shape, count, 0},
      {"0x8000 is large, not negative", box_shape, 0x8000, 0},
      {"spring contact on a box", box_shape, spring_index, 0},
      {"spring contact on a capsule", capsule_shape, spring_index, spring_index},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::KitShapeSetMaterial(c.shape, marker);
    // The index is the upper half of the word and the lower half is filled with ones, which must
    // be ignored. Index 0x8000 travels as 0x8000FFFF, and a signed reading would make it negative
    // and so below the count.
    EXPECT_EQ(Run(PhysicsCommandId::kShapeSetMaterial, {ShapeRecord(c.shape), c.index << 16 | 0xFFFF}), 2u);
    EXPECT_EQ(kit::KitShapeGetMaterial(c.shape), c.expected);
  }
  kit::KitCallsClear();
  Run(PhysicsCommandId::kShapeSetMaterial, {ShapeRecord(0), uint32_t(plain_index) << 16});
  EXPECT_TRUE(Calls("ShapeSetMaterial").empty()) << "a record without a kit shape is left alone";
}

TEST_F(PhysicsCommandDispatchTest, ShapeCommandsLeaveARecordWithoutAShapeAlone) {
  for (uint32_t id : {PhysicsCommandId::kShapeSetGroup, PhysicsCommandId::kShapeSetGlobalPosition,
                      PhysicsCommandId::kShapeSetLocalPosition, PhysicsCommandId::kShapeSetGlobalOrientation,
                      PhysicsCommandId::kShapeSetLocalOrientation, PhysicsCommandId::kShapeSetGlobalPose}) {
    SCOPED_TRACE(id);
    // Two ways of having no shape: no record at all, and a record whose kit shape is 0.
    for (uint32_t record : {0u, ShapeRecord(0)}) {
      // The same 17-word payload goes to every id, longer than some of them need. The result must
      // be the command's own word count, not the length supplied.
      EXPECT_EQ(Run(id, Cat({record}, TurnMatrixWords({1, 2, 3}))), kPhysicsCommandWords[id]);
    }
  }
  EXPECT_TRUE(kit::KitCalls().empty());
}

// Each command is sent to the other kind of shape, box to sphere radius and sphere to box size;
// the old size of 1 must remain where 3 was asked for.
TEST_F(PhysicsCommandDispatchTest, SizeCommandsChangeOnlyTheirOwnShapeKind) {
  const uint32_t box_shape = FirstShape(Dynamic({Box({1, 1, 1})}));
  const uint32_t sphere_shape = FirstShape(Dynamic({Sphere(1)}));
  Run(PhysicsCommandId::kShapeSetSphereRadius, {ShapeRecord(box_shape), F(3)});
  Run(PhysicsCommandId::kShapeSetBoxSize, {ShapeRecord(sphere_shape), F(3), F(3), F(3)});
  kit::KitVec3 half;
  ASSERT_TRUE(kit::KitBoxShapeGetDimensions(box_shape, &half));
  EXPECT_EQ(half.x, 1.0f);
  EXPECT_EQ(kit::KitSphereShapeGetRadius(sphere_shape), 1.0f);
}

// The inertia is skipped by comparing bits, not values: -0.0f equals 0 as a float, but its word is
// 0x80000000, so the tensor is set.
TEST_F(PhysicsCommandDispatchTest, MassSetsTheInertiaUnlessAllThreeWordsAreZero) {
  const uint32_t actor = Dynamic({Box()});
  struct Case {
    const char* name;
    uint32_t inertia[3];
    size_t tensor_calls;
  } cases[] = {
      {"(0, 0, 0): only the mass", {0, 0, 0}, 0},
      {"(-0.0, 0, 0): the tensor too", {F(-0.0f), 0, 0}, 1},
      {"(0, 0, 1)", {0, 0, F(1)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::KitCallsClear();
    Run(PhysicsCommandId::kActorSetMass, {actor, F(7), c.inertia[0], c.inertia[1], c.inertia[2]});
    EXPECT_EQ(Calls("ActorSetMassSpaceInertiaTensor").size(), c.tensor_calls);
    ASSERT_EQ(Calls("ActorSetMass").size(), 1u);
    // Looks at the complete record, not just the calls of one name, because the order of the two
    // calls is what matters here.
    const auto all = kit::KitCalls();
    EXPECT_EQ(std::string(all.back().call), "ActorSetMass") << "the mass after the inertia";
  }
}

TEST_F(PhysicsCommandDispatchTest, ForcesReachOnlyDynamicActorsThatAreNotKinematic) {
  struct Case {
    const char* name;
    uint32_t actor;
    bool applied;
  } cases[] = {
      {"dynamic", Dynamic({Box()}), true},
      {"kinematic", Dynamic({Box()}, 4, true), false},
      {"static", Static({Box()}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ids from kActorAddForce to kActorAddLocalTorque follow one another, 29 to 36, so a plain
    // loop covers all eight force and torque commands.
    for (uint32_t id = PhysicsCommandId::kActorAddForce; id <= PhysicsCommandId::kActorAddLocalTorque; ++id) {
      kit::KitCallsClear();
      // Filling with 1 gives every vector a non-zero value whatever the layout. The first word is
      // then replaced by the actor and the last by the force mode, the positions these commands
      // share.
      std::vector<uint32_t> words(kPhysicsCommandWords[id], F(1));
      words[0] = c.actor;
      words.back() = kit::KitForceMode::kImpulse;
      // The words are consumed even when the force is refused, so a list stays in step whatever
      // kind of actor it names.
      EXPECT_EQ(Run(id, words), kPhysicsCommandWords[id]);
      size_t forces = 0;
      for (const kit::KitCall& call : kit::KitCalls()) forces += std::string(call.call).starts_with("ActorAdd");
      EXPECT_EQ(forces, c.applied ? 1u : 0u) << id;
    }
  }
}

TEST_F(PhysicsCommandDispatchTest, LocalPointsAreTakenFromTheCentreOfMass) {
  const uint32_t actor = Dynamic({Box()});
  // Moving the centre of mass away from the actor's origin makes the two possible reference points
  // give different results.
  kit::KitActorSetCMassOffsetLocalPosition(actor, {0.25f, 0, 0});
  const kit::KitVec3 centre = kit::KitActorGetCMassLocalPosition(actor);
  for (uint32_t id : {PhysicsCommandId::kActorAddForceAtLocalPos, PhysicsCommandId::kActorAddLocalForceAtLocalPos}) {
    SCOPED_TRACE(id);
    kit::KitCallsClear();
    Run(id, {actor, F(1), F(0), F(0), F(0), F(0), F(1), kit::KitForceMode::kForce});
    const auto calls = kit::KitCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The sent point is (0, 0, 1), and what reaches the kit is the centre plus that point. The
    // force in the first three values is not changed.
    EXPECT_EQ(calls[0].args, (std::vector<double>{1, 0, 0, centre.x, centre.y, centre.z + 1.0f, 0}));
  }
  kit::KitCallsClear();
  Run(PhysicsCommandId::kActorAddForceAtPos, {actor, F(1), F(0), F(0), F(0), F(0), F(0), 0});
  EXPECT_EQ(kit::KitCalls().at(0).args, (std::vector<double>{1, 0, 0, 0, 0, 0, 0})) << "world points as given";
}

// The stored setting starts at 0, so the flags 1, 1, 0, 0 give one call for the first 1 and one
// for the first 0; the repeats do nothing.
TEST_F(PhysicsCommandDispatchTest, ContinuousCollisionSettingCallsTheKitOnlyOnAChange) {
  // Shifting puts the flag in the first byte, and the other three bytes are filled with ones: on
  // is 0x01FFFFFF, off is 0x00FFFFFF.
  for (uint32_t flag : {1u, 1u, 0u, 0u}) Run(PhysicsCommandId::kSetContinuousCollision, {flag << 24 | 0xFFFFFF});
  const auto calls = Calls("SdkSetParameter");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<double>{kit::KitParameter::kContinuousCollision, kPhysicsUnit}));
  EXPECT_EQ(calls[1].args, (std::vector<double>{kit::KitParameter::kContinuousCollision, kPhysicsZero}));
  EXPECT_EQ(g_physics_startup_data->continuous_collision, 0);
}

TEST_F(PhysicsCommandDispatchTest, ObjectMatrixNeedsAFullTransform) {
  // Without the full transform bit the object's transform is handled as a bare position, so
  // writing 16 floats there would run over whatever follows it.
  const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced);
  math::Store(At<math::Vec3>(Object(object).transform), {1, 2, 3});
  Run(PhysicsCommandId::kObjectSetMatrix, Cat({object}, TurnMatrixWords({4, 5, 6})));
  // The first float of the matrix is 0, so an x that is still 1 shows that not even the start of
  // the matrix was written.
  EXPECT_EQ(float(At<math::Vec3>(Object(object).transform).x), 1.0f);
  EXPECT_EQ(Run(PhysicsCommandId::kObjectSetMatrix, Cat({0}, TurnMatrixWords({4, 5, 6}))), 17u) << "no object";
}

TEST_F(PhysicsCommandDispatchTest, TheRecordAndTheKitShapeHoldTheSameMasks) {
  const uint32_t shape = FirstShape(Dynamic({Box()}));
  const uint32_t record = ShapeRecord(shape);
  struct Case {
    const char* name;
    uint8_t option;
    uint32_t word0;
    uint32_t words[4];
    uint16_t group;
  } cases[] = {
      {"without the option", 0, 0x10F, {0x10F, 0x11, 0x22, 0x33}, 1},
      {"with the option: reduced, and out of group 1", 1, 0x10F, {0x102, 0, 0, 0}, 0},
      {"with the option, bit 0x1 clear", 1, 0x10E, {0x10E, 0x11, 0x22, 0x33}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *g_shape_mask_option = c.option;
    // The arguments come in the same order as in command 12: mask words 1, 0, 3, 2. Here 0x11 goes
    // to position 1 and c.word0 to position 0.
    ShapeRecordSetMasks(record, 0x11, c.word0, 0x33, 0x22);
    // With the option on, it is bit 0x1 of word 0 that decides: 0x10F becomes 0x102 and the other
    // words become 0, while 0x10E passes through with all four words kept.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(At<PhysicsShapeRecord>(record).masks[i], c.words[i]) << i;
    EXPECT_EQ(kit::KitShapeGetGroupsMask(shape), (kit::KitGroupsMask{c.words[0], c.words[1], c.words[2], c.words[3]}));
    EXPECT_EQ(kit::KitShapeGetGroup(shape), c.group);
  }
  *g_shape_mask_option = 0;
  ShapeRecordSetMasks(0, 1, 2, 3, 4);  // no record: nothing
}

// ---------------------------------------------------------------------------------------------
// Actor collision, continuous collision and shape-entry mass.

TEST_F(PhysicsCommandDispatchTest, RecordsNamedPastTheEndOfGuestMemoryAreNotRead) {
  // Both references are valid, so in each row the one bad address is the only reason for nothing
  // to happen.
  const uint32_t box_ref = ActorRecord(Dynamic({Box()})), other_ref = ActorRecord(Dynamic({Box()}));
  constexpr uint32_t kLastWord = 0xFFFFFFFEu;  // a word there would run past the end
  struct Case {
    const char* name;
    uint32_t id;
    std::vector<uint32_t> payload;
  } cases[] = {
      {"actor collision's reference", PhysicsCommandId::kActorSetCollision, {kLastWord, 0}},
      {"continuous collision's reference", PhysicsCommandId::kActorSetContinuousCollision, {kLastWord, 0}},
      {"the pair's system", PhysicsCommandId::kActorPairSetCollision, {kLastWord, box_ref, other_ref, 0}},
      {"the pair's first reference", PhysicsCommandId::kActorPairSetCollision, {system_, kLastWord, other_ref, 0}},
      {"the shape entry's object", PhysicsCommandId::kActorAddShapeEntryMass, {system_, box_ref, 0xFFFFFFF0u, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::KitCallsClear();
    // The refused commands still report their full length, here the size of the payload sent.
    EXPECT_EQ(Run(c.id, c.payload), uint32_t(c.payload.size()));
    EXPECT_TRUE(kit::KitCalls().empty());
  }
  // Controller creation before the physics system exists.
  *g_physics_system = 0;
  // Called after the global system pointer is cleared, and still works, because the helper writes
  // through the fixture's own system_.
  ControllerRecords(0);
  kit::KitCallsClear();
  EXPECT_EQ(Run(PhysicsCommandId::kControllerCreate, {0, F(0), F(0), F(0), F(1), F(1), F(1), F(0.3f), F(0.7f), 0}), 10u);
  EXPECT_TRUE(kit::KitCalls().empty());
  EXPECT_EQ(kit::KitControllerLiveCount(), 0u);
}

TEST_F(PhysicsCommandDispatchTest, ActorCollisionSwitchesTheActorFlagAndEveryShapesRayCasting) {
  const uint32_t actor = Dynamic({Box(), Sphere(), Capsule()});
  const uint32_t ref = ActorRecord(actor);
  // Disabling comes first, so that the second pass really has a raised flag to clear.
  for (uint8_t enable : {0, 1}) {
    SCOPED_TRACE(int(enable));
    kit::KitCallsClear();
    ActorSetCollision(ref, enable);
    // Exactly one of the two calls is made for the actor in each pass, and never both.
    EXPECT_EQ(Calls("ActorRaiseActorFlag").size(), enable == 0 ? 1u : 0u);
    EXPECT_EQ(Calls("ActorClearActorFlag").size(), enable == 0 ? 0u : 1u);
    EXPECT_EQ(kit::KitActorReadActorFlag(actor, kit::KitActorFlag::kDisableCollision), enable == 0);
    for (uint32_t shape : kit::KitActorGetShapes(actor)) {
      // Ray casting is a flag of the single shape, not of the actor, so each of the three shapes
      // must have been visited.
      EXPECT_EQ(kit::KitShapeGetFlag(shape, kit::KitShapeFlag::kDisableRaycasting), enable == 0);
    }
  }
  kit::KitCallsClear();
  ActorSetCollision(0, 0);
  ActorSetCollision(ActorRecord(0), 0);
  EXPECT_TRUE(kit::KitCalls().empty()) << "no reference, or a reference without an actor";
}

TEST_F(PhysicsCommandDispatchTest, ContinuousCollisionGivesSkeletonsOnlyToShapesThatAskForThem) {
  const uint32_t actor = Dynamic({Box(), Box()});
  const uint32_t ref = ActorRecord(actor);
  const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
  kit::KitShapeSetLocalPosition(shapes[1], {0, 0, 1});
  // The 2 in the third mask word is how a shape asks for a skeleton. The first shape's mask is
  // left as created, so it does not ask.
  kit::KitShapeSetGroupsMask(shapes[1], {0, 0, 2, 0});
  // The first shape has a skeleton but does not ask for one.
  const uint32_t point = NewZeroed(sizeof(math::Vec3));
  // The description reads one vertex and no triangles, with a stride of 12 bytes, the size of one
  // Vec3.
  const uint32_t old = kit::KitSdkCreateCCDSkeleton(sdk_, {1, 0, 12, 12, point, 0, 0});
  ASSERT_NE(old, 0u);
  kit::KitShapeSetCCDSkeleton(shapes[0], old);
  kit::KitCallsClear();

  ActorSetContinuousCollision(ref, 1);
  // Switching on also takes away: a shape that does not ask loses the skeleton it had, and that
  // skeleton is released to the SDK instead of just being detached.
  EXPECT_EQ(kit::KitShapeGetCCDSkeleton(shapes[0]), 0u);
  const auto released = Calls("SdkReleaseCCDSkeleton");
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].args, (std::vector<double>{double(old)}));
  const auto created = Calls("SdkCreateCCDSkeleton");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].args, (std::vector<double>{1, 0, 12, 12, 0})) << "one point, no triangles";
  const uint32_t skeleton = kit::KitShapeGetCCDSkeleton(shapes[1]);
  EXPECT_NE(skeleton, 0u);

  kit::KitCallsClear();
  ActorSetContinuousCollision(ref, 1);
  // Switching on twice does not keep the first skeleton, so without this release each repeat would
  // leave one behind.
  EXPECT_EQ(Calls("SdkReleaseCCDSkeleton").size(), 1u) << "the old skeleton goes before a new one comes";
  EXPECT_NE(kit::KitShapeGetCCDSkeleton(shapes[1]), 0u);

  ActorSetContinuousCollision(ref, 0);
  // Switching off clears both shapes, whether they ask for a skeleton or not.
  for (uint32_t shape : shapes) EXPECT_EQ(kit::KitShapeGetCCDSkeleton(shape), 0u);
  kit::KitCallsClear();
  ActorSetContinuousCollision(ActorRecord(0), 1);
  EXPECT_TRUE(kit::KitCalls().empty());
}

// Adds objects that carry a shape list, so that the mass tests can vary the stored half float, the
// type bits and the entry index on their own.
class ShapeEntryMassTest : public PhysicsCommandDispatchTest {
 protected:
  // An object whose ShapeList holds one entry of the given half-precision mass and one empty slot.
  uint32_t ObjectWithEntry(uint16_t mass, uint32_t type = objects::ObjectTypeBits::kPhysicsSide) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    // Passing 0 as the type leaves out the shape list bit, while the list itself is still attached
    // below.
    Object(object).type = type;
    const uint32_t entry = NewZeroed(sizeof(ShapeEntry));
    At<ShapeEntry>(entry).mass = mass;
    const uint32_t list = NewZeroed(sizeof(ShapeList));
    // The count is 2 but only slot 0 is filled, so index 1 is in range and empty, and index 2 is
    // the first one out of range.
    At<ShapeList>(list).entry_count = 2;
    At<ShapeList>(list).entries = NewZeroed(8);
    At<be<uint32_t>>(At<ShapeList>(list).entries) = entry;
    Extension(object).physics_side = list;
    return object;
  }
};

// The half float is decoded without special cases at the top. 0x7C00, exponent 31, gives 2^(31 -
// 15) = 65536 where IEEE has infinity. At the bottom, exponent 0 gives zero, so 0x03FF adds
// nothing where IEEE has a small subnormal number.
TEST_F(ShapeEntryMassTest, AddsTheEntrysMassToTheActorsThroughCommand26) {
  const uint32_t actor = Dynamic({Box()}, 4);
  const uint32_t ref = ActorRecord(actor);
  struct Case {
    const char* name;
    uint16_t half;
    float added;
  } cases[] = {
      {"1.0", 0x3C00, 1.0f},
      {"-2.0", 0xC000, -2.0f},
      {"exponent 0 adds zero", 0x03FF, 0.0f},
      {"exponent 31 is an ordinary exponent", 0x7C00, 65536.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row adds to the actor's present mass, so it is put back to 4 first; the call record is
    // cleared after that, as this also sets the mass.
    kit::KitActorSetMass(actor, 4);
    kit::KitCallsClear();
    ActorAddShapeEntryMass(ref, ObjectWithEntry(c.half), 0);
    const float mass = 4 + c.added;
    EXPECT_EQ(Calls("ActorSetMass").at(0).args, (std::vector<double>{mass}));
    // The new mass is used for all three inertia values as well: 4 + 1.0 gives the mass 5 and the
    // tensor (5, 5, 5).
    EXPECT_EQ(Calls("ActorSetMassSpaceInertiaTensor").at(0).args, (std::vector<double>{mass, mass, mass}));
  }
}

TEST_F(ShapeEntryMassTest, RecordedWhileTheListRecords) {
  const uint32_t actor = Dynamic({Box()}, 4);
  PhysicsCommandList& list = At<PhysicsCommandList>(*g_physics_command_list);
  // While this is set, a posted command is stored in the list instead of being run.
  list.recording = 1;
  ActorAddShapeEntryMass(ActorRecord(actor), ObjectWithEntry(0x3C00), 0);
  // Six words: the id and the five payload words of the mass command, which are the actor, the
  // mass and three inertia values.
  ASSERT_EQ(uint32_t(int32_t(list.words.count)), 6u);
  const uint32_t words = list.words.data;
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(words)), PhysicsCommandId::kActorSetMass);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(words + 4)), actor);
  EXPECT_EQ(float(At<be<float>>(words + 8)), 5.0f);
  // Byte 20 is word 5, the last inertia value. It is 5 like the mass in word 2, the old mass 4
  // plus the entry's 1.
  EXPECT_EQ(float(At<be<float>>(words + 20)), 5.0f);
}

TEST_F(ShapeEntryMassTest, PostsNothingWithoutAnActorOrAnEntry) {
  const uint32_t actor = Dynamic({Box()}, 4);
  const uint32_t ref = ActorRecord(actor);
  struct Case {
    const char* name;
    uint32_t ref, object;
    uint8_t index;
  } cases[] = {
      {"a reference without an actor", ActorRecord(0), ObjectWithEntry(0x3C00), 0},
      {"no reference", 0, ObjectWithEntry(0x3C00), 0},
      {"an empty entry slot", ref, ObjectWithEntry(0x3C00), 1},
      {"an index past the list", ref, ObjectWithEntry(0x3C00), 2},
      {"an object without the shape-list bit", ref, ObjectWithEntry(0x3C00, 0), 0},
      {"no object", ref, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::KitCallsClear();
    ActorAddShapeEntryMass(c.ref, c.object, c.index);
    EXPECT_TRUE(Calls("ActorSetMass").empty());
  }
  // No row may have changed the mass, so one look after the loop is enough for all of them.
  EXPECT_EQ(kit::KitActorGetMass(actor), 4.0f);
}

// The shapes of A are the outer loop and those of B the inner one: 2 times 3 gives 6 calls, and
// call 1 pairs A's first shape with B's second.
TEST_F(PhysicsCommandDispatchTest, ActorPairCollisionVisitsEveryPairOfShapes) {
  const uint32_t a = Dynamic({Box(), Sphere()}), b = Dynamic({Box(), Box(), Box()});
  ActorPairSetCollision(system_, ActorRecord(a), ActorRecord(b), 0);
  const auto calls = Calls("SceneSetShapePairFlags");
  ASSERT_EQ(calls.size(), 6u);
  const std::vector<uint32_t> sa = kit::KitActorGetShapes(a), sb = kit::KitActorGetShapes(b);
  EXPECT_EQ(calls[1].args, (std::vector<double>{double(sa[0]), double(sb[1]), kit::KitContactPairFlag::kIgnorePair}))
      << "B's shapes inside A's";
  ActorPairSetCollision(system_, ActorRecord(a), ActorRecord(b), 1);
  // Enabling writes 0 for the pair instead of leaving it alone, which undoes the ignore flag set
  // above. The last shapes of A and B are checked, so the loops must have reached their ends.
  EXPECT_EQ(kit::KitSceneGetShapePairFlags(scene_, sa[1], sb[2]), 0u);
  kit::KitCallsClear();
  ActorPairSetCollision(system_, ActorRecord(a), ActorRecord(0), 0);
  EXPECT_TRUE(kit::KitCalls().empty());
  // An empty description has neither shapes nor a body. The test tries the bare actor on both
  // sides, since an empty outer loop and an empty inner loop are different paths.
  const uint32_t bare = kit::KitSceneCreateActor(scene_, kit::KitActorDesc{});
  ASSERT_NE(bare, 0u);
  kit::KitCallsClear();
  ActorPairSetCollision(system_, ActorRecord(bare), ActorRecord(b), 0);
  ActorPairSetCollision(system_, ActorRecord(a), ActorRecord(bare), 0);
  EXPECT_TRUE(Calls("SceneSetShapePairFlags").empty()) << "an actor without shapes has no pairs";
}

}  // namespace
}  // namespace tarn::physics
