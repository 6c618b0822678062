// The per-frame clip pass's walk of one quad edge: like MarkMeshEdgeWalk, but it looks for the
// neighbours of the current triangle only among a short list of candidate triangles that the kit
// found near the quad.
#pragma once

#include <cstdint>

#include "game/render/marks/mark_edge_clip.h"

namespace tarn::render {

// a and b: the MarkVertex records of the quad edge; mesh: the part's kit mesh, null when the part,
// its collision record or the mesh is missing (nothing is walked); count triangle indices at
// candidates (guest u32s); t: the triangle the walk stands on; depth: the caller's (0 at the top);
// excluded: the edge of t the walk came in by, or kMarkNoExcludedEdge. A candidate or triangle
// index past the mesh is passed over.
void MarkEdgeWalk(uint32_t manager, uint32_t a, uint32_t b, const MarkMeshView* mesh, uint32_t count,
                  uint32_t candidates, uint32_t t, uint32_t depth, uint32_t excluded);

}  // namespace tarn::render
