// Switching a body and its driven body's element actors between the two report modes that scripts
// choose between: reporting (group 2, report list A kept) and not.
#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/physics/driven_body.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_posting.h"
#include "game/physics/report_blocks.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

using core::GuestRef;
namespace kit = orvix::physics;

namespace {

constexpr uint8_t kBodyKind = 0;

// The object's physics body, 0 when it has none.
uint32_t ObjectBody(uint32_t object) {
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  if ((o.type & objects::ObjectTypeBits::kPhysicsRep) == 0) return 0;
  const uint32_t rep = o.physics;
  if (rep == 0 || GuestRef<PhysicsBody>(rep).kind != kBodyKind) return 0;
  return rep;
}

}  // namespace

void DrivenBodySetSlotMode(uint32_t record, uint32_t object, uint8_t on) {
  if (object == 0) return;
  const uint32_t body = ObjectBody(object);
  if (body == 0) return;
  const PhysicsBody& b = GuestRef<PhysicsBody>(body);
  const uint8_t mode = on != 0 ? ReportMode::kListA : ReportMode::kNone;
  // The body's own actors hear of it only when the mode changes.
  const uint32_t actors = b.actor_slots;
  ReportBlockSetMode(body + uint32_t(offsetof(PhysicsBody, contact_kind)), mode,
                     int32_t(VariantCounts(b.definition, b.variant).actors), actors);
  if (record == 0) return;
  const DrivenBodyRecord& r = GuestRef<DrivenBodyRecord>(record);
  const uint32_t count = std::min<uint32_t>(r.element_count, kDrivenElementCount);
  for (uint32_t i = 0; i < count; ++i) {
    if (const uint32_t actor = r.actors[i]; actor != 0) PhysicsPostGroupCommand(kit::KitActorGetUserData(actor), on);
  }
}

}  // namespace tarn::physics
