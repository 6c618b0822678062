/*
 * Switches an object's services on when it becomes active and off when it stops being so. Both
 * directions read the object's type word and run just the steps whose bits are set, so the type
 * word must be right before either call. Activation can itself change that word, through the
 * physics build, which is why callers holding a cached copy refresh it afterwards. Updating goes
 * through the world's deferred array or the global update manager. The active flag changes last in
 * both directions, after the steps it stands for.
 */
#include "game/app/world_activation.h"

#include "game/app/grow_vector.h"
#include "game/app/render_node.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_lists.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/math/object_transform.h"
#include "game/objects/character_record.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/objects/update_manager.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_rep.h"
#include "game/render/loaded_record.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"
#include "game/sound/sound_front_end.h"

namespace tarn::app {

using core::GuestRef;
using objects::GameObject;
using orvix::be;
using Bits = objects::ObjectTypeBits;

namespace {

// Type-word bits that only activation reads.
constexpr uint32_t kPhysicsDescription = 0x00000020;
constexpr uint32_t kDeactivationHooks = 0x00080000;
constexpr uint32_t kUpdateManaged = Bits::kBoundsBox;
constexpr uint32_t kSoundPartBits = Bits::kSoundRecord | Bits::kExtension;
constexpr uint16_t kSkipUpdateManager = objects::ObjectStateBits::kUnbounded;
constexpr uint8_t kSoundEmitterKind = 4;  // GameObject::kind of a sound-emitting object

// The state bit overrides the type bit: an object with kSkipUpdateManager set is neither entered
// for updates nor removed from them.
bool UpdateManaged(const GameObject& o) { return (o.type & kUpdateManaged) && (o.state & kSkipUpdateManager) == 0; }

// The deferred-activation array takes the object while it has room; a full one (or none) leaves
// it to the update manager.
void EnterUpdate(uint32_t world, uint32_t object) {
  // The count is also the next free slot. With capacity 8 and count 3 the object is written at
  // array + 12 and the count becomes 4; at count 8 nothing is written and the object falls through
  // to the manager.
  WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint32_t array = w.deferred_activations;
  if (array != 0) {
    const uint32_t count = w.deferred_activation_count;
    if (count < w.deferred_activation_capacity) {
      GuestRef<be<uint32_t>>(array + 4 * count) = object;
      w.deferred_activation_count = count + 1;
      return;
    }
    ORVIX_LOG_WARN(WorldLog(), "deferred-activation array of world {:#010x} is full at {}: object {:#010x} goes to "
                   "the update manager", world, count, object);
  }
  core::StepOrderLogStep("UpdateManagerAdd", objects::g_update_manager.address(), object);
  objects::UpdateManagerAdd(objects::g_update_manager.address(), object, 0);
}

// Runs the attachment from the light's side: the new object brings the loaded record, and the
// world's placed list supplies the carriers to attach it to. Records of another type are prepared
// and nothing more.
void AttachToParts(uint32_t world, const GameObject& o) {
  const uint32_t parts = o.ext != 0 ? uint32_t(GuestRef<objects::ObjectExtension>(o.ext).loaded_record) : 0;
  if (parts == 0) return;
  render::PartsRecordPrepare(parts);
  if (GuestRef<render::LoadedRecord>(parts).type != render::kPlacedLightType) return;
  WorldListForEachPair(world + uint32_t(offsetof(WorldRecord, placed_list)), [parts](uint32_t carrier, uint32_t) {
    const GameObject& c = GuestRef<GameObject>(carrier);
    if ((c.type & Bits::kAttachable) && c.render != 0) render::ObjectAttach(c.render, parts, carrier);
  });
}

// The shape entries of the description come with the physics interface: the hooks give no
// description yet, so the build starts from none.
void RebuildPhysics(uint32_t object) {
  const uint32_t description = physics::Entry20ArrayCreate(1);
  const uint32_t built = physics::PhysicsRepBuild(description, object);
  physics::BodyDefinitionReleaseIfUnused(description);  // a build that took none leaves it to us
  GameObject& o = GuestRef<GameObject>(object);
  const uint32_t current = o.physics;
  // The same address back means the present representation stays, so it must not be destroyed.
  // Otherwise the old one goes only after the build has finished.
  if (built == current) return;
  if (current != 0) physics::PhysicsRepDestroy(current);
  if (built != 0) {
    // The type bit and the pointer have to agree, since ObjectActivate tests the bit alone to
    // decide whether a build is needed.
    objects::GameObjectApplyTypeWord(object, o.type | Bits::kPhysicsRep);
    o.physics = built;
  } else {
    o.physics = 0;
    objects::GameObjectApplyTypeWord(object, o.type & ~Bits::kPhysicsRep);
  }
}

void QueuePendingUpdate(const GameObject& o) {
  if ((o.type & Bits::kRenderObject) && o.render != 0) RenderNodeQueuePendingUpdate(o.render);
}

void ResetCharacterLinks(const GameObject& o) {
  if ((o.type & Bits::kAnimation) && o.anim != 0) objects::CharacterLinksReset(o.anim);
}

// Only while the sound lock is held may the object's playing sound be freed.
void FreeSound(uint32_t object) {
  // The lock is taken before the object is read, so the emitter, the record and its started mark
  // are tested under the same hold that frees the sound.
  sound::SoundLockScope lock;
  const GameObject& o = GuestRef<GameObject>(object);
  // Both part bits are required, hence the comparison with the whole mask; one of the two alone
  // leaves the sound as it is.
  if ((o.type & kSoundPartBits) != kSoundPartBits || o.kind != kSoundEmitterKind || o.ext == 0) return;
  const uint32_t emitter = GuestRef<objects::ObjectExtension>(o.ext).sound_emitter;
  const uint32_t record = emitter != 0 ? uint32_t(GuestRef<objects::SoundEmitter>(emitter).record_b) : 0;
  if (record == 0 || GuestRef<objects::StreamRecord264>(record).started == 0) return;
  sound::SoundRecordFree(*sound::g_sound_manager, record, object);
}

}  // namespace

void ObjectActivate(uint32_t world, uint32_t object) {
  if (world == 0 || object == 0) return;
  GameObject& o = GuestRef<GameObject>(object);
  if (UpdateManaged(o)) {
    // A marked object is updated before it is queued.
    math::ObjectUpdateIfMarked(object);
    EnterUpdate(world, object);
  }
  if (o.type & Bits::kLoadedRecord) AttachToParts(world, o);
  if ((o.type & kPhysicsDescription) && (o.type & Bits::kPhysicsRep) == 0) RebuildPhysics(object);
  // The type word is read afresh here, after RebuildPhysics may have rewritten it.
  if (o.type & Bits::kAnimation) {
    QueuePendingUpdate(o);
    ResetCharacterLinks(o);
  }
  o.flags8 = uint8_t(o.flags8 | objects::ObjectFlagBits::kActive);
}

void ObjectDeactivate(uint32_t world, uint32_t object) {
  if (world == 0 || object == 0) return;
  GameObject& o = GuestRef<GameObject>(object);
  if (UpdateManaged(o)) {
    const uint32_t manager = objects::g_update_manager.address();
    // An empty manager is left alone; otherwise its current count goes along with the removal.
    if (const uint16_t count = GuestRef<objects::UpdateManager>(manager).count; count != 0) {
      core::StepOrderLogStep("UpdateManagerRemove", manager, object, count);
      objects::UpdateManagerRemove(manager, object, count);
    }
  }
  if (o.type & Bits::kLoadedRecord) WorldUnlistAttachable(world, object);
  // A cheap test ahead of FreeSound, so that objects of other kinds do not take the sound lock.
  if ((o.type & Bits::kSoundRecord) && o.kind == kSoundEmitterKind) FreeSound(object);
  // No type test is needed here, because ResetCharacterLinks checks the animation bit and the
  // pointer itself.
  ResetCharacterLinks(o);
  // The parts are detached before their cache is freed.
  if (o.type & kDeactivationHooks) {
    core::StepOrderLogAppend("ObjectPartsDetach", object);
    objects::ObjectPartsDetach(object);
    core::StepOrderLogAppend("PartsCacheFree", object);
    objects::PartsCacheFree(object);
  }
  o.flags8 = uint8_t(o.flags8 & ~objects::ObjectFlagBits::kActive);
}

}  // namespace tarn::app
