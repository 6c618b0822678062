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
inline constexpr uint32_t kContactMaterialIds = 8;
inline constexpr uint16_t kNoMaterialId = 0xFFFF;
inline constexpr uint8_t kNoShapeEntry = 0xFF;

// One contact point as a body's contact list holds it; the unwritten bytes keep what the list's
// storage held.
struct ContactRecord {
  math::Vec3 point;  // world
  math::Vec3 normal;  // of the point's patch
  be<float> separation;  // always negative
  uint8_t unwritten28[4];
  be<uint16_t> materials[2][kContactMaterialIds];  // entry 0 the shape's material id, the rest kNoMaterialId
  uint8_t shape_entries[2];  // the shape records' entry indices, kNoShapeEntry without a record
  uint8_t actor_tags[2];     // the actor records' slot indices
  uint8_t unwritten68[8];
  be<uint32_t> objects[2];  // the pair's game objects, in the pair's order for both sides
  uint8_t unwritten84[48];
  math::Vec3 velocities[2];  // of each actor at the point
};
static_assert(offsetof(ContactRecord, normal) == 12 && offsetof(ContactRecord, separation) == 24);
static_assert(offsetof(ContactRecord, materials) == 32 && offsetof(ContactRecord, shape_entries) == 64);
static_assert(offsetof(ContactRecord, actor_tags) == 66 && offsetof(ContactRecord, objects) == 76);
static_assert(offsetof(ContactRecord, velocities) == 132 && sizeof(ContactRecord) == kContactRecordBytes);

// The touch record of an object whose type word gives it one; null otherwise.
objects::ObjectRecord216* ObjectTouchRecord(uint32_t object);

// The contact report's notification: pair is the kit's KitContactPairRecord, events its
// KitContactPairFlag bits. A pair whose shapes are not the reported actors' ends the notification;
// what it appended stays.
void ContactReportNotify(uint32_t report, uint32_t pair, uint32_t events);

// Points the contact report's class table at its routine.
void ContactReportInstall();

}  // namespace tarn::physics
