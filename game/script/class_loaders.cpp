#include "game/script/class_loaders.h"

#include <algorithm>
#include <map>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/math/bit_set.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/field_table.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

namespace {

using core::GuestRef;
using core::LoadStream;

constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint16_t kHasBase = 0x0001;  // class header flags
constexpr uint32_t kFieldDefBytes = 16;     // in the data file
constexpr uint32_t kValueEntryBytes = 8;    // in the data file, at least
constexpr uint16_t kIndexListEnd = 0xFFFF;
constexpr uint32_t kOversizedFieldBytes = 8;  // what a field larger than its entry is read as

uint32_t Registry() { return *core::g_resource_registry; }
uint32_t Directory() { return *core::g_object_directory; }

// The entry's data, with the registry's cursors on it; 0 (logged) when it has none.
uint32_t Fetch(const char* what, uint32_t entry, uint32_t* size) {
  bridge::GuestStackFrame frame;
  auto length = frame.Local<be<uint32_t>>();
  const uint32_t data = core::RegistryBlockFetch(Directory(), entry, length.address());
  *size = data != 0 ? uint32_t(*length) : 0;
  if (data == 0) ORVIX_LOG_ERROR(ScriptLog(), "{} entry {} has no data; not loaded", what, entry);
  return data;
}

uint32_t Refuse(const char* what, uint32_t entry, const char* why) {
  ORVIX_LOG_ERROR(ScriptLog(), "{} entry {} is damaged ({}); not loaded", what, entry, why);
  return 0;
}

uint32_t NewCleared(uint32_t size) {
  const uint32_t block = core::NewLocked(size);
  if (block != 0) orvix::console::GuestMemset(block, 0, size);
  return block;
}

void FreeLocked(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

// Acquires a referenced id into slot, with a reference when its kind is counted. Ids of all ones
// and ids the registry does not hold give 0.
void AcquireCounted(uint32_t id, uint32_t slot) {
  const uint32_t dir = Directory();
  const int32_t e = id == kNoId || dir == 0 ? core::kIdHashNotFound : core::DirectoryFindId(dir, id);
  if (e == core::kIdHashNotFound) {
    GuestRef<be<uint32_t>>(slot) = 0;
    return;
  }
  const uint16_t kind = core::DirectoryEntry(dir, uint32_t(e))->type;
  core::RegistryAcquireById(Registry(), id, KindIsCounted(kind) ? core::RequestState::kAddReference : 0, 0, slot);
}

// How a field's value lies in the stream.
enum class ValueForm { kReference, kWord, kReferenceWords, kWords, kHalves, kBytes };

ValueForm FormOf(uint32_t size, uint16_t flags) {
  const bool reference = (flags & FieldFlags::kReference) != 0;
  if (size <= kSmallFieldBytes) return reference ? ValueForm::kReference : ValueForm::kWord;
  if (reference) return ValueForm::kReferenceWords;
  if ((flags & FieldFlags::kWideWords) != 0) return ValueForm::kWords;
  if ((flags & FieldFlags::kWideHalves) != 0) return ValueForm::kHalves;
  return ValueForm::kBytes;
}

// Moves the stream past a value without building anything.
void SkipValue(LoadStream& s, uint32_t size, uint16_t flags) {
  switch (FormOf(size, flags)) {
    case ValueForm::kReference:
      s.Id();
      break;
    case ValueForm::kWord:
      s.U32();
      break;
    case ValueForm::kReferenceWords:
      for (uint32_t k = 0; k < size / 4 && s.ok(); ++k) s.Id();
      break;
    case ValueForm::kWords:
      s.Skip(4 * (size / 4));
      break;
    case ValueForm::kHalves:
      s.Skip(2 * (size / 2));
      break;
    case ValueForm::kBytes:
      s.Skip(size);
      break;
  }
}

// Reads a value into the word at value_word: small values into it, wide ones into a block of
// their own whose address it takes. False (the stream moved past the value all the same) when the
// heap has no room for the block.
bool ReadValue(LoadStream& s, uint32_t size, uint16_t flags, bool world_default, uint32_t value_word) {
  be<uint32_t>& value = GuestRef<be<uint32_t>>(value_word);
  const ValueForm form = FormOf(size, flags);
  if (form == ValueForm::kReference) {
    const uint32_t id = s.Id();
    // A traced reference takes its default from the current world; no world record exists in
    // this program yet, which reads as no world: the default is 0.
    // A field narrower than a word cannot hold the address: it holds none and takes no
    // reference, which its release (by the word of a 4-byte field) would never give back.
    if ((world_default && (flags & FieldFlags::kTraced) != 0) || size != kSmallFieldBytes) {
      value = 0;
    } else {
      AcquireCounted(id, value_word);
    }
    return true;
  }
  if (form == ValueForm::kWord) {
    value = s.U32();
    return true;
  }
  const uint32_t block = NewCleared(size);
  value = block;
  if (block == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for a {}-byte field value", size);
    SkipValue(s, size, flags);
    return false;
  }
  switch (form) {
    case ValueForm::kReferenceWords:
      for (uint32_t k = 0; k < size / 4; ++k) AcquireCounted(s.Id(), block + 4 * k);
      break;
    case ValueForm::kWords:
      for (uint32_t k = 0; k < size / 4; ++k) GuestRef<be<uint32_t>>(block + 4 * k) = s.U32();
      break;
    case ValueForm::kHalves:
      for (uint32_t k = 0; k < size / 2; ++k) GuestRef<be<uint16_t>>(block + 2 * k) = s.U16();
      break;
    default:
      s.CopyBytes(block, size);
      break;
  }
  return true;
}

struct FieldHeader {
  uint32_t field_id, size, offset;
  uint16_t flags;
};

FieldHeader ReadFieldHeader(LoadStream& s, uint32_t entry_size) {
  FieldHeader h{};
  h.field_id = s.U32();
  h.size = s.U32();
  h.offset = s.U32();
  h.flags = uint16_t(s.U32());
  if (h.size > entry_size) h.size = kOversizedFieldBytes;
  return h;
}

// The number of the definition with field_id, searched from the one after hint round to hint;
// kNoField when the table has none.
uint16_t FindField(uint32_t table, uint32_t field_id, uint32_t hint) {
  const uint32_t n = GuestRef<FieldTable>(table).field_count;
  for (uint32_t step = 1; step <= n; ++step) {
    const uint32_t i = (hint + step) % n;
    if (GuestRef<FieldDef>(FieldDefAt(table, i)).field_id == field_id) return uint16_t(i);
  }
  return kNoField;
}

struct ValueEntryHeader {
  uint32_t field_id;
  uint16_t flags;
};

ValueEntryHeader ReadValueEntryHeader(LoadStream& s) {
  ValueEntryHeader h{};
  h.field_id = s.U32();
  h.flags = uint16_t(s.U32());
  if ((h.flags & FieldFlags::kExtraHalf) != 0) s.U16();  // no use is known; read past
  return h;
}

// The size a value-list entry's value takes: its definition's, or one word when the table has
// no such field (its value is read past and dropped).
uint32_t EntryValueSize(uint32_t table, uint16_t field) {
  return field == kNoField ? kSmallFieldBytes : uint32_t(GuestRef<FieldDef>(FieldDefAt(table, field)).size);
}

bool ValueListFitsWithHint(LoadStream& s, uint32_t table, uint32_t* hint) {
  const uint32_t n = s.U32();
  if (!s.ok() || n > s.bytes_left() / kValueEntryBytes) return false;
  for (uint32_t i = 0; i < n && s.ok(); ++i) {
    const ValueEntryHeader h = ReadValueEntryHeader(s);
    const uint16_t field = FindField(table, h.field_id, *hint);
    if (field != kNoField) *hint = field;
    SkipValue(s, EntryValueSize(table, field), h.flags);
  }
  return s.ok();
}

bool FieldTableFits(LoadStream s, uint32_t entry_size, uint32_t* count) {
  const uint32_t n = s.U32();
  if (!s.ok() || n > s.bytes_left() / kFieldDefBytes) return false;
  for (uint32_t i = 0; i < n && s.ok(); ++i) {
    const FieldHeader h = ReadFieldHeader(s, entry_size);
    if ((h.flags & FieldFlags::kHasDefault) != 0) SkipValue(s, h.size, h.flags);
  }
  *count = n;
  return s.ok();
}

// The halfword index list of a code record of size bytes whose first words_32 words are words:
// its entries, or -1 when it does not end inside the record or names a word that is not one of
// the record's reference-capable words (1 to words_32 - 1).
int64_t IndexListLength(uint32_t record, uint32_t size, uint32_t words_32) {
  int64_t n = 0;
  for (uint32_t at = record + 4 * words_32; at + 2 <= record + size; at += 2, ++n) {
    const uint16_t c = GuestRef<be<uint16_t>>(at);
    if (c == kIndexListEnd) return n;
    if (c == 0 || c >= words_32) return -1;
  }
  return -1;
}

void ResolveRecordIds(LoadStream& s, uint32_t record) {
  const uint32_t dir = Directory();
  const uint32_t list = record + 4 * uint32_t(GuestRef<be<uint16_t>>(record));
  for (uint32_t at = list;; at += 2) {
    const uint16_t c = GuestRef<be<uint16_t>>(at);
    if (c == kIndexListEnd) break;
    const uint32_t id = s.Id();
    const int32_t e = id == kNoId ? core::kIdHashNotFound : core::DirectoryFindId(dir, id);
    const bool is_class = e != core::kIdHashNotFound &&
                          core::DirectoryEntry(dir, uint32_t(e))->type == ScriptResourceKind::kClass;
    core::RegistryAcquireById(Registry(), id, is_class ? 0 : core::RequestState::kAddReference, 0,
                              record + 4 * uint32_t(c));
  }
}

}  // namespace

bool ScriptClassLoadersRegister(uint32_t registry) {
  const uint32_t table = registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  const struct {
    uint16_t kind;
    uint32_t routine;
  } steps[] = {
      {ScriptResourceKind::kClass, TARN_GUEST_ADDRESS(DescriptorLoad)},
      {ScriptResourceKind::kFieldTableA, TARN_GUEST_ADDRESS(FieldTableLoad)},
      {ScriptResourceKind::kFieldTableB, TARN_GUEST_ADDRESS(FieldTableLoad)},
      {ScriptResourceKind::kCodeRecordA, TARN_GUEST_ADDRESS(LinkedRecordLoad)},
      {ScriptResourceKind::kCodeRecordB, TARN_GUEST_ADDRESS(LinkedRecordLoad)},
      {ScriptResourceKind::kValueLists, TARN_GUEST_ADDRESS(ValueListsLoad)},
  };
  bool all = true;
  for (const auto& step : steps) all = core::ResourceHandlerRegister(table, step.kind, step.routine) && all;
  const uint32_t acquired = registry + uint32_t(offsetof(core::ResourceRegistry, acquire_handlers));
  return core::ResourceHandlerRegister(acquired, ScriptResourceKind::kValueLists, TARN_GUEST_ADDRESS(ValueListsAcquired)) &&
         all;
}

uint32_t DescriptorLoad(uint32_t entry, uint32_t) {
  static constexpr const char* kWhat = "Script class";
  uint32_t size = 0;
  if (Fetch(kWhat, entry, &size) == 0) return 0;
  LoadStream s = LoadStream::Open();
  const uint32_t class_data_size = s.U32();
  const uint32_t data_size = s.U32();
  const uint32_t count_a = s.U32();
  const uint32_t count_b = s.U32();
  const uint32_t uses = s.U16();
  const uint32_t has_base = (s.U16() & kHasBase) != 0 ? 1 : 0;
  if (!s.ok()) return Refuse(kWhat, entry, "its header is cut short");
  if (count_a > UINT8_MAX || count_b > UINT8_MAX) return Refuse(kWhat, entry, "more than 255 slots");
  if (uses > kMaxClassUses) return Refuse(kWhat, entry, "more than 150 uses");
  if (class_data_size > kMaxClassDataBytes || data_size > kMaxClassDataBytes) {
    return Refuse(kWhat, entry, "a data block larger than 1 MiB");
  }
  if (2 + count_a + count_b + uses + has_base > s.ids_left()) return Refuse(kWhat, entry, "too few ids");
  ClassTable& classes = *g_class_table;
  if (classes.count >= kClassTableCapacity) {
    ORVIX_LOG_ERROR(ScriptLog(), "the class table holds {} classes; entry {} is not loaded", kClassTableCapacity, entry);
    return 0;
  }
  const uint32_t d = NewCleared(sizeof(ComponentDescriptor));
  if (d == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for the class of entry {}", entry);
    return 0;
  }
  ComponentDescriptor& c = GuestRef<ComponentDescriptor>(d);
  c.serial = uint16_t(uint32_t(classes.count));
  classes.classes[classes.count] = d;
  classes.count = classes.count + 1;
  if (class_data_size != 0) {
    c.class_data = core::NewLocked(class_data_size);
    c.class_data_size = c.class_data != 0 ? class_data_size : 0;
  }
  c.data_size = data_size;
  const auto slots = [&](uint32_t count, be<uint32_t>& table, uint8_t& slot_count, uint32_t bits) {
    if (count == 0) return;
    table = NewCleared(4 * count);
    if (table == 0) return;
    slot_count = uint8_t(count);
    math::BitSetInit(bits, count);
  };
  slots(count_a, c.slots_a, c.slot_count_a, d + uint32_t(offsetof(ComponentDescriptor, slot_bits_a)));
  slots(count_b, c.slots_b, c.slot_count_b, d + uint32_t(offsetof(ComponentDescriptor, slot_bits_b)));
  if (class_data_size != c.class_data_size || count_a != c.slot_count_a || count_b != c.slot_count_b) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for the tables of the class of entry {}; it has none", entry);
  }
  using K = ScriptResourceKind;
  const auto table = [&](uint32_t slot) { core::RegistryAcquireByIdOfKind(s.Id(), {K::kFieldTableA, K::kFieldTableB}, 0, d, slot); };
  const auto record = [&](uint32_t slot) { core::RegistryAcquireByIdOfKind(s.Id(), {K::kCodeRecordA, K::kCodeRecordB}, 0, d, slot); };
  const auto cls = [&](uint32_t slot) { core::RegistryAcquireByIdOfKind(s.Id(), K::kClass, 0, 0, slot); };
  table(d + uint32_t(offsetof(ComponentDescriptor, class_field_table)));
  table(d + uint32_t(offsetof(ComponentDescriptor, field_table)));
  // Ids of slots that could not be had are read past all the same.
  for (uint32_t i = 0; i < count_a; ++i) {
    if (i < c.slot_count_a) record(c.slots_a + 4 * i); else s.Id();
  }
  for (uint32_t i = 0; i < count_b; ++i) {
    if (i < c.slot_count_b) record(c.slots_b + 4 * i); else s.Id();
  }
  // The deferred call may run inside the last acquisition, when the classes are there already:
  // the count of uses is in place before.
  c.uses_count = uint16_t(uses);
  if (uses + has_base >= 1) {
    core::DeferredCallPostFor(ScriptResourceKind::kClass, TARN_GUEST_ADDRESS(DescriptorAddRefs), uses + has_base, d, 0, 0, 0);
  }
  for (uint32_t j = 0; j < uses; ++j) cls(d + uint32_t(offsetof(ComponentDescriptor, uses)) + 4 * j);
  if (has_base != 0) cls(d + uint32_t(offsetof(ComponentDescriptor, base)));
  s.Commit();
  return d;
}
TARN_GUEST_FUNCTION(DescriptorLoad);

