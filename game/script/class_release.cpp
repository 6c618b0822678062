// Release of script classes by reference count. Components hold references on their class,
// classes hold references on the classes in their uses, and derived classes hold their base
// through base_uses. A release that leaves a class referenced only by classes it reaches itself
// checks whether a cycle is all that keeps it; if so the cycle's references to it go.
#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/math/bit_set.h"
#include "game/script/class_loaders.h"
#include "game/script/component_descriptor.h"
#include "game/script/field_table.h"
#include "game/script/script_vm.h"

namespace tarn::script {

// ClassTableRemove keeps the entries packed by moving the last one into the hole, so a class's
// index can change when another class is released.
bridge::PlacedGuestGlobal<ClassTable> g_class_table{"script.class_table"};
// MarkPass only raises this; BreakCycle zeroes it before each pass and repeats until a pass leaves
// it 0.
bridge::PlacedGuestGlobal<uint8_t> g_class_cycle_changed{"script.class_cycle_changed"};

namespace {

using core::GuestRef;

ComponentDescriptor& Desc(uint32_t d) { return GuestRef<ComponentDescriptor>(d); }

// The flags share a halfword with the count of uses: the count has to stay below 8192, and
// comparing derived_uses with ref_count means something only while both flags are clear.
bool HasFlag(uint32_t d, uint16_t flag) { return (Desc(d).derived_uses & flag) != 0; }
void SetFlag(uint32_t d, uint16_t flag) { Desc(d).derived_uses = uint16_t(Desc(d).derived_uses | flag); }
void ClearFlag(uint32_t d, uint16_t flag) { Desc(d).derived_uses = uint16_t(Desc(d).derived_uses & ~flag); }

uint32_t Use(uint32_t d, uint32_t j) { return Desc(d).uses[j]; }
// A count above 150 is cut to the length of the uses array. Entries may be 0, so the walks skip
// those instead of stopping at them.
uint32_t UsesCount(uint32_t d) { return std::min<uint32_t>(Desc(d).uses_count, kMaxClassUses); }

void FreeLocked(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

// The cycle passes over the classes reachable through uses.

void MarkPass(uint32_t x) {
  // Set before the recursion, so a cycle of uses ends at a class already entered.
  SetFlag(x, CycleFlags::kVisited);
  for (uint32_t j = 0; j < UsesCount(x); ++j) {
    const uint32_t y = Use(x, j);
    if (y == 0) continue;
    if (!HasFlag(y, CycleFlags::kVisited)) MarkPass(y);
    // Candidate means that d can be reached from x. One pass can miss a class: with d using A, A
    // using B then d, and B using A, B looks at A before A is a candidate. The next pass catches
    // B, and a third changes nothing.
    if (HasFlag(y, CycleFlags::kCandidate) && !HasFlag(x, CycleFlags::kCandidate)) {
      SetFlag(x, CycleFlags::kCandidate);
      *g_class_cycle_changed = 1;
    }
  }
}

// Follows only classes that still have the visited flag and clears it on entry, so it ends on
// cycles and reaches what the MarkPass before it reached.
void ClearPass(uint32_t x) {
  ClearFlag(x, CycleFlags::kVisited);
  for (uint32_t j = 0; j < UsesCount(x); ++j) {
    const uint32_t y = Use(x, j);
    if (y != 0 && HasFlag(y, CycleFlags::kVisited)) ClearPass(y);
  }
}

// Consumes the visited flags of the last MarkPass, so each class is entered once and each use is
// subtracted once. What remains in a ref_count are the references from outside the classes
// reachable from d.
void SubtractPass(uint32_t x) {
  ClearFlag(x, CycleFlags::kVisited);
  for (uint32_t j = 0; j < UsesCount(x); ++j) {
    const uint32_t y = Use(x, j);
    if (y == 0) continue;
    Desc(y).ref_count = uint16_t(Desc(y).ref_count - 1);
    if (HasFlag(y, CycleFlags::kVisited)) SubtractPass(y);
  }
}

bool CheckPass(uint32_t x) {
  // Visited is set again here because RestorePass finds its way by it.
  SetFlag(x, CycleFlags::kVisited);
  bool result = true;
  for (uint32_t j = 0; j < UsesCount(x); ++j) {
    const uint32_t y = Use(x, j);
    if (y == 0) continue;
    // A class that leads to d and still has a count is held from outside, and so keeps d alive
    // too.
    if (HasFlag(y, CycleFlags::kCandidate) && Desc(x).ref_count != 0) result = false;
    // The call stands before the && so that a false result does not cut the walk short: a class
    // left unvisited would not get its counts back in RestorePass.
    if (!HasFlag(y, CycleFlags::kVisited)) result = CheckPass(y) && result;
  }
  return result;
}

// Undoes SubtractPass use by use and clears both flags. Uses of victim are taken out instead of
// counted again, which leaves its ref_count at 0; victim 0 matches nothing, since zero entries are
// skipped first.
void RestorePass(uint32_t x, uint32_t victim) {
  ClearFlag(x, CycleFlags::kCandidate | CycleFlags::kVisited);
  ComponentDescriptor& c = Desc(x);
  for (uint32_t j = 0; j < UsesCount(x);) {
    const uint32_t y = Use(x, j);
    if (y == 0) {
      ++j;
      continue;
    }
    if (HasFlag(y, CycleFlags::kVisited)) RestorePass(y, victim);
    if (y == victim) {
      // The count is read again for each removal because the list shrinks while it is walked.
      const uint32_t n = UsesCount(x);
      for (uint32_t k = j; k + 1 < n; ++k) c.uses[k] = uint32_t(c.uses[k + 1]);
      c.uses_count = uint16_t(n - 1);
      continue;  // position j holds the next entry now
    }
    Desc(y).ref_count = uint16_t(Desc(y).ref_count + 1);
    ++j;
  }
}

// Whether d is kept alive only by a reference cycle through itself; if so the cycle's references
// to d are removed and its count stays 0. Otherwise every count is as it was.
void BreakCycle(uint32_t d) {
  // Example: d and B use each other and nothing else holds them, so both counts are 1.
  // SubtractPass takes both to 0, CheckPass finds no outside holder, and RestorePass drops B's use
  // of d and returns B to 1. Were a component also holding B, its count would stay at 1 after the
  // subtraction and everything would be restored.
  SetFlag(d, CycleFlags::kCandidate);
  *g_class_cycle_changed = 0;
  MarkPass(d);
  while (*g_class_cycle_changed != 0) {
    ClearPass(d);
    *g_class_cycle_changed = 0;
    MarkPass(d);
  }
  SubtractPass(d);
  // Read before RestorePass, which adds the subtracted references back.
  const bool zero = Desc(d).ref_count == 0;
  const bool only_cycle = CheckPass(d);
  RestorePass(d, zero && only_cycle ? d : 0);
}

template <bool kB>
uint32_t OwnsSlot(uint32_t d, uint32_t i) {
  ComponentDescriptor& c = Desc(d);
  uint8_t& flag = kB ? c.slot_flag_b : c.slot_flag_a;
  const uint32_t bits = d + uint32_t(kB ? offsetof(ComponentDescriptor, slot_bits_b)
                                        : offsetof(ComponentDescriptor, slot_bits_a));
  // Built on the first question and kept, so later changes to single bits by ReleaseOwnSlots last.
  // The base's slot table must still exist at that moment.
  if (flag == 0) {
    const uint32_t base = c.base;
    const uint32_t slots = kB ? c.slots_b : c.slots_a;
    const uint32_t n = GuestRef<math::BitSet>(bits).count;
    for (uint32_t k = 0; k < n; ++k) {
      bool own = true;
      if (base != 0) {
        const ComponentDescriptor& b = Desc(base);
        const uint32_t base_count = kB ? b.slot_count_b : b.slot_count_a;
        const uint32_t base_slots = kB ? b.slots_b : b.slots_a;
        // With base slots {P, Q} and class slots {P, R, S}, the bits become 0, 1, 1: P is
        // inherited, R replaces Q, and S lies past the base's end.
        own = !(k < base_count && GuestRef<be<uint32_t>>(base_slots + 4 * k) == GuestRef<be<uint32_t>>(slots + 4 * k));
      }
      math::BitSetAssign(bits, k, own);
    }
    flag = 1;
  }
  return math::BitSetTest(bits, i) ? 1 : 0;
}

// The own test of the collector: the same rule without the cache.
template <bool kB>
bool OwnsSlotInline(uint32_t d, uint32_t i) {
  const ComponentDescriptor& c = Desc(d);
  if (c.base == 0) return true;
  const ComponentDescriptor& b = Desc(c.base);
  const uint32_t base_count = kB ? b.slot_count_b : b.slot_count_a;
  // Positions past the base's table cannot be inherited, and reading the base there would run off
  // its end.
  if (i >= base_count) return true;
  const uint32_t base_slots = kB ? b.slots_b : b.slots_a;
  const uint32_t slots = kB ? c.slots_b : c.slots_a;
  return GuestRef<be<uint32_t>>(base_slots + 4 * i) != GuestRef<be<uint32_t>>(slots + 4 * i);
}

// A slot id may name a redirect, whose target's kind shows only once it is followed: an entry
// that the registry holds as anything but a code record is not the class's record to walk,
// release or free.
bool ForeignRecord(uint32_t record) {
  const uint16_t kind = ObjectKindOf(record);
  // A record without any registry entry has kind kNone and is not foreign; ReleaseOwnSlots deals
  // with that case itself.
  return kind != ObjectKind::kNone && kind != ScriptResourceKind::kCodeRecordA &&
         kind != ScriptResourceKind::kCodeRecordB;
}

// Step one of a release for one slot table: the references of the class's own code records go,
// and so do the records' registry entries; an own record that the registry does not know is left
// to the collector.
template <bool kB>
void ReleaseOwnSlots(uint32_t d) {
  const uint32_t dir = *core::g_object_directory;
  const ComponentDescriptor& c = Desc(d);
  const uint32_t n = kB ? c.slot_count_b : c.slot_count_a;
  const uint32_t slots = kB ? c.slots_b : c.slots_a;
  const uint32_t bits = d + uint32_t(kB ? offsetof(ComponentDescriptor, slot_bits_b)
                                        : offsetof(ComponentDescriptor, slot_bits_a));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t record = GuestRef<be<uint32_t>>(slots + 4 * i);
    // OwnsSlot comes before any bit is changed below, since building the cache afterwards would
    // overwrite the change.
    if (record == 0 || OwnsSlot<kB>(d, i) == 0) continue;
    if (ForeignRecord(record)) {
      math::BitSetAssign(bits, i, false);
      continue;
    }
    ReleaseIndexedRefs(record);
    // Without a directory nothing can be found, so the record is treated as unknown to the
    // registry.
    const int32_t e = dir != 0 ? core::DirectoryFindObject(dir, record) : core::kIdHashNotFound;
    if (e != core::kIdHashNotFound) {
      core::RegistryReleaseIndex(dir, uint32_t(e));
    } else {
      // Clearing the own bit is what makes FreeOwnSlots pass over the record later.
      math::BitSetAssign(bits, i, false);
    }
  }
}

// Reads the bits as ReleaseOwnSlots left them, so only own records whose registry entry was
// released there are freed.
template <bool kB>
void FreeOwnSlots(uint32_t d) {
  const ComponentDescriptor& c = Desc(d);
  const uint32_t n = kB ? c.slot_count_b : c.slot_count_a;
  const uint32_t slots = kB ? c.slots_b : c.slots_a;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t record = GuestRef<be<uint32_t>>(slots + 4 * i);
    if (record != 0 && OwnsSlot<kB>(d, i) != 0) FreeLocked(record);
  }
}

// Whether a class of the class table other than d holds table: the registry gives every class
// that names a table's id the one table it built.
bool TableHeldElsewhere(uint32_t table, uint32_t d) {
  const ClassTable& t = *g_class_table;
  const uint32_t n = std::min<uint32_t>(t.count, kClassTableCapacity);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t other = t.classes[i];
    // d is still in the class table while its tables are dropped, so it must not count as another
    // holder.
    if (other == 0 || other == d) continue;
    if (Desc(other).class_field_table == table || Desc(other).field_table == table) return true;
  }
  return false;
}

