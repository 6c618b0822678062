/*
 * Keeps animation graphs as nodes and links taken by index from two fixed pools, and flattens what
 * a root reaches into a reference-counted entry. AnimNodeCreate and AnimLinkCreate build a graph,
 * AnimEntryAcquire walks it and hands out a slot in the manager's entry table, and
 * AnimEntryReleaseSlot gives the reference back. An entry is a snapshot: links made later do not
 * appear in it. The manager, standard tree and float blocks hang off globals that
 * AnimPlaybackStartup fills and AnimPlaybackShutdown clears. The manager must exist before a node,
 * link or entry can be made.
 */
#include "game/characters/playback/anim_manager.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::characters {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_anim_manager{"characters.anim_manager"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_anim_standard_tree{"characters.anim_standard_tree"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_anim_float_blocks{"characters.anim_float_blocks"};
bridge::PlacedGuestGlobal<AnimScratchFloatSpace> g_anim_scratch_float_space{"characters.anim_scratch_float_block"};

// Rounds the placed space up to a 16-byte boundary: 0x1004 becomes 0x1010, and 0x1010 stays. The
// space therefore needs up to 15 bytes beyond the block.
uint32_t AnimScratchFloatBlock() { return (g_anim_scratch_float_space.address() + 15) & ~15u; }

