// Multisampled textures sampled by guest draws: the software device has no 2x images, and the
// stand-in keeps a pixel's samples together in host memory, so a multisampled texture goes to
// Vulkan as a 2D array of one layer a sample, and the shader's fetch of sample s reads layer s.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace orvix::metal::detail {

// The module with each single-layer multisampled 2D image type made a 2D array, and each fetch of
// sample s at (x, y) from such an image a fetch of (x, y, s) at level 0; `bindings` receives the set
// and binding of each image so read. A type used otherwise (its size or sample count queried, a
// sampled image made of it) stays as it was, and so does a module that cannot be read.
std::vector<uint32_t> WithSampleLayers(const std::vector<uint32_t>& words,
                                       std::vector<std::pair<uint32_t, uint32_t>>* bindings);

}  // namespace orvix::metal::detail