// The table goes with the last class that holds it.
void DropTable(uint32_t table, uint32_t d) {
  if (table == 0 || TableHeldElsewhere(table, d)) return;
  core::RegistryReleaseById(*core::g_object_directory, table);
  FieldTableDestroy(table);
}

void ClassTableRemove(uint32_t d) {
  ClassTable& t = *g_class_table;
  const uint32_t count = t.count;
  const uint32_t serial = Desc(d).serial;
  // The serial alone proves nothing, as a class that was never entered may carry the index of
  // another one; the entry has to name d itself.
  if (serial >= count || t.classes[serial] != d) return;  // never entered
  const uint32_t last = t.classes[count - 1];
  // With 5 classes and serial 1, the class at 4 moves to 1 and takes serial 1, entry 4 becomes 0
  // and the count 4. Without the new serial, ClassTableHolds would deny the moved class.
  if (serial != count - 1) {
    t.classes[serial] = last;
    Desc(last).serial = uint16_t(serial);
  }
  t.classes[count - 1] = 0;
  t.count = count - 1;
}

// Relocates inherited entries as well, because each class has its own copy of the addresses.
template <bool kB>
void MarkSlots(uint32_t d) {
  ComponentDescriptor& c = Desc(d);
  const uint32_t n = kB ? c.slot_count_b : c.slot_count_a;
  const uint32_t slots = kB ? c.slots_b : c.slots_a;
  if (slots == 0) return;
  for (uint32_t i = 0; i < n; ++i) core::GcRelocateField(GuestRef<be<uint32_t>>(slots + 4 * i));
}

