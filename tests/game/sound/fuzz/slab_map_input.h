// One input of the slab map fuzz target: an edge set (grid values, equal x, zero lengths, NaN and
// infinities, raw floats), an optional engine heap allocation to refuse, then segment and ray
// queries. The map's answers are held against a brute-force test of every edge where every end is
// finite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn::test {

inline constexpr size_t kSlabMapInputMaxEdges = 64;

struct SlabEdgeInput {
  float x1, y1, x2, y2;
};

// "" when the build and every query agreed with the brute-force test and the engine heap came
// back to where it started; otherwise what went wrong.
std::string SlabMapInputRun(const uint8_t* data, size_t size);

// Whether the ordered query meets the sorted edge array, one edge at a time by the rules of the
// map's walk: the x of every edge end cuts the plane into slabs, and a wall blocks a non-vertical
// query where the two change order across a slab that both span, or where a vertical wall on a
// cut meets the query's line; a vertical query by the rules of the map's lines. Finite ends only.
// Guest records at the addresses.
bool SlabBruteForceBlocked(uint32_t edges, uint32_t edge_count, uint32_t query);

}  // namespace tarn::test
