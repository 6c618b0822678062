// The outline of a union of areas as an ordinary record: the merged chains first, one contour
// each, then every contour of the areas taking part that no chain replaces.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Appends to target (an initialised outline, may be empty) the chains (vector of OutlineChain) and
// the untouched contours of every entry of entries (vector of MergeAreaEntry), or only of
// only_area's entry when it is not 0.
void OutlineAssembleRecord(uint32_t chains, uint32_t target, uint32_t entries, uint32_t only_area);

}  // namespace tarn::areas
