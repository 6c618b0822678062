// Fixture of the script runtime's class and component-set tests: the script VM fixture with an
// object directory of its own (indexed by id and by object address, so that objects registered in
// it have a kind), and builders of counted objects, field tables, value lists, classes, game
// objects and the heap's used-byte count.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/math/bit_set.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/param_def.h"
#include "game/script/class_loaders.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/field_table.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_walker.h"
#include "tests/support/script_vm_fixture.h"

namespace tarn::test {

// FieldDef flags of a reset level.
constexpr uint16_t Level(uint8_t level) { return uint16_t(level << script::FieldFlags::kLevelShift); }

struct FieldDesc {
  uint32_t size;
  uint32_t offset;
  uint16_t flags;      // FieldFlags and Level
  uint32_t value = 0;  // the default (small) or the address of its block (wide)
  uint32_t field_id = 0;
};

struct ValueDesc {
  uint16_t field;
  uint16_t flags;
  uint32_t value;
};

class ScriptObjectsTest : public ScriptVmTest {
 protected:
  static constexpr uint32_t kDirectoryEntries = 256;

  void SetUp() override {
    ScriptVmTest::SetUp();
    dir_ = NewZeroed(sizeof(core::IdRegistry));
    const uint32_t entries = NewZeroed(kDirectoryEntries * sizeof(core::IdRegistryEntry));
    ASSERT_NE(entries, 0u);
    for (uint32_t i = 0; i < kDirectoryEntries; ++i) At<core::IdRegistryEntry>(entries + 16 * i).id = 0x1000 + i;
    auto& d = At<core::IdRegistry>(dir_);
    d.entry_count = kDirectoryEntries;
    d.entries = entries;
    core::ObjectDirectoryBuildIndexes(dir_);
    *core::g_object_directory = dir_;
  }

  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    if (block != 0) orvix::console::GuestMemset(block, 0, size);
    return block;
  }

  // Keys object in the directory under the next element, with kind as its type.
  void Register(uint32_t object, uint16_t kind) {
    ASSERT_LT(next_element_, kDirectoryEntries);
    core::DirectoryEntry(dir_, next_element_)->type = kind;
    core::RegistryEntrySetObject(dir_, next_element_++, object);
  }
  bool Registered(uint32_t object) { return core::DirectoryFindObject(dir_, object) != core::kIdHashNotFound; }

  // A registered object with a u16 reference count first.
  // A counted object of the kind; a parameter definition is given its whole record, which its
  // release and mark read.
  uint32_t NewCounted(uint16_t kind, uint16_t count = 0, uint32_t size = 16) {
    if (kind == script::ObjectKind::kParamDef) size = std::max<uint32_t>(size, sizeof(objects::ParamDef));
    const uint32_t object = NewZeroed(size);
    At<orvix::be<uint16_t>>(object) = count;
    Register(object, kind);
    return object;
  }
  uint16_t Count(uint32_t object) { return At<orvix::be<uint16_t>>(object); }

  uint32_t NewFieldTable(const std::vector<FieldDesc>& fields) {
    const uint32_t n = uint32_t(fields.size());
    const uint32_t table = NewZeroed(script::FieldTableBytes(n));
    auto& t = At<script::FieldTable>(table);
    t.field_count = n;
    t.field_count_copy = n;
    for (uint32_t i = 0; i < n; ++i) {
      auto& def = At<script::FieldDef>(script::FieldDefAt(table, i));
      def.field_id = fields[i].field_id;
      def.size = fields[i].size;
      def.offset = fields[i].offset;
      def.flags = fields[i].flags;
      def.value = fields[i].value;
    }
    return table;
  }

  uint32_t NewValueList(const std::vector<ValueDesc>& values) {
    const uint32_t n = uint32_t(values.size());
    const uint32_t list = NewZeroed(script::ValueListBytes(n));
    At<script::ValueList>(list).count = n;
    At<script::ValueList>(list).capacity = n;
    for (uint32_t i = 0; i < n; ++i) {
      auto& e = At<script::ValueListEntry>(script::ValueEntryAt(list, i));
      e.field = values[i].field;
      e.flags = values[i].flags;
      e.value = values[i].value;
    }
    return list;
  }

