#include "game/physics/variant_entry_creation.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/math/types.h"
#include "game/math/ufloat16.h"
#include "game/physics/actor_queries.h"
#include "game/physics/body_definitions.h"
#include "game/physics/entry_shapes.h"
#include "game/physics/physics_actor_commands.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_frames.h"
#include "game/physics/physics_posting.h"
#include "game/physics/physics_shape_record.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

using core::GuestRef;
using core::GuestRecordOrNull;
namespace kit = orvix::physics;

namespace {

// A stored 0 means "not set" and stands for the zero constant, not for the format's smallest value.
float EntrySetting(math::UFloat16 value) {
  const uint16_t bits = value.bits;
  return bits == 0 ? kPhysicsZero : math::UFloat16ToFloat(bits);
}

// Posts {actor, value} while the record holds a kit actor; the actor is read at each post.
void PostActorFloat(uint32_t record, uint32_t id, float value) {
  const uint32_t actor = GuestRef<PhysicsActorRecord>(record).actor;
  if (actor == 0) return;
  PhysicsCommandPostRecord(id, TargetFloatPayload{actor, value});
}

void PostActorBodyFlag(uint32_t record, bool raise, uint32_t flag) {
  const uint32_t actor = GuestRef<PhysicsActorRecord>(record).actor;
  if (actor == 0) return;
  const uint32_t id = raise ? PhysicsCommandId::kActorRaiseBodyFlag : PhysicsCommandId::kActorClearBodyFlag;
  PhysicsCommandPostRecord(id, TargetWordPayload{actor, flag});
}

// Actor record i of the variant, 0 for an empty slot or a missing array.
uint32_t ActorSlot(uint32_t slots, uint8_t index) {
  const VariantSlots* s = GuestRecordOrNull<VariantSlots>(slots);
  if (s == nullptr || s->actor_slots == 0) return 0;
  const be<uint32_t>* slot = GuestRecordOrNull<be<uint32_t>>(s->actor_slots + 4 * uint32_t(index));
  return slot != nullptr ? uint32_t(*slot) : 0;
}

// The shape's placement relative to its actor: object world × actor pose⁻¹.
void StoreShapePlacement(uint32_t shape, uint32_t actor, uint32_t object) {
  bridge::GuestStackFrame frame;
  auto actor_pose = frame.Local<math::Matrix44>();
  auto world = frame.Local<math::Matrix44>();
  ObjectVectorQuery(actor, actor_pose.address());
  math::Matrix44InverseAffine(actor_pose.get(), actor_pose.get());
  // The object's world matrix, not the transform record's first 16 words: a position-form
  // transform is only 12 or 24 bytes long.
  ObjectWorldMatrix(world.get(), object);
  math::Matrix44Multiply(&GuestRef<PhysicsShapeRecord>(shape).matrix, world.get(), actor_pose.get());
}

}  // namespace

uint32_t ActorEntryCreateActor(uint32_t /*slots*/, uint32_t entry, uint32_t object) {
  const ActorDescriptor& e = GuestRef<ActorDescriptor>(entry);
  uint32_t record = 0;
  {
    // The bare actor wants a Matrix44; a position-form transform record is shorter than that.
    bridge::GuestStackFrame frame;
    auto place = frame.Local<math::Matrix44>();
    ObjectWorldMatrix(place.get(), object);
    record = PhysicsActorRecordCreateBare(0, place.address());
  }
  if (record == 0) return 0;
  PhysicsActorRecord& r = GuestRef<PhysicsActorRecord>(record);
  r.owner = object;
  // A record the kit gave no actor gets no setting commands, this one included: posted with
  // actor 0 it would name no actor when it runs.
  if (r.actor != 0u) PhysicsPostGravityCommand(record, (e.flags & ActorDescriptorFlags::kGravity) != 0);

  PostActorFloat(record, PhysicsCommandId::kActorSetLinearDamping, kActorDampingScale * float(e.linear_damping));
  PostActorFloat(record, PhysicsCommandId::kActorSetAngularDamping, kActorDampingScale * float(e.angular_damping));
  ActorPostSetMassOf(r.actor, kActorMassConstant, kPhysicsUnit, kPhysicsUnit, kPhysicsUnit);
  PostActorFloat(record, PhysicsCommandId::kActorSetMaxAngularVelocity, EntrySetting(e.max_angular_velocity));
  PostActorFloat(record, PhysicsCommandId::kActorSetSleepLinearVelocity, EntrySetting(e.sleep_linear_velocity));
  PostActorFloat(record, PhysicsCommandId::kActorSetSleepAngularVelocity, EntrySetting(e.sleep_angular_velocity));

  r.flags = uint8_t((r.flags & ~PhysicsActorFlags::kNoReadBack) |
                    ((e.flags & ActorDescriptorFlags::kNoReadBack) != 0 ? PhysicsActorFlags::kNoReadBack : 0));
  PostActorBodyFlag(record, (e.flags & ActorDescriptorFlags::kBodyFlag2) != 0, kit::KitBodyFlag::kFrozenPosX);
  // The drive's sleep bits and the velocity opt-out start clear; the rest stays as the slot left it.
  constexpr uint8_t kKept = uint8_t(~(PhysicsActorFlags::kNotDriven | PhysicsActorFlags::kNoBodyVelocity |
                                      PhysicsActorFlags::kAsleepDriveBefore | PhysicsActorFlags::kAsleepLastDrive));
  r.flags = uint8_t((r.flags & kKept) |
                    ((e.flags & ActorDescriptorFlags::kNotDriven) != 0 ? PhysicsActorFlags::kNotDriven : 0));

  {
    bridge::GuestStackFrame frame;
    auto pose = frame.Local<math::Matrix44>();
    AttachmentFrameGet(pose.get(), &GuestRef<AttachmentRef>(entry), object);
    PhysicsCommandPostComputed(record, pose.address());
  }
  ShapeEntryApplyMass(r.actor, object, e.mass_entry);
  return record;
}
TARN_GUEST_FUNCTION(ActorEntryCreateActor);

uint32_t VariantShapeCreate(uint32_t slots, uint32_t entry, uint32_t object, uint8_t actor_count) {
  ShapeDescriptorEntry& e = GuestRef<ShapeDescriptorEntry>(entry);
  uint32_t actor = 0;
  if (e.actor < actor_count) {
    actor = ActorSlot(slots, e.actor);
  } else if (actor_count != 0) {
    e.actor = 0;
    actor = ActorSlot(slots, 0);
  }

  uint32_t shape = 0;
  if ((e.flags & ShapeDescriptorFlags::kMesh) != 0) {
    shape = MeshEntryCreateShape(actor, object, e.argument, uint8_t(uint32_t(e.reference) & 0xFF));
    if (actor != 0 && shape != 0) StoreShapePlacement(shape, actor, object);
  } else {
    shape = ShapeEntryCreateShape(actor, object, e.argument);
  }
  if (shape == 0) return 0;
  PhysicsShapeRecord& s = GuestRef<PhysicsShapeRecord>(shape);
  const bool excluded = (e.flags & ShapeDescriptorFlags::kExcluded) != 0;
  s.flags = (s.flags & ~ShapeRecordFlags::kExcluded) | (excluded ? ShapeRecordFlags::kExcluded : 0);
  return shape;
}
TARN_GUEST_FUNCTION(VariantShapeCreate);

}  // namespace tarn::physics
