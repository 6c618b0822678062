// The animation manager: blend graphs of nodes and parent-to-child links in two fixed pools, and
// the compiled entries (one per root node and filter tag) that playback records bind to by their
// slot in the entry table. Also the standard tree that script playback runs on, the compact u16
// lists every record here uses, and the layout of the 255 float blocks.
//
// Graph sizes come from scripts: every limit below (1024 records per pool, 255 values per list,
// 255 nodes or links per entry and per walk) is enforced, and an operation that would pass one
// is refused with its failure value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint16_t kAnimNone = 0xFFFF;       // no node, link or slot
inline constexpr uint8_t kAnimNoPosition = 0xFF;    // a node or link not in an entry
inline constexpr uint16_t kAnimAnyTag = 0xFFFF;     // a link tag or filter that matches every filter
inline constexpr uint16_t kAnimPoolCapacity = 1024;
inline constexpr uint8_t kAnimListLimit = 255;      // values per AnimU16List, nodes per walk or entry
inline constexpr uint8_t kAnimInvalidKindByte = 0xFF;
inline constexpr uint8_t kAnimStandardLinkByte = 0xFF;

// The program's constants K0 and K1.
inline constexpr float kAnimK0 = 0.0f;
inline constexpr float kAnimK1 = 1.0f;

// High nibble of a node's kind byte.
enum AnimNodeKind : uint8_t {
  kAnimClipNode = 0,
  kAnimBlendNode = 1,
  kAnimSyncBlendNode = 2,
  kAnimLayeredBlendNode = 3,
  kAnimCrossFadeNode = 4,
  kAnimMotionNode = 5,
  kAnimInvalidNode = 15,
};
inline constexpr uint8_t AnimKindOf(uint8_t kind_byte) { return uint8_t(kind_byte >> 4); }

// A compact list of at most 255 u16 values (other element sizes share the layout and growth).
struct AnimU16List {
  be<uint32_t> data;  // 0 when there is no storage
  uint8_t capacity;
  uint8_t count;
  uint8_t padding6[2];
};
static_assert(offsetof(AnimU16List, capacity) == 4 && offsetof(AnimU16List, count) == 5);
static_assert(sizeof(AnimU16List) == 8);

struct AnimNode {
  be<uint16_t> next_free;  // only while the record is free
  uint8_t kind;            // kind << 4 | variant
  uint8_t padding3;
  AnimU16List child_links;  // link indices in the order the links were made
};
static_assert(offsetof(AnimNode, kind) == 2 && offsetof(AnimNode, child_links) == 4);
static_assert(sizeof(AnimNode) == 12);

struct AnimLink {
  be<uint16_t> tag;
  be<uint16_t> child;   // kAnimNone: invalid link
  be<uint16_t> parent;  // kAnimNone: invalid link
  uint8_t link_byte;
  uint8_t padding7;
};
static_assert(offsetof(AnimLink, child) == 2 && offsetof(AnimLink, parent) == 4);
static_assert(offsetof(AnimLink, link_byte) == 6 && sizeof(AnimLink) == 8);

// A free record's first u16 holds the next free index; the last one holds the capacity.
struct AnimPoolHeader {
  be<uint16_t> capacity;
  be<uint16_t> free_count;
  be<uint16_t> first_free;
  uint8_t padding6[2];
};
static_assert(offsetof(AnimPoolHeader, free_count) == 2 && offsetof(AnimPoolHeader, first_free) == 4);
static_assert(sizeof(AnimPoolHeader) == 8);

struct AnimNodePool {
  AnimPoolHeader header;
  AnimNode records[kAnimPoolCapacity];
};
static_assert(offsetof(AnimNodePool, records) == 8 && sizeof(AnimNodePool) == 8 + 12 * 1024);

struct AnimLinkPool {
  AnimPoolHeader header;
  AnimLink records[kAnimPoolCapacity];
};
static_assert(offsetof(AnimLinkPool, records) == 8 && sizeof(AnimLinkPool) == 8 + 8 * 1024);

struct AnimManager {
  be<uint32_t> node_pool;  // AnimNodePool
  be<uint32_t> link_pool;  // AnimLinkPool
  core::ShortArray entries;  // 32-bit AnimEntry references; 0 = empty slot
};
static_assert(offsetof(AnimManager, link_pool) == 4 && offsetof(AnimManager, entries) == 8);
static_assert(sizeof(AnimManager) == 16);

