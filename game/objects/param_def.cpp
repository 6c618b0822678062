/*
 * Loads parameter definitions into guest memory, derives their lookup lists and frees them again.
 * ParamDefLoad fetches the block, ParamDefCreate enters a new definition in the shared definition
 * list, and ParamDefRead fills in the groups and then derives sizes, layout and breakpoints from
 * them. The derived element and port lists point at records that the groups hold, so a change to
 * the groups needs a new layout, and breakpoints can be built only after that layout. A refused
 * definition and a released one both leave through the same list removal and content freeing.
 */
#include "game/objects/param_def.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/physics/entry_handle_table.h"
#include "game/physics/ref_lists.h"
#include "game/characters/param_elements.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/core/short_array.h"
#include "game/objects/compact_vectors.h"

namespace tarn::objects {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_add_ref_lock{"objects.add_ref_lock"};

namespace {

// The game data's zero: a port whose bounds differ by it has one breakpoint.
constexpr float kZero = 0.0f;

ParamDef& Def(uint32_t def) { return GuestRef<ParamDef>(def); }

uint32_t Word(uint32_t address) { return GuestRef<be<uint32_t>>(address); }

// Zeroing all three fields leaves an empty array that can be filled again, and a second call finds
// nothing to free. Records that the array points at are not freed.
template <typename Array>
void FreeArray(Array& a) {
  if (a.data != 0) core::HeapFreeLocked(a.data);
  a.data = 0;
  a.capacity = 0;
  a.count = 0;
}

const ParamListPair& Pair(const core::PairVector16& v, uint32_t i) {
  return GuestRef<ParamListPair>(v.data + uint32_t(sizeof(ParamListPair)) * i);
}

// Ties on the key are settled by element and then port, so the order does not depend on how the
// breakpoints were pushed: at key 0.5, element 1 port 4 comes before element 2 port 3. Two equal
// breakpoints give false both ways, so the sort does not swap them.
bool OrdersBefore(const ParamBreakpoint& a, const ParamBreakpoint& b) {
  const float ka = a.key, kb = b.key;
  if (ka != kb) return ka < kb;
  if (a.element != b.element) return a.element < b.element;
  return a.port < b.port;
}

bool BreakpointPush(uint32_t vector, float key, uint16_t port, uint16_t element) {
  const uint32_t slot = core::ShortArrayAppend(vector, sizeof(ParamBreakpoint));
  if (slot == 0) return false;
  GuestRef<ParamBreakpoint>(slot) = ParamBreakpoint{key, port, element};
  return true;
}

// The stored breakpoints replace the built ones: each must name a port of the definition, in
// ascending order of key.
bool StoredBreakpointsUsable(uint32_t def) {
  const ParamDef& d = Def(def);
  const uint16_t ports = d.ports.count;
  float previous = 0.0f;
  for (uint32_t j = 0; j < d.breakpoints.count; ++j) {
    const ParamBreakpoint& b = GuestRef<ParamBreakpoint>(d.breakpoints.data + 8 * j);
    const float key = b.key;
    if (b.port >= ports) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ParamDefRead: breakpoint {} names port {} of {}", j, uint16_t(b.port), ports);
      return false;
    }
    // Equal neighbours pass: 0.2, 0.5, 0.5 is accepted and 0.5, 0.2 is refused. The negated
    // comparison also refuses a NaN on either side of it, which a plain key < previous would let
    // through.
    if (j != 0 && !(key >= previous)) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ParamDefRead: breakpoint {} at {} follows {}", j, key, previous);
      return false;
    }
    previous = key;
  }
  return true;
}