namespace {

// The lock covers only the allocation; the block is still unknown to others while it is cleared.
// Returns 0 without room.
uint32_t NewZeroed(uint32_t n) {
  uint32_t block = 0;
  {
    core::HeapLockScope lock;
    block = core::HeapNew(n);
  }
  if (block != 0) std::memset(&GuestRef<uint8_t>(block), 0, n);
  return block;
}

// Accepts 0, so failure paths can free whatever they have without testing it.
void FreeLocked(uint32_t block) {
  if (block == 0) return;
  core::HeapLockScope lock;
  core::HeapFree(block);
}

AnimManager& Manager(uint32_t manager) { return GuestRef<AnimManager>(manager); }

// The pools are never resized: a capacity word past the records they hold is not believed.
uint32_t PoolCapacity(const AnimPoolHeader& header) {
  return header.capacity < kAnimPoolCapacity ? uint32_t(header.capacity) : kAnimPoolCapacity;
}

// Turns a pool index into a record address. With a capacity of 100, index 99 is the last that
// resolves; 100 and above give 0.
uint32_t NodeRecord(uint32_t pool, uint32_t capacity, uint16_t index) {
  if (pool == 0 || index >= capacity) return 0;
  return pool + uint32_t(offsetof(AnimNodePool, records)) + index * uint32_t(sizeof(AnimNode));
}

uint32_t LinkRecord(uint32_t pool, uint32_t capacity, uint16_t index) {
  if (pool == 0 || index >= capacity) return 0;
  return pool + uint32_t(offsetof(AnimLinkPool, records)) + index * uint32_t(sizeof(AnimLink));
}

uint32_t NodeIn(uint32_t manager, uint16_t index) {
  if (manager == 0 || Manager(manager).node_pool == 0) return 0;
  const uint32_t pool = Manager(manager).node_pool;
  return NodeRecord(pool, PoolCapacity(GuestRef<AnimNodePool>(pool).header), index);
}

uint32_t LinkIn(uint32_t manager, uint16_t index) {
  if (manager == 0 || Manager(manager).link_pool == 0) return 0;
  const uint32_t pool = Manager(manager).link_pool;
  return LinkRecord(pool, PoolCapacity(GuestRef<AnimLinkPool>(pool).header), index);
}

// A link record that names both its ends.
uint32_t ValidLink(uint32_t link) {
  // AnimManagerReset and a failed AnimLinkCreate put kAnimNone at both ends, which makes such a
  // record count as no link here.
  if (link == 0) return 0;
  const AnimLink& l = GuestRef<AnimLink>(link);
  return l.child == kAnimNone || l.parent == kAnimNone ? 0 : link;
}

// A free record's first u16 names the next free record; for a link that is its tag.
be<uint16_t>& NextFree(AnimNode& node) { return node.next_free; }
be<uint16_t>& NextFree(AnimLink& link) { return link.tag; }

// Refills a pool's free list: record i names i + 1, the last one the capacity.
template <typename Record>
void FreeListRefill(AnimPoolHeader& header, Record* records) {
  const uint32_t capacity = PoolCapacity(header);
  header.first_free = 0;
  header.free_count = uint16_t(capacity);
  // With a capacity of 4 the records name 1, 2, 3 and 4. The last 4 is no record, and PoolTake
  // refuses it as a head.
  for (uint32_t i = 0; i < capacity; ++i) NextFree(records[i]) = uint16_t(i + 1);
}

// The head of a free list, or kAnimNone when the pool is empty.
template <typename Record>
uint16_t PoolTake(AnimPoolHeader& header, Record* records, const char* what) {
  const uint16_t index = header.first_free;
  // The count and the head are tested separately, so a head at or past the capacity cannot index
  // the records.
  if (header.free_count == 0 || index >= PoolCapacity(header)) {
    ORVIX_LOG_WARN(core::CoreLog(), "{}: the pool is empty (first free {})", what, index);
    return kAnimNone;
  }
  header.free_count = uint16_t(header.free_count - 1);
  // Has to be read before the caller fills the record: a link keeps the next index in its tag,
  // which AnimLinkCreate overwrites.
  header.first_free = NextFree(records[index]);
  return index;
}

// A node or link pool with every record on its free list.
template <typename Pool>
uint32_t PoolCreate() {
  const uint32_t pool = NewZeroed(sizeof(Pool));
  if (pool == 0) return 0;
  Pool& p = GuestRef<Pool>(pool);
  // Set before the refill, which takes the length of the free list from the header.
  p.header.capacity = kAnimPoolCapacity;
  FreeListRefill(p.header, p.records);
  return pool;
}

// Clip and motion nodes end a graph: AnimLinkCreate refuses them as parents, and AnimGraphVisit
// does not look at their link lists.
bool MayHaveChildren(uint8_t kind_byte) {
  const uint8_t kind = AnimKindOf(kind_byte);
  return kind != kAnimInvalidNode && kind != kAnimClipNode && kind != kAnimMotionNode;
}

// The guest address of the list field at offset inside record.
uint32_t ListAddress(uint32_t record, size_t offset) { return record + uint32_t(offset); }

// Element i of a list's storage; i must be below its capacity.
be<uint16_t>& ListElement(uint32_t list, uint32_t i) {
  return GuestRef<be<uint16_t>>(GuestRef<AnimU16List>(list).data + 2 * i);
}

// --- walks ---

struct AnimGraphWalkState {
  // One state serves the whole recursion of a walk. Each callback may be null, and user is handed
  // to them as given.
  uint32_t manager;
  uint16_t filter;
  AnimGraphCallback node_enter, node_leave, link_enter, link_leave;
  void* user;
  uint16_t visited[kAnimListLimit];
  uint8_t visited_count;
  bool overflow;  // met more nodes than the visited set holds: the walk stops
};

bool Visited(const AnimGraphWalkState& s, uint16_t node) {
  for (uint32_t i = 0; i < s.visited_count; ++i) {
    if (s.visited[i] == node) return true;
  }
  return false;
}

// Either side may be the wildcard: filter 5 passes tags 5 and kAnimAnyTag but not 7, while filter
// kAnimAnyTag passes them all.
bool TagPasses(uint16_t filter, uint16_t tag) { return filter == kAnimAnyTag || tag == kAnimAnyTag || tag == filter; }

// Walks depth first: node enter, then for each passing link its enter, the child and its leave,
// then node leave. A missing, invalid or already visited node is skipped without a callback.
void AnimGraphVisit(AnimGraphWalkState& s, uint16_t index) {
  if (s.overflow) return;
  const uint32_t node = NodeIn(s.manager, index);
  if (node == 0) return;
  const AnimNode& n = GuestRef<AnimNode>(node);
  if (AnimKindOf(n.kind) == kAnimInvalidNode || Visited(s, index)) return;
  if (s.visited_count == kAnimListLimit) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "AnimGraphWalk: node {} is past the {} nodes of one walk", index,
                            kAnimListLimit);
    s.overflow = true;
    return;
  }
  // Recorded before the children are walked, so a cycle back to this node ends there.
  s.visited[s.visited_count++] = index;
  if (s.node_enter != nullptr) s.node_enter(index, s.user);
  const uint8_t kind = AnimKindOf(n.kind);
  if (kind != kAnimClipNode && kind != kAnimMotionNode) {
    const uint32_t links = ListAddress(node, offsetof(AnimNode, child_links));
    for (uint32_t i = 0; i < GuestRef<AnimU16List>(links).count && !s.overflow; ++i) {
      const uint16_t link_index = ListElement(links, i);
      const uint32_t link = AnimLinkGet(s.manager, link_index);
      if (link == 0 || !TagPasses(s.filter, GuestRef<AnimLink>(link).tag)) continue;
      if (s.link_enter != nullptr) s.link_enter(link_index, s.user);
      // A node under two parents is entered once, but both links to it are reported. That is why
      // an entry can hold more links than nodes.
      AnimGraphVisit(s, GuestRef<AnimLink>(link).child);
      // After an overflow no leave callback runs, so enters and leaves pair up only in a walk that
      // returns true.
      if (s.overflow) return;
      if (s.link_leave != nullptr) s.link_leave(link_index, s.user);
    }
  }
  if (s.overflow) return;
  if (s.node_leave != nullptr) s.node_leave(index, s.user);
}

// --- entry build ---

struct GraphCounts {
  // Totals of the first walk in AnimEntryBuild, used as the exact capacities of the entry's lists.
  uint32_t nodes = 0, leaves = 0, motions = 0, links = 0;
};

void AnimGraphCountNode(uint16_t index, void* user) {
  GraphCounts& c = *static_cast<GraphCounts*>(user);
  ++c.nodes;
  // The callbacks look nodes up in the global manager, so the walk that calls them must run on
  // that same manager.
  const uint8_t kind = AnimKindOf(GuestRef<AnimNode>(AnimNodeAt(index)).kind);
  if (kind == kAnimClipNode) ++c.leaves;
  if (kind == kAnimMotionNode) ++c.motions;
}

void AnimGraphCountLinkEnter(uint16_t, void* user) { ++static_cast<GraphCounts*>(user)->links; }

