/*
 * Moves poses both ways between a game object and the actors of its body's current variant.
 * CurrentVariant pairs the slot arrays with the variant's entries; slot i and entry i belong to
 * the same actor, so both walks run on one index. The drive records each actor's sleep state, then
 * posts frames for driven actors and node-bound shapes. The read-back relies on that recorded bit,
 * so it passes over an actor that was asleep at the last drive. Poses reach the actors as posted
 * commands and return through a pose query and the actor's attachment.
 */
#include "game/physics/body_pose_sync.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/objects/game_object.h"
#include "game/physics/actor_queries.h"
#include "game/physics/body_definitions.h"
#include "game/physics/frames_applied.h"
#include "game/physics/joint_records.h"
#include "game/physics/joint_settings.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_frames.h"
#include "game/physics/physics_posting.h"
#include "game/physics/physics_shape_record.h"
#include "game/render/node_matrices.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {
namespace {

using core::GuestRef;

// The object's flag bit that makes its body follow it; clear, the drive puts the actors to sleep.
constexpr uint8_t kBodyFollowsObject = objects::ObjectFlagBits::kActive;
constexpr uint8_t kNoShapeNode = 0xFF;

// The current variant's record with its slot arrays; null when the state has no variant record.
struct VariantView {
  // Both pointers are set together or both stay null. The methods below dereference them untested,
  // so a caller must check variant first.
  const VariantSlots* slots = nullptr;
  const BodyVariant* variant = nullptr;