void DescriptorAddRefs(uint32_t d) {
  ComponentDescriptor& c = GuestRef<ComponentDescriptor>(d);
  // An id that named a redirect shows its target's kind only now: a target that is no class
  // would be counted, released and marked as one, past the end of its own block.
  const auto not_a_class = [](be<uint32_t>& word) {
    const uint32_t y = word;
    if (y == 0 || ObjectKindOf(y) == ScriptResourceKind::kClass) return false;
    ORVIX_LOG_ERROR(ScriptLog(), "a class names the record at {:#x} as a class; taken as none", y);
    word = 0;
    return true;
  };
  not_a_class(c.base);
  // A base chain that leads back to the class would go round for good.
  uint32_t steps = 0;
  for (uint32_t b = c.base; b != 0 && steps <= kClassTableCapacity; b = GuestRef<ComponentDescriptor>(b).base, ++steps) {
    if (b != d) continue;
    ORVIX_LOG_ERROR(ScriptLog(), "the base chain of class {:#x} leads back to it; it has no base", d);
    c.base = 0;
    break;
  }
  for (uint32_t j = 0; j < std::min<uint32_t>(c.uses_count, kMaxClassUses); ++j) {
    if (not_a_class(c.uses[j])) continue;
    const uint32_t y = c.uses[j];
    if (y == 0) continue;
    ComponentDescriptor& u = GuestRef<ComponentDescriptor>(y);
    u.ref_count = uint16_t(u.ref_count + 1);
    u.derived_uses = uint16_t(u.derived_uses + 1);
  }
  if (const uint32_t base = c.base; base != 0) {
    ComponentDescriptor& b = GuestRef<ComponentDescriptor>(base);
    b.base_uses = uint16_t(b.base_uses + BaseUses::kPerDerived);
  }
}
TARN_GUEST_FUNCTION(DescriptorAddRefs);

