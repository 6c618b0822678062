/*
 * Applies, copies, frees and garbage-collects the values that field tables and value lists hold
 * for blocks of guest memory. A table's definitions give a field's offset, size and flags, while a
 * list entry holds a field index, its flags and a value word, so sizes have to be looked up in the
 * table. Small values sit in the value word itself; wider ones sit in a heap block whose address
 * the word holds. Cloning a list takes new blocks and reference counts, and destroying it gives
 * them back, so the two have to follow the same rules.
 */
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/script/field_table.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

namespace {

using core::GuestRef;

FieldDef& Def(uint32_t table, uint32_t i) { return GuestRef<FieldDef>(FieldDefAt(table, i)); }
ValueListEntry& Entry(uint32_t list, uint32_t i) { return GuestRef<ValueListEntry>(ValueEntryAt(list, i)); }

// Whether a field of def's size at def's offset lies inside a block of size bytes.
bool FitsBlock(const FieldDef& def, uint32_t size) { return def.size <= size && def.offset <= size - def.size; }

void LogOutside(const char* what, const FieldDef& def, uint32_t size) {
  ORVIX_LOG_ERROR(ScriptLog(), "{}: field {:#x} ({} bytes at {}) lies outside its block of {} bytes; left alone", what,
                  uint32_t(def.field_id), uint32_t(def.size), uint32_t(def.offset), size);
}

// Writes value (small) or copies def.size bytes from the block at value (wide) into the field.
void StoreValue(const FieldDef& def, uint32_t block, uint32_t value) {
  const uint32_t at = block + def.offset;
  if (def.small()) {
    FieldStoreSmall(at, def.size, value);
  } else {
    orvix::console::GuestMemcpy(at, value, def.size);
  }
}

// Calls f on the address of each reference word of a value: the value word itself for a 4-byte
// field, each of the size / 4 words of the block for a wider one.
template <typename F>
void ForEachReferenceWord(uint32_t size, uint32_t value_word, F f) {
  // Sizes below four bytes cannot hold a reference and match neither branch, so f is not called
  // for them.
  if (size == kSmallFieldBytes) {
    f(value_word);
  } else if (size > kSmallFieldBytes) {
    const uint32_t block = GuestRef<be<uint32_t>>(value_word);
    // The division rounds down: a 12-byte value gives the words at block, block + 4 and block + 8.
    for (uint32_t k = 0; k < size / 4; ++k) f(block + 4 * k);
  }
}

// A zero word names no object, so there is no count to give back.
void ReleaseWord(uint32_t w) {
  const uint32_t p = GuestRef<be<uint32_t>>(w);
  if (p != 0) KindRelease(p);
}

void AddRefWord(uint32_t w) {
  const uint32_t p = GuestRef<be<uint32_t>>(w);
  if (p != 0) KindAddRef(p);
}

// The heap lock is held for this one free only, so a walk over many values takes and drops it once
// per block.
void FreeLocked(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

}  // namespace

// Sizes 1 and 2 take the low bytes of value, size 3 takes the top three. 0x11223344 is stored as
// 44, as 33 44, as 11 22 33 and as 11 22 33 44 for sizes 1 to 4; other sizes write nothing.
void FieldStoreSmall(uint32_t address, uint32_t size, uint32_t value) {
  switch (size) {
    case 1:
      GuestRef<uint8_t>(address) = uint8_t(value);
      break;
    case 2:
      GuestRef<be<uint16_t>>(address) = uint16_t(value);
      break;
    case 3:
      GuestRef<uint8_t>(address) = uint8_t(value >> 24);
      GuestRef<uint8_t>(address + 1) = uint8_t(value >> 16);
      GuestRef<uint8_t>(address + 2) = uint8_t(value >> 8);
      break;
    case 4:
      GuestRef<be<uint32_t>>(address) = value;
      break;
    default:
      break;
  }
}

void FieldTableApplyDefaults(uint32_t table, uint32_t block, uint8_t depth, uint32_t size) {
  const uint32_t n = GuestRef<FieldTable>(table).field_count;
  for (uint32_t i = 0; i < n; ++i) {
    const FieldDef& def = Def(table, i);
    if (!def.rewritten_by(depth)) continue;
    // Offset and size come from the table but the block's size from the caller, so they are
    // compared before any write. In a block of 16 bytes a 4-byte field fits at offset 12 but not
    // at 13.
    if (!FitsBlock(def, size)) {
      LogOutside("FieldTableApplyDefaults", def, size);
      continue;
    }
    if ((def.flags & FieldFlags::kHasDefault) != 0) {
      // The bytes are copied as they are: references in a default get no added count here.
      StoreValue(def, block, def.value);
    } else if (def.small()) {
      FieldStoreSmall(block + def.offset, def.size, 0);
    } else {
      orvix::console::GuestMemset(block + def.offset, 0, def.size);
    }
  }
}

// Entries are applied in list order, so when two name the same field the later value stands.
void ValueListApply(uint32_t list, uint32_t block, uint8_t depth, uint32_t table, uint32_t size) {
  const uint32_t n = GuestRef<ValueList>(list).count;
  const uint32_t fields = GuestRef<FieldTable>(table).field_count;
  for (uint32_t i = 0; i < n; ++i) {
    const ValueListEntry& e = Entry(list, i);
    if (e.field >= fields) continue;  // a field id the table did not hold
    const FieldDef& def = Def(table, e.field);
    if (!def.rewritten_by(depth)) continue;
    if (!FitsBlock(def, size)) {
      LogOutside("ValueListApply", def, size);
      continue;
    }
    StoreValue(def, block, e.value);
  }
}

// Makes a list that can be destroyed independently of its source: wide values get blocks of their
// own and references an added count. With table 0 the sizes are unknown, so value words are copied
// as they are. Returns 0 when the list itself cannot be allocated.
uint32_t ValueListClone(uint32_t list, uint32_t table) {
  const uint32_t n = GuestRef<ValueList>(list).count;
  const uint32_t clone = core::NewLocked(ValueListBytes(n));
  if (clone == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for a copy of a value list of {} entries", n);
    return 0;
  }
  ValueList& c = GuestRef<ValueList>(clone);
  c.count = n;
  c.capacity = n;
  const uint32_t fields = table != 0 ? uint32_t(GuestRef<FieldTable>(table).field_count) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    const ValueListEntry& from = Entry(list, i);
    ValueListEntry& to = Entry(clone, i);
    to.field = from.field;
    to.flags = from.flags;
    to.value = from.value;
    // ValueListDestroy skips the same entries, so no count is released there that was not added
    // here.
    if (table == 0 || from.field >= fields) continue;
    const FieldDef& def = Def(table, from.field);
    if (!def.small()) {
      const uint32_t copy = core::NewLocked(def.size);
      if (copy != 0) orvix::console::GuestMemcpy(copy, from.value, def.size);
      // Replaces the source's block address, which was copied above; if both lists kept it,
      // destroying them would free the block twice.
      to.value = copy;
      if (copy == 0) {
        ORVIX_LOG_ERROR(ScriptLog(), "no heap for a copy of a {}-byte value; the copy holds none", uint32_t(def.size));
        // The entry keeps its place in the count but names no field, and the reference step is
        // skipped because there is no block to read.
        to.field = kNoField;
        continue;
      }
    }
    if ((def.flags & FieldFlags::kReference) != 0) {
      // Has to follow the block copy, since a wide value's references are read through the clone's
      // own value word.
      ForEachReferenceWord(def.size, ValueEntryAt(clone, i) + offsetof(ValueListEntry, value), AddRefWord);
    }
  }
  return clone;
}