  // Slots are 4-byte guest addresses: actor 3 is read at actor_slots + 12. Nothing is
  // bounds-checked here, so the array must exist and i must be below its count; a result of 0 is
  // an empty slot.
  uint32_t Actor(uint32_t i) const { return GuestRef<be<uint32_t>>(slots->actor_slots + 4 * i); }
  uint32_t Shape(uint32_t i) const { return GuestRef<be<uint32_t>>(slots->shape_slots + 4 * i); }
  uint32_t Joint(uint32_t i) const { return GuestRef<be<uint32_t>>(slots->joint_slots + 4 * i); }
  const ActorDescriptor& Entry(uint32_t i) const {
    return GuestRef<ActorDescriptor>(variant->actor_entries + i * uint32_t(sizeof(ActorDescriptor)));
  }
  // Actors are walked only with both the slots and their entries.
  uint32_t ActorCount() const {
    // A missing array gives a count of 0, so the callers' loops never index from a null address.
    return slots->actor_slots != 0 && variant->actor_entries != 0 ? variant->actor_count : 0u;
  }
};

VariantView CurrentVariant(uint32_t variant_state, uint32_t definition) {
  const VariantSlots& s = GuestRef<VariantSlots>(variant_state);
  const uint32_t variant = DefinitionVariant(definition, s.variant);
  if (variant == 0) return {};
  return {&s, &GuestRef<BodyVariant>(variant)};
}

// Views the entry's leading bytes as an attachment, in place and without a copy. The asserts stop
// the build if flags or node moves away from the offset the attachment code reads.
const AttachmentRef& EntryAttachment(const ActorDescriptor& entry) {
  static_assert(offsetof(ActorDescriptor, flags) == offsetof(AttachmentRef, flags));
  static_assert(offsetof(ActorDescriptor, node) == offsetof(AttachmentRef, index));
  return reinterpret_cast<const AttachmentRef&>(entry);
}

void UpdateSleepBits(PhysicsActorRecord& r, bool asleep) {
  // Both bits are rebuilt from the old r.flags, which shifts the history by one drive. An actor
  // with only kAsleepLastDrive set that is now awake ends with only kAsleepDriveBefore; one that
  // is still asleep ends with both.
  uint8_t flags = r.flags & ~(PhysicsActorFlags::kAsleepLastDrive | PhysicsActorFlags::kAsleepDriveBefore);
  if (r.flags & PhysicsActorFlags::kAsleepLastDrive) flags |= PhysicsActorFlags::kAsleepDriveBefore;
  if (asleep) flags |= PhysicsActorFlags::kAsleepLastDrive;
  r.flags = flags;
}

void PostNodeShapePose(uint32_t object, uint32_t shape_record, uint8_t node) {
  bridge::GuestStackFrame stack;
  auto world = stack.Local<math::Matrix44>();
  auto rows = stack.Local<math::Vec3[4]>();
  auto payload = stack.Local<TargetMatrixPayload>();
  // The object's matrix, also for a position-only object, whose transform record is shorter.
  ObjectWorldMatrix(&*world, object);
  // Without a model, or for a node the model does not have (refused, nothing written), the shape
  // takes the object's own frame rather than a zero basis.
  for (int r = 0; r < 4; ++r) (*rows)[r] = {world->m[r][0], world->m[r][1], world->m[r][2]};
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  if ((o.type & objects::ObjectTypeBits::kRenderObject) && o.render != 0) {
    // The rows lie 12 bytes apart in one guest array, three axes and then the position, so offsets
    // 12, 24 and 36 address rows 1 to 3.
    const uint32_t row = rows.address();
    render::ObjectWorldMatrixUpdate(o.render, world.address(), node, math::kAxisCodeKeep, render::kNodeInWorld, row,
                                    row + 12, row + 24, row + 36);
  }
  payload->target = shape_record;
  for (int r = 0; r < 4; ++r) {
    payload->m.m[r][0] = (*rows)[r].x;
    payload->m.m[r][1] = (*rows)[r].y;
    payload->m.m[r][2] = (*rows)[r].z;
    // The Vec3 rows carry no fourth value, so the column is filled in as 0, 0, 0, 1, with the 1 on
    // the position row.
    payload->m.m[r][3] = r == 3 ? kPhysicsUnit : kPhysicsZero;
  }
  PhysicsCommandPost(*g_physics_command_list, PhysicsCommandId::kShapeSetGlobalPose, payload.address(),
                     sizeof(TargetMatrixPayload));
}

// The first live fixed joint of the variant that ties record to a partner, 0 when none; *first
// says whether record is the joint's first actor.
uint32_t FixedPartnerJoint(const VariantView& v, uint32_t record, bool* first) {
  if (v.slots->joint_slots == 0) return 0;
  for (uint32_t k = 0; k < v.variant->joint_count; ++k) {
    const uint32_t joint = v.Joint(k);
    if (joint == 0) continue;
    const PhysicsHandle& h = GuestRef<PhysicsHandle>(joint);
    if (h.released != 0 || h.fixed == 0) continue;
    if (PhysicsHandleGetBodyA(joint) == record) {
      *first = true;
      return joint;
    }
    if (PhysicsHandleGetBodyB(joint) == record) {
      *first = false;
      return joint;
    }
  }
  return 0;
}

// Poses record from its partner's pose through the joint's fixed relation.
void RePoseFromPartner(uint32_t joint, uint32_t record, bool first) {
  const PhysicsHandle& h = GuestRef<PhysicsHandle>(joint);
  bridge::GuestStackFrame stack;
  auto partner = stack.Local<math::Matrix44>();
  auto pose = stack.Local<math::Matrix44>();
  ObjectVectorQuery(first ? PhysicsHandleGetBodyB(joint) : PhysicsHandleGetBodyA(joint), partner.address());
  // A copy, so that the inversion below leaves the joint's stored relation intact. With an
  // unrotated relation of (0, 0, 2) and the first actor at (1, 0, 0), the second is posed at (1,
  // 0, 2); going the other way, the inverse (0, 0, -2) brings the first back to (1, 0, 0).
  math::Matrix44 relation = h.relative;  // the second actor's pose in the first's frame
  if (first) math::Matrix44InverseAffine(&relation, &relation);
  math::Matrix44MultiplyAffine(&*pose, &relation, &*partner);
  PhysicsCommandPostComputed(record, pose.address());
}

}  // namespace