bool ReadBreakpoints(uint32_t def, core::LoadStream& s) {
  const uint16_t m = s.U16();
  // A stored count of 0 keeps the breakpoints that ParamDefBuildBreakpoints made from the ports.
  if (m == 0) return true;
  // The stream is asked before memory is: a count of 65535 would otherwise request 524280 bytes on
  // the word of the file alone.
  if (!s.Holds(m, sizeof(ParamBreakpoint), "ParamDefRead: breakpoints")) return false;
  core::PairVector16& v = Def(def).breakpoints;
  const uint32_t data = core::HeapReallocLocked(v.data, uint32_t(m) * sizeof(ParamBreakpoint));
  if (data == 0) return false;
  v.data = data;
  v.capacity = m;
  v.count = 0;
  for (uint16_t j = 0; j < m; ++j) {
    v.count = uint16_t(j + 1);
    const float key = s.F32();
    const uint16_t port = s.U16();
    const uint16_t element = s.U16();
    GuestRef<ParamBreakpoint>(data + 8 * uint32_t(j)) = ParamBreakpoint{key, port, element};
  }
  // The reads in the loop are not checked one by one; a stream that ended early shows here, before
  // the records are judged.
  return s.ok() && StoredBreakpointsUsable(def);
}

// Takes the definition out of the definition list: the last one moves into its place.
void DefinitionListRemove(uint32_t def) {
  const uint32_t table = *physics::g_entry_handle_table;
  if (table == 0) return;
  core::ShortArray& list = GuestRef<physics::EntryHandleTable>(table).definitions;
  const uint16_t index = Def(def).list_index;
  const uint16_t count = list.count;
  // The slot must really hold this definition, so a call for one that is not listed changes
  // nothing.
  if (index >= count || Word(list.data + 4 * uint32_t(index)) != def) return;
  const uint32_t last = Word(list.data + 4 * uint32_t(count - 1));
  GuestRef<be<uint32_t>>(list.data + 4 * uint32_t(index)) = last;
  // With 5 definitions and index 1, the one at 4 moves to 1 and must learn that index, or its own
  // removal would fail the check above. When the removed definition is itself the last, it is
  // written over itself and only the count drops.
  Def(last).list_index = index;
  list.count = uint16_t(count - 1);
}

// A refused definition: out of the list, its contents and block freed (nothing registered it).
void ParamDefDiscard(uint32_t def) {
  // Removal reads list_index out of the definition, so it has to come before the block is freed.
  DefinitionListRemove(def);
  ParamDefFreeContents(def);
  core::HeapFreeLocked(def);
}

}  // namespace

uint32_t BindingTypeStateSize(uint8_t type) {
  return type < kBindingTypeCount ? uint32_t(g_binding_type_table->types[type].state_size) : 0;
}

uint32_t ElementTypeStateSize(uint8_t type) {
  return type < kGroupTypeCount ? uint32_t(g_group_type_table->types[type].state_size) : 0;
}

uint32_t ParamDefLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The fetch writes the length to guest memory, so it needs a guest stack slot; the inner scope
    // gives the frame back before the definition is read.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    // Without a block the load cursors belong to another one.
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ParamDefLoad: element {} has no block", element);
      return 0;
    }
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  const uint32_t def = ParamDefCreate(s);
  // The cursors go back to the directory whether or not the definition was accepted.
  s.Commit();
  if (def == 0) ORVIX_LOG_ERROR(core::CoreLog(), "ParamDefLoad: element {}: no definition", element);
  return def;
}
TARN_GUEST_FUNCTION(ParamDefLoad);

uint32_t ParamDefCreate(core::LoadStream& s) {
  const uint32_t table = *physics::g_entry_handle_table;
  if (table == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ParamDefCreate: there is no definition list");
    return 0;
  }
  const uint32_t def = core::NewLockedZeroed(sizeof(ParamDef));
  if (def == 0) return 0;
  // ParamDefRead replaces this with the duration from the stream.
  Def(def).duration = kParamDefDefaultDuration;
  const uint32_t list = table + uint32_t(offsetof(physics::EntryHandleTable, definitions));
  // The count before the push is the index the new definition gets: with 7 listed, it becomes 7.
  const uint16_t index = GuestRef<core::ShortArray>(list).count;
  if (!core::ShortArrayPushWord(list, def)) {
    core::HeapFreeLocked(def);
    return 0;
  }
  // This must be set before reading starts, because ParamDefDiscard finds the list slot through
  // it.
  Def(def).list_index = index;
  if (!ParamDefRead(def, s)) {
    ParamDefDiscard(def);
    return 0;
  }
  return def;
}