void AnimEntryCollectNode(uint16_t index, void* user) {
  const uint32_t entry = *static_cast<uint32_t*>(user);
  const uint32_t nodes = ListAddress(entry, offsetof(AnimEntry, node_list));
  // The kind sits in the high four bits, so a byte below 0x10 means kind 0 with whatever variant.
  if (GuestRef<AnimNode>(AnimNodeAt(index)).kind < 0x10) {
    // The leaf list stores positions in node_list, not pool indices. With three nodes collected,
    // the count 3 is pushed first and the leaf then lands at position 3.
    AnimU16ListPushValue(ListAddress(entry, offsetof(AnimEntry, leaf_list)), GuestRef<AnimU16List>(nodes).count);
  }
  AnimU16ListPushValue(nodes, index);
}

void AnimEntryCollectLink(uint16_t index, void* user) {
  AnimU16ListPushValue(ListAddress(*static_cast<uint32_t*>(user), offsetof(AnimEntry, link_list)), index);
}

// Position of the link's parent node in the entry, or kAnimNoPosition.
uint8_t ParentPosition(uint32_t entry, uint16_t link_index) {
  const uint32_t link = AnimLinkAt(link_index);
  return link == 0 ? kAnimNoPosition : FindIdIndex16(entry, GuestRef<AnimLink>(link).parent);
}

// Tallies links per parent position. AnimEntryBuildOffsets clears the tallies beforehand and turns
// them into offsets afterwards.
void AnimEntryCountChildren(uint16_t link_index, void* user) {
  const uint32_t entry = *static_cast<uint32_t*>(user);
  const uint8_t p = ParentPosition(entry, link_index);
  const uint32_t counts = ListAddress(entry, offsetof(AnimEntry, child_count));
  if (p >= GuestRef<AnimU16List>(counts).capacity) return;
  ListElement(counts, p) = uint16_t(ListElement(counts, p) + 1);
}

uint8_t LinkPosition(uint32_t entry, uint16_t link_index) {
  const uint32_t links = ListAddress(entry, offsetof(AnimEntry, link_list));
  for (uint32_t i = 0; i < GuestRef<AnimU16List>(links).count; ++i) {
    if (ListElement(links, i) == link_index) return uint8_t(i);
  }
  return kAnimNoPosition;
}

// Files one link under its parent. child_count, cleared again before this walk, serves as the fill
// cursor and ends at the number of children placed.
void AnimEntryPlaceChild(uint16_t link_index, void* user) {
  const uint32_t entry = *static_cast<uint32_t*>(user);
  const uint8_t p = ParentPosition(entry, link_index);
  const uint32_t counts = ListAddress(entry, offsetof(AnimEntry, child_count));
  const uint32_t offsets = ListAddress(entry, offsetof(AnimEntry, first_child));
  const uint32_t child_links = ListAddress(entry, offsetof(AnimEntry, child_links));
  const uint32_t child_nodes = ListAddress(entry, offsetof(AnimEntry, child_nodes));
  if (p >= GuestRef<AnimU16List>(counts).capacity) return;
  // With a first offset of 2 and one child already placed, the next goes to index 3, so siblings
  // stay adjacent in link order.
  const uint8_t k = uint8_t(ListElement(offsets, p) + ListElement(counts, p));
  if (k >= GuestRef<AnimU16List>(child_links).capacity) return;
  const uint32_t link = AnimLinkAt(link_index);
  // Both tables hold positions within the entry, in link_list and node_list, so a reader needs no
  // pool index to follow a child.
  ListElement(child_links, k) = LinkPosition(entry, link_index);
  ListElement(child_nodes, k) = FindIdIndex16(entry, GuestRef<AnimLink>(link).child);
  ListElement(counts, p) = uint16_t(ListElement(counts, p) + 1);
}

// Clears the full capacity rather than count elements: the lists written by index through
// ListElement never have their count raised, and it stays 0.
void ClearListStorage(uint32_t list) {
  const AnimU16List& l = GuestRef<AnimU16List>(list);
  if (l.data != 0) std::memset(&GuestRef<uint8_t>(l.data), 0, 2u * l.capacity);
}

// Needs node_list complete, because the tallies are kept by position in it. An entry without nodes
// gets no offsets.
void AnimEntryBuildOffsets(uint32_t manager, uint32_t entry) {
  AnimEntry& e = GuestRef<AnimEntry>(entry);
  const uint32_t counts = ListAddress(entry, offsetof(AnimEntry, child_count));
  const uint32_t offsets = ListAddress(entry, offsetof(AnimEntry, first_child));
  ClearListStorage(counts);
  uint32_t user = entry;
  AnimGraphWalk(manager, e.root, e.filter, nullptr, nullptr, AnimEntryCountChildren, nullptr, &user);
  const uint32_t n = e.node_list.count;
  if (n == 0) return;
  ListElement(offsets, 0) = 0;
  for (uint32_t i = 1; i < n; ++i) {
    // Running sum of the tallies: 2, 0 and 1 children give offsets 0, 2 and 2. A node without
    // children shares its successor's offset, so readers need child_count as well.
    ListElement(offsets, i) = uint16_t(ListElement(offsets, i - 1) + ListElement(counts, i - 1));
  }
}

