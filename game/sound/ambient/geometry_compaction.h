// Thinning a geometry's node array: the nodes marked removed (index kPathNodeRemoved) leave it,
// the outlines keep their corners and the links are given the surviving nodes again.
#pragma once

#include <cstdint>

namespace tarn::sound {

// A new counted node array of the unmarked nodes in their order, each with its position as its
// index, through the word at out_array, its count through the word at out_count (when given); the
// outlines' first corners are moved into it. The region's node array, count and links are not
// changed. 0 with nothing changed (logged) when out_array is 0, when no array can be had, when a
// marked node still ends a link, or when an outline's corners do not lie among the nodes or
// include a marked one; the word at out_array is then 0.
uint32_t PathRegionCompactNodes(uint32_t region, uint32_t out_array, uint32_t out_count);
// The compaction installed in place of the region's nodes, the old array deleted and the links
// given the new nodes (PathRegionRelinkEdges); the number removed through the word at out_removed
// when given. 0 with the region unchanged when the compaction fails.
uint32_t PathRegionRemoveMarkedNodes(uint32_t region, uint32_t out_removed);
// Both ends of every link cleared, then each link takes as its ends the first and second node (in
// array order) whose edge id is the link's id.
void PathRegionRelinkEdges(uint32_t region);

}  // namespace tarn::sound
