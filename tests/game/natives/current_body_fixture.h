// The current object's physics body for the physics natives: a physics state with small actor,
// shape and joint pools over a kit scene, a command list that runs at once or records (the tests
// read its recorded commands back), and a body whose one variant holds pool records of kit actors
// and shapes.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "game/math/types.h"
#include "game/physics/body_definitions.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"
#include "tests/support/kit_scene.h"
#include "tests/support/native_fixture.h"

namespace tarn::test {

// Builds the physics side of a test object in guest memory and reads back the commands posted for
// it. SetUp makes the pools, the kit scene and the command list and publishes state and list
// through two globals. NewBody then lays out definition, variant and body, makes the actor records
// before the shape records that refer to them, and links the body to the object. Records and kit
// objects point at each other, so either one leads to the other. Posted splits the words of the
// list into commands, so a test that reads them turns Recording on before the calls it checks.
struct BodyCommand {
  uint32_t id;
  std::vector<uint32_t> words;
  // The index counts parameter words, without the id. at() throws past the end, so a command
  // shorter than expected fails the test instead of reading stray memory.
  float FloatAt(size_t i) const { return std::bit_cast<float>(words.at(i)); }
  math::Vec3f VecAt(size_t i) const { return {FloatAt(i), FloatAt(i + 1), FloatAt(i + 2)}; }
};

// Mass and kinematic count only for a dynamic actor; a static one is made from a fixed box and
// ignores both.
struct BodyActor {
  float mass = 1;
  bool dynamic = true;
  bool kinematic = false;
  uint8_t descriptor_flags = 0;  // ActorDescriptor flags: bit 0 kinematic at rest
  bool empty_slot = false;       // the slot holds no record
  bool no_kit_actor = false;     // a record whose kit actor word is 0
};

// The defaults give a box on the first actor. A shape with no_kit_shape still gets a record that
// names its actor record; one with empty_slot gets no record at all.
struct BodyShape {
  uint8_t actor = 0;  // the actor slot whose kit actor gets the shape
  uint32_t type = orvix::physics::KitShapeType::kBox;
  uint8_t tag = 0xFF;
  uint8_t part = 0xFF;
  uint8_t descriptor_byte = 0;  // byte 0 of its shape descriptor
  bool empty_slot = false;
  bool no_kit_shape = false;
};

class CurrentBodyTest : public NativeTest {
 protected:
  static constexpr uint16_t kPoolSlots = 16;

  void SetUp() override {
    NativeTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so the failure has to be
    // checked here before guest memory is used.
    if (HasFatalFailure()) return;
    orvix::physics::KitReset();
    state_ = NewZeroed(sizeof(physics::PhysicsSystem));
    *physics::g_physics_system = state_;
    scene_ = NewKitScene();
    ASSERT_NE(scene_, 0u);
    State().scene = scene_;
    State().actor_pool = physics::FixedPoolCreate(kPoolSlots, physics::kActorPoolSlotBytes);
    State().shape_pool = physics::FixedPoolCreate(kPoolSlots, physics::kShapePoolSlotBytes);
    State().element_pool = physics::FixedPoolCreate(kPoolSlots, physics::kElementPoolSlotBytes);
    ASSERT_NE(uint32_t(State().actor_pool), 0u);
    ASSERT_NE(uint32_t(State().shape_pool), 0u);
    ASSERT_NE(uint32_t(State().element_pool), 0u);
    // The zeroed list has recording off, so commands run at once until a test calls
    // Recording(true).
    list_ = NewZeroed(sizeof(physics::PhysicsCommandList));
    *physics::g_physics_command_list = list_;
  }
  void TearDown() override {
    // The kit and both globals are cleared before the base teardown, so nothing from this test is
    // reached through them afterwards.
    orvix::physics::KitReset();
    *physics::g_physics_system = 0;
    *physics::g_physics_command_list = 0;
    NativeTest::TearDown();
  }

