/*
 * Builds three kinds of record from a node's serialized block: a counted record with links, edges
 * and an optional area, a pair record, and a reference-array record. Each loader opens the block,
 * reads plain values and object ids through a load stream, and checks that the listed ids are
 * there before it binds them. Once a stream is open, every way out commits it. A binding is given
 * the address of a field that may be filled later, so a record with a pending binding must stay
 * allocated.
 */
#include "game/objects/creation/counted_record_loads.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/areas/area_load.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/objects/counted_record40.h"
#include "game/objects/flag_byte.h"
#include "game/physics/ref_array_record.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<uint8_t> g_loader_flag{"objects.loader_flag"};

namespace {

using core::GuestRef;
using Bits = RecordFlagBits;

constexpr uint32_t kAcquireNoReference = 0;
constexpr uint32_t kAcquireAddReference = 2;
constexpr uint32_t kAcquiredMask = 0xFF;  // the low byte of RegistryAcquireById's answer
constexpr uint32_t kEntrySkippedBytes = 8;
constexpr uint32_t kCountedRecordSkippedBytes = 4;
constexpr uint32_t kPairRecordSkippedBytes = 12;
constexpr uint8_t kAreaWithLinks = 0x20;
constexpr uint8_t kAreaWithOutline = 0x40;

// Opens the node's block at the object directory's cursors; false when it has none.
bool NodeOpen(uint32_t node) {
  // The fetch writes the length to a guest address, so the frame lends it one; only the answer is
  // used, and the streams opened afterwards start from the directory's cursors.
  bridge::GuestStackFrame frame;
  auto length = frame.Local<be<uint32_t>>();
  return core::RegistryBlockFetch(*core::g_object_directory, node, length.address()) != 0;
}

// Asks for the object with this id to be put into the field at slot. True means the request was
// accepted; the field can still be 0 until the object arrives.
bool Bind(uint32_t id, uint32_t flags, uint32_t slot, core::RecordKinds kinds = core::kAnyRecordKind) {
  return (core::RegistryAcquireByIdOfKind(id, kinds, flags, 0, slot) & kAcquiredMask) != 0;
}

bool IdKnown(uint32_t id) { return core::DirectoryFindId(*core::g_object_directory, id) >= 0; }

// Whether n more ids are there; the stream ends (logged) when not.
bool HoldsIds(core::LoadStream& s, uint64_t n, const char* what) {
  if (n <= s.ids_left()) return true;
  ORVIX_LOG_ERROR(core::CoreLog(), "{}: {} ids wanted, {} left", what, n, s.ids_left());
  s.End(what);
  return false;
}

}  // namespace

uint32_t PairRecordCreate() { return core::NewLockedZeroed(sizeof(PairRecord)); }
TARN_GUEST_FUNCTION(PairRecordCreate);

uint32_t CountedRecordLinkRead(core::LoadStream& s) {
  const uint32_t entry = core::NewLocked(sizeof(CountedRecord40Entry));
  const uint16_t first = s.U16();
  const uint16_t second = s.U16();
  s.Skip(kEntrySkippedBytes);
  const uint32_t id = s.Id();
  // Tested only after all reads, so the stream stands at the next entry even without memory: 2 + 2
  // + 8 = 12 bytes and one id are gone either way.
  if (entry == 0) return 0;
  CountedRecord40Entry& e = GuestRef<CountedRecord40Entry>(entry);
  e.default_state = first;
  e.current_state = first;
  e.entry_word = second;
  e.object = 0;
  // A failed acquisition leaves no request behind, so the entry can go at once.
  if (!Bind(id, kAcquireNoReference, entry + uint32_t(offsetof(CountedRecord40Entry, object)))) {
    core::HeapFreeLocked(entry);
    return 0;
  }
  return entry;
}

