/*
 * Walks the core services' global roots during a collection, replacing each stored address with
 * the one GcRelocateField returns and then following the record at its new place. The usual step
 * is to relocate the root word, stop if it holds a plain number, then relocate the fields and the
 * elements behind them, with counts read from the moved record. Nested pools, vectors and lists
 * have helpers that take a guest address. The address index of the object directory is treated
 * differently: it is emptied and refilled, because its keys are the addresses themselves.
 */
#include "game/core/core_roots.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/core_math.h"
#include "game/core/data_archive_reader.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/id_hash_index.h"
#include "game/core/locale.h"
#include "game/core/movie_threads.h"
#include "game/core/object_directory.h"
#include "game/core/obstacle_map.h"
#include "game/core/resource_registry.h"
#include "game/core/shape_manager.h"
#include "game/core/start_data_block.h"
#include "game/core/system_notify.h"
#include "game/input/input_records.h"
#include "game/math/ptr_array_mark.h"
#include "game/render/ref_object.h"
#include "game/render/render_object.h"

namespace tarn::core {
namespace {

using orvix::be;

inline constexpr uint32_t kExact = 0;
inline constexpr uint32_t kInterior = 1;

// Words below the limit, 0 among them, are plain numbers and must not be followed as addresses.
bool IsPointer(uint32_t value) { return value >= kGcPlainNumberLimit; }

// A pool of fixed-size nodes: {count in use, free-list head, nodes}. The head and the free nodes'
// first words link node starts inside the pool's block; 0 ends the list.
struct NodePool {
  uint32_t pool;       // address of the count word
  uint32_t node_size;  // bytes
  uint32_t node_count;