namespace {

// A group of a definition: its reference word, then a binding-group list, whose reader opens the
// directory's cursors itself: s hands them over and takes them back. 0 when the list is refused;
// the stream has ended then.
uint32_t ParamGroupRead(core::LoadStream& s) {
  uint32_t reference = s.U32();
  if (!s.ok()) return 0;
  // A stored word is the owner (0) or an object id; an object's address means nothing in a file,
  // and the entry would later read and write through it.
  if (reference != ParamGroupReference::kOwner && (reference & ParamGroupReference::kIdTag) == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "ParamGroupRead: reference word {:#010x} is neither 0 nor an id: the owner binds",
                   reference);
    reference = ParamGroupReference::kOwner;
  }
  s.Commit();
  const uint32_t list = BindingGroupListRead();
  s = core::LoadStream::Open();
  if (list == 0) {
    s.End("a parameter group that was refused");
    return 0;
  }
  // The list reader makes the record, so the word read ahead of it can be stored only now.
  // ParamEntryInit later reads it through ParamGroup.
  GuestRef<BindingGroupList>(list).reference = reference;
  return list;
}

}  // namespace

bool ParamDefRead(uint32_t def, core::LoadStream& s) {
  ParamDef& d = Def(def);
  // On success neither stored size survives, since ParamDefComputeSizes overwrites both; the
  // duration is kept as read.
  d.instance_size = s.U32();
  d.block_size = s.U32();
  d.duration = s.F32();
  const uint8_t n = s.U8();
  const uint32_t groups = def + uint32_t(offsetof(ParamDef, groups));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t group = ParamGroupRead(s);
    if (group == 0) return false;
    const uint8_t before = d.groups.count;
    if (before < kParamDefGroupLimit) ByteArrayInsert(groups, i, group);
    // An unchanged count is the only sign that the group was not taken, whether the limit or the
    // insert stopped it. With 255 stored groups, the one at i = 254 finds 254 already held and is
    // freed here.
    if (d.groups.count == before) {
      BindingGroupListFree(group);  // read to keep the stream in step, then dropped
      continue;
    }
    ParamDefComputeSizes(def);
    // The layout has to precede the breakpoints, which copy the port positions and element indices
    // it writes.
    ParamDefLayout(def);
    ParamDefBuildBreakpoints(def);
  }
  // With no groups the loop body does not run, and this pass alone replaces the stored sizes:
  // instance_size becomes 48 and block_size 0.
  ParamDefComputeSizes(def);
  ParamDefLayout(def);
  return ReadBreakpoints(def, s);
}

// One group with one element and one port of a known type gives 48 + 12 + 16 + 16 = 92 instance
// bytes plus the two state sizes. The block size is summed separately, from ParamElementBlockSize.
void ParamDefComputeSizes(uint32_t def) {
  ParamDef& d = Def(def);
  uint32_t instance = kParamEntryInstanceBytes;
  uint32_t block = 0;
  for (uint32_t k = 0; k < d.groups.count; ++k) {
    const uint32_t group = Word(d.groups.data + 4 * k);
    if (group == 0) continue;
    const core::ByteArray& elements = GuestRef<ParamGroup>(group).elements;
    uint32_t group_size = kParamGroupInstanceBytes;
    for (uint32_t m = 0; m < elements.count; ++m) {
      const uint32_t element = Word(elements.data + 4 * m);
      if (element == 0) continue;
      const ParamElement& e = GuestRef<ParamElement>(element);
      uint32_t element_size = ElementTypeStateSize(e.type) + kParamRecordInstanceBytes;
      for (uint32_t q = 0; q < e.ports.count; ++q) {
        const uint32_t port = Word(e.ports.data + 4 * q);
        if (port == 0) continue;
        const uint8_t type = GuestRef<ParamPort>(port).type;
        // A port without a binding type adds nothing here, not even its 16 record bytes, though
        // the layout still lists it.
        if (type < kBindingTypeCount) element_size += BindingTypeStateSize(type) + kParamRecordInstanceBytes;
      }
      group_size += element_size;
      block += characters::ParamElementBlockSize(element);
    }
    instance += group_size;
  }
  d.instance_size = instance;
  d.block_size = block;
}