// The seven lists in the order a release frees them.
constexpr size_t kEntryListsInFreeOrder[] = {
    offsetof(AnimEntry, node_list),   offsetof(AnimEntry, link_list),   offsetof(AnimEntry, leaf_list),
    offsetof(AnimEntry, child_count), offsetof(AnimEntry, first_child), offsetof(AnimEntry, child_links),
    offsetof(AnimEntry, child_nodes),
};

// The list headers lie inside the entry, so their storage goes first. A half-built entry is fine
// too, since lists not yet set up are zero from NewZeroed.
void EntryFree(uint32_t entry) {
  for (const size_t list : kEntryListsInFreeOrder) AnimU16ListFree(ListAddress(entry, list));
  FreeLocked(entry);
}

// Lays out one block: its references, the lengths of the middle five, the count, K1 floats.
void AnimFloatBlockLayout(uint32_t block) {
  AnimFloatBlock& b = GuestRef<AnimFloatBlock>(block);
  const uint32_t floats = block + uint32_t(offsetof(AnimFloatBlock, floats));
  // The references are absolute guest addresses into this same block: an offset of 16 floats gives
  // floats + 64. Copying a block elsewhere would leave them pointing at the old one.
  for (uint32_t r = 0; r < kAnimFloatRefs; ++r) b.refs[r] = floats + 4 * kAnimFloatRefOffsets[r];
  for (uint32_t c = 0; c < kAnimFloatCounts; ++c) b.counts[c] = kAnimFloatRefLengths[c];
  // FloatArrayFill reads its length from this word, so it has to be set before the call.
  b.float_count = kAnimFloatCount;
  FloatArrayFill(block + uint32_t(offsetof(AnimFloatBlock, float_count)), kAnimK1);
}

}  // namespace

uint32_t AnimNodeAt(uint16_t index) { return NodeIn(*g_anim_manager, index); }
uint32_t AnimLinkAt(uint16_t index) { return LinkIn(*g_anim_manager, index); }

// Ignores both arguments; the pools have their fixed capacity. It does not store the result in the
// global, which AnimPlaybackStartup does.
uint32_t AnimManagerCreate(uint32_t, uint32_t) {
  const uint32_t manager = NewZeroed(sizeof(AnimManager));
  if (manager == 0) return 0;
  const uint32_t nodes = PoolCreate<AnimNodePool>();
  const uint32_t links = nodes != 0 ? PoolCreate<AnimLinkPool>() : 0;
  // Covers the failure of either pool, as links stays 0 when the nodes could not be made.
  if (links == 0) {
    FreeLocked(nodes);
    FreeLocked(manager);
    return 0;
  }
  Manager(manager).node_pool = nodes;
  Manager(manager).link_pool = links;
  return manager;
}
TARN_GUEST_FUNCTION(AnimManagerCreate);

// Returns both pools to their full free lists and drops the entries, but keeps the manager and
// pool blocks. Node indices, link indices and slots handed out earlier mean nothing afterwards.
void AnimManagerReset(uint32_t manager, uint8_t rebuild) {
  if (manager == 0) return;
  AnimManager& m = Manager(manager);
  if (m.node_pool != 0) {
    AnimNodePool& pool = GuestRef<AnimNodePool>(m.node_pool);
    for (uint32_t i = 0; i < PoolCapacity(pool.header); ++i) {
      pool.records[i].kind = kAnimInvalidKindByte;
      // Child lists are separate heap blocks. Freeing them here also leaves each record with an
      // empty list for its next use by AnimNodeCreate.
      if (pool.records[i].child_links.data != 0) {
        AnimU16ListFree(ListAddress(NodeIn(manager, uint16_t(i)), offsetof(AnimNode, child_links)));
      }
    }
    FreeListRefill(pool.header, pool.records);
  }
  if (m.link_pool != 0) {
    AnimLinkPool& pool = GuestRef<AnimLinkPool>(m.link_pool);
    for (uint32_t i = 0; i < PoolCapacity(pool.header); ++i) {
      pool.records[i].child = kAnimNone;
      pool.records[i].parent = kAnimNone;
      pool.records[i].link_byte = kAnimStandardLinkByte;
    }
    FreeListRefill(pool.header, pool.records);
  }
  for (uint32_t slot = 0; slot < m.entries.count; ++slot) {
    const uint32_t entry = GuestRef<be<uint32_t>>(m.entries.data + 4 * slot);
    if (entry == 0) continue;
    // Copied first, because the last release frees the entry and its ref_count with it.
    const uint32_t references = GuestRef<AnimEntry>(entry).ref_count;
    for (uint32_t r = 0; r < references; ++r) AnimEntryRelease(entry);
  }
  if (m.entries.data != 0) {
    FreeLocked(m.entries.data);
    m.entries.data = 0;
    m.entries.count = 0;
    m.entries.capacity = 0;
  }
  // The tree's stored indices refer to the emptied pools, so it is built anew. This comes last,
  // when pools and entry table are ready to be filled.
  if (rebuild != 0 && *g_anim_standard_tree != 0) AnimStandardTreeBuild(*g_anim_standard_tree);
}
TARN_GUEST_FUNCTION(AnimManagerReset);

