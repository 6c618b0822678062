// What guest draws share with the making of their Vulkan pipelines: the API's states and formats in
// Vulkan's terms, the stages of a guest pipeline, and its pipeline for a draw.
#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "Metal/Metal.hpp"
#include "src/vulkan_draws.h"

namespace orvix::metal::detail {

// Fragment stages' sets follow the vertex stage's, so that each stage binds its own resources.
inline constexpr uint32_t kFragmentSetBase = 4;
inline constexpr uint32_t kSetsPerStage = 4;

// VK_FORMAT_UNDEFINED for formats the stand-in has no Vulkan counterpart for.
VkFormat VulkanFormat(MTL::PixelFormat format);
bool IsDepthFormat(VkFormat format);
bool HasStencilPlane(VkFormat format);
inline VkCompareOp CompareOp(MTL::CompareFunction f) { return VkCompareOp(f); }  // the same order
VkStencilOp StencilOp(MTL::StencilOperation op);
VkPrimitiveTopology Topology(MTL::PrimitiveType type);
bool IsStrip(MTL::PrimitiveType type);
VkDescriptorType DescriptorType(SpirvResourceKind kind);

struct StageOf {
  const SpirvSource* source;
  uint32_t set_base;
  VkShaderStageFlagBits stage;
};
std::vector<StageOf> StagesOf(const GuestPipeline& p);
// How a binding of stage `stage` (StagesOf's index) is bound in ranges; null for one bound whole.
const SplitBinding* SplitOf(const GuestPipeline& p, size_t stage, const SpirvResourceBinding& b);
// Whether a texture binding of the stage reads a multisampled texture as layers of its samples.
bool ReadsSampleLayers(const GuestPipeline& p, size_t stage, const SpirvResourceBinding& b);

// The pipeline for a draw, made on first use; null (and not retried) when it cannot be made.
VkPipeline PipelineFor(VulkanContext& context, const GuestDraw& draw);

}  // namespace orvix::metal::detail
