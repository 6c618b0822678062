// The per-frame refresh of an area's links: for each neighbouring area, the two outlines merged
// across the edges the links share, and each link's end directions measured at the corners of the
// merged outline.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Rewrites the partners, the outline-end flags and the two end directions of the links between
// area and its neighbours. object is the object of the pass; its owning area is no neighbour.
// Area 0 does nothing.
void TableRecordRefreshLinkEdges(uint32_t area, uint32_t object);
// Appends to list (an AreaVector of ChainListElements) one marked element for every link of
// area_a that joins area_a and area_b.
void CollectLinksBetweenAreas(uint32_t list, uint32_t area_b, uint32_t area_a);
// The position of the area's vertex in the merged outline laid out from the vector of
// OutlineChains at chains; 0 when no piece of the area starts or ends at it.
uint32_t ChainFindVertexPosition(uint32_t chains, uint32_t area, uint32_t vertex);

}  // namespace tarn::areas