uint32_t CountedRecord40Load(uint32_t node, uint32_t) {
  *g_loader_flag = 1;
  // A node without a block yields a freshly created record, not 0; the 0 is kept for data that was
  // refused or a record that could not be made.
  if (!NodeOpen(node)) return CountedRecord40Create();
  core::LoadStream s = core::LoadStream::Open();
  const uint16_t k = s.U16();
  const uint16_t l = s.U16();
  // Everything in front of the area block, and the ids of the lists, must be there before any
  // binding is asked for: a pending binding writes into the record when its object arrives.
  const uint64_t head = uint64_t(kCountedRecordEntryBlockSize) * l + kCountedRecordTailSize;
  // With k = 2 and l = 3 this wants 12 * 3 + 6 = 42 bytes and 5 ids.
  if (!s.ok() || !s.Holds(head, 1, "a counted record's entries") ||
      !HoldsIds(s, uint64_t(k) + l, "a counted record's ids")) {
    s.Commit();
    return 0;
  }
  // The copy looks past the entry blocks to the flag byte, which decides how much more must
  // follow; s itself stays at the first entry.
  core::LoadStream ahead = s;
  ahead.Skip(kCountedRecordEntryBlockSize * l);
  const uint8_t f = ahead.U8();
  const uint32_t record = CountedRecord40Create();
  if (record == 0) {
    s.End("a counted record without room");
    s.Commit();
    return 0;
  }
  FlagByteSetExclusive(record, f);
  // Later branches go by the flags as the record holds them after the call above, not by f.
  const uint8_t flags = GuestRef<CountedRecord40>(record).flags;
  ahead.Skip(1 + kCountedRecordSkippedBytes);
  // An own area or an unlinked record brings a 4-byte word and a 2-byte mask; a shared area alone
  // brings just the mask.
  const bool trailing_word = (flags & (Bits::kOwnArea | Bits::kUnlinked)) != 0;
  const bool trailing_mask = (flags & (Bits::kOwnArea | Bits::kSharedArea | Bits::kUnlinked)) != 0;
  // The area block's own size is AreaLoad's to check.
  const bool tail_fits = (flags & Bits::kOwnArea) != 0 ||
                         ahead.Holds(uint32_t(trailing_word) * 4 + uint32_t(trailing_mask) * 2, 1,
                                     "a counted record's trailing values");
  // A shared area needs one id beyond those of the links and entries. Nothing is bound yet, so the
  // record can still be released without a pending binding pointing into it.
  if (!tail_fits || !HoldsIds(s, uint64_t(k) + l + ((flags & Bits::kSharedArea) != 0 ? 1 : 0), "a counted record's area id")) {
    RefCounted16ReleaseH(record);
    s.End("a counted record whose values run past its data");
    s.Commit();
    return 0;
  }
  const uint32_t objects = record + uint32_t(offsetof(CountedRecord40, links));
  // Room for all k links is taken at once, because Bind receives an element's address; if the
  // array moved later, a pending binding would write to the old place.
  if (k != 0 && core::ShortArrayResize(objects, k, 4)) {
    for (uint16_t i = 0; i < k; ++i) {
      const uint32_t slot = core::ShortArrayAppend(objects, 4);
      GuestRef<be<uint32_t>>(slot) = 0;
      Bind(s.Id(), kAcquireAddReference, slot);
    }
  } else {
    // The ids are consumed even without an array, otherwise the entries below would take the
    // links' ids for their own.
    for (uint16_t i = 0; i < k; ++i) s.Id();
  }
  const uint32_t entries = record + uint32_t(offsetof(CountedRecord40, edges));
  if (l != 0) core::ShortArrayResize(entries, l, 4);
  for (uint16_t i = 0; i < l; ++i) {
    const uint32_t entry = CountedRecordLinkRead(s);
    if (entry != 0 && !core::ShortArrayPushWord(entries, entry)) core::HeapFreeLocked(entry);
  }
  s.Skip(1);  // the flag byte, applied above
  const uint8_t v = s.U8();
  s.Skip(kCountedRecordSkippedBytes);
  CountedRecord40& r = GuestRef<CountedRecord40>(record);
  r.current_byte = v;
  r.default_byte = v;
  if ((flags & Bits::kOwnArea) != 0) {
    const uint32_t area = areas::TableRecordCreate();
    if (area != 0) {
      GuestRef<CountedRecord40>(record).area_link = area;
      areas::AreaLoad(s, area, flags & kAreaWithLinks, flags & kAreaWithOutline);
    }
  }
  if ((flags & Bits::kSharedArea) != 0) {
    // The enclosing table whose area this one shares.
    Bind(s.Id(), kAcquireNoReference, record + uint32_t(offsetof(CountedRecord40, area_link)), kCountedRecord40Kind);
  }
  if (trailing_word) {
    const uint32_t word = s.U32();
    // Only a record with its own area can come up short here, since the other cases were checked
    // ahead; it then keeps the words it was created with.
    if (s.ok()) {
      GuestRef<CountedRecord40>(record).default_word = word;
      GuestRef<CountedRecord40>(record).current_word = word;
    }
  }
  if (trailing_mask) {
    const uint16_t mask = s.U16();
    if (s.ok()) GuestRef<CountedRecord40>(record).mask = mask;
  }
  s.Commit();
  return record;
}
TARN_GUEST_FUNCTION(CountedRecord40Load);

