// The reader of the game's cooked mesh streams, apart from the kit's objects so that it can be
// fuzzed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvix/physics/kit.h"

namespace orvix::physics {

// What a stream gives the kit: a triangle mesh's index triples and positions, or a convex mesh's
// hull vertices (no indices).
struct CookedMesh {
  std::vector<uint32_t> indices;
  std::vector<float> positions;
};

// The mesh of a "MESH" (convex false) or "CVXM" stream; none when the stream does not parse, a
// count passes what the bytes hold or the kit's limits, an index names no vertex, a tree link
// leaves its node array or names no triangle, a position is not finite or past the kit's range,
// or a hull's points lie in one plane.
std::optional<CookedMesh> ParseCookedMesh(KitStream& stream, bool convex);

}  // namespace orvix::physics
