// A physics body in the game heap over the stand-in's actors: one variant whose actor entries,
// actor records and shape records the tests describe, and the commands it posts, recorded.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <ostream>
#include <vector>

#include "game/physics/body_definitions.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_shape_record.h"
#include "tests/game/physics/actor_record_fixture.h"

namespace tarn::physics {

struct BodyActor {
  float mass = 1;
  bool dynamic = true;
  bool kinematic = false;
  kit::KitVec3 velocity{};
  kit::KitVec3 angular{};
  uint8_t record_flags = 0;
  uint8_t entry_flags = 0;  // attachment mode and the rest of the actor entry's flags
  uint8_t entry_index = 0;  // node or shape-list entry
  bool no_kit_actor = false;
  bool empty_slot = false;
};

struct Posted {
  uint32_t id;
  std::vector<uint32_t> words;
  bool operator==(const Posted&) const = default;
};
inline void PrintTo(const Posted& p, std::ostream* os) {
  *os << "command " << p.id << " {";
  for (uint32_t w : p.words) *os << " 0x" << std::hex << w << std::dec;
  *os << " }";
}

constexpr uint8_t AttachMode(uint8_t mode) { return uint8_t(mode << ActorDescriptorFlags::kAttachModeShift); }

class BodyTest : public ActorRecordTest {
 protected:
  // A body of one variant with these actors and shape_count shape slots (filled by the test).
  uint32_t NewBody(const std::vector<BodyActor>& actors, uint8_t shape_count = 0) {
    const uint32_t body = NewZeroed(sizeof(PhysicsBody));
    const uint32_t definition = NewZeroed(sizeof(BodyDefinition));
    const uint32_t variant = NewZeroed(sizeof(BodyVariant));
    At<BodyDefinition>(definition).variant_count = 1;
    At<BodyDefinition>(definition).variants = variant;
    BodyVariant& v = At<BodyVariant>(variant);
    v.actor_count = uint8_t(actors.size());
    v.shape_count = shape_count;
    v.actor_entries = NewZeroed(uint32_t(sizeof(ActorDescriptor) * actors.size() + 4));
    PhysicsBody& b = At<PhysicsBody>(body);
    b.definition = definition;
    b.moved = 1;
    b.actor_slots = NewZeroed(uint32_t(4 * actors.size() + 4));
    b.shape_slots = NewZeroed(uint32_t(4 * shape_count + 4));
    for (size_t i = 0; i < actors.size(); ++i) {
      ActorDescriptor& e = At<ActorDescriptor>(v.actor_entries + uint32_t(sizeof(ActorDescriptor) * i));
      e.flags = actors[i].entry_flags;
      e.node = actors[i].entry_index;
      if (!actors[i].empty_slot) At<be<uint32_t>>(b.actor_slots + uint32_t(4 * i)) = NewBodyActor(actors[i]);
    }
    return body;
  }
  uint32_t NewBodyActor(const BodyActor& a) {
    const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
    uint32_t actor = 0;
    if (a.no_kit_actor) {
    } else if (a.dynamic) {
      actor = test::AddKitDynamicActor(scene_, a.mass, a.kinematic);
      kit::KitActorSetLinearVelocity(actor, a.velocity);
      kit::KitActorSetAngularVelocity(actor, a.angular);
    } else {
      actor = kit::KitShapeGetActor(test::AddKitStaticBox(scene_, {-1, -1, -1}, {1, 1, 1}, 0));
    }
    Rec(record).actor = actor;
    Rec(record).flags = a.record_flags;
    return record;
  }
  uint32_t Slot(uint32_t body, uint32_t i) { return At<be<uint32_t>>(At<PhysicsBody>(body).actor_slots + 4 * i); }
  uint32_t ActorOf(uint32_t body, uint32_t i) { return Rec(Slot(body, i)).actor; }
  // A shape record in shape slot j with a kit shape (a static box's) in group, or none.
  uint32_t GiveShape(uint32_t body, uint32_t j, bool with_kit_shape, uint16_t group = 1) {
    const uint32_t record = NewZeroed(sizeof(PhysicsShapeRecord));
    if (with_kit_shape) {
      const uint32_t shape = test::AddKitStaticBox(scene_, {-1, -1, -1}, {1, 1, 1}, 0);
      kit::KitShapeSetGroup(shape, group);
      At<PhysicsShapeRecord>(record).kit_shape = shape;
    }
    At<be<uint32_t>>(At<PhysicsBody>(body).shape_slots + 4 * j) = record;
    return record;
  }
  uint32_t NewVec(math::Vec3f v) {
    const uint32_t out = NewZeroed(sizeof(math::Vec3));
    math::Store(At<math::Vec3>(out), v);
    return out;
  }

  // The commands a call posts, recorded and then dropped.
  template <typename F>
  std::vector<Posted> PostedBy(F call) {
    List().recording = 1;
    call();
    List().recording = 0;
    std::vector<Posted> out;
    const uint32_t count = uint32_t(List().words.count);
    for (uint32_t i = 0; i < count;) {
      const uint32_t id = At<be<uint32_t>>(List().words.data + 4 * i);
      const uint32_t n = PhysicsCommandWords(id);
      Posted p{id, {}};
      for (uint32_t k = 0; k < n && i + 1 + k < count; ++k) p.words.push_back(At<be<uint32_t>>(List().words.data + 4 * (i + 1 + k)));
      out.push_back(p);
      i += 1 + n;
    }
    List().words.count = 0;
    return out;
  }
  static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
};

}  // namespace tarn::physics