  physics::PhysicsSystem& State() { return At<physics::PhysicsSystem>(state_); }
  void Recording(bool on) { At<physics::PhysicsCommandList>(list_).recording = on ? 1 : 0; }
  void Replay() { physics::PhysicsCommandReplay(0); }

  // A body for object with one variant of these actors and shapes (the shape array only when
  // shapes are given), made the object's representation.
  uint32_t NewBody(uint32_t object, const std::vector<BodyActor>& actors, const std::vector<BodyShape>& shapes = {}) {
    const uint32_t body = NewZeroed(sizeof(physics::PhysicsBody));
    const uint32_t definition = NewZeroed(sizeof(physics::BodyDefinition));
    variant_ = NewZeroed(sizeof(physics::BodyVariant));
    At<physics::BodyDefinition>(definition).variant_count = 1;
    At<physics::BodyDefinition>(definition).variants = variant_;
    physics::BodyVariant& v = At<physics::BodyVariant>(variant_);
    v.actor_count = uint8_t(actors.size());
    v.shape_count = uint8_t(shapes.size());
    // The 4 extra bytes keep the size above zero when no actors are given; the actor slot array
    // below does the same.
    const uint32_t actor_entries = NewZeroed(uint32_t(sizeof(physics::ActorDescriptor) * actors.size() + 4));
    for (size_t i = 0; i < actors.size(); ++i) {
      At<physics::ActorDescriptor>(actor_entries + uint32_t(sizeof(physics::ActorDescriptor) * i)).flags =
          actors[i].descriptor_flags;
    }
    v.actor_entries = actor_entries;
    physics::PhysicsBody& b = At<physics::PhysicsBody>(body);
    b.definition = definition;
    b.actor_slots = NewZeroed(uint32_t(4 * actors.size() + 4));
    // Holds the records of the newest body only, so KitActor refers to the last NewBody call.
    actors_.assign(actors.size(), 0);
    for (size_t i = 0; i < actors.size(); ++i) {
      if (actors[i].empty_slot) continue;
      actors_[i] = NewActorRecord(actors[i], object);
      At<orvix::be<uint32_t>>(b.actor_slots + uint32_t(4 * i)) = actors_[i];
    }
    // Shapes have to come after the actors, because NewShapeRecord finds its actor record in
    // actors_.
    if (!shapes.empty()) {
      const uint32_t shape_entries = NewZeroed(uint32_t(sizeof(physics::ShapeDescriptorEntry) * shapes.size()));
      v.shape_entries = shape_entries;
      b.shape_slots = NewZeroed(uint32_t(4 * shapes.size()));
      shapes_.assign(shapes.size(), 0);
      for (size_t k = 0; k < shapes.size(); ++k) {
        // Written for an empty slot too, and separate from BodyShape::actor: the descriptor can
        // name another actor than the one that carries the kit shape.
        At<physics::ShapeDescriptorEntry>(shape_entries + uint32_t(sizeof(physics::ShapeDescriptorEntry) * k)).actor =
            shapes[k].descriptor_byte;
        if (shapes[k].empty_slot) continue;
        shapes_[k] = NewShapeRecord(shapes[k], object, uint8_t(k));
        At<orvix::be<uint32_t>>(b.shape_slots + uint32_t(4 * k)) = shapes_[k];
      }
    }
    Object(object).physics = body;
    // Adds the physics bit to the type and keeps the object's other bits.
    Object(object).type = Object(object).type | objects::ObjectTypeBits::kPhysicsRep;
    return body;
  }

  uint32_t NewActorRecord(const BodyActor& a, uint32_t owner) {
    const uint32_t record = physics::PoolAlloc24(State().actor_pool);
    EXPECT_NE(record, 0u);
    physics::PhysicsActorRecord& r = At<physics::PhysicsActorRecord>(record);
    // The slot comes from a pool, so old contents are cleared before the fields are set.
    r = {};
    r.owner = owner;
    if (a.no_kit_actor) return record;
    uint32_t actor;
    if (a.dynamic) {
      actor = AddKitDynamicActor(scene_, a.mass, a.kinematic);
    } else {
      // The static actor is reached through its box, so it already owns one shape before
      // NewShapeRecord adds any.
      actor = orvix::physics::KitShapeGetActor(AddKitStaticBox(scene_, {-1, -1, -1}, {1, 1, 1}, 0));
    }
    // Together with r.actor below this links both ways: kit actor to record and record to kit
    // actor.
    orvix::physics::KitActorSetUserData(actor, record);
    r.actor = actor;
    return record;
  }

