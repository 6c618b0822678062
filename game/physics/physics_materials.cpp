/*
 * Builds material entries and their list from stored blocks, and turns a material id into its
 * one-based place among the kind-0 entries. Both loaders open an element's block, read it through
 * a LoadStream and commit the stream. The list loader fixes the capacity first, lets the registry
 * fill the slots, then offers the list to the world controller, whose word the index lookup starts
 * from. Teardown and the collector mark walk the same slots.
 */
#include "game/physics/physics_materials.h"

#include <algorithm>
#include <optional>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_controller.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/core/resource_kinds_by_loader.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_material_entry.h"

namespace tarn::physics {

using core::GuestRef;

namespace {

// Kit indices by material id, for ids 0 to 511. The flag tells whether the unknown mark has been
// filled in yet; without that fill a zero would read as a known index 0.
struct MaterialIndexCache {
  be<uint16_t> indices[kMaterialIndexCacheSize];
  uint8_t initialised;
  uint8_t padding[3];
};
bridge::PlacedGuestGlobal<MaterialIndexCache> g_material_index_cache{"physics.material_index_cache"};

// A new physical material's values until its stored ones are read (data of the title).
constexpr float kDefaultFriction = 0.5f;
constexpr uint16_t kHalfZero = 0x0000;
// 1.0 in half precision: the exponent field is 15, equal to the bias, and the fraction is 0.
constexpr uint16_t kHalfOne = 0x3C00;
constexpr uint32_t kDefaultWordAfterHalves = 1;

// The default covers kinds 4 to 7 but would also answer 52 for a larger value, so callers check
// the kind against kLast first.
uint32_t EntrySize(uint8_t kind) {
  switch (kind) {
    case PhysicsMaterialKind::kPhysical:
      return sizeof(PhysicalMaterialEntry);
    case 1:
      return sizeof(ByteMaterialEntry);
    case 2:
      return sizeof(FiveByteMaterialEntry);
    case PhysicsMaterialKind::kFilter:
      return sizeof(FilterMaterialEntry);
    default:
      return sizeof(BlockMaterialEntry);
  }
}

// The block of the directory's element, opened for the load stream; false when there is none.
bool NodeOpen(uint32_t element) {
  const uint32_t dir = *core::g_object_directory;
  if (dir == 0) return false;
  // The fetch takes a guest address for the size, so the local has to live in a guest stack frame.
  // The size itself is not used afterwards.
  bridge::GuestStackFrame frame;
  auto size = frame.Local<be<uint32_t>>();
  *size = 0;
  return core::RegistryBlockFetch(dir, element, size.address()) != 0;
}

void ReadFilter(FilterMaterialEntry& e, core::LoadStream& in) {
  // Two little-endian 64-bit values: the high half of each is the first of its two words.
  for (int value = 0; value < 2; ++value) {
    // The low word comes first in the stream: bytes 01 00 00 00 02 00 00 00 read as low 1 and high
    // 2, giving words[0] = 2 and words[1] = 1.
    const uint32_t low = in.U32();
    const uint32_t high = in.U32();
    e.words[2 * value] = high;
    e.words[2 * value + 1] = low;
  }
}

// The directory's record is released while the address still belongs to the entry; once freed, the
// heap may give that address to another block.
void FreeEntry(uint32_t entry) {
  core::RegistryReleaseById(*core::g_object_directory, entry);
  core::HeapFreeLocked(entry);
}

// Bounds a walk by the slots that exist: a count of 10 with a capacity of 8 gives 8.
uint32_t ListCount(const core::ShortArray& a) { return std::min<uint32_t>(a.count, a.capacity); }

}  // namespace

bool ShortArraySetCapacity32(uint32_t array, uint16_t n) { return core::ShortArrayResize(array, n, sizeof(uint32_t)); }

// Fields not set here keep the allocation's zeros, which mean no spring contact and an isotropic
// surface. The unset id is stored by MaterialEntryCreate, so an entry taken directly from here has
// id 0.
uint32_t MaterialEntryCreateKind0() {
  const uint32_t entry = core::NewLockedZeroed(sizeof(PhysicalMaterialEntry));
  if (entry == 0) return 0;
  PhysicalMaterialEntry& e = GuestRef<PhysicalMaterialEntry>(entry);
  e.dynamic_friction = kDefaultFriction;
  e.static_friction = kDefaultFriction;
  e.restitution = kHalfZero;
  e.half14 = kHalfOne;
  e.half24 = kHalfOne;
  e.half26 = kHalfOne;
  e.word28 = kDefaultWordAfterHalves;
  return entry;
}

uint32_t MaterialEntryCreate(uint8_t kind) {
  if (kind > PhysicsMaterialKind::kLast) return 0;
  const uint32_t entry =
      kind == PhysicsMaterialKind::kPhysical ? MaterialEntryCreateKind0() : core::NewLockedZeroed(EntrySize(kind));
  if (entry == 0) return 0;
  if (kind == PhysicsMaterialKind::kFilter) {
    FilterMaterialEntry& f = GuestRef<FilterMaterialEntry>(entry);
    // In stored order, places 2 and 3 are words 1 and 0. They start with all bits set, while words
    // 3 and 2 stay zero.
    f.words[2] = 0xFFFFFFFFu;
    f.words[3] = 0xFFFFFFFFu;
  }
  PhysicsMaterialEntry& head = GuestRef<PhysicsMaterialEntry>(entry);
  head.kind = kind;
  head.id = kUnsetMaterialId;
  return entry;
}

// The reads must keep this order, since each one advances the stream; together they take 56 bytes,
// the record less its 4-byte head. Nothing is checked here: MaterialEntryRead tests the stream
// once after the payload.
void MaterialEntryReadKind0(uint32_t entry, core::LoadStream& in) {
  PhysicalMaterialEntry& e = GuestRef<PhysicalMaterialEntry>(entry);
  e.dynamic_friction = in.F32();
  e.static_friction = in.F32();
  e.restitution = in.U16();
  e.half14 = in.U16();
  e.spring = in.F32();
  e.damper = in.F32();
  e.half24 = in.U16();
  e.half26 = in.U16();
  e.word28 = in.U32();
  e.dynamic_friction_v = in.F32();
  e.static_friction_v = in.F32();
  e.anisotropy.x = in.F32();
  e.anisotropy.y = in.F32();
  e.anisotropy.z = in.F32();
  e.friction_combine_mode = in.U32();
  e.spring_target = in.F32();
}

// Takes 48 stored bytes: 16 + 16 + 8 + 4 + 4. Each element is read by itself so that it is
// converted at its own width.
void MaterialEntryReadBlock(uint32_t entry, core::LoadStream& in) {
  BlockMaterialEntry& e = GuestRef<BlockMaterialEntry>(entry);
  for (be<uint32_t>& w : e.first) w = in.U32();
  for (be<uint32_t>& w : e.second) w = in.U32();
  for (be<uint16_t>& h : e.halves) h = in.U16();
  for (uint8_t& b : e.bytes) b = in.U8();
  e.last = in.U32();
}

uint32_t MaterialEntryRead(core::LoadStream& in) {
  const uint16_t id = in.U16();
  const uint8_t kind = in.U8();
  // With the 2-byte id and the 1-byte kind, the head takes 7 stored bytes before the payload,
  // although it is only 4 bytes in memory.
  in.Skip(kStoredEntryHeadSkip);
  // A kind past the table has no entry to store the id in.
  if (!in.ok() || kind > PhysicsMaterialKind::kLast) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MaterialEntryLoad: a stored entry of kind {} (at most {})", kind,
                    PhysicsMaterialKind::kLast);
    return 0;
  }
  const uint32_t entry = MaterialEntryCreate(kind);
  if (entry == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MaterialEntryLoad: no room for an entry of kind {}", kind);
    return 0;
  }
  GuestRef<PhysicsMaterialEntry>(entry).id = id;
  switch (kind) {
    case PhysicsMaterialKind::kPhysical:
      MaterialEntryReadKind0(entry, in);
      break;
    case 1:
      GuestRef<ByteMaterialEntry>(entry).value = in.U8();
      break;
    case 2:
      for (uint8_t& b : GuestRef<FiveByteMaterialEntry>(entry).values) b = in.U8();
      break;
    case PhysicsMaterialKind::kFilter:
      ReadFilter(GuestRef<FilterMaterialEntry>(entry), in);
      break;
    default:
      MaterialEntryReadBlock(entry, in);
      break;
  }
  // A payload cut short would leave an entry of zeros where the world has values.
  if (!in.ok()) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MaterialEntryLoad: too few bytes for an entry of kind {}", kind);
    // Nothing here has registered the entry with the directory, so a plain heap free is enough.
    core::HeapFreeLocked(entry);
    return 0;
  }
  return entry;
}