  // A block of the given big-endian words.
  uint32_t NewWords(const std::vector<uint32_t>& words) {
    const uint32_t block = NewZeroed(uint32_t(4 * words.size()));
    for (size_t i = 0; i < words.size(); ++i) At<orvix::be<uint32_t>>(block + uint32_t(4 * i)) = words[i];
    return block;
  }

  // A class entered in the class table, as the loader leaves it once its deferred call ran.
  uint32_t NewClass(uint32_t data_size, uint32_t field_table = 0, uint32_t base = 0,
                    const std::vector<uint32_t>& uses = {}) {
    const uint32_t d = NewZeroed(sizeof(script::ComponentDescriptor));
    auto& c = At<script::ComponentDescriptor>(d);
    auto& classes = *script::g_class_table;
    c.serial = uint16_t(uint32_t(classes.count));
    classes.classes[classes.count] = d;
    classes.count = classes.count + 1;
    c.data_size = data_size;
    c.field_table = field_table;
    c.base = base;
    c.uses_count = uint16_t(uses.size());
    for (size_t j = 0; j < uses.size(); ++j) {
      c.uses[j] = uses[j];
      auto& y = Class(uses[j]);
      y.ref_count = uint16_t(y.ref_count + 1);
      y.derived_uses = uint16_t(y.derived_uses + 1);
    }
    if (base != 0) Class(base).base_uses = uint16_t(Class(base).base_uses + script::BaseUses::kPerDerived);
    Register(d, script::ScriptResourceKind::kClass);
    return d;
  }
  script::ComponentDescriptor& Class(uint32_t d) { return At<script::ComponentDescriptor>(d); }
  // Adds a use of y to x after both were made (for cycles).
  void AddUse(uint32_t x, uint32_t y) {
    auto& c = Class(x);
    c.uses[c.uses_count] = y;
    c.uses_count = uint16_t(c.uses_count + 1);
    Class(y).ref_count = uint16_t(Class(y).ref_count + 1);
    Class(y).derived_uses = uint16_t(Class(y).derived_uses + 1);
  }

  // Gives the class a slotsA table of these code records, with its own-entry bits.
  void SetSlotsA(uint32_t d, const std::vector<uint32_t>& records) {
    auto& c = Class(d);
    c.slots_a = NewWords(records);
    c.slot_count_a = uint8_t(records.size());
    math::BitSetInit(d + uint32_t(offsetof(script::ComponentDescriptor, slot_bits_a)), uint32_t(records.size()));
  }
  // A code record without references: its word count (1) and the empty index list.
  uint32_t NewCodeRecord() { return NewWords({1u << 16, 0xFFFF0000}); }

  script::ComponentSet& Set(uint32_t set) { return At<script::ComponentSet>(set); }
  script::ComponentEntry& Entry(uint32_t set, uint32_t k) {
    return At<script::ComponentEntry>(set + script::ComponentSetBytes(k));
  }

  // A game object whose extension holds set.
  uint32_t NewGameObject(uint32_t set) {
    // A record the object services made, so that natives take it for a live object; zeroed.
    const uint32_t object = objects::AllocObjectRecord();
    EXPECT_NE(object, 0u);
    orvix::console::GuestMemset(object, 0, sizeof(objects::GameObject));
    const uint32_t ext = NewZeroed(sizeof(objects::ObjectExtension));
    At<objects::GameObject>(object).ext = ext;
    At<objects::GameObject>(object).type = objects::ObjectTypeBits::kComponentSet;
    At<objects::ObjectExtension>(ext).component_set = set;
    return object;
  }

  // Whether the block of a payload is free (fast-list blocks included).
  bool Freed(uint32_t payload) {
    HeapWalk walk;
    EXPECT_TRUE(CheckHeapInvariants(&walk));
    const WalkedBlock* block = walk.Find(core::BlockOfPayload(payload));
    return block == nullptr || !block->in_use || block->fast;
  }

  uint32_t UsedBytes() {
    if (summary_ == 0) summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }

  uint32_t dir_ = 0;
  uint32_t next_element_ = 0;
  uint32_t summary_ = 0;
};

}  // namespace tarn::test
