/*
 * Makes, fills, marks and frees body definitions: a counted record that owns an array of variants,
 * each owning arrays of actor, shape and joint entries. Entry20ArrayCreate makes the record with
 * empty variants and no user; VariantRecordInit gives a variant its arrays and default entries.
 * The release that takes user_count to 0 frees the tree from the inside out, and the collector's
 * pass follows the same tree. A count is set to 0 when its array cannot be had, so the loops that
 * fill entries need no null test.
 */
#include "game/physics/body_definitions.h"

#include <bit>
#include <cmath>

#include "game/app/hud_passes.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/math/ufloat16.h"
#include "game/physics/physics_command_dispatch.h"
#include "orvix/console/memory_routines.h"

namespace tarn::physics {

using core::GuestRef;

// BodyDefinitionRelease frees the definition held here without releasing an id in the object
// directory.
bridge::PlacedGuestGlobal<be<uint32_t>> g_default_body_definition{"physics.default_body_definition"};

namespace {

inline constexpr uint32_t kMaxShapeEntries = 0xFF;  // the count is a byte

// Joint descriptor half defaults: the typed vectors, then the gated values and the two settings.
inline constexpr float kJointVectorDefault = 0.0f;
inline constexpr float kJointGatedDefault = 0.0f;
inline constexpr float kJointValueEDefault = 0.0f;
inline constexpr float kJointValueFDefault = 0.0f;

BodyVariant& Variant(uint32_t record) { return GuestRef<BodyVariant>(record); }

// One entry array of count elements, 0 for none; its count is cleared when it cannot be had, so
// that no count runs over a null array.
uint32_t NewEntryArray(uint8_t& count, uint32_t element_size) {
  if (count == 0) return 0;
  const uint32_t array = core::NewLocked(uint32_t(count) * element_size);
  if (array == 0) count = 0;
  return array;
}

// Reads the old flags to keep the kKept bits, so flags must hold a real value before the call; a
// fresh entry has them set to 0 first.
void ShapeDescriptorMakeDefault(ShapeDescriptorEntry& e) {
  e.actor = 0;
  e.flags = uint8_t((e.flags & ShapeDescriptorFlags::kKept) | ShapeDescriptorFlags::kField);
  e.argument = 0;
  e.zero3 = 0;
  e.reference = kShapeDescriptorNoReference;
  e.reference_b = kShapeDescriptorNoReference;
}

void FreeEntryArray(be<uint32_t>& array, uint8_t& count) {
  if (array == 0) return;
  core::HeapFreeLocked(array);
  array = 0;
  count = 0;
}

}  // namespace

float JointHalfToFloat(uint16_t half) { return app::HudHalfToFloat(half); }
uint16_t JointHalfFromFloat(float value) { return app::HudHalfFromFloat(value); }

uint32_t Entry20ArrayCreate(uint8_t count) {
  const uint32_t definition = core::NewLocked(sizeof(BodyDefinition));
  if (definition == 0) return 0;
  BodyDefinition& d = GuestRef<BodyDefinition>(definition);
  // Starts without a user: whoever takes the definition must raise the count, or
  // BodyDefinitionReleaseIfUnused will free it.
  d.user_count = 0;
  d.byte3 = 0;
  const uint32_t variants = core::NewLocked(uint32_t(count) * uint32_t(sizeof(BodyVariant)));
  // If the variant array cannot be had, the definition still comes back, with no variants, and the
  // loop below does not run.
  d.variant_count = variants != 0 ? count : 0;
  d.variants = variants;
  for (uint32_t i = 0; i < d.variant_count; ++i) {
    VariantRecordInit(variants + i * uint32_t(sizeof(BodyVariant)), 0, 0, 0);
  }
  return definition;
}

// The record must not own arrays yet: their addresses are overwritten, not freed.
void VariantRecordInit(uint32_t record, uint8_t actors, uint8_t shapes, uint8_t joints) {
  BodyVariant& v = Variant(record);
  v.last_built = 0;
  v.flags = 0;
  v.actor_entries = NewEntryArray(actors, sizeof(ActorDescriptor));
  v.shape_entries = NewEntryArray(shapes, sizeof(ShapeDescriptorEntry));
  v.joint_entries = NewEntryArray(joints, sizeof(JointDescriptor));
  // Stored after the three allocations, since NewEntryArray sets the local count to 0 on failure:
  // asked for 4 joints without memory for them, the record says 0 joints and the last loop is
  // skipped.
  v.actor_count = actors;
  v.shape_count = shapes;
  v.joint_count = joints;
  for (uint32_t i = 0; i < actors; ++i) ActorDescriptorInit(v.actor_entries + i * uint32_t(sizeof(ActorDescriptor)));
  for (uint32_t i = 0; i < shapes; ++i) {
    ShapeDescriptorEntry& e = GuestRef<ShapeDescriptorEntry>(v.shape_entries + i * uint32_t(sizeof(ShapeDescriptorEntry)));
    e.flags = 0;  // a fresh block: bits 5-6 would otherwise be whatever the heap left
    ShapeDescriptorMakeDefault(e);
  }
  for (uint32_t i = 0; i < joints; ++i) JointDescriptorInit(v.joint_entries + i * uint32_t(sizeof(JointDescriptor)));
}

uint32_t VariantShapeEntries(uint32_t record) {
  const BodyVariant& v = Variant(record);
  return v.shape_count != 0 ? uint32_t(v.shape_entries) : 0;
}

void BodyDefinitionRelease(uint32_t definition) {
  BodyDefinition& d = GuestRef<BodyDefinition>(definition);
  // The count must be at least 1 on entry: 0 would wrap to 65535 and return with nothing freed.
  d.user_count = uint16_t(d.user_count - 1);
  if (d.user_count != 0) return;
  if (definition != *g_default_body_definition) core::RegistryReleaseById(*core::g_object_directory, definition);
  const uint32_t variants = d.variants;
  // The entry arrays go first, while the variants that hold their addresses can still be read.
  for (uint32_t i = 0; variants != 0 && i < d.variant_count; ++i) {
    BodyVariant& v = Variant(variants + i * uint32_t(sizeof(BodyVariant)));
    FreeEntryArray(v.actor_entries, v.actor_count);
    FreeEntryArray(v.shape_entries, v.shape_count);
    FreeEntryArray(v.joint_entries, v.joint_count);
    v.flags = uint8_t(v.flags & ~kBodyVariantReleasedClears);
  }
  if (variants != 0) core::HeapFreeLocked(variants);
  core::HeapFreeLocked(definition);
}

void BodyDefinitionReleaseIfUnused(uint32_t definition) {
  if (definition == 0 || GuestRef<BodyDefinition>(definition).user_count != 0) return;
  // Raised to 1 so that the release takes it to 0 and runs its full course.
  GuestRef<BodyDefinition>(definition).user_count = 1;
  BodyDefinitionRelease(definition);
}

void GcMarkBodyDefinition(uint32_t definition) {
  // Values below the limit are taken as plain numbers, not addresses. A false from GcVisitObject
  // also ends the work before a field is touched.
  if (definition < core::kGcPlainNumberLimit || !core::GcVisitObject(definition)) return;
  BodyDefinition& d = GuestRef<BodyDefinition>(definition);
  const uint32_t variants = core::GcRelocateField(d.variants);
  if (variants < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < d.variant_count; ++i) {
    BodyVariant& v = Variant(variants + i * uint32_t(sizeof(BodyVariant)));
    core::GcRelocateField(v.actor_entries);
    core::GcRelocateField(v.shape_entries);
    core::GcRelocateField(v.joint_entries);
    core::GcRelocateField(v.last_built, 1);
  }
}

void ActorDescriptorInit(uint32_t entry) {
  ActorDescriptor& a = GuestRef<ActorDescriptor>(entry);
  a.flags = ActorDescriptorFlags::kDefault;
  a.node = 0;
  a.parent = 0;
  a.mass_entry = 0;
  a.linear_damping = 0;
  a.angular_damping = 0;
  math::FloatToUFloat16(&a.setting6, kActorSetting6Default);
  math::FloatToUFloat16(&a.max_angular_velocity, kActorMaxAngularVelocityDefault);
  math::FloatToUFloat16(&a.sleep_linear_velocity, kActorSleepVelocityDefault);
  math::FloatToUFloat16(&a.sleep_angular_velocity, kActorSleepVelocityDefault);
  math::FloatToUFloat16(&a.setting14, kPhysicsZero);
}

void JointDescriptorInit(uint32_t entry) {
  JointDescriptor& j = GuestRef<JointDescriptor>(entry);
  j.kind = JointDescriptorKind::kSpherical;
  j.first_actor = 0;
  j.second_actor = 0;
  j.node = 0;
  for (auto& h : j.vector_a) h = JointHalfFromFloat(kJointVectorDefault);
  for (auto& h : j.vector_b) h = JointHalfFromFloat(kJointVectorDefault);
  // The rows lie along z, y and x in that order, so they stand at right angles;
  // kJointFrameThirdRow sets the third one's length and sign.
  j.frame[0] = {kPhysicsZero, kPhysicsZero, kPhysicsUnit};
  j.frame[1] = {kPhysicsZero, kPhysicsUnit, kPhysicsZero};
  j.frame[2] = {kJointFrameThirdRow, kPhysicsZero, kPhysicsZero};
  j.anchor = {kPhysicsZero, kPhysicsZero, kPhysicsZero};
  j.block = {kPhysicsZero, kPhysicsZero, kPhysicsZero};
  j.gated_a = JointHalfFromFloat(kJointGatedDefault);
  j.gated_b = JointHalfFromFloat(kJointGatedDefault);
  j.vector_set_a = {kPhysicsZero, kPhysicsZero, kPhysicsZero};
  j.gated_c = JointHalfFromFloat(kJointGatedDefault);
  j.gated_d = JointHalfFromFloat(kJointGatedDefault);
  j.value_e = JointHalfFromFloat(kJointValueEDefault);
  j.value_f = JointHalfFromFloat(kJointValueFDefault);
}

bool Entry12ArrayInsertFront(uint32_t record) {
  BodyVariant& v = Variant(record);
  const uint32_t n = v.shape_count;
  // At 255 entries one more would make the count 256, which a byte stores as 0.
  if (n >= kMaxShapeEntries) return false;
  const uint32_t entries = core::HeapReallocLocked(v.shape_entries, (n + 1) * uint32_t(sizeof(ShapeDescriptorEntry)));
  if (entries == 0) return false;
  // Stored at once, since the old block may be gone after the reallocation; a failure has returned
  // above with the record unchanged.
  v.shape_entries = entries;
  // Source and target overlap, hence a move: with n = 2, entries 0 and 1 become 1 and 2, while
  // entry 0 still holds the old first entry's bytes. Its kKept bits therefore pass to the new
  // front entry.
  orvix::console::GuestMemmove(entries + uint32_t(sizeof(ShapeDescriptorEntry)), entries,
                               n * uint32_t(sizeof(ShapeDescriptorEntry)));
  v.shape_count = uint8_t(n + 1);
  if (n == 0) GuestRef<ShapeDescriptorEntry>(entries).flags = 0;  // fresh block: no bits to keep
  ShapeDescriptorMakeDefault(GuestRef<ShapeDescriptorEntry>(entries));
  return true;
}

}  // namespace tarn::physics
