/*
 * Resolves a physics body to its current variant record and reads the body's actor, shape and
 * joint slots within that variant's counts. The slot arrays hang from the body while the counts
 * come from the definition's variant record, so a slot read needs both. BodyCurrentVariant does
 * the shared lookup, and the shape searches and the actor matrix build on the bounded slot
 * getters. Nothing is cached, so a changed variant index takes effect on the next call.
 */
#include "game/physics/variant_accessors.h"

#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/actor_queries.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_shape_record.h"

namespace tarn::physics {

using core::GuestRef;

namespace {

const PhysicsBody& Body(uint32_t body) { return GuestRef<PhysicsBody>(body); }
const BodyVariant& Variant(uint32_t record) { return GuestRef<BodyVariant>(record); }

// The current variant record when the body has the array to read, else 0.
uint32_t VariantWithArray(uint32_t body, uint32_t array) { return array != 0 ? BodyCurrentVariant(body) : 0; }

// Slots are 4-byte guest addresses, so index 3 reads at array + 12. There is no bounds check here;
// BoundedSlot makes it first.
uint32_t Slot(uint32_t array, uint8_t index) { return GuestRef<be<uint32_t>>(array + 4 * uint32_t(index)); }

// Slot i of an array bounded by a count byte of the current variant.
template <typename Count>
uint32_t BoundedSlot(uint32_t body, uint32_t array, uint8_t index, Count count) {
  const uint32_t variant = VariantWithArray(body, array);
  // A null array also arrives here as variant 0. With a count of 3, indices 0 to 2 pass and 3
  // answers 0.
  if (variant == 0 || index >= count(Variant(variant))) return 0;
  return Slot(array, index);
}

template <typename Matches>
uint32_t FindShapeRecord(uint32_t body, Matches matches) {
  const uint8_t n = GetVariantSlotCountB(body);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t record = GetVariantSlotB(body, uint8_t(i));
    // A slot below the count may still be empty, so null is tested before the record is
    // dereferenced for matching.
    if (record != 0 && matches(GuestRef<PhysicsShapeRecord>(record))) return record;
  }
  return 0;
}

}  // namespace

uint32_t BodyCurrentVariant(uint32_t body) {
  if (body == 0) return 0;
  const uint32_t definition = Body(body).definition;
  if (definition == 0) return 0;
  const BodyDefinition& d = GuestRef<BodyDefinition>(definition);
  const uint8_t index = Body(body).variant;
  // The index is checked before the address is formed: with variant_count 2, index 1 gives
  // variants + sizeof(BodyVariant) and index 2 gives 0.
  if (d.variants == 0 || index >= d.variant_count) return 0;
  return d.variants + uint32_t(index) * uint32_t(sizeof(BodyVariant));
}

uint8_t GetVariantSlotA0(uint32_t body) {
  // A null actor array makes the count 0 even when the variant declares actors, so a loop bounded
  // by it reads no slot.
  const uint32_t variant = body != 0 ? VariantWithArray(body, Body(body).actor_slots) : 0;
  return variant != 0 ? Variant(variant).actor_count : 0;
}

uint32_t GetVariantSlotA(uint32_t body, uint8_t index) {
  if (body == 0) return 0;
  return BoundedSlot(body, Body(body).actor_slots, index, [](const BodyVariant& v) { return v.actor_count; });
}

uint8_t GetVariantSlotCountB(uint32_t body) {
  const uint32_t variant = body != 0 ? VariantWithArray(body, Body(body).shape_slots) : 0;
  return variant != 0 ? Variant(variant).shape_count : 0;
}

uint32_t GetVariantSlotB(uint32_t body, uint8_t index) {
  if (body == 0) return 0;
  return BoundedSlot(body, Body(body).shape_slots, index, [](const BodyVariant& v) { return v.shape_count; });
}

uint32_t GetVariantSlotC(uint32_t body, uint8_t index) {
  if (body == 0) return 0;
  return BoundedSlot(body, Body(body).joint_slots, index, [](const BodyVariant& v) { return v.joint_count; });
}

uint32_t FindVariantSlotBByTag(uint32_t body, uint8_t tag) {
  return FindShapeRecord(body, [tag](const PhysicsShapeRecord& r) { return r.list_entry == tag; });
}

uint32_t FindVariantSlotBByKey(uint32_t body, uint8_t key) {
  return FindShapeRecord(body, [key](const PhysicsShapeRecord& r) { return r.mesh_index == key; });
}

uint8_t ShapeSlotActorIndex(uint32_t body, uint32_t shape_record) {
  const uint32_t variant = BodyCurrentVariant(body);
  if (variant == 0 || shape_record == 0) return kNoActorIndex;
  const BodyVariant& v = Variant(variant);
  // The record's slot_index selects an entry in the variant's own shape_entries, not in the body's
  // shape_slots. The actor byte is returned as stored, without comparison with actor_count.
  const uint8_t entry = GuestRef<PhysicsShapeRecord>(shape_record).slot_index;
  if (entry >= v.shape_count || v.shape_entries == 0) return kNoActorIndex;
  return GuestRef<ShapeDescriptorEntry>(v.shape_entries + uint32_t(entry) * uint32_t(sizeof(ShapeDescriptorEntry))).actor;
}

void PhysicsBodyActorMatrix(uint32_t body, uint8_t index, uint32_t out) {
  if (const uint32_t record = GetVariantSlotA(body, index); record != 0) {
    ObjectVectorQuery(record, out);
    return;
  }
  math::Matrix44& m = GuestRef<math::Matrix44>(out);
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) m.m[r][c] = r == c ? kPhysicsUnit : kPhysicsZero;
  }
}

}  // namespace tarn::physics
