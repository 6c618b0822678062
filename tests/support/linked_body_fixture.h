// Natives whose objects have physics bodies and sounds: the physics state with its controller table,
// a recording command list whose commands the tests read back, kit actors, and the sound manager
// over a started sound engine.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/sound/sound_front_end.h"
#include "orvix/physics/kit.h"
#include "tests/support/kit_scene.h"
#include "tests/support/native_fixture.h"
#include "tests/support/sound_engine_harness.h"

namespace tarn::test {

// One command decoded from the list: its id and the argument words that followed it, already in
// host byte order.
struct PostedCommand {
  uint32_t id;
  std::vector<uint32_t> words;
  // Reinterprets the word's bits as a float, with no numeric conversion. The access is checked, so
  // an index past the command's words throws instead of reading stray memory.
  float FloatAt(size_t i) const { return std::bit_cast<float>(words.at(i)); }
  math::Vec3f VecAt(size_t i) const { return {FloatAt(i), FloatAt(i + 1), FloatAt(i + 2)}; }
};

// What NewActorRecord builds for one slot. Mass, kinematic and velocity count only when dynamic is
// true; a static actor ignores them.
struct ActorDesc {
  float mass = 1;
  bool dynamic = true;
  bool kinematic = false;
  math::Vec3f velocity{};
  uint8_t flags = 0;
  bool empty_slot = false;  // the body's slot holds no actor record
};

class LinkedBodyTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    orvix::physics::KitReset();
    state_ = NewZeroed(sizeof(physics::PhysicsSystem));
    At<physics::PhysicsSystem>(state_).scene = ::tarn::test::NewKitScene();
    // Room for kControllerCount zeroed records; GiveController later picks one by index.
    At<physics::PhysicsSystem>(state_).record_table =
        NewZeroed(physics::kControllerCount * uint32_t(sizeof(physics::ControllerRecord)));
    *physics::g_physics_system = state_;
    list_ = NewZeroed(sizeof(physics::PhysicsCommandList));
    At<physics::PhysicsCommandList>(list_).recording = 1;
    *physics::g_physics_command_list = list_;
    sound::SoundLockStaticInit();
    sound_engine_.Start();
    manager_ = NewZeroed(sizeof(sound::SoundManager));
    At<sound::SoundManager>(manager_).enabled = 1;
    At<sound::SoundManager>(manager_).started = 1;
    *sound::g_sound_manager = manager_;
  }

  // A physics body as object's linked record: one variant of these actors.
  uint32_t NewBody(uint32_t object, const std::vector<ActorDesc>& actors) {
    const uint32_t body = NewZeroed(sizeof(physics::PhysicsBody));
    const uint32_t definition = NewZeroed(sizeof(physics::BodyDefinition));
    const uint32_t variant = NewZeroed(sizeof(physics::BodyVariant));
    At<physics::BodyDefinition>(definition).variant_count = 1;
    At<physics::BodyDefinition>(definition).variants = variant;
    // The count is stored in 8 bits, so a body can describe at most 255 actors; 256 would be
    // stored as 0.
    At<physics::BodyVariant>(variant).actor_count = uint8_t(actors.size());
    // Every actor bound to a skeleton node: the body's velocity is the actors' mass-weighted mean.
    const uint32_t entries = NewZeroed(uint32_t(sizeof(physics::ActorDescriptor) * actors.size() + 4));
    for (size_t i = 0; i < actors.size(); ++i) {
      At<physics::ActorDescriptor>(entries + uint32_t(sizeof(physics::ActorDescriptor) * i)).flags =
          uint8_t(physics::ActorAttachMode::kNode << physics::ActorDescriptorFlags::kAttachModeShift);
    }
    At<physics::BodyVariant>(variant).actor_entries = entries;
    physics::PhysicsBody& b = At<physics::PhysicsBody>(body);
    b.definition = definition;
    // One word per actor plus one spare, so the request is never zero bytes, even for an empty
    // actor list.
    b.actor_slots = NewZeroed(uint32_t(4 * actors.size() + 4));
    for (size_t i = 0; i < actors.size(); ++i) {
      // The slot keeps the zero it was allocated with, while actor_count still includes it.
      if (actors[i].empty_slot) continue;
      At<orvix::be<uint32_t>>(b.actor_slots + uint32_t(4 * i)) = NewActorRecord(actors[i]);
    }
    Object(object).physics = body;
    // Adds the physics bit and keeps the type bits the object already had.
    Object(object).type = Object(object).type | objects::ObjectTypeBits::kPhysicsRep;
    return body;
  }
  uint32_t NewActorRecord(const ActorDesc& a) {
    const uint32_t record = NewZeroed(sizeof(physics::PhysicsActorRecord));
    const uint32_t scene = At<physics::PhysicsSystem>(state_).scene;
    uint32_t actor;
    if (a.dynamic) {
      actor = ::tarn::test::AddKitDynamicActor(scene, a.mass, a.kinematic);
      orvix::physics::KitActorSetLinearVelocity(actor, {a.velocity.x, a.velocity.y, a.velocity.z});
    } else {
      // The helper returns the shape rather than the actor, so the actor is looked up from it. The
      // box is 2 units wide on each axis, centred on the origin.
      actor = orvix::physics::KitShapeGetActor(::tarn::test::AddKitStaticBox(scene, {-1, -1, -1}, {1, 1, 1}, 0));
    }
    At<physics::PhysicsActorRecord>(record).actor = actor;
    At<physics::PhysicsActorRecord>(record).flags = a.flags;
    return record;
  }
  uint32_t ActorOf(uint32_t record) { return At<physics::PhysicsActorRecord>(record).actor; }
  // The record address in slot i, 0 for an empty slot; i must be below the number of actors given
  // to NewBody.
  uint32_t Slot(uint32_t body, uint32_t i) { return At<orvix::be<uint32_t>>(At<physics::PhysicsBody>(body).actor_slots + 4 * i); }

  // Controller index of the table, given to body as its controller record.
  physics::ControllerRecord& GiveController(uint32_t body, uint32_t index) {
    // index must be below kControllerCount. Two bodies given the same index share one record.
    const uint32_t record = At<physics::PhysicsSystem>(state_).record_table + index * uint32_t(sizeof(physics::ControllerRecord));
    At<physics::ControllerRecord>(record).index = index;
    At<physics::PhysicsBody>(body).controller = record;
    return At<physics::ControllerRecord>(record);
  }

  // The commands the list recorded, in order.
  std::vector<PostedCommand> Posted() {
    const physics::PhysicsCommandList& l = At<physics::PhysicsCommandList>(list_);
    std::vector<PostedCommand> out;
    const uint32_t count = uint32_t(l.words.count);
    // Commands lie end to end, an id word and then as many argument words as that id takes. With
    // an id at word 0 that takes 3, the arguments are words 1 to 3 and the next id is at word 4.
    for (uint32_t i = 0; i < count;) {
      const uint32_t id = At<orvix::be<uint32_t>>(l.words.data + 4 * i);
      const uint32_t n = physics::PhysicsCommandWords(id);
      PostedCommand c{id, {}};
      // The second condition stops at the recorded count, so a command cut off at the end comes
      // back with fewer words.
      for (uint32_t k = 0; k < n && i + 1 + k < count; ++k) {
        c.words.push_back(At<orvix::be<uint32_t>>(l.words.data + 4 * (i + 1 + k)));
      }
      out.push_back(c);
      i += 1 + n;
    }
    return out;
  }
  // Resets only the count, which is what Posted reads up to; the next Posted then returns just the
  // commands recorded since.
  void ClearPosted() { At<physics::PhysicsCommandList>(list_).words.count = 0; }
  // Undoes SetUp in reverse: the manager pointer is cleared before the engine stops, and the base
  // fixture goes last.
  void TearDown() override {
    *sound::g_sound_manager = 0;
    sound_engine_.Stop();
    NativeTest::TearDown();
  }

  SoundEngineHarness sound_engine_;
  // Guest addresses, zero until SetUp fills them for the test.
  uint32_t state_ = 0;
  uint32_t list_ = 0;
  uint32_t manager_ = 0;
};

}  // namespace tarn::test
