/*
 * Reads binding groups from the load stream, frees them and relocates them for the collector.
 * BindingGroupListRead calls BindingGroupRead, which gets its fields and bindings through
 * BindingGroupReadHeader and BindingRead; a refused record is released and freed by the reader
 * that allocated it. The type byte picks the table entry whose routines handle the payload, so
 * both tables must be filled before the first read. Init runs before the header is read, because a
 * failed header read runs release on the record.
 */
#include "game/objects/creation/binding_groups.h"

#include "bridge/guest_invoke.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/objects/creation/param_records.h"

namespace tarn::objects {

using core::GuestRef;

bridge::PlacedGuestGlobal<BindingTypeTable> g_binding_type_table{"objects.binding_type_table"};
bridge::PlacedGuestGlobal<GroupTypeTable> g_group_type_table{"objects.group_type_table"};

namespace {

BindingGroup& Group(uint32_t group) { return GuestRef<BindingGroup>(group); }
BindingHeader& Binding(uint32_t binding) { return GuestRef<BindingHeader>(binding); }
uint32_t Word(uint32_t address) { return GuestRef<be<uint32_t>>(address); }

void Run(uint32_t routine, uint32_t record) {
  if (routine != 0) bridge::GuestInvoke(routine, record);
}

// The type byte at the data cursor, not consumed; false when the block holds no more bytes.
bool PeekType(uint8_t* type) {
  // Without a Commit the cursor stays on the type byte, and the caller's own stream reads it again
  // as the record's first field.
  const core::LoadStream s = core::LoadStream::Open();
  if (!s.ok() || s.bytes_left() == 0) return false;
  *type = GuestRef<uint8_t>(s.cursor());
  return true;
}

// A type that has no table entry or cannot be built: nothing after it can be read in step.
uint32_t Refuse(const char* what, uint8_t type) {
  core::LoadStream s = core::LoadStream::Open();
  ORVIX_LOG_ERROR(core::CoreLog(), "{} of type {} cannot be built", what, type);
  s.End(what);
  s.Commit();
  return 0;
}

// The sum is taken in 32 bits: 0xFFFFFFF0 + 16 wraps to 0 and is refused, while a payload of 12
// gives 28 bytes.
bool Buildable(uint32_t payload_size) { return payload_size + kBindingHeaderBytes != 0; }

void FreeBindings(core::ByteArray& a) {
  for (uint32_t i = 0; i < a.count; ++i) {
    const uint32_t binding = Word(a.data + 4 * i);
    if (binding == 0) continue;
    const uint8_t type = Binding(binding).type;
    // Release must come before the free because it still reads the payload, such as the definition
    // pointer whose reference it gives back.
    if (type < kBindingTypeCount) Run(g_binding_type_table->types[type].release, binding);
    core::HeapFreeLocked(binding);
  }
  if (a.data != 0) core::HeapFreeLocked(a.data);
  a.data = 0;
  a.count = 0;
  a.capacity = 0;
}

void RelocateWord(be<uint32_t>& word) {
  if (word >= core::kGcPlainNumberLimit) core::GcRelocateField(word);
}

// Resizes a {data, u8 capacity, u8 count} vector to hold n values.
bool ResizeVector(core::ByteArray& a, uint8_t n) {
  // Four bytes per pointer: n = 3 asks for 12 bytes, the largest n, 255, for 1020. If this fails,
  // the vector's fields keep their old values.
  const uint32_t data = core::HeapReallocLocked(a.data, 4 * uint32_t(n));
  if (data == 0) return false;
  a.data = data;
  a.capacity = n;
  if (a.count > n) a.count = n;
  return true;
}

bool PushVector(core::ByteArray& a, uint32_t value) {
  if (a.count >= a.capacity) return false;
  GuestRef<be<uint32_t>>(a.data + 4 * uint32_t(a.count)) = value;
  a.count = uint8_t(a.count + 1);
  return true;
}

}  // namespace

uint32_t BindingRead() {
  uint8_t type = 0;
  if (!PeekType(&type)) return 0;
  if (type >= kBindingTypeCount) return Refuse("a binding", type);
  const BindingTypeEntry& entry = g_binding_type_table->types[type];
  const uint32_t payload = entry.payload_size;
  if (!Buildable(payload)) return Refuse("a binding", type);
  const uint32_t binding = core::NewLocked(kBindingHeaderBytes + payload);
  if (binding == 0) return Refuse("a binding without room", type);
  BindingHeader& b = Binding(binding);
  // The type is set before init runs, since a routine such as BindingPayloadClear finds its
  // payload size through this byte.
  b.type = type;
  b.flags = 0;
  b.event_mask = kAllBindingEvents;
  b.window_start = kParamZero;
  b.window_end = kParamZero;
  Run(entry.init, binding);
  {
    core::LoadStream s = core::LoadStream::Open();
    b.type = s.U8();
    b.flags = s.U8();
    b.event_mask = s.U16();
    // Stored as a raw 32-bit pattern, since assigning the integer to the float field would convert
    // it: the bits 0x3F800000 must stay 1.0 and not become 1065353216.0.
    GuestRef<be<uint32_t>>(binding + uint32_t(offsetof(BindingHeader, window_start))) = s.U32();
    GuestRef<be<uint32_t>>(binding + uint32_t(offsetof(BindingHeader, window_end))) = s.U32();
    const bool ok = s.ok();
    s.Commit();
    if (!ok) {
      // The failed read may have overwritten the type byte, so the type checked above is put back
      // before release sees the record.
      b.type = type;
      Run(entry.release, binding);
      core::HeapFreeLocked(binding);
      return 0;
    }
  }
  // The load routine opens its own stream, so the header's must be committed first; the payload
  // follows the 12 header bytes (1 + 1 + 2 + 4 + 4) read above.
  Run(g_binding_type_table->types[type].load, binding);
  return binding;
}

bool BindingGroupReadHeader(uint32_t group) {
  uint8_t n = 0;
  {
    core::LoadStream s = core::LoadStream::Open();
    BindingGroup& g = Group(group);
    g.type = s.U8();
    g.flags = s.U8();
    g.byte2 = s.U8();
    g.value4 = s.U16();
    g.value6 = s.U16();
    n = s.U8();
    const bool ok = s.ok();
    s.Commit();
    if (!ok) return false;
  }
  if (n == 0) return true;
  if (!ResizeVector(Group(group).bindings, n)) {
    core::LoadStream s = core::LoadStream::Open();
    s.End("a binding group's bindings without room");
    s.Commit();
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t binding = BindingRead();
    // The bindings read so far stay in the vector and its count covers just those, so the caller's
    // BindingGroupRelease frees them.
    if (binding == 0) return false;
    PushVector(Group(group).bindings, binding);
  }
  return true;
}

uint32_t BindingGroupRead() {
  uint8_t type = 0;
  if (!PeekType(&type)) return 0;
  if (type >= kGroupTypeCount) return Refuse("a binding group", type);
  const GroupTypeEntry& entry = g_group_type_table->types[type];
  const uint32_t payload = entry.payload_size;
  if (!Buildable(payload)) return Refuse("a binding group", type);
  const uint32_t group = core::NewLocked(kBindingHeaderBytes + payload);
  if (group == 0) return Refuse("a binding group without room", type);
  BindingGroup& g = Group(group);
  g.type = type;
  g.flags = 0;
  g.value4 = kNoGroupValue;
  // BindingGroupRelease walks this vector even when the header read fails at once, so it has to be
  // empty before that.
  g.bindings = core::ByteArray{};
  Run(entry.init, group);
  if (!BindingGroupReadHeader(group)) {
    BindingGroupRelease(group);
    core::HeapFreeLocked(group);
    return 0;
  }
  // The group's own payload comes after all its bindings in the stream, so this cannot move ahead
  // of the header read.
  Run(entry.load, group);
  return group;
}

uint32_t BindingGroupListRead() {
  // The zeroed block holds an empty vector, so BindingGroupListFree can take the list after any
  // failure below.
  const uint32_t list = core::NewLockedZeroed(sizeof(BindingGroupList));
  if (list == 0) return 0;
  uint8_t n = 0;
  bool ok = false;
  {
    core::LoadStream s = core::LoadStream::Open();
    n = s.U8();
    ok = s.ok();  // no count byte is a refused list, not an empty one
    s.Commit();
  }
  ok = ok && (n == 0 || ResizeVector(GuestRef<BindingGroupList>(list).groups, n));
  for (uint32_t i = 0; ok && i < n; ++i) {
    const uint32_t group = BindingGroupRead();
    ok = group != 0;
    if (ok) PushVector(GuestRef<BindingGroupList>(list).groups, group);
  }
  if (ok) return list;
  BindingGroupListFree(list);
  return 0;
}

void BindingGroupListFree(uint32_t list) {
  core::ByteArray& groups = GuestRef<BindingGroupList>(list).groups;
  for (uint32_t i = 0; i < groups.count; ++i) {
    const uint32_t group = Word(groups.data + 4 * i);
    if (group == 0) continue;
    BindingGroupRelease(group);
    core::HeapFreeLocked(group);
  }
  if (groups.data != 0) core::HeapFreeLocked(groups.data);
  core::HeapFreeLocked(list);
}

void BindingGroupRelease(uint32_t group) {
  FreeBindings(Group(group).bindings);
  const uint8_t type = Group(group).type;
  if (type < kGroupTypeCount) Run(g_group_type_table->types[type].release, group);
}

// Sums the state sizes from the tables, not the bytes of the records. With the sizes
// BindingTypeTablesFill writes, a group of type 0 holding bindings of types 0, 1 and 4 gives 0 + 0
// + 4 + 4 = 8.
uint32_t BindingGroupMemSize(uint32_t group) {
  const BindingGroup& g = Group(group);
  uint32_t size = g.type < kGroupTypeCount ? uint32_t(g_group_type_table->types[g.type].state_size) : 0;
  for (uint32_t i = 0; i < g.bindings.count; ++i) {
    const uint32_t binding = Word(g.bindings.data + 4 * i);
    if (binding == 0) continue;
    const uint8_t type = Binding(binding).type;
    if (type < kBindingTypeCount) size += g_binding_type_table->types[type].state_size;
  }
  return size;
}

void BindingGroupMark(uint32_t group) {
  if (!core::GcVisitObject(group)) return;
  core::ByteArray& a = Group(group).bindings;
  RelocateWord(a.data);
  // The array word is relocated first and read again here, so the loop reaches the entries through
  // its updated value.
  if (a.data >= core::kGcPlainNumberLimit) {
    for (uint32_t i = 0; i < a.count; ++i) RelocateWord(GuestRef<be<uint32_t>>(a.data + 4 * i));
  }
  const uint8_t type = Group(group).type;
  if (type < kGroupTypeCount) Run(g_group_type_table->types[type].mark, group);
}

}  // namespace tarn::objects