  // The count word and the free-list head take the first 8 bytes, so with 16-byte nodes node 3
  // starts at pool + 8 + 48 = pool + 56.
  uint32_t NodesStart() const { return pool + 8; }
  uint32_t Node(uint32_t index) const { return NodesStart() + index * node_size; }
};

// The free nodes, after relocating the head and each link in place. A link outside the pool or
// back to a node already seen ends the walk, so a damaged list cannot loop.
std::vector<bool> RelocateFreeList(const NodePool& p) {
  std::vector<bool> free(p.node_count, false);
  be<uint32_t>& head = GuestRef<be<uint32_t>>(p.pool + 4);
  uint32_t node = GcRelocateField(head, kInterior);
  while (node != 0) {
    // The lower bound is tested first because the unsigned subtraction would wrap for an address
    // before the nodes. The remainder test rejects a link into the middle of a node: with 16-byte
    // nodes, an offset of 40 leaves 8 and ends the walk.
    if (node < p.NodesStart() || (node - p.NodesStart()) % p.node_size != 0) break;
    const uint32_t index = (node - p.NodesStart()) / p.node_size;
    if (index >= p.node_count || free[index]) break;
    free[index] = true;
    // The link is the free node's first word; it is rewritten in place and the walk goes on from
    // its new value.
    node = GcRelocateField(GuestRef<be<uint32_t>>(node), kInterior);
  }
  return free;
}

void RelocateRequestWords(uint32_t node) {
  AcquireRequest& r = GuestRef<AcquireRequest>(node);
  GcRelocateField(r.user, kInterior);
  GcRelocateField(r.result_slot, kExact);
}

void RelocateDeferredWords(uint32_t node) {
  for (be<uint32_t>& word : GuestRef<DeferredCall>(node).arguments) GcRelocateField(word, kExact);
}

// Nodes that RelocateFreeList did not mark free count as in use. The free ones are left alone
// here, since their first word is a link that has been relocated already.
template <typename RelocateInUse>
void RelocatePool(const NodePool& p, RelocateInUse relocate) {
  const std::vector<bool> free = RelocateFreeList(p);
  for (uint32_t i = 0; i < p.node_count; ++i) {
    if (!free[i]) relocate(p.Node(i));
  }
}

// Relocates a root word by the visit rule; its (possibly new) value, 0 when the step is skipped.
template <typename Root>
uint32_t RelocateRoot(Root& root) {
  if (!IsPointer(root)) return 0;
  return GcRelocateField(root, kExact);
}

void RelocateArchiveReader() {
  const uint32_t reader = RelocateRoot(*g_archive_reader);
  if (reader == 0) return;
  U32Vector& records = GuestRef<ArchiveReader>(reader).records;
  const uint32_t data = GcRelocateField(records.data, kExact);
  const int32_t count = records.count;
  if (!IsPointer(data)) return;
  // Records on the reader's free list are walked too; only the user word is touched, as a freed
  // record keeps a list index in its offset.
  for (int32_t i = 0; i < count; ++i) {
    GcRelocateField(GuestRef<ArchiveRequestRecord>(data + uint32_t(i) * sizeof(ArchiveRequestRecord)).user, kInterior);
  }
}

// Puts the object of each directory entry back under its new address, together with the entry
// number. It relies on GcRelocateIdHashIndex having emptied the buckets, and on the entries'
// object words being relocated before it runs.
void RebuildAddressIndex(uint32_t directory) {
  IdRegistry& d = GuestRef<IdRegistry>(directory);
  const uint32_t entries = d.entries;
  const uint32_t count = d.entry_count;
  if (!IsPointer(entries)) return;
  const uint32_t index = directory + uint32_t(offsetof(IdRegistry, address_index));
  if (GuestRef<IdHashIndex>(index).buckets == 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<IdRegistryEntry>(entries + i * sizeof(IdRegistryEntry)).object;
    if (object != 0) IdHashInsert(index, i, object);
  }
}

void MarkInputManager() {
  const uint32_t manager = RelocateRoot(*input::g_input_manager);
  if (manager == 0) return;
  // The manager's own class marks what it holds, through a slot of its class table.
  bridge::GuestInvoke(input::ClassSlotTarget(manager, input::kManagerSlotMark), manager);
}

void MarkCurveSlotTable() {
  const uint32_t table = RelocateRoot(*g_curve_slot_table);
  if (table != 0) math::GcMarkPtrArray16(table);
}

void RelocateObstacleMap() {
  const uint32_t map = RelocateRoot(*g_obstacle_map_instance);
  if (map == 0) return;
  GcRelocateField(GuestRef<ObstacleMap>(map).circles.data, kExact);
  GcRelocateObstacleNodes(map + uint32_t(offsetof(ObstacleMap, nodes)));
}

// Only the first word of each element is examined: with kElementSize 8 and three elements, the
// words at 0, 8 and 16 of the storage.
template <uint32_t kElementSize>
void RelocateGrowVector(uint32_t vector) {
  GrowVector& v = GuestRef<GrowVector>(vector);
  const uint32_t data = GcRelocateField(v.data, kExact);
  // A count past the capacity would walk past the storage.
  const uint32_t count = std::min<uint32_t>(v.count, v.capacity);
  if (!IsPointer(data)) return;
  for (uint32_t i = 0; i < count; ++i) {
    be<uint32_t>& word = GuestRef<be<uint32_t>>(data + i * kElementSize);
    if ((word & kGrowVectorTagBit) == 0) GcRelocateField(word, kExact);
  }
}

}  // namespace

// The request and deferred-call pools lie inside the registry's own record, so they are walked by
// address from the relocated registry, while the bulk list's storage is a separate block.
void GcRelocateResourceRegistry() {
  const uint32_t registry = RelocateRoot(*g_resource_registry);
  if (registry == 0) return;
  ResourceRegistry& r = GuestRef<ResourceRegistry>(registry);
  GcRelocateField(r.directory, kExact);
  GcRelocateAcquireRequests(registry);
  GcRelocateField(r.open_deferred, kInterior);
  GcRelocateDeferredCalls(registry);
  GcRelocateBulkList(registry);
}

void GcRelocateAcquireRequests(uint32_t registry) {
  const NodePool pool{registry + uint32_t(offsetof(ResourceRegistry, request_count)), uint32_t(sizeof(AcquireRequest)),
                      kRequestCount};
  // NodePool finds the nodes 8 bytes past the count word, so the record's layout has to keep
  // count, head and nodes together.
  static_assert(offsetof(ResourceRegistry, requests) == offsetof(ResourceRegistry, request_count) + 8);
  RelocatePool(pool, RelocateRequestWords);
}

void GcRelocateDeferredCalls(uint32_t registry) {
  const NodePool pool{registry + uint32_t(offsetof(ResourceRegistry, deferred_in_use)), uint32_t(sizeof(DeferredCall)),
                      kDeferredCallCount};
  static_assert(offsetof(ResourceRegistry, deferred_calls) == offsetof(ResourceRegistry, deferred_in_use) + 8);
  RelocatePool(pool, RelocateDeferredWords);
}

void GcRelocateBulkList(uint32_t registry) {
  ResourceBulkList& bulk = GuestRef<ResourceRegistry>(registry).bulk;
  const uint32_t data = GcRelocateField(bulk.data, kExact);
  const uint32_t count = bulk.count;
  if (!IsPointer(data)) return;
  for (uint32_t i = 0; i < count; ++i) {
    ResourceBulkEntry& e = GuestRef<ResourceBulkEntry>(data + i * sizeof(ResourceBulkEntry));
    GcRelocateField(e.buffer, kExact);
    GcRelocateField(e.request.user, kInterior);
    GcRelocateField(e.request.result_slot, kExact);
  }
}

// The order matters: the object words are relocated first, the address index is then emptied, and
// RebuildAddressIndex refills it from the new object words. The id index keeps its contents, so
// only its pointers are updated.
void GcMarkObjectRegistry(uint32_t directory) {
  if (!GcVisitObject(directory)) return;
  IdRegistry& d = GuestRef<IdRegistry>(directory);
  const uint32_t entries = GcRelocateField(d.entries, kExact);
  const uint32_t count = d.entry_count;
  if (IsPointer(entries)) {
    for (uint32_t i = 0; i < count; ++i) {
      GcRelocateField(GuestRef<IdRegistryEntry>(entries + i * sizeof(IdRegistryEntry)).object, kInterior);
    }
  }
  GcRelocateField(d.scratch, kInterior);
  GcRelocateField(d.block_cursor, kInterior);
  GcRelocateField(d.word_table, kInterior);
  GcRelocateField(d.payload_start, kInterior);
  GcRelocateIdHashIndex(directory + uint32_t(offsetof(IdRegistry, id_index)), 0);
  GcRelocateIdHashIndex(directory + uint32_t(offsetof(IdRegistry, address_index)), 1);
  RebuildAddressIndex(directory);
}

void GcRelocateIdHashIndex(uint32_t index, uint8_t clear) {
  IdHashIndex& x = GuestRef<IdHashIndex>(index);
  GcRelocateField(x.element_base, kExact);
  // Buckets flagged as external are not relocated here; the pointer is left as it is.
  if (x.external_buckets == 0) GcRelocateField(x.buckets, kExact);
  if (clear == 0 || !IsPointer(x.buckets)) return;
  const uint32_t buckets = x.buckets;
  const uint32_t count = x.bucket_count;
  for (uint32_t b = 0; b < count; ++b) {
    IdHashBucket& bucket = GuestRef<IdHashBucket>(buckets + b * sizeof(IdHashBucket));
    // The home count is reset with the slots, so an emptied bucket holds no trace of the keys at
    // the old addresses.
    bucket.home_count = 0;
    for (auto& slot : bucket.slots) slot = IdHashSlot{};
  }
}

void GcMarkLocationTable() {
  const uint32_t table = RelocateRoot(*g_location_table);
  if (table == 0 || !GcVisitObject(table)) return;
  GcRelocateField(GuestRef<LocationTable>(table).words, kExact);
}

void GcMarkLocale() {
  const uint32_t locale = RelocateRoot(*g_locale);
  if (locale == 0 || !GcVisitObject(locale)) return;
  GcRelocateField(GuestRef<Locale>(locale).default_name, kExact);
}

void GcMarkKeyTableRoot() {
  const uint32_t table = RelocateRoot(*g_key_table);
  if (table == 0 || !GcVisitObject(table)) return;
  GcRelocateField(GuestRef<KeyTable>(table).events.data, kExact);
}

// Three levels are followed: the node array, each node's item array with its elements, and the
// node's child words. A node without an item array still has its children relocated.
void GcRelocateObstacleNodes(uint32_t nodes) {
  U32Vector& v = GuestRef<U32Vector>(nodes);
  const uint32_t data = GcRelocateField(v.data, kExact);
  const int32_t count = v.count;
  if (!IsPointer(data)) return;
  for (int32_t i = 0; i < count; ++i) {
    ObstacleNode& node = GuestRef<ObstacleNode>(data + uint32_t(i) * sizeof(ObstacleNode));
    const uint32_t items = GcRelocateField(node.items.data, kExact);
    const int32_t item_count = node.items.count;
    if (IsPointer(items)) {
      for (int32_t k = 0; k < item_count; ++k) GcRelocateField(GuestRef<be<uint32_t>>(items + 4 * uint32_t(k)), kExact);
    }
    for (be<uint32_t>& child : node.child) GcRelocateField(child, kExact);
  }
}

void GcRelocateGrowVector8(uint32_t vector) { RelocateGrowVector<8>(vector); }
void GcRelocateGrowVector4(uint32_t vector) { RelocateGrowVector<4>(vector); }

// A link that returns to a command already visited ends the walk, and so does a next word holding
// a plain number, which is left unrelocated.
void GcMarkLockedList(uint32_t command) {
  while (IsPointer(command) && GcVisitObject(command)) {
    be<uint32_t>& next = GuestRef<MovieCommand>(command).next;
    if (!IsPointer(next)) return;
    command = GcRelocateField(next, kExact);
  }
}

void GcMarkChainManager(uint32_t manager) {
  if (!IsPointer(manager) || !GcVisitObject(manager)) return;
  ShapeManager& m = GuestRef<ShapeManager>(manager);
  GcRelocateField(m.groups.data, kExact);
  GcRelocateField(m.entry_order.data, kExact);
  const uint32_t entries = GcRelocateField(m.entries.data, kExact);
  // The count is capped at the capacity, as in RelocateGrowVector, so a count of 12 with a
  // capacity of 8 walks 8 entries.
  const uint32_t entry_count = std::min<uint32_t>(m.entries.count, m.entries.capacity);
  for (uint32_t i = 0; IsPointer(entries) && i < entry_count; ++i) {
    ShapeDrawEntry& e = GuestRef<ShapeDrawEntry>(entries + i * uint32_t(sizeof(ShapeDrawEntry)));
    for (be<uint32_t>* texture : {&e.texture_a, &e.texture_b}) {
      const uint32_t block = GcRelocateField(*texture, kExact);
      if (IsPointer(block)) render::GcMarkBlock(block);
    }
  }
  const uint32_t nodes = GcRelocateField(m.nodes.data, kExact);
  const uint32_t node_count = std::min<uint32_t>(m.nodes.count, m.nodes.capacity);
  for (uint32_t i = 0; IsPointer(nodes) && i < node_count; ++i) {
    ShapeNode& n = GuestRef<ShapeNode>(nodes + i * uint32_t(sizeof(ShapeNode)));
    const uint32_t object = GcRelocateField(n.object, kExact);
    if (IsPointer(object)) render::GcMarkRenderObject(object);
  }
  GcRelocateField(m.blocks.data, kExact);
  const uint32_t items = GcRelocateField(m.clip_requests.data, kExact);
  GcRelocateField(m.write_address, kExact);
  const uint32_t item_count = std::min<uint32_t>(m.clip_requests.count, m.clip_requests.capacity);
  for (uint32_t i = 0; IsPointer(items) && i < item_count; ++i) {
    GcRelocateField(GuestRef<ShapeItem>(items + i * uint32_t(sizeof(ShapeItem))).pointer, kExact);
  }
}

// The directory's address is held twice, in its global slot and in the registry's field. Each word
// is relocated by its own step, and the directory's contents are walked here, from the global.
void GcRelocateRegistryRoots() {
  GcRelocateResourceRegistry();
  const uint32_t directory = RelocateRoot(*g_object_directory);
  if (directory != 0) GcMarkObjectRegistry(directory);
  RelocateArchiveReader();
  GcMarkLocationTable();
  GcRelocateStartDataBlock();
}

void GcRelocateServiceRoots() {
  MarkInputManager();
  MarkCurveSlotTable();
  GcMarkLocale();
  GcMarkKeyTableRoot();
  RelocateObstacleMap();
}

}  // namespace tarn::core
