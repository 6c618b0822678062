// Taking over another set's layout, reading a set from a creation stream, and the collector's
// step for a set.
#include <algorithm>
#include <bit>
#include <utility>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/script/class_loaders.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/field_table.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

namespace {

using core::GuestRef;
using core::LoadStream;

constexpr uint8_t kLongForm = 255;
constexpr uint32_t kLongMaskShift = 8;
constexpr uint8_t kShortCountMask = 0x07;
constexpr uint8_t kShortGroupShift = 5;
constexpr uint8_t kShortGroupMask = 0x03;
constexpr uint8_t kShortValuesFlag = 0x80;
// A short text that a relocated member word may name: u16 length in words, then these bytes.
constexpr uint8_t kTextMarkA = 1;
constexpr uint8_t kTextMarkB = 11;
constexpr uint32_t kMaxTextBytes = 254;

ComponentSet& Set(uint32_t set) { return GuestRef<ComponentSet>(set); }
ComponentDescriptor& Desc(uint32_t d) { return GuestRef<ComponentDescriptor>(d); }
ComponentEntry& Entry(uint32_t set, uint32_t k) { return GuestRef<ComponentEntry>(set + ComponentSetBytes(k)); }
uint32_t ComponentCount(const ComponentSet& s) { return std::min<uint32_t>(s.component_count, kMaxComponents); }

void SwapComponents(ComponentSet& s, uint32_t i, uint32_t j) {
  const auto swap = [](be<uint32_t>& a, be<uint32_t>& b) {
    const uint32_t t = a;
    a = uint32_t(b);
    b = t;
  };
  swap(s.descriptors[i], s.descriptors[j]);
  swap(s.data_blocks[i], s.data_blocks[j]);
  swap(s.value_lists[i], s.value_lists[j]);
}

bool HoldsClass(const ComponentSet& s, uint32_t descriptor) {
  for (uint32_t i = 0; i < ComponentCount(s); ++i) {
    if (s.descriptors[i] == descriptor) return true;
  }
  return false;
}

// The size of field number field of table, or one word without a table or definition.
uint32_t FieldSize(uint32_t table, uint16_t field) {
  if (table == 0 || field >= GuestRef<FieldTable>(table).field_count) return kSmallFieldBytes;
  return GuestRef<FieldDef>(FieldDefAt(table, field)).size;
}

// Calls f on the address of each reference word of a list entry's value.
template <typename F>
void ForEachReference(uint32_t table, const ValueListEntry& e, uint32_t value_word, F f) {
  const uint32_t size = FieldSize(table, e.field);
  if (size <= kSmallFieldBytes) {
    if (table == 0 || size == kSmallFieldBytes) f(value_word);
    return;
  }
  for (uint32_t k = 0; k < size / 4; ++k) f(uint32_t(e.value) + 4 * k);
}

// The entry of list for field, appended when the list has none and room; 0 when it is full.
uint32_t MergeEntry(be<uint32_t>& list_word, uint16_t field, uint32_t table, bool* appended) {
  *appended = false;
  uint32_t list = list_word;
  const uint32_t n = GuestRef<ValueList>(list).count;
  for (uint32_t i = 0; i < n; ++i) {
    if (GuestRef<ValueListEntry>(ValueEntryAt(list, i)).field == field) return ValueEntryAt(list, i);
  }
  if (n >= kMaxMergedValues) return 0;
  if (n + 1 > GuestRef<ValueList>(list).capacity) {
    const uint32_t grown = core::HeapReallocLocked(list, ValueListBytes(n + 1));
    if (grown == 0) return 0;
    list = grown;
    list_word = grown;
    GuestRef<ValueList>(list).capacity = n + 1;
  }
  const uint32_t size = FieldSize(table, field);
  uint32_t block = 0;
  if (size > kSmallFieldBytes) {
    block = core::NewLocked(size);
    if (block == 0) return 0;
  }
  ValueListEntry& e = GuestRef<ValueListEntry>(ValueEntryAt(list, n));
  e.field = field;
  e.flags = 0;
  e.value = block;
  GuestRef<ValueList>(list).count = n + 1;
  *appended = true;
  return ValueEntryAt(list, n);
}

void MergeValues(uint32_t dst, uint32_t src, int32_t count, uint32_t new_refs, uint32_t old_refs) {
  ComponentSet& to = Set(dst);
  const ComponentSet& from = Set(src);
  for (uint32_t i = 0; i < ComponentCount(to); ++i) {
    const uint32_t source = from.value_lists[i];
    // Where the layout could not follow the source's (a class that never arrived, a class it
    // names twice), the list at i belongs to another class: read with this one's table, its
    // field numbers and sizes would name other fields.
    if (source == 0 || to.descriptors[i] != from.descriptors[i]) continue;
    if (to.value_lists[i] == 0) {
      const uint32_t empty = core::NewLocked(kValueListHeader);
      if (empty == 0) continue;
      GuestRef<ValueList>(empty) = {0, 0, {}};
      to.value_lists[i] = empty;
    }
    const uint32_t table = DescriptorFieldTable(to.descriptors[i]);
    for (uint32_t k = 0; k < GuestRef<ValueList>(source).count; ++k) {
      const ValueListEntry& s = GuestRef<ValueListEntry>(ValueEntryAt(source, k));
      bool appended = false;
      const uint32_t at = MergeEntry(to.value_lists[i], s.field, table, &appended);
      if (at == 0) continue;  // at 512 entries further values are skipped
      ValueListEntry& e = GuestRef<ValueListEntry>(at);
      const uint32_t value_word = at + uint32_t(offsetof(ValueListEntry, value));
      // The value it replaces gives its references back, as it took them.
      if (!appended && (e.flags & FieldFlags::kReference) != 0) {
        ForEachReference(table, e, value_word, [](uint32_t w) {
          if (const uint32_t p = GuestRef<be<uint32_t>>(w); p != 0) KindRelease(p);
        });
      }
      e.field = s.field;
      e.flags = s.flags;
      const uint32_t size = FieldSize(table, s.field);
      if (size <= kSmallFieldBytes) {
        e.value = s.value;
      } else {
        orvix::console::GuestMemcpy(e.value, s.value, size);
      }
      if ((e.flags & FieldFlags::kReference) == 0) continue;
      ForEachReference(table, e, value_word, [&](uint32_t w) {
        be<uint32_t>& word = GuestRef<be<uint32_t>>(w);
        for (int32_t r = 0; r < count; ++r) {
          if (word == GuestRef<be<uint32_t>>(old_refs + 4 * uint32_t(r))) {
            word = uint32_t(GuestRef<be<uint32_t>>(new_refs + 4 * uint32_t(r)));
            break;
          }
        }
        if (word != 0) KindAddRef(word);
      });
    }
  }
}

struct StreamHeader {
  uint32_t count = 0;
  uint8_t group = 0;
  bool values = false;
  uint16_t mask = 0;
};

StreamHeader ReadStreamHeader(LoadStream& s) {
  StreamHeader h;
  const uint8_t u = s.U8();
  const uint8_t d = s.U8();
  if (d == kLongForm) {
    h.count = s.U8();
    h.group = s.U8();
    const uint8_t t = s.U8();
    h.mask = uint16_t(uint32_t(t >> 1) << kLongMaskShift | u);
    h.values = (t & 1) != 0;
  } else {
    h.count = d & kShortCountMask;
    h.group = (d >> kShortGroupShift) & kShortGroupMask;
    h.values = (d & kShortValuesFlag) != 0;
    h.mask = u;
  }
  return h;
}

// Reads a creation stream's set ahead: whether it fits the entry and names only components it has.
bool StreamSetFits(LoadStream s) {
  const StreamHeader h = ReadStreamHeader(s);
  if (!s.ok() || h.count > kMaxComponents) return false;
  for (uint32_t k = 0; k < kStreamEntryCount; ++k) {
    if ((h.mask & (1u << k)) == 0) continue;
    if (s.U8() >= h.count) return false;
    s.U8();
  }
  for (uint32_t i = 0; i < h.count; ++i) s.Id();
  if (h.values) {
    const uint32_t with_values = s.U32() & ((1u << h.count) - 1);
    s.Id();
    for (int i = std::popcount(with_values); i > 0; --i) s.Id();
  }
  return s.ok();
}

// The short text check of a relocated member word: the four bytes before p hold its length in
// words and two marker bytes, and it ends in a zero byte among its last four.
bool IsShortText(uint32_t p) {
  const uint32_t words = GuestRef<be<uint16_t>>(p - 4);
  const uint32_t bytes = 4 * words;
  // The block's own size bounds the bytes the check reads.
  const uint32_t block_size = core::Block(core::BlockOfPayload(p)).size();
  if (words == 0 || bytes > kMaxTextBytes || bytes + core::kHeapPayloadOffset > block_size) return false;
  if (GuestRef<uint8_t>(p - 2) != kTextMarkA || GuestRef<uint8_t>(p - 1) != kTextMarkB) return false;
  for (uint32_t k = bytes - 4; k < bytes; ++k) {
    if (GuestRef<uint8_t>(p + k) == 0) return true;
  }
  return false;
}

void MarkDataBlock(uint32_t table, uint32_t block, uint32_t size) {
  const uint32_t n = GuestRef<FieldTable>(table).field_count;
  for (uint32_t i = 0; i < n; ++i) {
    const FieldDef& def = GuestRef<FieldDef>(FieldDefAt(table, i));
    const uint32_t words = def.size / 4;
    if (def.offset > size || words > (size - def.offset) / 4) continue;  // outside the block
    const uint32_t at = block + def.offset;
    if ((def.flags & FieldFlags::kReference) != 0) {
      for (uint32_t k = 0; k < words; ++k) GcMarkKindRef(at + 4 * k);
      continue;
    }
    if (def.size % 4 != 0 || at % 4 != 0) continue;
    for (uint32_t k = 0; k < words; ++k) {
      be<uint32_t>& word = GuestRef<be<uint32_t>>(at + 4 * k);
      const uint32_t old = word;
      if (old < core::kGcPlainNumberLimit) continue;
      const uint32_t p = core::GcRelocatePointer(old, 0);
      if (p != 0 && p != old && IsShortText(p)) {
        word = p;
      }
    }
  }
}

// The entries, the classes (a class the registry does not hold is dropped) and, with the values
// flag, the value-list tables that wait in the set for their bundle.
void ComponentSetReadBody(LoadStream& s, uint32_t set, const StreamHeader& h) {
  ComponentSet& c = Set(set);
  for (uint32_t k = 0; k < kStreamEntryCount; ++k) {
    ComponentEntry& e = Entry(set, k);
    e = {0, 0, 0, EntrySlotByte::kNoSlot, kEntryNotWaiting, 0};
    if ((h.mask & (1u << k)) == 0) continue;
    e.component = s.U8();
    e.initial_state = s.U8();
    e.state = e.initial_state;
  }
  c.active_mask = uint16_t(c.entry_mask);
  if (h.count != 0) {
    core::DeferredCallPostFor(core::kNotARegistryRecord, TARN_GUEST_ADDRESS(ComponentSetAllocData), h.count, set, 0, 0, 0);
  }
  bool kept[kMaxComponents] = {};
  for (uint32_t read = 0, i = 0; read < h.count; ++read) {
    c.descriptors[i] = 0;
    const uint32_t slot = set + uint32_t(offsetof(ComponentSet, descriptors)) + 4 * i;
    const uint32_t acquired = core::RegistryAcquireByIdOfKind(s.Id(), ScriptResourceKind::kClass,
                                                              core::RequestState::kAddReference, 0, slot);
    if ((acquired & 0xFF) != 0) {
      kept[read] = true;
      ++i;
      continue;
    }
    // The class is not there: its entries go, later entries move down one component.
    for (uint32_t k = 0; k < kStreamEntryCount; ++k) {
      if ((c.entry_mask & (1u << k)) == 0) continue;
      ComponentEntry& e = Entry(set, k);
      if (e.component == i) {
        c.entry_mask = uint16_t(c.entry_mask & ~(1u << k));
        c.active_mask = uint16_t(c.active_mask & ~(1u << k));
      } else if (e.component > i) {
        e.component = uint8_t(e.component - 1);
      }
    }
    c.component_count = uint8_t(c.component_count - 1);
  }
  if (h.values) {
    const uint32_t with_values = s.U32() & ((1u << h.count) - 1);
    const uint32_t bundle = s.Id();
    // Tables wait in the slots only for a bundle that will replace them by lists.
    const bool bundle_ok = core::RegistryIdIsOfKind(bundle, ScriptResourceKind::kValueLists);
    if (!bundle_ok) ORVIX_LOG_ERROR(ScriptLog(), "id {:#010x} names no value-list bundle; the set has no values", bundle);
    uint32_t waiting = 0;
    for (uint32_t read = 0; read < h.count && bundle_ok; ++read) waiting += (with_values >> read & 1) != 0 && kept[read] ? 1 : 0;
    if (waiting >= 1) {
      core::DeferredCallPostFor(core::kNotARegistryRecord, TARN_GUEST_ADDRESS(AcquireWithArg), waiting, set, bundle, 0, 0);
    }
    for (uint32_t read = 0, i = 0; read < h.count; ++read) {
      if ((with_values >> read & 1) != 0) {
        const uint32_t id = s.Id();
        if (kept[read] && bundle_ok) {
          core::RegistryAcquireByIdOfKind(id, {ScriptResourceKind::kFieldTableA, ScriptResourceKind::kFieldTableB}, 0, 0,
                                          set + uint32_t(offsetof(ComponentSet, value_lists)) + 4 * i);
        }
      }
      if (kept[read]) ++i;
    }
  }
}

}  // namespace