// Inherited records are left to the base's own marking. GcMarkIndexedRefs does not remember which
// records it has seen, so the own test is what keeps a shared record from being walked once per
// class.
template <bool kB>
void MarkOwnRecords(uint32_t d) {
  const ComponentDescriptor& c = Desc(d);
  const uint32_t n = kB ? c.slot_count_b : c.slot_count_a;
  const uint32_t slots = kB ? c.slots_b : c.slots_a;
  if (slots == 0) return;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t record = GuestRef<be<uint32_t>>(slots + 4 * i);
    if (record != 0 && OwnsSlotInline<kB>(d, i) && !ForeignRecord(record)) GcMarkIndexedRefs(record);
  }
}

void MarkClassDataReferences(uint32_t d) {
  const ComponentDescriptor& c = Desc(d);
  const uint32_t table = c.class_field_table;
  const uint32_t data = c.class_data;
  const uint32_t size = c.class_data_size;
  if (table == 0 || data == 0) return;
  const uint32_t n = GuestRef<FieldTable>(table).field_count;
  for (uint32_t i = 0; i < n; ++i) {
    const FieldDef& def = GuestRef<FieldDef>(FieldDefAt(table, i));
    if ((def.flags & FieldFlags::kReference) == 0 || def.size < 4) continue;
    const uint32_t words = def.size / 4;
    // The offset is tested first so that the subtraction cannot wrap. With 40 bytes of class data,
    // a field of 8 bytes at offset 36 has 2 words but room for 1, and is skipped whole.
    if (def.offset > size || words > (size - def.offset) / 4) continue;  // outside the class data
    for (uint32_t k = 0; k < words; ++k) GcMarkKindRef(data + def.offset + 4 * k);
  }
}

}  // namespace