// Sets only the kind byte; the new node relies on its child list already being empty.
uint16_t AnimNodeCreate(int32_t kind, int32_t variant) {
  const uint32_t manager = *g_anim_manager;
  if (manager == 0 || Manager(manager).node_pool == 0) return kAnimNone;
  AnimNodePool& pool = GuestRef<AnimNodePool>(Manager(manager).node_pool);
  const uint16_t index = PoolTake(pool.header, pool.records, "AnimNodeCreate");
  if (index == kAnimNone) return kAnimNone;
  uint32_t v = uint32_t(variant) & 0xF;
  if (v == 3 && kind != kAnimCrossFadeNode) v = 0;  // the third variant exists only for cross-fades
  // Kind 2 with variant 1 is stored as 0x21. A variant of 0x13 is first masked to 3, which becomes
  // 0 outside cross-fades.
  pool.records[index].kind = uint8_t((uint32_t(kind) << 4) | v);
  return index;
}
TARN_GUEST_FUNCTION(AnimNodeCreate);

// Checks both nodes, the parent's kind and the room in its list before taking a record, so a
// refused call uses up none of the pool.
uint16_t AnimLinkCreate(uint16_t child, uint16_t parent, uint8_t link_byte, uint16_t tag) {
  const uint32_t manager = *g_anim_manager;
  const uint32_t child_node = NodeIn(manager, child);
  const uint32_t parent_node = NodeIn(manager, parent);
  if (child_node == 0 || parent_node == 0) return kAnimNone;
  if (GuestRef<AnimNode>(child_node).kind >= 0xF0 || !MayHaveChildren(GuestRef<AnimNode>(parent_node).kind)) {
    return kAnimNone;
  }
  const uint32_t child_links = ListAddress(parent_node, offsetof(AnimNode, child_links));
  if (GuestRef<AnimU16List>(child_links).count == kAnimListLimit) {
    ORVIX_LOG_WARN(core::CoreLog(), "AnimLinkCreate: node {} already has {} children", parent, kAnimListLimit);
    return kAnimNone;
  }
  if (Manager(manager).link_pool == 0) return kAnimNone;
  AnimLinkPool& pool = GuestRef<AnimLinkPool>(Manager(manager).link_pool);
  const uint16_t index = PoolTake(pool.header, pool.records, "AnimLinkCreate");
  if (index == kAnimNone) return kAnimNone;
  AnimLink& l = pool.records[index];
  l.child = child;
  l.parent = parent;
  l.link_byte = link_byte;
  l.tag = tag;
  // The walk finds links only through the parent's list, so this push is what joins the child to
  // the graph.
  if (!AnimU16ListPushValue(child_links, index)) {
    // Not reachable from its parent: leave it invalid rather than half made.
    l.child = kAnimNone;
    l.parent = kAnimNone;
    return kAnimNone;
  }
  return index;
}
TARN_GUEST_FUNCTION(AnimLinkCreate);

uint32_t AnimLinkGet(uint32_t manager, uint16_t index) { return ValidLink(LinkIn(manager, index)); }
TARN_GUEST_FUNCTION(AnimLinkGet);

// Copies pool addresses and capped capacities once, so that many lookups through AnimPoolsNode and
// AnimPoolsValidLink need not read the manager each time.
AnimPools AnimPoolsOf(uint32_t manager) {
  AnimPools pools;
  if (manager == 0) return pools;
  pools.nodes = Manager(manager).node_pool;
  pools.links = Manager(manager).link_pool;
  if (pools.nodes != 0) pools.node_capacity = PoolCapacity(GuestRef<AnimNodePool>(pools.nodes).header);
  if (pools.links != 0) pools.link_capacity = PoolCapacity(GuestRef<AnimLinkPool>(pools.links).header);
  return pools;
}

uint32_t AnimPoolsNode(const AnimPools& pools, uint16_t index) {
  return NodeRecord(pools.nodes, pools.node_capacity, index);
}

uint32_t AnimPoolsValidLink(const AnimPools& pools, uint16_t index) {
  return ValidLink(LinkRecord(pools.links, pools.link_capacity, index));
}

// Returns false only on overflow. A null manager or an invalid start visits nothing and still
// returns true.
bool AnimGraphWalk(uint32_t manager, uint16_t start, uint16_t filter, AnimGraphCallback node_enter,
                   AnimGraphCallback node_leave, AnimGraphCallback link_enter, AnimGraphCallback link_leave,
                   void* user) {
  AnimGraphWalkState s{manager, filter, node_enter, node_leave, link_enter, link_leave, user, {}, 0, false};
  AnimGraphVisit(s, start);
  return !s.overflow;
}