  // A shape record for a new kit shape of the slot's actor (a shape record with the actor's first
  // box when the type is a box).
  uint32_t NewShapeRecord(const BodyShape& s, uint32_t owner, uint8_t slot) {
    const uint32_t record = physics::PoolAlloc108(State().shape_pool);
    EXPECT_NE(record, 0u);
    physics::PhysicsShapeRecord& r = At<physics::PhysicsShapeRecord>(record);
    r = {};
    r.object = owner;
    r.slot_index = slot;
    r.list_entry = s.tag;
    r.mesh_index = s.part;
    r.node_tag = 0xFF;
    // An index past the actors, such as 3 with two actors, or an empty actor slot gives 0, and the
    // shape record then stays without a kit shape.
    const uint32_t actor_record = s.actor < actors_.size() ? actors_[s.actor] : 0;
    r.actor_record = actor_record;
    if (s.no_kit_shape || actor_record == 0) return record;
    const uint32_t actor = At<physics::PhysicsActorRecord>(actor_record).actor;
    orvix::physics::KitShapeDesc desc;
    // Radius, height and dimensions are all filled in, whatever the type, so one description
    // serves every shape type a test asks for.
    desc.type = s.type;
    desc.radius = 0.5f;
    desc.height = 2.0f;
    desc.dimensions = {1, 2, 3};
    const uint32_t shape = orvix::physics::KitActorCreateShape(actor, desc);
    EXPECT_NE(shape, 0u);
    orvix::physics::KitShapeSetUserData(shape, record);
    r.kit_shape = shape;
    return record;
  }

  // An empty slot's entry is 0, so ask only for slots that hold a record.
  uint32_t KitActor(size_t i) { return At<physics::PhysicsActorRecord>(actors_.at(i)).actor; }
  uint32_t KitShape(size_t k) { return At<physics::PhysicsShapeRecord>(shapes_.at(k)).kit_shape; }

  // The commands the list holds, in order.
  std::vector<BodyCommand> Posted() {
    const physics::PhysicsCommandList& l = At<physics::PhysicsCommandList>(list_);
    std::vector<BodyCommand> out;
    const uint32_t count = uint32_t(l.words.count);
    for (uint32_t i = 0; i < count;) {
      const uint32_t id = At<orvix::be<uint32_t>>(l.words.data + 4 * i);
      const uint32_t n = physics::PhysicsCommandWords(id);
      BodyCommand c{id, {}};
      // A command is its id followed by n words. With n = 2 at i = 0 the parameters are words 1
      // and 2 and the next id is word 3. The second bound stops at the end of the list, so a
      // cut-off last command comes back with fewer words.
      for (uint32_t k = 0; k < n && i + 1 + k < count; ++k) {
        c.words.push_back(At<orvix::be<uint32_t>>(l.words.data + 4 * (i + 1 + k)));
      }
      out.push_back(c);
      i += 1 + n;
    }
    return out;
  }
  std::vector<uint32_t> PostedIds() {
    std::vector<uint32_t> ids;
    for (const BodyCommand& c : Posted()) ids.push_back(c.id);
    return ids;
  }

  // For comparing an expected float with a raw command word, bit for bit.
  static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

  uint32_t state_ = 0;
  uint32_t scene_ = 0;
  uint32_t list_ = 0;
  // Guest address of the newest body's variant, kept so that a test can change it after NewBody.
  uint32_t variant_ = 0;
  std::vector<uint32_t> actors_;
  std::vector<uint32_t> shapes_;
};

}  // namespace tarn::test
