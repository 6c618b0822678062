/*
 * Creates, frees and moves physics representations and marks bodies for the collector, telling the
 * two kinds apart by their first byte. Creation reads a description laid out like the result, and
 * a controller representation counts itself on its source record. Destruction gives that count
 * back, or takes a body apart through BodyDestroy, and frees the block last. Moving applies to
 * bodies only and posts one position command per actor instead of writing to the actors.
 */
#include "game/physics/physics_rep.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/types.h"
#include "game/physics/body_definitions.h"
#include "game/physics/driven_body.h"
#include "game/physics/link_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_side_record.h"

namespace tarn::physics {

using core::GuestRef;
using orvix::be;

namespace {

struct PositionPayload {
  be<uint32_t> actor;
  math::Vec3 position;
};
static_assert(sizeof(PositionPayload) == 16);

uint32_t ControllerRepCreate(uint32_t source) {
  const uint32_t rep = core::NewLocked(sizeof(PhysicsControllerRep));
  // Leaving before the source's count is raised keeps that count right when there is no room.
  if (rep == 0) return 0;
  PhysicsControllerRep& r = GuestRef<PhysicsControllerRep>(rep);
  r = PhysicsControllerRep{};
  r.source = source;
  r.value = kPhysicsZero;
  if (source != 0) {
    ControllerLinkRecord& s = GuestRef<ControllerLinkRecord>(source);
    s.count = uint16_t(s.count + 1);
  }
  r.kind = PhysicsRepKind::kController;
  return rep;
}

// Gives back what the body holds and sets each of those fields to 0. The block itself stays:
// PhysicsRepDestroy frees it afterwards.
void BodyDestroy(uint32_t body) {
  PhysicsBody& b = GuestRef<PhysicsBody>(body);
  if (b.trigger_events != 0) U32VectorRecordFree(b.trigger_events);
  b.trigger_events = 0;
  // The variant state goes before the definition is released, because freeing it takes the
  // definition as an argument.
  PhysicsBodyFreeVariant(body + kBodyVariantSlotsOffset, b.definition);
  if (b.definition != 0) BodyDefinitionRelease(b.definition);
  b.definition = 0;
  // The driven part and the controller record as in a release, without its lock and its flags.
  if (b.part != 0) DrivenBodyFree(b.part);
  b.part = 0;
  if (b.controller != 0) PhysicsControllerRecordGiveBack(b.controller);
  b.controller = 0;
}

}  // namespace

uint32_t PhysicsRepBuild(uint32_t, uint32_t) { return 0; }

uint32_t PhysicsRepCreate(uint32_t description) {
  if (description == 0) return 0;
  // The kind byte is read first, as it decides which layout the rest of the description is read
  // through.
  switch (GuestRef<uint8_t>(description)) {
    case PhysicsRepKind::kBody: return PhysicsBodyCreate(GuestRef<PhysicsBody>(description).definition);
    case PhysicsRepKind::kController: return ControllerRepCreate(GuestRef<PhysicsControllerRep>(description).source);
    default: return 0;
  }
}

void PhysicsRepDestroy(uint32_t representation) {
  if (representation == 0) return;
  switch (GuestRef<uint8_t>(representation)) {
    case PhysicsRepKind::kBody: BodyDestroy(representation); break;
    case PhysicsRepKind::kController:
      if (const uint32_t source = GuestRef<PhysicsControllerRep>(representation).source; source != 0) {
        ControllerLinkRelease(source);
      }
      break;
    default: return;  // not a representation this knows how to free
  }
  core::HeapFreeLocked(representation);
}

void PhysicsRepPostPosition(uint32_t representation, uint32_t position) {
  if (GuestRef<PhysicsBody>(representation).kind != 0) return;
  const uint8_t actors = GetVariantSlotA0(representation);
  for (uint32_t i = 0; i < actors; ++i) {
    const uint32_t record = BodyActorSlot(representation, i);
    if (record == 0) continue;
    PositionPayload payload{};
    // The payload takes the actor itself, not its record, so a recorded command does not look at
    // the record again.
    payload.actor = GuestRef<PhysicsActorRecord>(record).actor;
    payload.position = GuestRef<math::Vec3>(position);
    PhysicsCommandPostRecord(PhysicsCommandId::kActorSetPosition, payload);
  }
}

void GcMarkPhysicsRepKind0(uint32_t representation) {
  // Marked once: a second visit would move the body's words again.
  if (representation < core::kGcPlainNumberLimit || !core::GcVisitObject(representation)) return;
  PhysicsBody& b = GuestRef<PhysicsBody>(representation);
  // Here and below, a field under kGcPlainNumberLimit is not followed as an address.
  if (b.trigger_events >= core::kGcPlainNumberLimit) GcRelocateU32VectorRecord(core::GcRelocateField(b.trigger_events));
  if (b.definition >= core::kGcPlainNumberLimit) GcMarkBodyDefinition(core::GcRelocateField(b.definition));
  // Keep this after the line above: b.definition is read again here, once its field has gone
  // through GcRelocateField.
  PhysicsBodyRelocate(representation + kBodyVariantSlotsOffset, b.definition);
  if (b.part >= core::kGcPlainNumberLimit) DrivenBodyGcRelocate(core::GcRelocateField(b.part));
  core::GcRelocateField(b.controller, 1);
}

}  // namespace tarn::physics