// Walks the graph to count, again to collect nodes and links, and twice more to tally and place
// the children. The graph must not change in between, as the capacities come from the first walk.
// A root that is no valid node yields an entry with empty lists, not 0.
uint32_t AnimEntryBuild(uint16_t root, uint16_t filter) {
  const uint32_t manager = *g_anim_manager;
  GraphCounts c;
  if (!AnimGraphWalk(manager, root, filter, AnimGraphCountNode, nullptr, AnimGraphCountLinkEnter, nullptr, &c)) {
    return 0;
  }
  // The walk bounds the nodes but not the links, since several nodes can each have a long list.
  // Capacities and positions are kept in bytes, so larger graphs are refused.
  if (c.nodes > kAnimListLimit || c.links > kAnimListLimit) {
    ORVIX_LOG_WARN(core::CoreLog(), "AnimEntryBuild: node {} reaches {} nodes and {} links", root, c.nodes, c.links);
    return 0;
  }
  const uint32_t entry = NewZeroed(sizeof(AnimEntry));
  if (entry == 0) return 0;
  AnimEntry& e = GuestRef<AnimEntry>(entry);
  e.root = root;
  e.filter = filter;
  e.leaf_count = uint16_t(c.leaves);
  e.motion_count = uint16_t(c.motions);
  const struct {
    size_t list;
    uint32_t capacity;
  } lists[] = {
      {offsetof(AnimEntry, node_list), c.nodes},   {offsetof(AnimEntry, first_child), c.nodes},
      {offsetof(AnimEntry, child_count), c.nodes}, {offsetof(AnimEntry, link_list), c.links},
      {offsetof(AnimEntry, child_links), c.links}, {offsetof(AnimEntry, child_nodes), c.links},
      {offsetof(AnimEntry, leaf_list), c.leaves},
  };
  for (const auto& l : lists) {
    const uint32_t list = ListAddress(entry, l.list);
    AnimU16ListInit(list, uint8_t(l.capacity));
    // AnimU16ListInit reports failure only by leaving the capacity at 0, which this comparison
    // catches while still accepting a wanted capacity of 0.
    if (GuestRef<AnimU16List>(list).capacity != l.capacity) {
      EntryFree(entry);
      return 0;
    }
    ClearListStorage(list);
  }
  uint32_t user = entry;
  AnimGraphWalk(manager, root, filter, AnimEntryCollectNode, nullptr, AnimEntryCollectLink, nullptr, &user);
  AnimEntryBuildOffsets(manager, entry);
  // The tallies have done their work in the offsets; they restart from zero as cursors for
  // AnimEntryPlaceChild.
  ClearListStorage(ListAddress(entry, offsetof(AnimEntry, child_count)));
  AnimGraphWalk(manager, root, filter, nullptr, nullptr, AnimEntryPlaceChild, nullptr, &user);
  return entry;
}
TARN_GUEST_FUNCTION(AnimEntryBuild);

// Shares one entry among callers with the same root and filter. The result is a slot number, or
// kAnimNone on failure, and each success needs one AnimEntryReleaseSlot.
uint16_t AnimEntryAcquire(uint16_t root, uint16_t filter) {
  const uint32_t manager = *g_anim_manager;
  if (manager == 0) return kAnimNone;
  const core::ShortArray& table = Manager(manager).entries;
  uint32_t empty = kAnimNone;
  for (uint32_t slot = 0; slot < table.count; ++slot) {
    const uint32_t entry = GuestRef<be<uint32_t>>(table.data + 4 * slot);
    if (entry == 0) {
      // With slots 1 and 3 empty, a new entry goes to 3.
      empty = slot;  // the last empty slot wins
      continue;
    }
    AnimEntry& e = GuestRef<AnimEntry>(entry);
    if (e.root == root && e.filter == filter) {
      e.ref_count = uint16_t(e.ref_count + 1);
      return uint16_t(slot);
    }
  }
  // Built before the table is touched, so a failure leaves the table as it was.
  const uint32_t entry = AnimEntryBuild(root, filter);
  if (entry == 0) return kAnimNone;
  GuestRef<AnimEntry>(entry).ref_count = 1;
  if (empty != kAnimNone) {
    GuestRef<be<uint32_t>>(table.data + 4 * empty) = entry;
    return uint16_t(empty);
  }
  if (!core::ShortArrayPushWord(manager + uint32_t(offsetof(AnimManager, entries)), entry)) {
    EntryFree(entry);
    return kAnimNone;
  }
  return uint16_t(Manager(manager).entries.count - 1);
}
TARN_GUEST_FUNCTION(AnimEntryAcquire);

// Lends the entry without adding a reference; it stays valid only while someone holds the slot.
uint32_t AnimEntryAtSlot(uint16_t slot) {
  const uint32_t manager = *g_anim_manager;
  if (manager == 0 || slot >= Manager(manager).entries.count) return 0;
  return GuestRef<be<uint32_t>>(Manager(manager).entries.data + 4u * slot);
}

void AnimEntryReleaseSlot(uint16_t slot) {
  const uint32_t manager = *g_anim_manager;
  if (manager == 0 || slot >= Manager(manager).entries.count) return;
  const uint32_t at = Manager(manager).entries.data + 4u * slot;
  const uint32_t entry = GuestRef<be<uint32_t>>(at);
  if (entry == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "AnimEntryReleaseSlot: slot {} is empty", slot);
    return;
  }
  // The last reference is about to free the entry, so the slot is emptied first. It is never
  // removed, because that would shift the slot numbers others hold.
  if (GuestRef<AnimEntry>(entry).ref_count == 1) GuestRef<be<uint32_t>>(at) = 0;
  AnimEntryRelease(entry);
}
TARN_GUEST_FUNCTION(AnimEntryReleaseSlot);