uint32_t FieldTableLoad(uint32_t entry, uint32_t) {
  static constexpr const char* kWhat = "Field table";
  uint32_t size = 0;
  if (Fetch(kWhat, entry, &size) == 0) return 0;
  LoadStream s = LoadStream::Open();
  uint32_t n = 0;
  if (!FieldTableFits(s, size, &n)) return Refuse(kWhat, entry, "its definitions run past its data");
  const uint32_t table = core::NewLocked(FieldTableBytes(n));
  if (table == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for a field table of {} fields", n);
    return 0;
  }
  s.U32();
  FieldTable& t = GuestRef<FieldTable>(table);
  t.field_count = n;
  t.field_count_copy = n;
  t.search_hint = 0;
  for (uint32_t i = 0; i < n; ++i) GuestRef<FieldDef>(FieldDefAt(table, i)).size = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const FieldHeader h = ReadFieldHeader(s, size);
    FieldDef& def = GuestRef<FieldDef>(FieldDefAt(table, i));
    def.field_id = h.field_id;
    def.size = h.size;
    def.offset = h.offset;
    def.flags = h.flags;
    def.spare = 0;
    def.value = 0;
    if ((h.flags & FieldFlags::kHasDefault) == 0) continue;
    // A wide default without its block would be copied from address 0: the field is zeroed instead.
    if (!ReadValue(s, h.size, h.flags, true, FieldDefAt(table, i) + uint32_t(offsetof(FieldDef, value)))) {
      def.flags = uint16_t(h.flags & ~FieldFlags::kHasDefault);
    }
  }
  s.Commit();
  return table;
}
TARN_GUEST_FUNCTION(FieldTableLoad);