bool ClassTableHolds(uint32_t d) {
  const ComponentDescriptor* c = core::GuestRecordOrNull<const ComponentDescriptor>(d);
  const ClassTable& t = *g_class_table;
  // The class states its serial and the table confirms it, which needs no search. A removed class
  // fails, as its old position is past the count or holds another class.
  return c != nullptr && c->serial < std::min<uint32_t>(t.count, kClassTableCapacity) && t.classes[c->serial] == d;
}

uint32_t DescriptorOwnsSlotA(uint32_t d, uint32_t i) { return OwnsSlot<false>(d, i); }
uint32_t DescriptorOwnsSlotB(uint32_t d, uint32_t i) { return OwnsSlot<true>(d, i); }
uint32_t DescriptorIsCandidate(uint32_t d) { return HasFlag(d, CycleFlags::kCandidate) ? 1 : 0; }

// Offsets are not rebased per class. With a base of 16 bytes and a derived class of 24, offset 8
// gives the base's block plus 8, and offset 20 the derived class's block plus 20.
uint32_t DescriptorClassDataAddress(uint32_t d, uint32_t offset) {
  while (Desc(d).base != 0 && offset < Desc(Desc(d).base).class_data_size) d = Desc(d).base;
  return offset + Desc(d).class_data;
}

uint32_t DescriptorFieldTable(uint32_t d) { return d != 0 ? uint32_t(Desc(d).field_table) : 0; }
uint32_t DescriptorDataSize(uint32_t d) { return d != 0 ? uint32_t(Desc(d).data_size) : 0; }

