/*
 * Finds the current object's body anew on each call through CurrentBody() and answers from its
 * fields or passes it to the physics queries and commands. Changes to variant and mode go to the
 * block of variant slots inside the body record, addressed by fixed offsets. Collecting contacts
 * has its own path: filters are judged first, then the script array is prepared and emptied, then
 * the body's contact list is copied in until a limit is met. The helpers take guest addresses,
 * where 0 means there is no such record.
 */
#include "game/natives/body_state_natives.h"

#include "bridge/guest_function.h"
#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/physics/actor_queries.h"
#include "game/physics/body_commands.h"
#include "game/physics/body_queries.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/report_blocks.h"
#include "game/physics/variant_accessors.h"
#include "game/physics/variant_switch.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"

namespace tarn::natives {

namespace {

using physics::ContactRecord;
using physics::PhysicsActorRecord;
using physics::PhysicsBody;

// The address must not be 0: callers test the body before they come here, often in the same
// condition, so the order of those tests matters.
PhysicsBody& Body(uint32_t body) { return core::GuestRef<PhysicsBody>(body); }

// A filter on an actor record that is awake and colliding but does not report is refused.
bool RefusesFilter(uint32_t record) {
  // A record with no kit actor is let through before its flags are read, as is one that is asleep
  // or not colliding. The filter then simply keeps the contacts it matches.
  if (RecordKitActor(record) == 0 || physics::ActorIsAwakeAndColliding(record) != 1) return false;
  return (core::GuestRef<PhysicsActorRecord>(record).flags & physics::PhysicsActorFlags::kActive) == 0;
}

// Makes an empty array hold contact records: its block re-sized to its capacity of them. An array
// with elements keeps its kind (a word array takes the contacts' addresses), except one of
// strings: a contact's address is no string. False when refused or the block cannot be re-sized
// (logged); the array is then unchanged.
bool ArrayTakesContacts(uint32_t array) {
  script::ScriptArray& a = script::ArrayRecord(array);
  // An array that already has the contact size is taken as it is, with or without elements, and
  // its block is not touched.
  if (a.element_size == kContactElementBytes) return true;
  if (a.count != 0) {
    // Strings are recognised by the element size and kind bits together. Other arrays with
    // elements are accepted unchanged, since giving them a new element size would misread what
    // they hold.
    constexpr uint8_t kStrings = script::ScriptArray::kNarrowStrings | script::ScriptArray::kWideStrings;
    if (a.element_size == 4 && (a.kind_flags & kStrings) != 0) {
      ORVIX_LOG_WARN(physics::PhysicsLog(), "NativeBodyCollectContacts: array {:08X} holds strings", array);
      return false;
    }
    return true;
  }
  // The product is formed in 64 bits so that a huge capacity is caught. Capacity 16 needs 2496
  // bytes; capacity 27531842 needs 4294967352, which cut to 32 bits would ask for only 56.
  const uint64_t bytes = uint64_t(uint32_t(a.capacity)) * kContactElementBytes;
  if (bytes != 0) {
    // Too large a size and a failed re-size both end as 0. The record's data pointer is replaced
    // only on success, so a refusal leaves the array with its old pointer and element size.
    const uint32_t data = bytes <= UINT32_MAX ? core::HeapReallocLocked(a.data, uint32_t(bytes)) : 0;
    if (data == 0) {
      ORVIX_LOG_WARN(physics::PhysicsLog(), "NativeBodyCollectContacts: no room for {} contact records",
                     uint32_t(a.capacity));
      return false;
    }
    a.data = data;
  }
  // Set last, once the block can hold the capacity in the new size. With capacity 0 there is no
  // block to re-size and only this changes.
  a.element_size = kContactElementBytes;
  return true;
}

// Object and part must match on the same side of the contact. If the object is side 0 with part 2
// and another object is side 1 with part 5, key 2 keeps the contact and key 5 does not.
bool KeepsPart(const ContactRecord& c, uint32_t object, uint8_t key, const uint8_t (&part)[2]) {
  return (c.objects[0] == object && part[0] == key) || (c.objects[1] == object && part[1] == key);
}

// Checks out before anything else, so an unwritable address causes no query. Without a body it
// still writes out, and the script never reads an old vector as an answer.
void AngularVelocity(uint32_t out) {
  if (!ScriptVecWritable(out)) return;
  if (const uint32_t body = CurrentBody()) {
    physics::PhysicsBodyAngularVelocity(body, out, CurrentObject());
  } else {
    math::Store(VecAt(out), {kZero, kZero, kZero});
  }
}

}  // namespace

uint32_t NativeBodyGetActorCount() { return physics::GetVariantSlotA0(CurrentBody()); }
TARN_GUEST_FUNCTION(NativeBodyGetActorCount);

// Answers 0 for a body without a definition too, so 0 alone does not prove that variant 0 is in
// use.
uint32_t NativeBodyGetVariant() {
  const uint32_t body = CurrentBody();
  return body != 0 && Body(body).definition != 0 ? Body(body).variant : 0u;
}
TARN_GUEST_FUNCTION(NativeBodyGetVariant);

void NativeBodySetVariant(uint32_t index) {
  const uint32_t body = CurrentBody();
  if (body == 0 || Body(body).definition == 0) return;
  // Only the low byte counts: index 258 asks for variant 2.
  physics::PhysicsBodySwitchVariant(body + physics::kBodyVariantSlotsOffset, Body(body).definition, uint8_t(index),
                                    CurrentObject());
}
TARN_GUEST_FUNCTION(NativeBodySetVariant);

uint32_t NativeBodyGetMode() {
  const uint32_t body = CurrentBody();
  return body != 0 ? Body(body).contact_kind : 0u;
}
TARN_GUEST_FUNCTION(NativeBodyGetMode);

void NativeBodySetMode(uint32_t mode) {
  const uint32_t body = CurrentBody();
  if (body == 0) return;
  // The report block lies within the body record, so its address is the body's plus two offsets.
  // The actor count and slot array go along because the mode also concerns each actor.
  const uint32_t block = body + physics::kBodyVariantSlotsOffset + physics::kVariantSlotsReportBlockOffset;
  physics::ReportBlockSetMode(block, uint8_t(mode), physics::GetVariantSlotA0(body), Body(body).actor_slots);
}
TARN_GUEST_FUNCTION(NativeBodySetMode);

// Counts the whole list, with none of the filters that NativeBodyCollectContacts applies.
uint32_t NativeBodyGetContactCount() {
  const uint32_t body = CurrentBody();
  const uint32_t list = body != 0 ? uint32_t(Body(body).contacts) : 0u;
  return list != 0 ? core::GuestRef<core::ByteArray>(list).count : 0u;
}
TARN_GUEST_FUNCTION(NativeBodyGetContactCount);

uint32_t NativeBodyCollectContacts(uint32_t handle, uint32_t max_word, uint32_t flags, uint32_t actor_word,
                                   uint32_t shape_word) {
  // The arguments are cut to bytes before any test, so a max of 256 becomes 0 and returns at once,
  // and a filter word of 0x1FF means any part.
  const uint8_t max = uint8_t(max_word), actor = uint8_t(actor_word), shape = uint8_t(shape_word);
  if (max == 0) return 0;
  const uint32_t body = CurrentBody();
  // Both refusals come before the handle is looked up, so a refused call leaves the script's array
  // exactly as it was.
  if (actor != kAnyContactPart && RefusesFilter(physics::GetVariantSlotA(body, actor))) return kContactFilterRefused;
  if (shape != kAnyContactPart) {
    // A shape is judged by the actor record it belongs to; an index with no shape is not refused.
    const uint32_t s = physics::GetVariantSlotB(body, shape);
    if (s != 0 && RefusesFilter(core::GuestRef<physics::PhysicsShapeRecord>(s).actor_record)) {
      return kContactFilterRefused;
    }
  }
  const uint32_t array = script::HandleToEntry(handle);
  if (array == 0 || !ArrayTakesContacts(array)) return 0;
  // Emptied before the list is looked for: a call without a body or list returns 0 with an empty
  // array, not with contacts from an earlier call.
  script::ScriptArrayClear(array);
  const uint32_t list = body != 0 ? uint32_t(Body(body).contacts) : 0u;
  if (list == 0) return 0;
  const core::ByteArray& contacts = core::GuestRef<core::ByteArray>(list);
  const uint32_t object = CurrentObject();
  uint8_t pushed = 0;
  for (uint32_t k = 0; k < contacts.count && pushed < max; ++k) {
    const uint32_t address = contacts.data + physics::kContactRecordBytes * k;
    const ContactRecord& c = core::GuestRef<ContactRecord>(address);
    // The filters add up, and a contact must pass each one in use. Actor and shape are tested
    // separately, so when both sides are the current object the actor may match on one side and
    // the shape on the other.
    if ((flags & kContactSkipSelf) != 0 && c.objects[0] == c.objects[1]) continue;
    if (actor != kAnyContactPart && !KeepsPart(c, object, actor, c.actor_tags)) continue;
    if (shape != kAnyContactPart && !KeepsPart(c, object, shape, c.shape_entries)) continue;
    // Pushing at the current count appends. A failed push ends the loop uncounted, so the result
    // is the number of contacts really stored.
    if (!script::ArrayPush(array, script::ArrayRecord(array).count, address)) break;
    ++pushed;
  }
  return pushed;
}
TARN_GUEST_FUNCTION(NativeBodyCollectContacts);

uint32_t NativeBodyIsGravityEnabled() { return physics::PhysicsBodyHasGravityActor(CurrentBody()); }
TARN_GUEST_FUNCTION(NativeBodyIsGravityEnabled);

uint32_t NativeBodyHasStaticOrKinematicActor() {
  const uint32_t body = CurrentBody();
  if (body == 0 || Body(body).definition == 0 || Body(body).actor_slots == 0) return 1;
  // Stops at the first actor that is not dynamic. Empty slots are passed over, so a body whose
  // slots are all empty answers 0.
  const uint8_t count = physics::GetVariantSlotA0(body);
  for (uint8_t k = 0; k < count; ++k) {
    const uint32_t record = physics::GetVariantSlotA(body, k);
    // A record without a kit actor answers as the kit does for no actor: not dynamic.
    if (record != 0 && (RecordKitActor(record) == 0 || physics::ActorIsStaticOrKinematic(record) != 0)) return 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(NativeBodyHasStaticOrKinematicActor);

float NativeBodyGetMass() {
  const uint32_t body = CurrentBody();
  return body != 0 ? physics::PhysicsBodyMass(body, CurrentObject()) : kZero;
}
TARN_GUEST_FUNCTION(NativeBodyGetMass);

void NativeBodyGetAngularVelocity(uint32_t out) { AngularVelocity(out); }
TARN_GUEST_FUNCTION(NativeBodyGetAngularVelocity);

// The same contract as NativeBodyGetAngularVelocity.
void NativeBodyGetAngularVelocityB(uint32_t out) { AngularVelocity(out); }
TARN_GUEST_FUNCTION(NativeBodyGetAngularVelocityB);

void NativeNoOpA() {}
TARN_GUEST_FUNCTION(NativeNoOpA);

void NativeNoOpB() {}
TARN_GUEST_FUNCTION(NativeNoOpB);

}  // namespace tarn::natives