void ComponentSetCopyFrom(uint32_t dst, uint32_t src, int32_t count, uint32_t new_refs, uint32_t old_refs) {
  ComponentSet& to = Set(dst);
  const ComponentSet& from = Set(src);
  to.group = from.group;
  for (uint32_t i = 0; i < ComponentCount(to);) {
    if (HoldsClass(from, to.descriptors[i])) {
      ++i;
    } else {
      ComponentSetRemoveAt(dst, uint8_t(i));
    }
  }
  for (uint32_t i = 0; i < ComponentCount(from); ++i) {
    const uint32_t descriptor = from.descriptors[i];
    uint32_t j = i;
    while (j < ComponentCount(to) && to.descriptors[j] != descriptor) ++j;
    if (j == ComponentCount(to)) {
      j = ComponentSetFindOrAdd(dst, descriptor, 0);
      if (j == kNoComponent || j < i) continue;  // a class the source names twice
    }
    if (j != i) SwapComponents(to, i, j);
  }
  to.entry_mask = uint16_t(from.entry_mask);
  to.active_mask = uint16_t(from.active_mask);
  // A source with fewer entries gives only those it has.
  const uint32_t entries = std::min<uint32_t>(to.entry_count, from.entry_count);
  if (entries != 0) orvix::console::GuestMemcpy(dst + ComponentSetBytes(0), src + ComponentSetBytes(0),
                                                entries * sizeof(ComponentEntry));
  if (new_refs != 0 && old_refs != 0) MergeValues(dst, src, count, new_refs, old_refs);
}