uint32_t MaterialEntryLoad(uint32_t element) {
  if (!NodeOpen(element)) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MaterialEntryLoad: element {} has no block", element);
    return 0;
  }
  // Open takes no argument and relies on the block that NodeOpen has just fetched, so the two must
  // stay in this order.
  core::LoadStream in = core::LoadStream::Open();
  const uint32_t entry = MaterialEntryRead(in);
  in.Commit();
  return entry;
}
// This routine's guest address is also the key by which MaterialListRead finds the kinds it may
// acquire.
TARN_GUEST_FUNCTION(MaterialEntryLoad);

void MaterialListRead(uint32_t list, core::LoadStream& in) {
  const uint32_t n = in.ids_left();
  // The list is sized to its kept places before the first acquisition: a pending acquisition
  // holds its slot's address, which a later reallocation (growing, or shrinking for an empty
  // place) would leave behind.
  uint32_t kept = 0;
  // A copy of the stream scans ahead, leaving the position of the real one for the second pass.
  // Ids 7, empty, 9 give kept = 2.
  core::LoadStream ahead = in;
  for (uint32_t i = 0; i < n; ++i) kept += ahead.Id() != kEmptyListPlace ? 1 : 0;
  if (kept > core::kShortArrayCapacityLimit) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MaterialListLoad: {} entries listed; {} are kept", kept,
                    core::kShortArrayCapacityLimit);
    kept = core::kShortArrayCapacityLimit;
  }
  // With nothing to keep, or no room, the list stays empty. The zero test comes first because the
  // resize does not accept 0.
  if (kept == 0 || !ShortArraySetCapacity32(list, uint16_t(kept))) return;
  // The list frees its elements as entries: an id of any other kind (the list itself, say) stays 0.
  const uint32_t registry = *core::g_resource_registry;
  const std::optional<core::RecordKinds> entry_kinds =
      registry != 0 ? core::ResourceKindsLoadedBy(registry, TARN_GUEST_ADDRESS(MaterialEntryLoad)) : std::nullopt;
  if (!entry_kinds) ORVIX_LOG_ERROR(PhysicsLog(), "MaterialListLoad: no kind is loaded as a material entry");
  // The count test ends the loop once a list cut to the limit is full, so an append never outgrows
  // the storage sized above.
  for (uint32_t i = 0; i < n && GuestRef<core::ShortArray>(list).count < kept; ++i) {
    const uint32_t id = in.Id();
    if (id == kEmptyListPlace) continue;
    // Read before the append raises the count, so it is the new slot's index: for ids 7, empty, 9
    // the places are 0 and 1.
    const uint32_t place = GuestRef<core::ShortArray>(list).count;
    const uint32_t slot = core::ShortArrayAppend(list, sizeof(uint32_t));
    // The slot must read as 0 until the acquisition fills it, because the release and the index
    // lookup pass over zero slots. Without known kinds every slot stays that way.
    GuestRef<be<uint32_t>>(slot) = 0;
    if (entry_kinds) core::RegistryAcquireByIdOfKind(id, *entry_kinds, 0, place, slot);
  }
}

