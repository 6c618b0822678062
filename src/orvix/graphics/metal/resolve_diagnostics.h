// Diagnostics of resolves and ownership transfers that are off unless a developer switches them
// on: the scanout memory probe after a resolve into the front buffer, and the case test and kernel
// of the transfer sample comparison of the forensic capture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_render_target_cache.h"

namespace orvix::graphics::metal {

namespace scanout_probe {

// After an unscaled resolve's dispatch over guest range [start, start + length): with the probe
// switched on and armed and the front buffer inside that range, copies the nine recorded words of
// the front buffer for a completion handler to classify and log.
void AfterResolve(MTL::CommandBuffer* command_buffer, MTL::Buffer* shared_memory, uint32_t start, uint32_t length);

}  // namespace scanout_probe

// The comparison covers this much of a transfer's destination, in 8 x 8 groups.
inline constexpr uint32_t kTransferCompareWidth = 1040;
inline constexpr uint32_t kTransferCompareHeight = 600;
inline constexpr uint32_t kTransferCompareGroupSize = 8;
inline constexpr char kTransferCompareFunction[] = "compare_samples";

// The comparison program with its "#define DEPTH 0|1" line in front.
std::string GetTransferSampleComparisonSource(bool depth);

// Whether the transfers into dest are one of the two compared 4x-to-2x cases (its depth flag when
// so): exactly one transfer with a source, scale 1 x 1, the fixed keys and tile ranges, and
// textures of the expected sample counts and pixel formats, at least 600 pixels high.
std::optional<bool> GetTransferSampleComparisonCase(RenderTargetCache::RenderTargetKey dest_key,
                                                    const std::vector<RenderTargetCache::Transfer>& transfers,
                                                    uint32_t scale_x, uint32_t scale_y, MTL::Texture* source_texture,
                                                    MTL::Texture* dest_texture);

// Registers the comparison program's C++ implementation; done before it is first built.
void RegisterTransferSampleComparisonHostFunctions();

}  // namespace orvix::graphics::metal