// Rebuilds both lists from nothing in group order, so it can be repeated after each added group.
// Null groups, elements and ports are skipped and take no index.
void ParamDefLayout(uint32_t def) {
  const uint32_t elements = def + uint32_t(offsetof(ParamDef, elements));
  const uint32_t ports = def + uint32_t(offsetof(ParamDef, ports));
  FreeArray(Def(def).elements);
  uint32_t offset = 0;
  for (uint32_t k = 0; k < Def(def).groups.count; ++k) {
    const uint32_t group = Word(Def(def).groups.data + 4 * k);
    if (group == 0) continue;
    const core::ByteArray& list = GuestRef<ParamGroup>(group).elements;
    for (uint32_t m = 0; m < list.count; ++m) {
      const uint32_t element = Word(list.data + 4 * m);
      if (element == 0) continue;
      // The index fits a byte because ParamDefRead stops at 254 groups.
      GuestRef<ParamElement>(element).group = uint8_t(k);
      core::PairVectorPushWords(elements, element, offset);
      offset += characters::ParamElementSize(element);
    }
  }
  FreeArray(Def(def).ports);
  // Port offsets count from 0 again, and an element's own state comes ahead of its ports' state.
  // Two elements of 8 state bytes, the first with two ports of 4 and the second with one, put the
  // ports at 8, 12 and 24.
  offset = 0;
  for (uint32_t j = 0; j < Def(def).elements.count; ++j) {
    const uint32_t element = Pair(Def(def).elements, j).record;
    const ParamElement& e = GuestRef<ParamElement>(element);
    offset += ElementTypeStateSize(e.type);
    for (uint32_t q = 0; q < e.ports.count; ++q) {
      const uint32_t port = Word(e.ports.data + 4 * q);
      if (port == 0) continue;
      ParamPort& y = GuestRef<ParamPort>(port);
      y.element = uint16_t(j);
      // This is read before the push, so it is the position the port is about to take.
      y.index = Def(def).ports.count;
      core::PairVectorPushWords(ports, port, offset);
      offset += BindingTypeStateSize(y.type);
    }
  }
}

void ParamDefBuildBreakpoints(uint32_t def) {
  const uint32_t vector = def + uint32_t(offsetof(ParamDef, breakpoints));
  FreeArray(Def(def).breakpoints);
  for (uint32_t j = 0; j < Def(def).ports.count; ++j) {
    const ParamPort& y = GuestRef<ParamPort>(Pair(Def(def).ports, j).record);
    const float lower = y.lower, upper = y.upper;
    BreakpointPush(vector, lower, uint16_t(j), y.element);
    // A port from 0.2 to 0.7 gets two breakpoints; one with both bounds at 0.5 gets one, so a walk
    // does not meet the same point twice for it.
    if (upper - lower != kZero) BreakpointPush(vector, upper, uint16_t(j), y.element);
  }
  BreakpointSort(vector);
}

void BreakpointSort(uint32_t vector) {
  const core::PairVector16& v = GuestRef<core::PairVector16>(vector);
  uint32_t end = v.count;
  if (end < 2) return;
  ParamBreakpoint* b = &GuestRef<ParamBreakpoint>(v.data);
  // Each pass leaves its largest breakpoint last, so the next pass stops before it.
  for (bool swapped = true; swapped && end > 1; --end) {
    // A pass without a swap ends the sort early: 0.5, 0.2, 0.3 becomes 0.2, 0.3, 0.5 in the first
    // pass, and the second only confirms it.
    swapped = false;
    for (uint32_t i = 1; i < end; ++i) {
      if (!OrdersBefore(b[i], b[i - 1])) continue;
      std::swap(b[i], b[i - 1]);
      swapped = true;
    }
  }
}

