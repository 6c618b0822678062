// The movie list's nodes on the render side: the engine object a node binds its movie's texture to
// (a material set: its records are the object's levels, their texture stages its material slots),
// the node release that undoes the binding, and the collector's visit of the node chain.
#pragma once

#include <cstdint>

#include "game/render/material_record.h"

namespace tarn::render {

// The record a node bound to level `level` of the material set uses: that one, or the set's
// last; null for a set without records.
MaterialRecord* MovieBoundLevel(uint32_t material_set, uint32_t level);
// The texture slot of the level's stage `slot`, whose fallback is the texture the stage shows in
// place of its own; null past the level's stages.
TextureSlot* MovieBoundSlot(const MaterialRecord& level, uint32_t slot);
// Whether the scene has drawn with the level (kMaterialRecordShown).
bool MovieLevelShown(const MaterialRecord& level);

// Undoes the node's binding (a shown level's slot that still shows the movie's texture is
// cleared), releases its material set and destroys its movie; the key becomes -1. The node's
// memory stays with the caller.
void MovieNodeRelease(uint32_t node);
// Collector step over the chain from node: each node once, its links, movie and scene object
// relocated and its movie visited by the movie's class. Walks without recursion.
void MovieNodeCollectorVisit(uint32_t node);

}  // namespace tarn::render