// Does not touch the manager's table; a caller dropping the last reference of a listed entry has
// to clear its slot, as AnimEntryReleaseSlot does.
void AnimEntryRelease(uint32_t entry) {
  if (entry == 0) return;
  AnimEntry& e = GuestRef<AnimEntry>(entry);
  e.ref_count = uint16_t(e.ref_count - 1);
  if (e.ref_count == 0) EntryFree(entry);
}
TARN_GUEST_FUNCTION(AnimEntryRelease);

// Linear search for the position of a pool index in the entry's node_list; kAnimNoPosition for a
// null entry or an absent node.
uint8_t FindIdIndex16(uint32_t entry, uint16_t node) {
  if (entry == 0) return kAnimNoPosition;
  const uint32_t list = ListAddress(entry, offsetof(AnimEntry, node_list));
  const uint32_t count = GuestRef<AnimU16List>(list).count;
  for (uint32_t i = 0; i < count; ++i) {
    if (ListElement(list, i) == node) return uint8_t(i);
  }
  return kAnimNoPosition;
}
TARN_GUEST_FUNCTION(FindIdIndex16);

// Overwrites the header without freeing, so the list must not own storage yet. Without room the
// list is left empty with capacity 0.
void AnimU16ListInit(uint32_t list, uint8_t capacity) {
  AnimU16List& l = GuestRef<AnimU16List>(list);
  l.data = 0;
  l.capacity = 0;
  l.count = 0;
  if (capacity == 0) return;
  const uint32_t data = core::HeapReallocLocked(0, 2u * capacity);
  if (data == 0) return;
  l.data = data;
  l.capacity = capacity;
}
TARN_GUEST_FUNCTION(AnimU16ListInit);

uint8_t AnimU16ListGrownCapacity(uint8_t capacity, uint8_t count) {
  if (capacity == 0) return count;
  uint32_t c = capacity;
  do {
    // Doubles within a byte. From 128 the masked double would be 0 and the loop would not end, so
    // it jumps to 255. From 200 with 201 wanted it runs through 144, 32, 64 and 128 to 255.
    c = (c & 0x7F) == 0 ? 0xFF : (c * 2) & 0xFE;
  } while (c < count);
  return uint8_t(c);
}

bool AnimU16ListPushValue(uint32_t list, uint16_t value) {
  AnimU16List& l = GuestRef<AnimU16List>(list);
  // Tested before adding one, so that the byte-sized count does not wrap.
  if (l.count == kAnimListLimit) {
    ORVIX_LOG_WARN(core::CoreLog(), "AnimU16ListPush: {:#010x} already holds {} values", list, kAnimListLimit);
    return false;
  }
  const uint8_t count = uint8_t(l.count + 1);
  if (count > l.capacity) {
    const uint8_t capacity = AnimU16ListGrownCapacity(l.capacity, count);
    const uint32_t data = core::HeapReallocLocked(l.data, 2u * capacity);
    // The header is written only after success, so a failed growth leaves data, capacity and count
    // unchanged.
    if (data == 0) return false;
    l.data = data;
    l.capacity = capacity;
    if (l.count > capacity) l.count = capacity;
  }
  ListElement(list, l.count) = value;
  l.count = uint8_t(l.count + 1);
  return true;
}

bool AnimU16ListPush(uint32_t list, uint32_t value) {
  // Read first: the value may lie in the storage that growing replaces.
  return AnimU16ListPushValue(list, GuestRef<be<uint16_t>>(value));
}
TARN_GUEST_FUNCTION(AnimU16ListPush);

uint16_t AnimU16ListAt(uint32_t list, uint32_t i) { return ListElement(list, i); }

// Resets the header as well, so freeing a list twice is harmless and it can be filled again.
void AnimU16ListFree(uint32_t list) {
  AnimU16List& l = GuestRef<AnimU16List>(list);
  if (l.data != 0) FreeLocked(l.data);
  l.data = 0;
  l.capacity = 0;
  l.count = 0;
}
TARN_GUEST_FUNCTION(AnimU16ListFree);

// Makes one cross-fade root, its layered-blend groups and their clip leaves, and holds one entry
// for the whole. Right after a refill the root is node 0, the first group 1 and its first leaf 2.
void AnimStandardTreeBuild(uint32_t tree) {
  AnimStandardTree& t = GuestRef<AnimStandardTree>(tree);
  if (*g_anim_manager == 0) {
    t.entry_slot = kAnimNone;
    t.root = kAnimNone;
    for (uint32_t g = 0; g < kAnimStandardGroups; ++g) t.groups[g] = t.group_links[g] = kAnimNone;
    for (uint32_t j = 0; j < kAnimStandardLeaves; ++j) t.leaves[j] = t.leaf_links[j] = kAnimNone;
    return;
  }
  const uint16_t root = AnimNodeCreate(kAnimCrossFadeNode, 0);
  t.root = root;
  for (uint32_t g = 0; g < kAnimStandardGroups; ++g) {
    const uint16_t group = AnimNodeCreate(kAnimLayeredBlendNode, 0);
    t.group_links[g] = AnimLinkCreate(group, root, kAnimStandardLinkByte, kAnimAnyTag);
    t.groups[g] = group;
    for (uint32_t j = 0; j < kAnimStandardLeavesPerGroup; ++j) {
      const uint16_t leaf = AnimNodeCreate(kAnimClipNode, 0);
      // Leaves are numbered straight through the groups: with 4 per group, leaf 1 of group 2 would
      // be stored at 9.
      const uint32_t at = g * kAnimStandardLeavesPerGroup + j;
      t.leaf_links[at] = AnimLinkCreate(leaf, group, kAnimStandardLinkByte, kAnimAnyTag);
      t.leaves[at] = leaf;
    }
  }
  // Acquired last, because the entry captures only the nodes and links that exist at this moment.
  t.entry_slot = AnimEntryAcquire(root, kAnimAnyTag);
}
TARN_GUEST_FUNCTION(AnimStandardTreeBuild);

