// The host table of one character's entry for one pass: the entry's checked look-ups (the usable
// node of each position, each listed child with its valid link, each position's leaf number) and
// the work record's layout counts, resolved once when the pass begins instead of once per visit of
// every walk. The table is filled through the same checked reads as the walks' own (every list
// bounded by its count or capacity, every index by its pool), so it holds nothing those reads
// refuse; outside a pass, or for another entry or work record, the walks read the guest lists.
// One table per thread: the halves of the character pass run on their own threads.
#pragma once

#include <cstdint>

#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_pass_work.h"

namespace tarn::characters {

inline constexpr uint8_t kAnimTableNoLeaf = 0xFF;

struct AnimEntryTable {
  uint32_t entry = 0;
  uint32_t work = 0;
  uint16_t usable_node[kPassWalkPositions];  // kAnimNone: not usable
  uint8_t kind_byte[kPassWalkPositions];     // of the usable node
  // Children of position p: listed elements first[p] .. first[p] + listed[p] - 1, each readable in
  // both child lists; the first link_listed[p] of them are readable in the child link list.
  uint8_t first[kPassWalkPositions];
  uint8_t listed[kPassWalkPositions];
  uint8_t link_listed[kPassWalkPositions];
  uint8_t link_position[kAnimListLimit];
  uint8_t child_position[kAnimListLimit];
  uint16_t valid_link[kAnimListLimit];  // kAnimNone: the element's link is not valid
  uint8_t leaf_number[kPassWalkPositions];  // kAnimTableNoLeaf: not in the leaf list
  // The layout counts held to the float block sections, once the first mask laid out asked.
  bool layout_known = false;
  uint32_t layout_counts[kAnimFloatCounts];
};

namespace entry_table_detail {
extern constinit thread_local AnimEntryTable* t_current;
}  // namespace entry_table_detail

// The current pass's table when it was resolved for entry, else null.
inline const AnimEntryTable* AnimEntryTableFor(uint32_t entry) {
  const AnimEntryTable* t = entry_table_detail::t_current;
  return t != nullptr && t->entry == entry ? t : nullptr;
}
// The same for the pass's work record (its layout counts).
AnimEntryTable* AnimEntryTableForWork(uint32_t work);

// Resolves entry into a table for the stages of one character, and makes it this thread's current
// one until the scope ends (an inner scope's table gives way to the outer's again). The entry's lists and the pools must not change inside the scope: the
// stages only read them.
class AnimEntryPassScope {
 public:
  AnimEntryPassScope(uint32_t entry, uint32_t work);
  ~AnimEntryPassScope();
  AnimEntryPassScope(const AnimEntryPassScope&) = delete;
  AnimEntryPassScope& operator=(const AnimEntryPassScope&) = delete;

 private:
  AnimEntryTable table_;
  AnimEntryTable* previous_;
};

}  // namespace tarn::characters
