// A loaded script class (ComponentDescriptor), the global class table, and the class's release
// by reference count with reference cycles broken, its final free and its collector step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/bit_set.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kMaxClassUses = 150;
inline constexpr uint32_t kClassTableCapacity = 4096;

// ComponentDescriptor::derived_uses flags of the cycle passes; clear outside a release.
struct CycleFlags {
  static constexpr uint16_t kCandidate = 1u << 13;
  static constexpr uint16_t kVisited = 1u << 14;
};
// ComponentDescriptor::base_uses: 2 per class that derives from this one, bit 0 once this class
// was released while derived classes still used it.
struct BaseUses {
  static constexpr uint16_t kReleased = 1;
  static constexpr uint16_t kPerDerived = 2;
};

struct ComponentDescriptor {
  be<uint16_t> ref_count;  // refCount: components of sets and classes that use this one
  uint8_t slot_count_a;
  uint8_t slot_count_b;
  be<uint32_t> class_data_size;  // of this class and its bases together
  be<uint32_t> data_size;        // of a component's per-object data block
  be<uint32_t> slots_a;          // slot_count_a code-record addresses (0 = none)
  be<uint32_t> slots_b;
  uint8_t slot_flag_a;  // 1 once slot_bits_a is built
  uint8_t slot_flag_b;
  uint8_t padding22[2];
  math::BitSet slot_bits_a;  // own-entry cache of slots_a
  math::BitSet slot_bits_b;
  be<uint32_t> class_data;         // class-level variables, or 0
  be<uint32_t> class_field_table;  // FieldTable of class_data
  be<uint32_t> field_table;        // FieldTable of the per-object data block
  be<uint32_t> base;               // the class this one derives from, or 0
  be<uint16_t> derived_uses;       // references held by other classes' uses; CycleFlags
  be<uint16_t> uses_count;
  be<uint32_t> relocated_word;  // relocated by the collector, read by nothing here
  be<uint32_t> uses[kMaxClassUses];
  be<uint16_t> serial;     // position in the class table
  be<uint16_t> base_uses;  // BaseUses
};
static_assert(offsetof(ComponentDescriptor, slot_count_a) == 2);
static_assert(offsetof(ComponentDescriptor, slots_a) == 12);
static_assert(offsetof(ComponentDescriptor, slot_flag_a) == 20);
static_assert(offsetof(ComponentDescriptor, slot_bits_a) == 24);
static_assert(offsetof(ComponentDescriptor, class_data) == 40);
static_assert(offsetof(ComponentDescriptor, base) == 52);
static_assert(offsetof(ComponentDescriptor, derived_uses) == 56);
static_assert(offsetof(ComponentDescriptor, uses) == 64);
static_assert(offsetof(ComponentDescriptor, serial) == 664);
static_assert(sizeof(ComponentDescriptor) == 668);

// The classes by serial.
struct ClassTable {
  be<uint32_t> count;
  be<uint32_t> classes[kClassTableCapacity];
};

extern bridge::PlacedGuestGlobal<ClassTable> g_class_table;        // the global class table

// Whether d is a loaded class: the class table holds it at its own serial. The kind check of a
// descriptor that came from outside (a script's argument).
bool ClassTableHolds(uint32_t d);
extern bridge::PlacedGuestGlobal<uint8_t> g_class_cycle_changed;  // the cycle passes' changed flag

// A class's per-object field table and data size; 0 for no class (a component whose class did
// not arrive holds 0).
uint32_t DescriptorFieldTable(uint32_t d);
uint32_t DescriptorDataSize(uint32_t d);

// Drops one reference (none for 0); a class that reaches 0, directly or because only its own cycle kept it,
// is released.
void DescriptorRelease(uint32_t d);
void DescriptorFree(uint32_t d);
// 1 when entry i of slots_a (slots_b) is the class's own, not the base's at the same position.
uint32_t DescriptorOwnsSlotA(uint32_t d, uint32_t i);
uint32_t DescriptorOwnsSlotB(uint32_t d, uint32_t i);
uint32_t DescriptorIsCandidate(uint32_t d);
// The address of the class-level variable at offset, in the classData of the class along the
// base chain that owns that offset.
uint32_t DescriptorClassDataAddress(uint32_t d, uint32_t offset);
void GcMarkDescriptor(uint32_t d);
// Marks the references that a code record's index list names.
void GcMarkIndexedRefs(uint32_t record);

}  // namespace tarn::script
