/*
 * Resolves one entry's guest lists into a host table and makes that table current for the thread
 * while a scope object lives. The constructor fills its own table before publishing it, and the
 * destructor restores the previous one, so scopes nest. Within the fill, the bounds of the child
 * lists come first because each position's child range is clipped against them.
 */
#include "game/characters/playback/entry_table.h"

#include <algorithm>
#include <iterator>

#include "game/characters/playback/entry_walks.h"
#include "game/core/guest_ref.h"

namespace tarn::characters {

namespace entry_table_detail {
// Points into the innermost live AnimEntryPassScope and owns nothing; null when this thread has no
// scope open.
constinit thread_local AnimEntryTable* t_current = nullptr;
}  // namespace entry_table_detail

namespace {

using core::GuestRef;
using entry_walk_detail::StorageValue;

uint32_t ReadableValues(const AnimU16List& list) { return list.data != 0 ? uint32_t(list.capacity) : 0u; }

// The children the checked walks list for position: first + k stays inside both child lists, or
// inside the child link list for the walks that read only that one (links >= elements).
void FillChildren(AnimEntryTable& t, const AnimEntry& e, uint8_t position, uint32_t elements, uint32_t links) {
  uint16_t first = 0;
  uint16_t count = 0;
  if (!StorageValue(e.first_child, position, &first) || !StorageValue(e.child_count, position, &count)) return;
  // Both ranges keep the zero length set by FillTable when first lies outside. With links 10,
  // elements 8, first 6 and count 5, link_listed becomes 4 and listed 2.
  if (first >= links) return;
  t.first[position] = uint8_t(first);
  t.link_listed[position] = uint8_t(std::min<uint32_t>(uint8_t(count), links - first));
  if (first < elements) t.listed[position] = uint8_t(std::min<uint32_t>(uint8_t(count), elements - first));
}

void FillTable(AnimEntryTable& t, uint32_t entry, uint32_t work) {
  t.entry = entry;
  t.work = work;
  t.layout_known = false;
  const AnimEntry& e = GuestRef<AnimEntry>(entry);
  // Positions past the node list's count hold no usable node.
  std::fill(std::begin(t.usable_node), std::end(t.usable_node), kAnimNone);
  std::fill(std::begin(t.kind_byte), std::end(t.kind_byte), kAnimInvalidKindByte);
  std::fill(std::begin(t.leaf_number), std::end(t.leaf_number), kAnimTableNoLeaf);
  const AnimPools pools = AnimPoolsOf(*g_anim_manager);
  const uint32_t nodes = e.node_list.count;
  for (uint32_t p = 0; p < nodes; ++p) {
    t.usable_node[p] = AnimEntryUsableNodeChecked(entry, uint8_t(p), &t.kind_byte[p], pools);
  }
  const uint32_t links = ReadableValues(e.child_links);
  const uint32_t elements = std::min(links, ReadableValues(e.child_nodes));
  for (uint32_t j = 0; j < links; ++j) {
    uint16_t link_position = 0;
    StorageValue(e.child_links, j, &link_position);
    t.link_position[j] = uint8_t(link_position);
  }
  // From elements on, child_position and valid_link stay unset; the listed ranges end before that.
  for (uint32_t j = 0; j < elements; ++j) {
    uint16_t child_position = 0;
    StorageValue(e.child_nodes, j, &child_position);
    t.child_position[j] = uint8_t(child_position);
    t.valid_link[j] = AnimEntryValidLinkChecked(entry, t.link_position[j], pools);
  }
  // Past either per-position list's storage a position lists no children.
  std::fill(std::begin(t.first), std::end(t.first), uint8_t(0));
  std::fill(std::begin(t.listed), std::end(t.listed), uint8_t(0));
  std::fill(std::begin(t.link_listed), std::end(t.link_listed), uint8_t(0));
  const uint32_t positions = std::min(ReadableValues(e.first_child), ReadableValues(e.child_count));
  for (uint32_t p = 0; p < positions; ++p) FillChildren(t, e, uint8_t(p), elements, links);
  // The first listed leaf of each position, as the leaf look-up finds it.
  const uint32_t leaves = std::min<uint32_t>(e.leaf_count, ReadableValues(e.leaf_list));
  // Stops short of 255 because that number marks a position without a leaf. If the list holds
  // positions 4, 9, 4, position 4 keeps leaf 0.
  for (uint32_t k = 0; k < leaves && k < kAnimTableNoLeaf; ++k) {
    const uint8_t position = uint8_t(GuestRef<be<uint16_t>>(e.leaf_list.data + 2 * k));
    if (t.leaf_number[position] == kAnimTableNoLeaf) t.leaf_number[position] = uint8_t(k);
  }
}

}  // namespace

AnimEntryTable* AnimEntryTableForWork(uint32_t work) {
  AnimEntryTable* t = entry_table_detail::t_current;
  return t != nullptr && t->work == work ? t : nullptr;
}

// The fill uses only the checked reads, so an outer scope's table that is still current cannot
// feed into this one.
AnimEntryPassScope::AnimEntryPassScope(uint32_t entry, uint32_t work) : previous_(entry_table_detail::t_current) {
  FillTable(table_, entry, work);
  entry_table_detail::t_current = &table_;
}

// Scopes have to end in reverse order on the thread that opened them, or a pointer to a dead table
// would be put back.
AnimEntryPassScope::~AnimEntryPassScope() { entry_table_detail::t_current = previous_; }

}  // namespace tarn::characters
