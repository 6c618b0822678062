// Uniform blocks of guest draws read through a run-time index. The software Vulkan device folds the
// values of uniform-block words that steer branches and loops into the shader, and builds the
// shader again at every draw whose bound blocks changed: guest shaders branch on their boolean and
// loop constants, so that a frame's few hundred draws would cost as many shader builds. It folds
// only words read from a block named by a constant, so each uniform block becomes an array of one,
// indexed by a zero that the shader computes from a built-in input (the top bit of a coordinate or
// an index, which no draw sets). Read as storage blocks instead, the words would not be folded
// either, but a fragment shader would read each of them lane by lane, at several times the cost.
#pragma once

#include <cstdint>
#include <vector>

namespace orvix::metal::detail {

// The module with each uniform block so indexed, and the capability of indexing them declared; the
// module as it was (and false) when it has no uniform block, cannot be read, has other than one
// entry point of a vertex, tessellation evaluation or fragment stage, or uses a uniform block other
// than through access chains.
bool WithUniformsIndexed(const std::vector<uint32_t>& words, std::vector<uint32_t>* out);

}  // namespace orvix::metal::detail