void BindingListDispatch(uint32_t def) {
  // The count is fixed before the first handler runs, while the port pointer is read again on each
  // turn.
  const uint16_t n = Def(def).ports.count;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t port = Pair(Def(def).ports, i).record;
    if (port == 0) continue;
    const uint8_t type = GuestRef<ParamPort>(port).type;
    if (type >= kBindingTypeCount) continue;  // no binding type: no handler
    const uint32_t handler = g_binding_type_table->types[type].apply;
    if (handler != 0) bridge::GuestInvoke(handler, port);
  }
}

// Only the drop that reports the last reference goes on. RefCounted16End comes last because the
// two steps before it still read the definition.
void RefCounted16ReleaseC(uint32_t def) {
  if (!core::RefCounted16Drop(def)) return;
  DefinitionListRemove(def);
  ParamDefFreeContents(def);
  core::RefCounted16End(def);
}

// Works on a record that begins with its 16-bit count, as ParamDef does. The lock makes the read,
// add and store one step among callers of this function.
void RefCounted16AddRefLocked(uint32_t record) {
  orvix::console::RtlEnterCriticalSection(g_add_ref_lock.address());
  be<uint16_t>& count = GuestRef<be<uint16_t>>(record);
  count = uint16_t(count + 1);
  orvix::console::RtlLeaveCriticalSection(g_add_ref_lock.address());
}

// The first three arrays hold only keys and pointers, so their storage alone is dropped; the
// groups are freed one by one before the array that names them. The definition block itself stays
// for the caller to free.
void ParamDefFreeContents(uint32_t def) {
  ParamDef& d = Def(def);
  FreeArray(d.breakpoints);
  FreeArray(d.ports);
  FreeArray(d.elements);
  for (uint32_t k = 0; k < d.groups.count; ++k) {
    const uint32_t group = Word(d.groups.data + 4 * k);
    if (group != 0) BindingGroupListFree(group);
  }
  FreeArray(d.groups);
}

void GcMarkObjectKind19633(uint32_t def) {
  if (!core::GcVisitObject(def)) return;
  ParamDef& d = Def(def);
  const uint32_t groups = core::GcRelocateField(d.groups.data);
  if (groups >= core::kGcPlainNumberLimit) {
    for (uint32_t k = 0; k < d.groups.count; ++k) {
      be<uint32_t>& slot = GuestRef<be<uint32_t>>(groups + 4 * k);
      if (slot < core::kGcPlainNumberLimit) continue;
      physics::GcMarkRefList(core::GcRelocateField(slot));
    }
  }
  // These slots are separate copies of pointers also reached through the groups, so they need
  // relocating in their own right.
  const uint32_t elements = core::GcRelocateField(d.elements.data);
  if (elements >= core::kGcPlainNumberLimit) {
    for (uint32_t i = 0; i < d.elements.count; ++i) {
      be<uint32_t>& slot = GuestRef<ParamListPair>(elements + 8 * i).record;
      if (slot < core::kGcPlainNumberLimit) continue;
      characters::GcMarkParamElement(core::GcRelocateField(slot));
    }
  }
  const uint32_t ports = core::GcRelocateField(d.ports.data);
  if (ports >= core::kGcPlainNumberLimit) {
    // A pair is 8 bytes and begins with its record, so the pair's address serves as the slot
    // address.
    for (uint32_t i = 0; i < d.ports.count; ++i) GcMarkPort(ports + 8 * i);
  }
  core::GcRelocateField(d.breakpoints.data);
}

// Takes the address of the slot, not the port, because the pointer stored there has to be
// relocated too.
void GcMarkPort(uint32_t slot) {
  be<uint32_t>& word = GuestRef<be<uint32_t>>(slot);
  if (word < core::kGcPlainNumberLimit) return;
  const uint32_t port = core::GcRelocateField(word);
  if (!core::GcVisitObject(port)) return;
  const uint8_t type = GuestRef<ParamPort>(port).type;
  if (type >= kBindingTypeCount) return;  // no binding type: no mark routine
  const uint32_t mark = g_binding_type_table->types[type].mark;
  if (mark != 0) bridge::GuestInvoke(mark, port);
}

}  // namespace tarn::objects