// The caller must own the reference it drops, since a count of 0 would wrap to 65535.
void DescriptorRelease(uint32_t d) {
  if (d == 0) return;
  ComponentDescriptor& c = Desc(d);
  c.ref_count = uint16_t(c.ref_count - 1);
  // Equal counts mean that only uses of classes are left, no component. A class without uses
  // cannot be part of a cycle, so the passes are spared for it.
  if (c.ref_count == c.derived_uses && c.ref_count != 0 && c.uses_count != 0) BreakCycle(d);
  if (c.ref_count != 0) return;

  ReleaseOwnSlots<false>(d);
  ReleaseOwnSlots<true>(d);
  // The recursion cannot come back to d: its count is 0, and BreakCycle has removed the uses of d
  // among the classes reached from here.
  for (uint32_t j = 0; j < UsesCount(d); ++j) {
    const uint32_t y = Use(d, j);
    if (y == 0) continue;
    // Lowered before the release, which may free y, and so that the test inside compares matching
    // counts. With 3 references, 2 from uses, y goes to 2 and 1; with the old 2 it would start a
    // needless cycle check.
    Desc(y).derived_uses = uint16_t(Desc(y).derived_uses - 1);
    DescriptorRelease(y);
  }
  if (c.class_data_size != 0 && c.class_data != 0) FreeLocked(c.class_data);
  // The descriptor can outlive this call as a base, and a zero here makes MarkClassDataReferences
  // pass over the freed block.
  c.class_data = 0;
  // Kept in a local because the field is zeroed before the comparison with field_table needs it.
  const uint32_t class_table = c.class_field_table;
  DropTable(class_table, d);
  c.class_field_table = 0;
  if (c.field_table != class_table) DropTable(c.field_table, d);  // one table named twice goes once
  c.field_table = 0;
  core::RegistryReleaseById(*core::g_object_directory, d);
  ClassTableRemove(d);
  // Derived classes still compare their slots with this one's, so while any remain only the
  // released bit is set, and the last of them frees the descriptor.
  if ((c.base_uses & ~BaseUses::kReleased) == 0) {
    DescriptorFree(d);
  } else {
    c.base_uses = uint16_t(c.base_uses | BaseUses::kReleased);
  }
}

void DescriptorFree(uint32_t d) {
  ComponentDescriptor& c = Desc(d);
  // The own records go first, while the bits, the slot tables and the base that the own test reads
  // are still there.
  FreeOwnSlots<false>(d);
  FreeOwnSlots<true>(d);
  math::BitSetResize(d + uint32_t(offsetof(ComponentDescriptor, slot_bits_a)), 0);
  math::BitSetResize(d + uint32_t(offsetof(ComponentDescriptor, slot_bits_b)), 0);
  if (c.slots_a != 0) FreeLocked(c.slots_a);
  if (c.slots_b != 0) FreeLocked(c.slots_b);
  c.slots_a = 0;
  c.slots_b = 0;
  if (const uint32_t base = c.base; base != 0) {
    ComponentDescriptor& b = Desc(base);
    const uint16_t kept = uint16_t(b.base_uses & BaseUses::kReleased);
    // A released base with one derived class has 3: the count part drops to 0, the bit is put
    // back, and 1 means free it now. From 5 it goes to 3 and waits; from 2 it goes to 0 and stays,
    // as it was not released.
    b.base_uses = uint16_t(((b.base_uses & ~BaseUses::kReleased) - BaseUses::kPerDerived) | kept);
    if (b.base_uses == BaseUses::kReleased) DescriptorFree(base);
  }
  FreeLocked(d);
}

void GcMarkIndexedRefs(uint32_t record) {
  // The first halfword is the list's distance in words, and the list holds word indices up to
  // 0xFFFF. A first halfword of 5 puts the list at byte 20, and an entry of 2 names the reference
  // at byte 8.
  const uint32_t list = record + 4 * uint32_t(GuestRef<be<uint16_t>>(record));
  for (uint32_t at = list;; at += 2) {
    const uint16_t c = GuestRef<be<uint16_t>>(at);
    if (c == 0xFFFF) break;
    GcMarkKindRef(record + 4 * uint32_t(c));
  }
}

void GcMarkDescriptor(uint32_t d) {
  // Classes can use each other in a circle, so the recursion below relies on this return to end.
  if (!core::GcVisitObject(d)) return;
  ComponentDescriptor& c = Desc(d);
  core::GcRelocateField(c.slot_bits_a.bytes);
  core::GcRelocateField(c.slot_bits_b.bytes);
  core::GcRelocateField(c.slots_a);
  core::GcRelocateField(c.slots_b);
  // Done before the recursion into the base and the uses, so that by the time MarkOwnRecords
  // compares entries, both this table and the base's have been relocated, even if the base is only
  // partly marked.
  MarkSlots<false>(d);
  MarkSlots<true>(d);
  core::GcRelocateField(c.class_data);
  core::GcRelocateField(c.relocated_word);
  if (const uint32_t t = core::GcRelocateField(c.class_field_table); t != 0) GcMarkFieldTable(t);
  if (const uint32_t t = core::GcRelocateField(c.field_table); t != 0) GcMarkFieldTable(t);
  if (const uint32_t b = core::GcRelocateField(c.base); b != 0) GcMarkDescriptor(b);
  for (uint32_t j = 0; j < UsesCount(d); ++j) {
    if (const uint32_t y = core::GcRelocateField(c.uses[j]); y != 0) GcMarkDescriptor(y);
  }
  MarkOwnRecords<false>(d);
  MarkOwnRecords<true>(d);
  MarkClassDataReferences(d);
}

}  // namespace tarn::script
