#include "game/physics/entry_handle_table.h"
#include "game/physics/ref_lists.h"

#include "game/app/static_globals.h"
#include "game/core/byte_array.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/core/load_stream.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "game/render/render_layer_table.h"

namespace tarn::physics {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_entry_handle_table{"characters.entry_handle_table"};

namespace {

class LookupLockScope {
 public:
  LookupLockScope() { orvix::console::RtlEnterCriticalSection(EntryHandleTableLock()); }
  ~LookupLockScope() { orvix::console::RtlLeaveCriticalSection(EntryHandleTableLock()); }
  LookupLockScope(const LookupLockScope&) = delete;
  LookupLockScope& operator=(const LookupLockScope&) = delete;
};

EntryHandleTable& Table(uint32_t table) { return GuestRef<EntryHandleTable>(table); }

EntryHandlePair& PairAt(uint32_t table, uint32_t i) {
  return GuestRef<EntryHandlePair>(Table(table).pairs.data + uint32_t(sizeof(EntryHandlePair)) * i);
}

// A record of size bytes, zeroed, appended to array; 0 when the heap or the array has no room.
uint32_t NewListed(uint32_t array, uint32_t size) {
  const uint32_t record = core::NewLockedZeroed(size);
  if (record == 0) return 0;
  if (!SmallVectorPush8(array, record)) {
    core::HeapFreeLocked(record);
    return 0;
  }
  return record;
}

void PortRead(core::LoadStream& s, uint32_t ports) {
  const uint8_t type = s.U8();
  const float lower = s.F32();
  const float upper = s.F32();
  const uint32_t port = NewListed(ports, sizeof(objects::ParamPort));
  if (port == 0) return;
  objects::ParamPort& y = GuestRef<objects::ParamPort>(port);
  y.type = type;
  y.lower = lower;
  y.upper = upper;
}

void ElementRead(core::LoadStream& s, uint32_t elements) {
  const uint8_t type = s.U8();
  const uint8_t byte1 = s.U8();
  const uint32_t word4 = s.U32();
  const uint8_t port_count = s.U8();
  const uint32_t element = NewListed(elements, sizeof(objects::ParamElement));
  if (element != 0) {
    objects::ParamElement& x = GuestRef<objects::ParamElement>(element);
    x.type = type;
    x.byte1 = byte1;
    x.word4 = word4;
  }
  // Ports of an element that could not be kept are read all the same, to stay in step.
  const uint32_t ports = element != 0 ? element + uint32_t(offsetof(objects::ParamElement, ports)) : 0;
  for (uint32_t q = 0; q < port_count && s.ok(); ++q) {
    if (ports != 0) {
      PortRead(s, ports);
    } else {
      s.Skip(1 + 2 * sizeof(float));
    }
  }
}

}  // namespace

uint32_t EntryHandleTableLock() {
  return app::StartupLock(offsetof(app::StartupLocks, lookup));
}

void EntryHandleTableReset() { core::LeastFormCallRecord("EntryHandleTableReset", 0); }

uint32_t EntryHandleTableAdd(uint32_t table, uint32_t object, uint32_t def) {
  if (object == 0 || def == 0 || table == 0) return kNoEntryHandle;
  objects::RefCounted16AddRefLocked(def);
  const uint32_t entry = core::NewLockedZeroed(sizeof(objects::ParamEntry));
  if (entry == 0) {
    objects::RefCounted16ReleaseC(def);
    return kNoEntryHandle;
  }
  if (!objects::ParamEntryInit(entry, object, def)) {
    objects::ParamEntryDestroy(entry);  // drops the reference too
    return kNoEntryHandle;
  }
  LookupLockScope lock;
  const uint32_t handle = Table(table).next_handle;
  if (!core::PairVectorPushWords(table + uint32_t(offsetof(EntryHandleTable, pairs)), entry, handle)) {
    objects::ParamEntryDestroy(entry);
    return kNoEntryHandle;
  }
  Table(table).next_handle = handle + 1;
  return handle;
}

uint32_t LookupTableEntryLocked(uint32_t table, uint32_t handle) {
  if (table == 0) return 0;
  LookupLockScope lock;
  const uint16_t count = Table(table).pairs.count;
  for (uint16_t i = 0; i < count; ++i) {
    if (PairAt(table, i).handle == handle) return PairAt(table, i).entry;
  }
  return 0;
}

void EntryHandleTableRemove(uint32_t table, uint32_t handle) {
  if (table == 0) return;
  LookupLockScope lock;
  core::PairVector16& pairs = Table(table).pairs;
  for (uint16_t i = 0; i < pairs.count; ++i) {
    if (PairAt(table, i).handle != handle) continue;
    const uint32_t entry = PairAt(table, i).entry;
    if (entry != 0) objects::ParamEntryDestroy(entry);
    const uint16_t last = uint16_t(pairs.count - 1);
    PairAt(table, i) = PairAt(table, last);
    pairs.count = last;
    return;
  }
}

uint16_t EntryHandleTableFind(uint32_t table, uint32_t handle) {
  if (table == 0 || handle == kNoEntryHandle) return kNoEntryIndex;
  LookupLockScope lock;
  const uint16_t count = Table(table).pairs.count;
  for (uint16_t i = 0; i < count; ++i) {
    if (PairAt(table, i).handle == handle) return i;
  }
  return kNoEntryIndex;
}

void EntryHandleTableFrameStep(uint32_t table, float frame_step) {
  if (table == 0) return;
  const float step = frame_step > kFrameStepUnit ? kFrameStepReplacement : frame_step;
  LookupLockScope lock;
  for (uint32_t i = 0; i < Table(table).pairs.count; ++i) {
    const uint32_t entry = PairAt(table, i).entry;
    if (entry != 0) objects::ParamEntryStep(entry, step);
  }
  core::PairVector16& pairs = Table(table).pairs;
  for (uint32_t i = pairs.count; i-- > 0;) {
    const uint32_t entry = PairAt(table, i).entry;
    if (entry == 0) continue;
    const objects::ParamEntry& e = GuestRef<objects::ParamEntry>(entry);
    if (e.handed_off == 0 || e.finished == 0) continue;
    objects::ParamEntryDestroy(entry);
    const uint16_t last = uint16_t(pairs.count - 1);
    PairAt(table, i) = PairAt(table, last);
    pairs.count = last;
  }
}

uint32_t SlotRecordRead(core::LoadStream& s) {
  const uint32_t reference = s.U32();
  const uint8_t element_count = s.U8();
  const uint32_t group = core::NewLockedZeroed(sizeof(objects::ParamGroup));
  if (group != 0) GuestRef<objects::ParamGroup>(group).reference = reference;
  const uint32_t elements = group != 0 ? group + uint32_t(offsetof(objects::ParamGroup, elements)) : 0;
  for (uint32_t m = 0; m < element_count && s.ok(); ++m) {
    if (elements != 0) {
      ElementRead(s, elements);
      continue;
    }
    s.Skip(1 + 1 + 4);
    const uint8_t ports = s.U8();
    s.Skip(uint32_t(ports) * (1 + 2 * sizeof(float)));
  }
  return group;
}

bool SmallVectorPush8(uint32_t array, uint32_t value) {
  const uint8_t count = GuestRef<core::ByteArray>(array).count;
  if (count == core::kByteArrayCapacityLimit) {
    ORVIX_LOG_WARN(core::CoreLog(), "SmallVectorPush8: {:#010x} already holds {} values", array, count);
    return false;
  }
  if (!render::ByteArrayEnsure(array, uint8_t(count + 1))) return false;
  core::ByteArray& a = GuestRef<core::ByteArray>(array);
  GuestRef<be<uint32_t>>(a.data + 4 * uint32_t(count)) = value;
  a.count = uint8_t(count + 1);
  return true;
}

void GcMarkRefList(uint32_t group) {
  if (!core::GcVisitObject(group)) return;
  core::ByteArray& elements = GuestRef<objects::ParamGroup>(group).elements;
  const uint32_t data = core::GcRelocateField(elements.data);
  if (data < core::kGcPlainNumberLimit) return;
  for (uint32_t m = 0; m < elements.count; ++m) core::GcRelocateField(GuestRef<be<uint32_t>>(data + 4 * m));
}

}  // namespace tarn::physics