namespace {

// The shapes' filters, the mesh materials and the natives find their entries in the controller's
// one list; a title's archive holds one, and the first loaded keeps the place.
void ControllerAdoptList(uint32_t list) {
  const uint32_t controller = *app::kWorldController;
  if (controller == 0) return;
  auto& word = GuestRef<app::WorldController>(controller).physics_record;
  if (word == 0) {
    word = list;
  } else if (word != list) {
    ORVIX_LOG_WARN(PhysicsLog(), "MaterialListLoad: the world controller keeps its list {:#010x}; {:#010x} is not its",
                   uint32_t(word), list);
  }
}

}  // namespace

uint32_t MaterialListLoad(uint32_t element) {
  // An element without a block still yields an empty list; only a failed allocation returns 0.
  const bool stored = NodeOpen(element);
  const uint32_t list = core::NewLocked(sizeof(core::ShortArray));
  if (list == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MaterialListLoad: no room for the list");
    return 0;
  }
  // The allocation is not the zeroing one, so the header is cleared before the resize and the
  // appends read it.
  GuestRef<core::ShortArray>(list) = core::ShortArray{0, 0, 0};
  if (stored) {
    core::LoadStream in = core::LoadStream::Open();
    MaterialListRead(list, in);
    in.Commit();
  }
  ControllerAdoptList(list);
  return list;
}
TARN_GUEST_FUNCTION(MaterialListLoad);

