// The game world's record, reached through the world pointer global (0 while no world exists).
// Only what the script runtime and the natives read of it is declared yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

// One of the world's views: the first word of a 164-byte slot is its ViewRecord.
struct WorldViewSlot {
  orvix::be<uint32_t> view;  // render::ViewRecord, 0 for an empty slot
  uint8_t rest[160];
};
static_assert(sizeof(WorldViewSlot) == 164);

struct WorldMarker {
  orvix::be<uint32_t> object;  // GameObject
  orvix::be<float> value;
};
static_assert(sizeof(WorldMarker) == 8);

// The marker list ends where the lists-enabled byte begins, so that no entry overwrites the
// record's later fields.
inline constexpr uint32_t kWorldMarkerCapacity = 33;
inline constexpr uint32_t kWorldObjectSlotCount = 8;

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
  uint8_t unknown2[2];
  orvix::be<uint32_t> view_slots;  // WorldViewSlot array
  uint8_t unknown8;
  uint8_t view_slot_count;
  uint8_t unknown10[2];
  orvix::be<uint32_t> script_word;  // the fixed word that scripts read (slot-11 node)
  uint8_t unknown16[40];
  orvix::be<int32_t> marker_count;
  WorldMarker markers[kWorldMarkerCapacity];
  uint8_t unknown324[2];
  uint8_t lists_enabled;  // the natives add objects to the lists and take them out only while set
  uint8_t unknown327[3253];
  orvix::be<uint32_t> object_slots[kWorldObjectSlotCount];  // GameObject or 0 each
  uint8_t unknown3612[88];
  WorldListGroup list_groups[2];  // the second lies right before the per-kind lists
  TaggedObjectList object_lists[kWorldObjectListCount];
};
static_assert(offsetof(WorldObject, view_slots) == 4 && offsetof(WorldObject, view_slot_count) == 9);
static_assert(offsetof(WorldObject, script_word) == 12);
static_assert(offsetof(WorldObject, marker_count) == 56 && offsetof(WorldObject, markers) == 60);
static_assert(offsetof(WorldObject, lists_enabled) == 326);
static_assert(offsetof(WorldObject, object_slots) == 3580);
static_assert(offsetof(WorldObject, list_groups) == 3700);
static_assert(offsetof(WorldObject, object_lists) == 4036);

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kWorldObject{0x828F179C};

}  // namespace tarn::app
