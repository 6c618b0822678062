// The game world's record, reached through the world pointer global (0 while no world exists).
// Only what the script runtime reads of it is declared yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

// One of the world's lists of game objects: entries of one object word (or of an object word and
// a word of the owner's, in pair lists); an entry whose bit 0 is set was removed, 0 is a hole.
struct TaggedObjectList {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> tagged_count;
  orvix::be<uint32_t> count;
  orvix::be<float> growth;
  orvix::be<uint32_t> read_index;
  orvix::be<uint32_t> write_index;
  orvix::be<uint32_t> tagged_behind;
};
static_assert(sizeof(TaggedObjectList) == 32);
inline constexpr uint32_t kObjectListTag = 1;

// Three pointer lists, two words of the owner's, a pair list and a pointer list.
struct WorldListGroup {
  TaggedObjectList pointer_lists[3];
  orvix::be<uint32_t> owner_words[2];
  TaggedObjectList pair_list;
  TaggedObjectList last_list;
};
static_assert(offsetof(WorldListGroup, pair_list) == 104);
static_assert(sizeof(WorldListGroup) == 168);

inline constexpr uint32_t kWorldObjectListCount = 19;  // the per-kind lists

struct WorldObject {
  orvix::be<uint16_t> ref_count;
  uint8_t unknown2[10];
  orvix::be<uint32_t> script_word;  // the fixed word that scripts read (slot-11 node)
  uint8_t unknown16[3684];
  WorldListGroup list_groups[2];  // the second lies right before the per-kind lists
  TaggedObjectList object_lists[kWorldObjectListCount];
};
static_assert(offsetof(WorldObject, script_word) == 12);
static_assert(offsetof(WorldObject, object_lists) == 4036);

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kWorldObject{0x828F179C};

}  // namespace tarn::app