uint32_t LinkedRecordLoad(uint32_t entry, uint32_t) {
  static constexpr const char* kWhat = "Code record";
  uint32_t size = 0;
  const uint32_t data = Fetch(kWhat, entry, &size);
  if (data == 0) return 0;
  LoadStream s = LoadStream::Open();
  const uint32_t bytes = s.bytes_left();
  if (bytes < 4) return Refuse(kWhat, entry, "no header word");
  const uint32_t words = core::GuestLe32(data) >> 16;
  if (words == 0 || words > bytes / 4 || (bytes - 4 * words) % 2 != 0) {
    return Refuse(kWhat, entry, "its word count does not fit its data");
  }
  const uint32_t record = core::NewLocked(bytes);
  if (record == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for a code record of {} bytes", bytes);
    return 0;
  }
  for (uint32_t k = 0; k < words; ++k) GuestRef<be<uint32_t>>(record + 4 * k) = s.U32();
  for (uint32_t at = 4 * words; at < bytes; at += 2) GuestRef<be<uint16_t>>(record + at) = s.U16();
  // The release and the collector walk the index list whatever it names: it must end inside the
  // record, name words of it, and have an id for each.
  const int64_t references = IndexListLength(record, bytes, words);
  if (references < 0 || uint64_t(references) > s.ids_left() || (s.ids_left() == 0) != (references == 0)) {
    FreeLocked(record);
    return Refuse(kWhat, entry, "its reference list does not fit the record or its ids");
  }
  if (references != 0) ResolveRecordIds(s, record);
  s.Commit();
  return record;
}
TARN_GUEST_FUNCTION(LinkedRecordLoad);

