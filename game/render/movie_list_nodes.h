// The movie list's nodes on the render side: the scene object a node binds its movie's texture to
// (its levels and their material slots), the node release that undoes the binding, and the
// collector's visit of the node chain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// A material slot of a level: the texture record it shows.
struct MaterialSlotEntry {
  orvix::be<uint32_t> texture;  // TextureRecord, or 0
};
static_assert(sizeof(MaterialSlotEntry) == 4);

struct SceneObjectLevel {
  orvix::be<uint32_t> slot_table;  // MaterialSlotEntry[slot_count]
  orvix::be<uint32_t> slot_count;
  uint8_t visible;  // set by the scene passes while the level is shown
  uint8_t padding[23];
};
static_assert(offsetof(SceneObjectLevel, slot_count) == 4 && offsetof(SceneObjectLevel, visible) == 8);
static_assert(sizeof(SceneObjectLevel) == 32);

// The engine object a movie is bound to, as far as the binding reads it.
struct SceneObject {
  orvix::be<uint16_t> ref_count;
  uint8_t level_count;
  uint8_t padding;
  orvix::be<uint32_t> levels;  // SceneObjectLevel[level_count], in level order
};
static_assert(offsetof(SceneObject, level_count) == 2 && offsetof(SceneObject, levels) == 4);

// The level a node bound to level `level` uses: that one, or the object's last; null for an
// object without levels.
SceneObjectLevel* MovieBoundLevel(uint32_t scene_object, uint32_t level);
// The entry of slot in the level's slot table; null past its end.
MaterialSlotEntry* MovieBoundSlot(const SceneObjectLevel& level, uint32_t slot);

// Undoes the node's binding (a shown level's slot that still shows the movie's texture is
// cleared), releases its scene object and destroys its movie; the key becomes -1. The node's
// memory stays with the caller.
void MovieNodeRelease(uint32_t node);
// Collector step over the chain from node: each node once, its links, movie and scene object
// relocated and its movie visited by the movie's class. Walks without recursion.
void MovieNodeCollectorVisit(uint32_t node);

}  // namespace tarn::render