uint32_t ComponentSetRead() {
  const uint32_t dir = *core::g_object_directory;
  LoadStream s = LoadStream::Open(dir);
  if (!StreamSetFits(s)) {
    ORVIX_LOG_ERROR(ScriptLog(), "a component set of a creation stream runs past its data or names a component it "
                                 "does not have; not read");
    return 0;
  }
  const StreamHeader h = ReadStreamHeader(s);
  const uint32_t set = ComponentSetCreate(kStreamEntryCount);
  if (set == 0) return 0;
  ComponentSet& c = Set(set);
  c.entry_mask = h.mask;
  c.component_count = uint8_t(h.count);
  c.group = h.group;
  ComponentSetReadBody(s, set, h);
  s.Commit();
  return set;
}

void GcMarkComponentSet(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  ComponentSet& s = Set(set);
  for (uint32_t i = 0; i < ComponentCount(s); ++i) {
    const uint32_t descriptor = core::GcRelocateField(s.descriptors[i]);
    if (descriptor != 0) GcMarkDescriptor(descriptor);
    const uint32_t block = core::GcRelocateField(s.data_blocks[i]);
    // A component whose class never arrived may still hold the list its bundle read for it.
    const uint32_t table = DescriptorFieldTable(descriptor);
    if (s.value_lists[i] != 0) GcMarkValueList(core::GcRelocateField(s.value_lists[i]), table);
    if (descriptor == 0) continue;
    const ComponentDescriptor& d = Desc(descriptor);
    if (d.field_table != 0 && block != 0) MarkDataBlock(d.field_table, block, d.data_size);
  }
}

}  // namespace tarn::script
