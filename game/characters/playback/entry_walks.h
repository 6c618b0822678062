// The shape that the link weight, duration and phase walks share over a character's entry: from a
// node position, the usable node there is handled once per walk, and its children are reached
// through the valid links of the entry's child lists, in child order. Every list read is bounded
// by the list's own count or capacity, so a malformed entry ends the walk instead of reading past
// it; the visited marks bound the recursion by the entry's 255 positions. Inside a character's
// pass the same reads come from the pass's entry table (entry_table.h), resolved once.
#pragma once

#include <cstdint>

#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/entry_table.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"

namespace tarn::characters {

inline constexpr uint8_t kEntryWalkVisited = 0x01;
inline constexpr uint8_t kAnimUsableKindLimit = 0xF0;  // kind bytes from here on are invalid

// One child of a node position: its link (pool index), the link's position and the child's
// position in the entry.
struct AnimEntryChild {
  uint16_t link;
  uint8_t link_position;
  uint8_t child_position;
};

namespace entry_walk_detail {

// Value i of a list's storage; false past its capacity or without storage.
inline bool StorageValue(const AnimU16List& list, uint32_t i, uint16_t* value) {
  if (list.data == 0 || i >= list.capacity) return false;
  *value = core::GuestRef<be<uint16_t>>(list.data + 2 * i);
  return true;
}

}  // namespace entry_walk_detail

// The node index at position of the entry when that node is usable (it resolves in the node pool
// and its kind byte is below 0xF0), else kAnimNone; read from the guest lists. *kind_byte gets the
// usable node's kind byte when asked for.
inline uint16_t AnimEntryUsableNodeChecked(uint32_t entry, uint8_t position, uint8_t* kind_byte, const AnimPools& pools) {
  const AnimEntry& e = core::GuestRef<AnimEntry>(entry);
  uint16_t node = kAnimNone;
  if (position >= e.node_list.count || !entry_walk_detail::StorageValue(e.node_list, position, &node)) return kAnimNone;
  const uint32_t record = AnimPoolsNode(pools, node);
  if (record == 0) return kAnimNone;
  const uint8_t kind = core::GuestRef<AnimNode>(record).kind;
  if (kind >= kAnimUsableKindLimit) return kAnimNone;
  if (kind_byte != nullptr) *kind_byte = kind;
  return node;
}

// The same through the pass's table when it holds the entry.
inline uint16_t AnimEntryUsableNode(uint32_t entry, uint8_t position, uint8_t* kind_byte = nullptr) {
  if (const AnimEntryTable* t = AnimEntryTableFor(entry)) {
    if (kind_byte != nullptr) *kind_byte = t->kind_byte[position];
    return t->usable_node[position];
  }
  return AnimEntryUsableNodeChecked(entry, position, kind_byte, AnimPoolsOf(*g_anim_manager));
}

// The link at link position of the entry when it is valid (it resolves in the link pool with both
// ends set; its tag is not tested again), else kAnimNone; read from the guest lists.
inline uint16_t AnimEntryValidLinkChecked(uint32_t entry, uint8_t link_position, const AnimPools& pools) {
  const AnimEntry& e = core::GuestRef<AnimEntry>(entry);
  uint16_t link = kAnimNone;
  if (link_position >= e.link_list.count || !entry_walk_detail::StorageValue(e.link_list, link_position, &link)) {
    return kAnimNone;
  }
  return AnimPoolsValidLink(pools, link) != 0 ? link : kAnimNone;
}

// Calls visit(link position, child position) for every child listed for position, valid link or
// not, in child order; a list read past its storage ends the children.
template <typename Visit>
void AnimEntryForEachListedChild(uint32_t entry, uint8_t position, Visit&& visit) {
  using entry_walk_detail::StorageValue;
  if (entry == 0) return;
  if (const AnimEntryTable* t = AnimEntryTableFor(entry)) {
    const uint32_t end = uint32_t(t->first[position]) + t->listed[position];
    for (uint32_t j = t->first[position]; j < end; ++j) visit(t->link_position[j], t->child_position[j]);
    return;
  }
  const AnimEntry& e = core::GuestRef<AnimEntry>(entry);
  uint16_t first = 0;
  uint16_t count = 0;
  if (!StorageValue(e.first_child, position, &first) || !StorageValue(e.child_count, position, &count)) return;
  for (uint8_t k = 0; k < uint8_t(count); ++k) {
    const uint32_t j = uint32_t(first) + k;
    uint16_t link_position = 0;
    uint16_t child_position = 0;
    if (!StorageValue(e.child_links, j, &link_position) || !StorageValue(e.child_nodes, j, &child_position)) return;
    visit(uint8_t(link_position), uint8_t(child_position));
  }
}

// Calls visit(const AnimEntryChild&) for every child of position whose link is valid (as
// AnimEntryValidLinkChecked), in child order.
template <typename Visit>
void AnimEntryForEachChild(uint32_t entry, uint8_t position, Visit&& visit) {
  if (entry == 0) return;
  if (const AnimEntryTable* t = AnimEntryTableFor(entry)) {
    const uint32_t end = uint32_t(t->first[position]) + t->listed[position];
    for (uint32_t j = t->first[position]; j < end; ++j) {
      if (t->valid_link[j] != kAnimNone) visit(AnimEntryChild{t->valid_link[j], t->link_position[j], t->child_position[j]});
    }
    return;
  }
  AnimEntryForEachListedChild(entry, position, [&](uint8_t link_position, uint8_t child_position) {
    const uint16_t link = AnimEntryValidLinkChecked(entry, link_position, AnimPoolsOf(*g_anim_manager));
    if (link != kAnimNone) visit(AnimEntryChild{link, link_position, child_position});
  });
}

enum class AnimWalkOrder : uint8_t {
  kNodeFirst,      // the node, then its children when the handler returns nonzero, then after()
  kChildrenFirst,  // the children, then the node (after() is not called)
};

// One walk step of the shape at position of walk (an AnimEntryWalk): handle(node, position)
// returns nonzero to have the children walked; after(position) runs once they were (node-first
// walks only). walk_step(position) is the caller's own step, called for each child.
template <typename Step, typename Handle, typename After>
void AnimEntryWalkShape(uint32_t walk, uint8_t position, AnimWalkOrder order, Step&& walk_step, Handle&& handle,
                        After&& after) {
  AnimEntryWalk& w = core::GuestRef<AnimEntryWalk>(walk);
  const uint32_t entry = w.entry;
  if (entry == 0) return;
  const uint16_t node = AnimEntryUsableNode(entry, position);
  if (node == kAnimNone) return;
  if ((w.visited[position] & kEntryWalkVisited) != 0) return;
  w.visited[position] |= kEntryWalkVisited;
  const auto walk_children = [&] {
    AnimEntryForEachChild(entry, position, [&](const AnimEntryChild& child) { walk_step(child.child_position); });
  };
  if (order == AnimWalkOrder::kChildrenFirst) {
    walk_children();
    handle(node, position);
    return;
  }
  if (handle(node, position) == 0) return;
  walk_children();
  after(position);
}

// The node state of position in the playback record, or 0 when the record holds none for it.
inline uint32_t AnimNodeStateAtPosition(uint32_t playback_record, uint8_t position) {
  if (playback_record == 0) return 0;
  const AnimCompactList& states = core::GuestRef<AnimPlaybackRecord>(playback_record).node_states;
  if (states.data == 0 || position >= states.count) return 0;
  return states.data + uint32_t(sizeof(AnimNodeState)) * position;
}

}  // namespace tarn::characters