// Frees what the entries own and then the list. The table has to be the one the entries' indices
// refer to; with table 0 only the list's own block is freed.
void ValueListDestroy(uint32_t list, uint32_t table) {
  const uint32_t n = GuestRef<ValueList>(list).count;
  if (n != 0 && table != 0) {
    const uint32_t fields = GuestRef<FieldTable>(table).field_count;
    for (uint32_t i = 0; i < n; ++i) {
      const ValueListEntry& e = Entry(list, i);
      if (e.field >= fields) continue;
      const FieldDef& def = Def(table, e.field);
      const uint32_t value_word = ValueEntryAt(list, i) + offsetof(ValueListEntry, value);
      // References go before the block, because the walk reads them out of it.
      if ((def.flags & FieldFlags::kReference) != 0) ForEachReferenceWord(def.size, value_word, ReleaseWord);
      if (!def.small() && e.value != 0) FreeLocked(e.value);
    }
  }
  FreeLocked(list);
}

// Treats defaults as ValueListDestroy treats entries, and frees the table last because the loop
// reads the definitions from it.
void FieldTableDestroy(uint32_t table) {
  const uint32_t n = GuestRef<FieldTable>(table).field_count;
  for (uint32_t i = 0; i < n; ++i) {
    const FieldDef& def = Def(table, i);
    if ((def.flags & FieldFlags::kHasDefault) == 0) continue;
    const uint32_t value_word = FieldDefAt(table, i) + offsetof(FieldDef, value);
    if ((def.flags & FieldFlags::kReference) != 0) ForEachReferenceWord(def.size, value_word, ReleaseWord);
    if (!def.small() && def.value != 0) FreeLocked(def.value);
  }
  FreeLocked(table);
}