void MaterialListDestroy(uint32_t list) {
  core::ShortArray& a = GuestRef<core::ShortArray>(list);
  if (a.data != 0u) {
    const uint32_t n = ListCount(a);
    // Entries go before the storage, since their addresses are found only in its slots.
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t entry = GuestRef<be<uint32_t>>(a.data + 4 * i);
      if (entry != 0) FreeEntry(entry);
    }
    core::HeapFreeLocked(a.data);
    a = core::ShortArray{0, 0, 0};
  }
  if (const uint32_t controller = *app::kWorldController; controller != 0) {
    auto& word = GuestRef<app::WorldController>(controller).physics_record;
    // A list that was loaded but not adopted leaves the controller's word alone.
    if (word == list) word = 0;
  }
  core::RegistryReleaseById(*core::g_object_directory, list);
  core::HeapFreeLocked(list);
}
TARN_GUEST_FUNCTION(MaterialListDestroy);

void MaterialListGcMark(uint32_t list) {
  core::ShortArray& a = GuestRef<core::ShortArray>(list);
  // The storage is relocated first and the slots are then reached through the returned address. A
  // result below the limit is a plain number, so there is nothing to walk.
  const uint32_t data = core::GcRelocateField(a.data);
  if (data < core::kGcPlainNumberLimit) return;
  const uint32_t n = ListCount(a);
  for (uint32_t i = 0; i < n; ++i) {
    core::GcVisitRecordBlock(core::GcRelocateField(GuestRef<be<uint32_t>>(data + 4 * i)));
  }
}

void PhysicsMaterialIndexCacheClear() {
  MaterialIndexCache& cache = *g_material_index_cache;
  std::fill(std::begin(cache.indices), std::end(cache.indices), be<uint16_t>(kMaterialIndexUnknown));
  cache.initialised = 1;
}

// With entries of kind 0 (id 5), kind 3 and kind 0 (id 9), id 9 gives 2 and an absent id gives 3.
uint16_t PhysicsMaterialIndexForId(uint16_t id) {
  MaterialIndexCache& cache = *g_material_index_cache;
  if (cache.initialised == 0) PhysicsMaterialIndexCacheClear();
  // The bound is tested before the cache is indexed; ids from 512 up skip the cache and walk the
  // list on each call.
  if (id < kMaterialIndexCacheSize && cache.indices[id] != kMaterialIndexUnknown) return cache.indices[id];
  const uint32_t controller = *app::kWorldController;
  if (controller == 0) return 0;
  const uint32_t list = GuestRef<app::WorldController>(controller).physics_record;
  if (list == 0) return 0;
  const core::ShortArray& a = GuestRef<core::ShortArray>(list);
  uint16_t counter = 1;
  if (a.data == 0u) return counter;
  const uint32_t n = ListCount(a);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(a.data + 4 * i);
    // Empty slots and other kinds do not advance the counter, so the result is not the slot's
    // position in the list.
    if (entry == 0 || GuestRef<PhysicsMaterialEntry>(entry).kind != PhysicsMaterialKind::kPhysical) continue;
    if (GuestRef<PhysicsMaterialEntry>(entry).id == id) {
      if (id < kMaterialIndexCacheSize) cache.indices[id] = counter;
      return counter;
    }
    ++counter;
  }
  // A miss is not cached, so the next call for this id searches the list again.
  return counter;
}

}  // namespace tarn::physics