// The flattened sub-graph reachable from root through the links that pass filter. Positions are
// indices into node_list and link_list; the children of the node at position p are elements
// first_child[p] .. first_child[p] + child_count[p] - 1 of child_links and child_nodes.
struct AnimEntry {
  be<uint16_t> ref_count;
  be<uint16_t> root;
  be<uint16_t> filter;
  be<uint16_t> leaf_count;    // clip nodes reached
  be<uint16_t> motion_count;  // motion nodes reached
  uint8_t padding10[2];
  AnimU16List node_list;    // node indices in pre-order
  AnimU16List link_list;    // link indices followed, in visiting order
  AnimU16List leaf_list;    // node positions of the clip nodes
  AnimU16List first_child;  // per node position; count stays 0
  AnimU16List child_count;  // per node position; count stays 0
  AnimU16List child_links;  // link positions; count stays 0
  AnimU16List child_nodes;  // node positions parallel to child_links; count stays 0
};
static_assert(offsetof(AnimEntry, leaf_count) == 6 && offsetof(AnimEntry, motion_count) == 8);
static_assert(offsetof(AnimEntry, node_list) == 12 && offsetof(AnimEntry, link_list) == 20);
static_assert(offsetof(AnimEntry, leaf_list) == 28 && offsetof(AnimEntry, first_child) == 36);
static_assert(offsetof(AnimEntry, child_count) == 44 && offsetof(AnimEntry, child_links) == 52);
static_assert(offsetof(AnimEntry, child_nodes) == 60 && sizeof(AnimEntry) == 68);

inline constexpr uint32_t kAnimStandardGroups = 5;
inline constexpr uint32_t kAnimStandardLeavesPerGroup = 5;
inline constexpr uint32_t kAnimStandardLeaves = kAnimStandardGroups * kAnimStandardLeavesPerGroup;

// A cross-fade root over five layered blend groups of five clip nodes each.
struct AnimStandardTree {
  be<uint16_t> entry_slot;  // kAnimNone before it is built
  be<uint16_t> root;
  be<uint16_t> groups[kAnimStandardGroups];
  be<uint16_t> group_links[kAnimStandardGroups];  // link g joins group g to the root
  be<uint16_t> leaves[kAnimStandardLeaves];       // group g's leaves are 5g .. 5g + 4
  be<uint16_t> leaf_links[kAnimStandardLeaves];
  be<uint32_t> selection_cleared;  // cleared by each selection
  be<uint32_t> selected_record;    // the AnimRecord last passed to ManagerF4Select
  be<uint32_t> selected_playback;  // that record's playback record
};
static_assert(offsetof(AnimStandardTree, groups) == 4 && offsetof(AnimStandardTree, group_links) == 14);
static_assert(offsetof(AnimStandardTree, leaves) == 24 && offsetof(AnimStandardTree, leaf_links) == 74);
static_assert(offsetof(AnimStandardTree, selection_cleared) == 124);
static_assert(offsetof(AnimStandardTree, selected_record) == 128);
static_assert(offsetof(AnimStandardTree, selected_playback) == 132 && sizeof(AnimStandardTree) == 136);

// The float block's element areas: offset in floats and length of each of the eight references.
inline constexpr uint32_t kAnimFloatRefs = 8;
inline constexpr uint32_t kAnimFloatCounts = 5;  // lengths of references 1 to 5
inline constexpr uint32_t kAnimFloatCount = 303;
inline constexpr uint32_t kAnimFloatRoom = 304;  // FloatArrayFill writes whole groups of four
inline constexpr uint32_t kAnimFloatBlocks = 255;
inline constexpr uint8_t kAnimFloatLastIndex = kAnimFloatBlocks - 1;
inline constexpr uint32_t kAnimFloatRefOffsets[kAnimFloatRefs] = {0, 3, 15, 143, 207, 271, 1, 2};
inline constexpr uint32_t kAnimFloatRefLengths[kAnimFloatCounts] = {12, 128, 64, 64, 32};

// A counted float array: a u32 count, then the floats from the next 16-byte boundary.
inline constexpr uint32_t CountedFloatData(uint32_t array) { return (array + 4 + 15) & ~15u; }

// One weight mask block; starts on a 16-byte boundary so that its float area does too.
struct AnimFloatBlock {
  be<uint32_t> refs[kAnimFloatRefs];  // into this block's floats, in kAnimFloatRefOffsets order
  be<uint32_t> counts[kAnimFloatCounts];
  uint8_t padding52[12];
  be<uint32_t> float_count;  // the counted float array: 303
  uint8_t padding68[12];
  be<float> floats[kAnimFloatRoom];
};
static_assert(offsetof(AnimFloatBlock, counts) == 32 && offsetof(AnimFloatBlock, float_count) == 64);
static_assert(offsetof(AnimFloatBlock, floats) == 80 && sizeof(AnimFloatBlock) % 16 == 0);
static_assert(sizeof(AnimFloatBlock) == 1296);

