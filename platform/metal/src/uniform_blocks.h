// Uniform blocks of guest draws read as storage blocks. The software Vulkan device folds the
// values of uniform-block words that steer branches and loops into the shader, and builds the
// shader again at every draw whose bound blocks changed: guest shaders branch on their boolean and
// loop constants, so that a frame's few hundred draws cost as many shader builds, and a batch of
// a few draws can run for seconds on a loaded machine. Storage blocks are never folded.
#pragma once

#include <cstdint>
#include <vector>

namespace orvix::metal::detail {

// The module with each uniform block a storage block of the same layout; the module as it was
// (and false) when it has none, or cannot be read, or the change would declare a type twice.
bool WithUniformsAsStorage(const std::vector<uint32_t>& words, std::vector<uint32_t>* out);

}  // namespace orvix::metal::detail
