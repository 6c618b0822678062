/*
 * Answers yes-or-no questions from scripts by following addresses through guest records, checking
 * that each record is readable before its fields are used. The binding flag starts from the acting
 * object; the latches start from the thread's owner, and the linked state tests from the body
 * linked to it. The two latch natives change what they read, so the order and number of their
 * calls matter, while the others can be repeated freely.
 */
#include "game/natives/binding_latch_natives.h"

#include "bridge/guest_function.h"
#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/linked_entry_natives.h"
#include "game/natives/thread_arguments.h"
#include "game/objects/object_extension.h"
#include "game/objects/sound_emitter.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_body.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using physics::PhysicsActorFlags;

// The extension of a readable object, 0 without one.
uint32_t ExtensionOf(uint32_t object) {
  // The whole object must be readable before its extension address is taken. The type word is not
  // looked at here; OwnerEmitter tests it.
  if (!GuestReadable(object, sizeof(objects::GameObject))) return 0;
  const uint32_t ext = Object(object).ext;
  return GuestReadable(ext, sizeof(objects::ObjectExtension)) ? ext : 0;
}

// The owner's sound emitter, only when its type word has the emitter and the extension.
objects::SoundEmitter* OwnerEmitter() {
  constexpr uint32_t kBoth = Bits::kSoundRecord | Bits::kExtension;
  const uint32_t owner = ThreadOwner();
  const uint32_t ext = ExtensionOf(owner);
  // The extension is tested first because a result other than 0 also proves that the owner can be
  // read. Both type bits must be set; one alone gives no emitter.
  if (ext == 0 || (Object(owner).type & kBoth) != kBoth) return nullptr;
  const uint32_t emitter = core::GuestRef<objects::ObjectExtension>(ext).sound_emitter;
  // Writable, not just readable, because TakeLatch clears a byte in the emitter.
  return GuestWritable(emitter, sizeof(objects::SoundEmitter)) ? &core::GuestRef<objects::SoundEmitter>(emitter)
                                                                : nullptr;
}

// Any value but 0 counts as set and is answered as 1. The byte is cleared in the same call, so a
// second call gives 0 until something sets it again, and two scripts reading one latch would take
// it from each other.
uint32_t TakeLatch(uint8_t objects::SoundEmitter::*latch) {
  objects::SoundEmitter* e = OwnerEmitter();
  if (e == nullptr || e->*latch == 0) return 0;
  e->*latch = 0;
  return 1;
}

// 1 at the first actor of the linked body's current variant whose flags hold want of the two
// sleep bits and not the other.
uint32_t AnyActorWith(uint8_t want, uint8_t other) {
  const uint32_t body = OwnerLinkedBody();
  if (body == 0) return 0;
  const physics::PhysicsBody& b = core::GuestRef<physics::PhysicsBody>(body);
  if (!GuestReadable(b.definition, sizeof(physics::BodyDefinition))) return 0;
  const physics::BodyDefinition& d = core::GuestRef<physics::BodyDefinition>(b.definition);
  // The index must be below the count before it is turned into an address: with two variants, 0
  // and 1 pass and 2 is refused.
  if (b.variant >= d.variant_count) return 0;
  const uint32_t variant = d.variants + uint32_t(b.variant) * uint32_t(sizeof(physics::BodyVariant));
  if (!GuestReadable(variant, sizeof(physics::BodyVariant))) return 0;
  const uint8_t n = core::GuestRef<physics::BodyVariant>(variant).actor_count;
  // Checks the whole address array once, so the loop can read its slots unchecked: three actors
  // need 12 readable bytes.
  if (n == 0 || !GuestReadable(b.actor_slots, 4u * n)) return 0;
  for (uint32_t t = 0; t < n; ++t) {
    const uint32_t actor = core::GuestRef<orvix::be<uint32_t>>(b.actor_slots + 4 * t);
    // An unreadable actor is passed over, and later slots can still give 1.
    if (!GuestReadable(actor, sizeof(physics::PhysicsActorRecord))) continue;
    const uint8_t f = core::GuestRef<physics::PhysicsActorRecord>(actor).flags;
    // With want 0x08 and other 0x04, flags of 0x08 match, while 0x0C and 0x04 do not.
    if ((f & want) != 0 && (f & other) == 0) return 1;
  }
  return 0;
}

}  // namespace

uint32_t NativeBindingFlag() {
  const uint32_t ext = ExtensionOf(ActingObject());
  if (ext == 0) return 0;
  const uint32_t state = core::GuestRef<objects::ObjectExtension>(ext).record216;
  // One byte is enough, as only the first byte of the record is read.
  if (!GuestReadable(state, 1)) return 0;
  return core::GuestRef<objects::ObjectRecord216>(state).touching & 1u;
}
TARN_GUEST_FUNCTION(NativeBindingFlag);

uint32_t NativeTakeLatchA() { return TakeLatch(&objects::SoundEmitter::byte48); }
TARN_GUEST_FUNCTION(NativeTakeLatchA);

uint32_t NativeTakeLatchB() { return TakeLatch(&objects::SoundEmitter::byte49); }
TARN_GUEST_FUNCTION(NativeTakeLatchB);

uint32_t NativeLinkedStateFlag() {
  const uint32_t body = OwnerLinkedBody();
  if (body == 0) return 0;
  const uint32_t list = core::GuestRef<physics::PhysicsBody>(body).contacts;
  if (!GuestReadable(list, sizeof(core::ByteArray))) return 0;
  // Any count above 0 gives 1; the contacts themselves are not read.
  return core::GuestRef<core::ByteArray>(list).count != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeLinkedStateFlag);

uint32_t NativeLinkedStateAny8() {
  return AnyActorWith(PhysicsActorFlags::kAsleepDriveBefore, PhysicsActorFlags::kAsleepLastDrive);
}
TARN_GUEST_FUNCTION(NativeLinkedStateAny8);

uint32_t NativeLinkedStateAny4() {
  // The same two bits as in NativeLinkedStateAny8 with their roles swapped, so an actor with both
  // bits set counts for neither native.
  return AnyActorWith(PhysicsActorFlags::kAsleepLastDrive, PhysicsActorFlags::kAsleepDriveBefore);
}
TARN_GUEST_FUNCTION(NativeLinkedStateAny4);

}  // namespace tarn::natives
