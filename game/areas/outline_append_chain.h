// Merged chains as contours: a chain of outline pieces (runs of consecutive vertices of the merged
// areas' own outlines) appended to an outline as one new contour with its vertex rays, length and
// circle, and the reordering of a chain list that puts a chain enclosing the others first.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Appends the chain (an OutlineChain) to the AreaOutline at outline as one new contour: every
// piece's vertices from its area's derived outline, the piece's own rays at its two ends and the
// source's rays between them, the contour's length and its circle. The ray edge indices are not
// extended. A chain without pieces appends an empty contour.
void OutlineAppendChain(uint32_t chain, uint32_t outline);
// Reorders the vector of OutlineChains at chains in place so that chain 0 is one whose contour
// holds the first vertex of the chains examined after it became chain 0 (a single pass).
void ChainsPickOuter(uint32_t chains);

}  // namespace tarn::areas