uint32_t PairRecordLoad(uint32_t node, uint32_t) {
  if (!NodeOpen(node)) return 0;
  core::LoadStream s = core::LoadStream::Open();
  const uint16_t value = s.U16();
  s.Skip(kPairRecordSkippedBytes);
  const uint32_t first_id = s.Id();
  const uint32_t second_id = s.Id();
  // The commit comes before the test, so the cursor moves on for short data too.
  s.Commit();
  if (!s.ok()) return 0;
  // A binding asked for and then abandoned would fill its field in a freed record when its object
  // arrives: bind only when both objects are known.
  if (!IdKnown(first_id) || !IdKnown(second_id)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "PairRecordLoad: id {:#010x} or {:#010x} is unknown; no pair record",
                    first_id, second_id);
    return 0;
  }
  const uint32_t record = PairRecordCreate();
  if (record == 0) return 0;
  GuestRef<PairRecord>(record).value = value;
  const bool first = Bind(first_id, kAcquireNoReference, record + uint32_t(offsetof(PairRecord, first)));
  // The second binding is tried even when the first failed, and the outcome of both decides below
  // whether the record may be freed.
  const bool second = Bind(second_id, kAcquireNoReference, record + uint32_t(offsetof(PairRecord, second)));
  if (first && second) return record;
  // Only a registry out of requests gets here; a binding still pending keeps its record.
  const PairRecord& p = GuestRef<PairRecord>(record);
  // Accepted with the field still 0 means pending, and such a binding would write into freed
  // memory; accepted and already filled does not hold the record back.
  if ((first && p.first == 0u) || (second && p.second == 0u)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "PairRecordLoad: a binding failed while the other waits; the record is kept");
    return 0;
  }
  core::RegistryReleaseById(*core::g_object_directory, record);
  core::HeapFreeLocked(record);
  return 0;
}
TARN_GUEST_FUNCTION(PairRecordLoad);

uint32_t RefArrayRecordLoad(uint32_t node, uint32_t) {
  if (!NodeOpen(node)) return 0;
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t n = s.U8();
  // The flag byte and all n ids are proved present here, so neither the binding loop nor the flag
  // read after it can run short.
  if (!s.ok() || !s.Holds(1, 1, "a reference-array record's flag") || !HoldsIds(s, n, "a reference-array record's ids")) {
    s.Commit();
    return 0;
  }
  const uint32_t record = physics::RefArrayRecordCreate(n);
  if (record == 0) {
    s.End("a reference-array record without room");
    s.Commit();
    return 0;
  }
  GuestRef<physics::RefArrayRecord>(record).element_count = n;
  const uint32_t elements = GuestRef<physics::RefArrayRecord>(record).elements;
  // n is at most 255, so the 8-bit counter can reach it; fields lie 4 bytes apart, the third at
  // elements + 8.
  for (uint8_t i = 0; i < n; ++i) Bind(s.Id(), kAcquireAddReference, elements + 4u * i);
  // Any nonzero byte sets the flag, and the record's other flag bits stay as they were.
  if (s.U8() != 0) {
    physics::RefArrayRecord& r = GuestRef<physics::RefArrayRecord>(record);
    r.flags = uint8_t(r.flags | physics::RefArrayRecordFlags::kSet);
  }
  s.Commit();
  return record;
}
TARN_GUEST_FUNCTION(RefArrayRecordLoad);

}  // namespace tarn::objects