// The float block array's heap block: a header byte with the last valid index, then the blocks
// from the first 16-byte boundary after it.
inline constexpr uint32_t kAnimFloatArrayBytes = 16 + kAnimFloatBlocks * uint32_t(sizeof(AnimFloatBlock));
// The address of block i of the array at array (i at most the header's last index).
inline constexpr uint32_t AnimFloatBlockAt(uint32_t array, uint32_t i) {
  return ((array + 1 + 15) & ~15u) + i * uint32_t(sizeof(AnimFloatBlock));
}

// Room for one 16-byte aligned AnimFloatBlock wherever the global lands.
struct AnimScratchFloatSpace {
  uint8_t bytes[sizeof(AnimFloatBlock) + 15];
};

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_anim_manager;        // AnimManager
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_anim_standard_tree;  // AnimStandardTree
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_anim_float_blocks;   // the float block array
extern bridge::PlacedGuestGlobal<AnimScratchFloatSpace> g_anim_scratch_float_space;
// The scratch float block inside g_anim_scratch_float_space.
uint32_t AnimScratchFloatBlock();

// Node-enter, node-leave, link-enter and link-leave callbacks of a walk: (node or link index, user).
using AnimGraphCallback = void (*)(uint16_t index, void* user);

// Creation and reset. Capacities are not used: both pools hold 1024 records.
uint32_t AnimManagerCreate(uint32_t node_capacity, uint32_t link_capacity);
void AnimManagerReset(uint32_t manager, uint8_t rebuild);

// The node or link record of index in the current manager, or 0 when it does not resolve.
uint32_t AnimNodeAt(uint16_t index);
uint32_t AnimLinkAt(uint16_t index);

// A new node; kAnimNone when the node pool is empty.
uint16_t AnimNodeCreate(int32_t kind, int32_t variant);
// A new link appended to the parent's child links; kAnimNone when the child is invalid, the parent
// may not have children or already has 255, or the link pool is empty.
uint16_t AnimLinkCreate(uint16_t child, uint16_t parent, uint8_t link_byte, uint16_t tag);
// The valid link record of index in manager, or 0.
uint32_t AnimLinkGet(uint32_t manager, uint16_t index);

// The manager's two pools and the capacities believed of them, read once for many look-ups while
// the pools do not change; the look-ups check an index as AnimNodeAt and AnimLinkGet do.
struct AnimPools {
  uint32_t nodes = 0;  // AnimNodePool, 0 = none
  uint32_t node_capacity = 0;
  uint32_t links = 0;  // AnimLinkPool, 0 = none
  uint32_t link_capacity = 0;
};
AnimPools AnimPoolsOf(uint32_t manager);
uint32_t AnimPoolsNode(const AnimPools& pools, uint16_t index);
uint32_t AnimPoolsValidLink(const AnimPools& pools, uint16_t index);

// Entry-table slot of the (root, filter) entry with one more reference, or kAnimNone.
uint16_t AnimEntryAcquire(uint16_t root, uint16_t filter);
// The entry held in slot, or 0 (empty or out of range).
uint32_t AnimEntryAtSlot(uint16_t slot);
void AnimEntryReleaseSlot(uint16_t slot);
void AnimEntryRelease(uint32_t entry);
// A new entry with reference count 0, or 0 when the sub-graph passes 255 nodes or links.
uint32_t AnimEntryBuild(uint16_t root, uint16_t filter);
// Depth-first walk; visits every node once, at most 255 of them (further nodes are not entered).
// False when the walk met more nodes than that.
bool AnimGraphWalk(uint32_t manager, uint16_t start, uint16_t filter, AnimGraphCallback node_enter,
                   AnimGraphCallback node_leave, AnimGraphCallback link_enter, AnimGraphCallback link_leave,
                   void* user);
// Position of node in the entry's node list, or kAnimNoPosition.
uint8_t FindIdIndex16(uint32_t entry, uint16_t node);

void AnimU16ListInit(uint32_t list, uint8_t capacity);
// Appends the u16 at value; false (list unchanged) when it holds 255 or cannot grow.
bool AnimU16ListPush(uint32_t list, uint32_t value);
// The same for a value the caller holds.
bool AnimU16ListPushValue(uint32_t list, uint16_t value);
void AnimU16ListFree(uint32_t list);
// The capacity a list of capacity grows to so that it holds count values (the doubling rule).
uint8_t AnimU16ListGrownCapacity(uint8_t capacity, uint8_t count);
// Value i of the list's storage (i below its capacity).
uint16_t AnimU16ListAt(uint32_t list, uint32_t i);

void AnimStandardTreeBuild(uint32_t tree);
void AnimFloatBlocksInit(uint32_t array);
void FloatArrayFill(uint32_t array, float value);

// Engine start-up, physics world reset and shutdown of the playback manager's globals.
void AnimPlaybackStartup();
void AnimPlaybackWorldReset();
void AnimPlaybackShutdown();

}  // namespace tarn::characters