void PhysicsBodyDrive(uint32_t variant_state, uint32_t object, uint32_t definition, uint32_t /*controller_record*/) {
  const VariantView v = CurrentVariant(variant_state, definition);
  if (v.variant == nullptr) return;
  const uint32_t count = v.ActorCount();
  // This return also skips the shape pass at the end: a variant without walkable actors gets no
  // node poses.
  if (count == 0) return;
  const bool drive = v.slots->drive != 0;
  const bool follows = (GuestRef<objects::GameObject>(object).flags8 & kBodyFollowsObject) != 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = v.Actor(i);
    if (record == 0) continue;
    PhysicsActorRecord& r = GuestRef<PhysicsActorRecord>(record);
    const uint32_t actor = r.actor;
    // Sampled before this drive posts anything for the actor, so the bits tell how the actor came
    // into the drive. A record without a kit actor counts as awake.
    UpdateSleepBits(r, actor != 0 && orvix::physics::KitActorIsSleeping(actor));
    if (!(r.flags & PhysicsActorFlags::kNotDriven) && drive) {
      if (!follows) {
        // The argument 0 asks for sleep, despite the function's name.
        PhysicsPostWakeCommand(record, 0);
      } else {
        bridge::GuestStackFrame stack;
        auto frame = stack.Local<math::Matrix44>();
        AttachmentFrameGet(&*frame, &EntryAttachment(v.Entry(i)), object);
        PhysicsCommandPostComputed(record, frame.address());
      }
    }
    // Refreshed for every record, driven or not, and whether or not the drive flag is set; a
    // record without a kit actor loses the bit.
    const bool active = actor != 0 && ActorIsAwakeAndColliding(record) != 0;
    r.flags = active ? (r.flags | PhysicsActorFlags::kActive) : (r.flags & ~PhysicsActorFlags::kActive);
  }
  // Only the drive flag gates the shape pass. Node-bound shapes are posed even when the object's
  // follow bit is clear and the driven actors were put to sleep.
  if (!drive || v.variant->shape_count == 0 || v.slots->shape_slots == 0) return;
  for (uint32_t j = 0; j < v.variant->shape_count; ++j) {
    const uint32_t shape = v.Shape(j);
    if (shape == 0) continue;
    const uint8_t node = GuestRef<PhysicsShapeRecord>(shape).node_tag;
    // Node 0 is an ordinary node; only 0xFF means that the shape is bound to none and keeps its
    // pose.
    if (node != kNoShapeNode) PostNodeShapePose(object, shape, node);
  }
}
TARN_GUEST_FUNCTION(PhysicsBodyDrive);

void PhysicsBodyReadBack(uint32_t variant_state, uint32_t object, uint32_t definition) {
  const VariantView v = CurrentVariant(variant_state, definition);
  if (v.variant == nullptr) return;
  const uint32_t count = v.ActorCount();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = v.Actor(i);
    if (record == 0) continue;
    const PhysicsActorRecord& r = GuestRef<PhysicsActorRecord>(record);
    // A record without a kit actor has no pose to give.
    if (r.actor == 0 || (r.flags & (PhysicsActorFlags::kNoReadBack | PhysicsActorFlags::kAsleepLastDrive))) continue;
    // Static and kinematic actors must not write to the object: a driven kinematic one takes its
    // pose from the object in the first place.
    if (ActorIsStaticOrKinematic(record) != 0) continue;
    const ActorDescriptor& entry = v.Entry(i);
    const AttachmentRef& ref = EntryAttachment(entry);
    // An actor attached in the kObject mode is never re-posed from a partner; its own pose goes
    // straight to the object.
    if (((ref.flags >> kAttachmentModeShift) & kAttachmentModeMask) != AttachmentMode::kObject) {
      bool first = false;
      if (const uint32_t joint = FixedPartnerJoint(v, record, &first); joint != 0) RePoseFromPartner(joint, record, first);
    }
    bridge::GuestStackFrame stack;
    auto pose = stack.Local<math::Matrix44>();
    // Comes after the re-pose is posted; keep that order, since the queried pose is what the
    // attachment writes into the object.
    ObjectVectorQuery(record, pose.address());
    AttachmentFrameSet(object, &ref, &*pose);
  }
}
TARN_GUEST_FUNCTION(PhysicsBodyReadBack);

}  // namespace tarn::physics
