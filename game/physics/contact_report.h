// The contact report: the kit tells it which actor pairs touch after a step. It keeps the touch
// link between the two game objects and copies every contact point into the contact list of each
// side's body that collects contacts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "game/objects/object_extension.h"
#include "game/physics/physics_actor_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// A body of this contact kind collects ContactRecords in the list its contacts word names.
inline constexpr uint8_t kContactKindCollects = 3;
// A list takes no more records than this in one step; the points past it are dropped.
inline constexpr uint8_t kContactListLimit = 128;
inline constexpr uint16_t kNoMaterialId = 0xFFFF;
inline constexpr uint8_t kNoShapeEntry = 0xFF;

// The touch record of an object whose type word gives it one; null otherwise.
objects::ObjectRecord216* ObjectTouchRecord(uint32_t object);

// The contact report's notification: pair is the kit's KitContactPairRecord, events its
// KitContactPairFlag bits. A pair whose shapes are not the reported actors' ends the notification;
// what it appended stays.
void ContactReportNotify(uint32_t report, uint32_t pair, uint32_t events);

// Points the contact report's class table at its routine.
void ContactReportInstall();

}  // namespace tarn::physics