void GcMarkFieldTable(uint32_t table) {
  if (!core::GcVisitObject(table)) return;
  const uint32_t n = GuestRef<FieldTable>(table).field_count;
  for (uint32_t i = 0; i < n; ++i) {
    FieldDef& def = Def(table, i);
    if ((def.flags & FieldFlags::kHasDefault) == 0) continue;
    const uint32_t value_word = FieldDefAt(table, i) + offsetof(FieldDef, value);
    if (def.small()) {
      // A small value is marked for either flag, whereas the words of a wide one are marked for
      // kReference alone.
      if ((def.flags & (FieldFlags::kReference | FieldFlags::kTraced)) != 0) GcMarkKindRef(value_word);
      continue;
    }
    // The walk below uses the address returned here, not the one read earlier, since the block may
    // have moved.
    const uint32_t block = core::GcRelocateField(def.value);
    if ((def.flags & FieldFlags::kReference) == 0 || block == 0) continue;
    for (uint32_t k = 0; k < def.size / 4; ++k) GcMarkKindRef(block + 4 * k);
  }
}

// The reference flag is read from the entry and not from the definition, so references are still
// marked when table is 0; the table supplies only the size.
void GcMarkValueList(uint32_t list, uint32_t table) {
  if (!core::GcVisitObject(list)) return;
  const uint32_t n = GuestRef<ValueList>(list).count;
  const uint32_t fields = table != 0 ? uint32_t(GuestRef<FieldTable>(table).field_count) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    ValueListEntry& e = Entry(list, i);
    const uint32_t value_word = ValueEntryAt(list, i) + offsetof(ValueListEntry, value);
    const bool reference = (e.flags & FieldFlags::kReference) != 0;
    // Without its definition an entry's size is unknown: its value word is all there is.
    const uint32_t size = e.field < fields ? uint32_t(Def(table, e.field).size) : kSmallFieldBytes;
    if (size <= kSmallFieldBytes) {
      if (reference) GcMarkKindRef(value_word);
      continue;
    }
    // Comes before the reference test, so that a wide value without references has its block
    // relocated too.
    const uint32_t block = core::GcRelocateField(e.value);
    if (!reference || block == 0) continue;
    for (uint32_t k = 0; k < size / 4; ++k) GcMarkKindRef(block + 4 * k);
  }
}

}  // namespace tarn::script