void AnimFloatBlocksInit(uint32_t array) {
  if (array == 0) return;
  uint8_t last = GuestRef<uint8_t>(array);
  if (last > kAnimFloatLastIndex) {
    // The array holds exactly 255 blocks whatever the header says.
    ORVIX_LOG_WARN(core::CoreLog(), "AnimFloatBlocksInit: last index {} past {}", last, kAnimFloatLastIndex);
    last = kAnimFloatLastIndex;
  }
  // The first byte is the last index, not a count, so a value of 4 lays out five blocks.
  for (uint32_t i = 0; i <= last; ++i) AnimFloatBlockLayout(AnimFloatBlockAt(array, i));
}
TARN_GUEST_FUNCTION(AnimFloatBlocksInit);

// The array is a count word followed by its floats at CountedFloatData.
void FloatArrayFill(uint32_t array, float value) {
  const uint32_t count = GuestRef<be<uint32_t>>(array);
  const uint32_t data = CountedFloatData(array);
  // A count of 5 writes 8 floats, so the storage must have room up to the next multiple of four.
  const uint64_t written = (uint64_t(count) + 3) & ~uint64_t(3);  // whole groups of four
  // The first test catches a data address that wrapped past the top; the second is done in 64 bits
  // so that a huge count cannot wrap as well.
  if (data < array || uint64_t(data) + 4 * written > (uint64_t(1) << 32)) {
    ORVIX_LOG_WARN(core::CoreLog(), "FloatArrayFill: {} floats at {:#010x} pass the address space", count, data);
    return;
  }
  if (value == kAnimK0) {
    // This path clears exactly count floats, without the rounding: 20 bytes for a count of 5.
    std::memset(&GuestRef<uint8_t>(data), 0, 4ull * count);
    return;
  }
  for (uint32_t i = 0; i < written; ++i) GuestRef<be<float>>(data + 4 * i) = value;
}
TARN_GUEST_FUNCTION(FloatArrayFill);

// Runs before the other playback functions, since it sets the globals they read. A failed
// allocation leaves its global at 0.
void AnimPlaybackStartup() {
  AnimFloatBlockLayout(AnimScratchFloatBlock());
  const uint32_t array = NewZeroed(kAnimFloatArrayBytes);
  if (array != 0) {
    GuestRef<uint8_t>(array) = kAnimFloatLastIndex;
    AnimFloatBlocksInit(array);
  }
  *g_anim_float_blocks = array;
  *g_anim_manager = AnimManagerCreate(kAnimPoolCapacity, kAnimPoolCapacity);
  // The manager global is set by now, as AnimStandardTreeBuild needs; with a null manager it would
  // fill the tree with kAnimNone.
  const uint32_t tree = NewZeroed(sizeof(AnimStandardTree));
  if (tree != 0) {
    GuestRef<AnimStandardTree>(tree).entry_slot = kAnimNone;
    AnimStandardTreeBuild(tree);
  }
  *g_anim_standard_tree = tree;
}
TARN_GUEST_FUNCTION(AnimPlaybackStartup);

// Keeps the allocations from AnimPlaybackStartup and only restores their contents: blocks
// refilled, pools emptied, standard tree rebuilt.
void AnimPlaybackWorldReset() {
  AnimFloatBlocksInit(*g_anim_float_blocks);
  AnimManagerReset(*g_anim_manager, 1);
}
TARN_GUEST_FUNCTION(AnimPlaybackWorldReset);

void AnimPlaybackShutdown() {
  const uint32_t manager = *g_anim_manager;
  const uint32_t tree = *g_anim_standard_tree;
  if (tree != 0 && GuestRef<AnimStandardTree>(tree).entry_slot != kAnimNone) {
    // Gives back the tree's own reference while the manager global is still set, as the slot
    // lookup depends on it.
    AnimEntryReleaseSlot(GuestRef<AnimStandardTree>(tree).entry_slot);
  }
  // Passing 0 keeps the standard tree from being rebuilt just before it is freed.
  AnimManagerReset(manager, 0);
  FreeLocked(tree);
  *g_anim_standard_tree = 0;
  AnimManagerReset(manager, 0);
  if (manager != 0) {
    // The pool addresses are stored in the manager, so the pools are freed before it, and after
    // the reset has freed the child lists kept in their records.
    FreeLocked(Manager(manager).node_pool);
    FreeLocked(Manager(manager).link_pool);
    FreeLocked(manager);
  }
  *g_anim_manager = 0;
  FreeLocked(*g_anim_float_blocks);
  *g_anim_float_blocks = 0;
}
TARN_GUEST_FUNCTION(AnimPlaybackShutdown);

}  // namespace tarn::characters