uint32_t ValueListRead(LoadStream& s, uint32_t table) {
  const uint32_t n = s.U32();
  if (!s.ok() || n > s.bytes_left() / kValueEntryBytes) {
    ORVIX_LOG_ERROR(ScriptLog(), "a value list of {} entries runs past its data; not read", n);
    return 0;
  }
  const uint32_t list = core::NewLocked(ValueListBytes(n));
  if (list == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for a value list of {} entries", n);
    return 0;
  }
  ValueList& l = GuestRef<ValueList>(list);
  l.count = n;
  l.capacity = n;
  FieldTable& t = GuestRef<FieldTable>(table);
  for (uint32_t i = 0; i < n; ++i) {
    const ValueEntryHeader h = ReadValueEntryHeader(s);
    const uint16_t field = FindField(table, h.field_id, t.search_hint);
    if (field != kNoField) t.search_hint = field;
    ValueListEntry& e = GuestRef<ValueListEntry>(ValueEntryAt(list, i));
    e.field = field;
    e.flags = h.flags;
    e.value = 0;
    const uint32_t value_size = EntryValueSize(table, field);
    // The list's destruction gives back references by the definition's flags: an entry read
    // otherwise would keep a reference for good, or give back one it never took.
    if (field != kNoField &&
        ((h.flags ^ GuestRef<FieldDef>(FieldDefAt(table, field)).flags) & FieldFlags::kReference) != 0) {
      ORVIX_LOG_ERROR(ScriptLog(), "a value of field {:#x} disagrees with its definition on holding a reference; "
                                   "read past", h.field_id);
      e.field = kNoField;
      SkipValue(s, value_size, h.flags);
    } else if (field == kNoField) {
      SkipValue(s, value_size, h.flags);
    } else if (!ReadValue(s, value_size, h.flags, false, ValueEntryAt(list, i) + uint32_t(offsetof(ValueListEntry, value)))) {
      e.field = kNoField;  // no block to apply or free
    }
  }
  return list;
}

uint32_t ValueListsLoad(uint32_t entry, uint32_t set) {
  static constexpr const char* kWhat = "Value lists";
  if (set == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "{} entry {} was asked for without its component set; not loaded", kWhat, entry);
    return 0;
  }
  ComponentSet& c = GuestRef<ComponentSet>(set);
  const uint32_t n = std::min<uint32_t>(c.component_count, kMaxComponents);
  uint32_t size = 0;
  const bool fetched = Fetch(kWhat, entry, &size) != 0;
  LoadStream s = LoadStream::Open();
  // Read ahead first: a bundle that does not fit builds no list, and no slot may keep its table.
  bool fits = fetched;
  {
    LoadStream ahead = s;
    std::map<uint32_t, uint32_t> hints;
    for (uint32_t i = 0; i < n && fits; ++i) {
      const uint32_t table = c.value_lists[i];
      if (table == 0) continue;
      auto [it, added] = hints.try_emplace(table, uint32_t(GuestRef<FieldTable>(table).search_hint));
      fits = ValueListFitsWithHint(ahead, table, &it->second);
    }
  }
  if (!fits) {
    for (uint32_t i = 0; i < n; ++i) c.value_lists[i] = 0;
    return fetched ? Refuse(kWhat, entry, "its lists run past its data") : 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t table = c.value_lists[i];
    if (table == 0) continue;
    c.value_lists[i] = ValueListRead(s, table);
    // The stream names the table apart from the class, whose own table applies, copies and frees
    // the values: a list read with another table would have its words taken for blocks, so it is
    // read past and dropped. (A class or table not there yet cannot be told apart.)
    const uint32_t own = DescriptorFieldTable(c.descriptors[i]);
    if (own == 0 || own == table || c.value_lists[i] == 0) continue;
    ORVIX_LOG_ERROR(ScriptLog(), "{} entry {}: component {} names a table its class does not have; no values", kWhat,
                    entry, i);
    ValueListDestroy(c.value_lists[i], table);
    c.value_lists[i] = 0;
  }
  s.Commit();
  return set + uint32_t(offsetof(ComponentSet, value_lists));
}
TARN_GUEST_FUNCTION(ValueListsLoad);

void ValueListsAcquired(uint32_t lists, uint32_t set) {
  if (set == 0 || lists == set + uint32_t(offsetof(ComponentSet, value_lists))) return;
  // The bundle was read for another set: no list will replace the tables waiting in this one's
  // slots, which every list operation would take for lists.
  ORVIX_LOG_ERROR(ScriptLog(), "the value lists asked for by set {:#x} were read for another set; it has none", set);
  ComponentSet& c = GuestRef<ComponentSet>(set);
  for (auto& slot : c.value_lists) slot = 0;
}
TARN_GUEST_FUNCTION(ValueListsAcquired);

void AcquireWithArg(uint32_t argument, uint32_t id) { core::RegistryAcquireById(Registry(), id, 0, argument, 0); }
TARN_GUEST_FUNCTION(AcquireWithArg);

}  // namespace tarn::script
