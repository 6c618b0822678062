// Vulkan pipelines from render pipeline states: the API's states and formats in Vulkan's terms,
// the pipeline layout of a guest pipeline's two stages, and its pipelines by topology class.
#include "src/vulkan_pipelines.h"

#include <algorithm>
#include <utility>

#include "src/objects.h"
#include "src/sample_layers.h"
#include "src/spirv_words.h"
#include "src/uniform_blocks.h"

namespace orvix::metal::detail {

// Covers the three formats with depth that VulkanFormat can return; another depth format added to
// that table has to be added here too.
bool IsDepthFormat(VkFormat format) {
  return format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_D32_SFLOAT_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT;
}

// The two combined formats only: VulkanFormat returns no format that holds stencil alone, so a
// format with a stencil plane here has depth as well.
bool HasStencilPlane(VkFormat format) {
  return format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}


// A format without an entry comes back as VK_FORMAT_UNDEFINED, which MakePipeline takes as "no
// attachment" for depth, stencil and colour alike. A new entry therefore changes which attachments
// a pipeline has.
VkFormat VulkanFormat(MTL::PixelFormat format) {
  switch (format) {
    case MTL::PixelFormatR8Unorm: return VK_FORMAT_R8_UNORM;
    case MTL::PixelFormatR8Snorm: return VK_FORMAT_R8_SNORM;
    case MTL::PixelFormatRG8Unorm: return VK_FORMAT_R8G8_UNORM;
    case MTL::PixelFormatRG8Snorm: return VK_FORMAT_R8G8_SNORM;
    case MTL::PixelFormatR16Unorm: return VK_FORMAT_R16_UNORM;
    case MTL::PixelFormatR16Snorm: return VK_FORMAT_R16_SNORM;
    case MTL::PixelFormatR32Uint: return VK_FORMAT_R32_UINT;
    case MTL::PixelFormatR32Float: return VK_FORMAT_R32_SFLOAT;
    case MTL::PixelFormatRG16Unorm: return VK_FORMAT_R16G16_UNORM;
    case MTL::PixelFormatRG16Snorm: return VK_FORMAT_R16G16_SNORM;
    case MTL::PixelFormatRG16Uint: return VK_FORMAT_R16G16_UINT;
    case MTL::PixelFormatRG16Float: return VK_FORMAT_R16G16_SFLOAT;
    case MTL::PixelFormatRGBA8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case MTL::PixelFormatRGBA8Unorm_sRGB: return VK_FORMAT_R8G8B8A8_SRGB;
    case MTL::PixelFormatRGBA8Snorm: return VK_FORMAT_R8G8B8A8_SNORM;
    case MTL::PixelFormatRGBA8Uint: return VK_FORMAT_R8G8B8A8_UINT;
    case MTL::PixelFormatBGRA8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case MTL::PixelFormatBGRA8Unorm_sRGB: return VK_FORMAT_B8G8R8A8_SRGB;
    // The packed Vulkan name lists the channels from the highest bits down, so red is in the low
    // ten bits, as it is in Metal's RGB10A2.
    case MTL::PixelFormatRGB10A2Unorm: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case MTL::PixelFormatRG32Uint: return VK_FORMAT_R32G32_UINT;
    case MTL::PixelFormatRG32Float: return VK_FORMAT_R32G32_SFLOAT;
    case MTL::PixelFormatRGBA16Unorm: return VK_FORMAT_R16G16B16A16_UNORM;
    case MTL::PixelFormatRGBA16Snorm: return VK_FORMAT_R16G16B16A16_SNORM;
    case MTL::PixelFormatRGBA16Uint: return VK_FORMAT_R16G16B16A16_UINT;
    case MTL::PixelFormatRGBA16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case MTL::PixelFormatDepth32Float: return VK_FORMAT_D32_SFLOAT;
    case MTL::PixelFormatDepth24Unorm_Stencil8: return VK_FORMAT_D24_UNORM_S8_UINT;
    case MTL::PixelFormatDepth32Float_Stencil8: return VK_FORMAT_D32_SFLOAT_S8_UINT;
    default: return VK_FORMAT_UNDEFINED;
  }
}

VkStencilOp StencilOp(MTL::StencilOperation op) {
  switch (op) {
    case MTL::StencilOperationKeep: return VK_STENCIL_OP_KEEP;
    case MTL::StencilOperationZero: return VK_STENCIL_OP_ZERO;
    case MTL::StencilOperationReplace: return VK_STENCIL_OP_REPLACE;
    case MTL::StencilOperationIncrementClamp: return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case MTL::StencilOperationDecrementClamp: return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case MTL::StencilOperationInvert: return VK_STENCIL_OP_INVERT;
    case MTL::StencilOperationIncrementWrap: return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case MTL::StencilOperationDecrementWrap: return VK_STENCIL_OP_DECREMENT_AND_WRAP;
  }
  // Reached only by a value outside the enumeration, which then leaves the stencil unchanged.
  return VK_STENCIL_OP_KEEP;
}

namespace {

VkBlendFactor BlendFactor(MTL::BlendFactor f) {
  switch (f) {
    case MTL::BlendFactorZero: return VK_BLEND_FACTOR_ZERO;
    case MTL::BlendFactorOne: return VK_BLEND_FACTOR_ONE;
    case MTL::BlendFactorSourceColor: return VK_BLEND_FACTOR_SRC_COLOR;
    case MTL::BlendFactorOneMinusSourceColor: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case MTL::BlendFactorSourceAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case MTL::BlendFactorOneMinusSourceAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case MTL::BlendFactorDestinationColor: return VK_BLEND_FACTOR_DST_COLOR;
    case MTL::BlendFactorOneMinusDestinationColor: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case MTL::BlendFactorDestinationAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case MTL::BlendFactorOneMinusDestinationAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case MTL::BlendFactorSourceAlphaSaturated: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    // The blend colour and blend alpha factors read the blend constants. Those are dynamic state
    // in MakePipeline, so a change of blend colour needs no new pipeline.
    case MTL::BlendFactorBlendColor: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case MTL::BlendFactorOneMinusBlendColor: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case MTL::BlendFactorBlendAlpha: return VK_BLEND_FACTOR_CONSTANT_ALPHA;
    case MTL::BlendFactorOneMinusBlendAlpha: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

// Subtract is source minus destination and reverse subtract the other way round in both APIs, so
// the operations map by name. Min and max ignore the blend factors in both.
VkBlendOp BlendOp(MTL::BlendOperation op) {
  switch (op) {
    case MTL::BlendOperationAdd: return VK_BLEND_OP_ADD;
    case MTL::BlendOperationSubtract: return VK_BLEND_OP_SUBTRACT;
    case MTL::BlendOperationReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case MTL::BlendOperationMin: return VK_BLEND_OP_MIN;
    case MTL::BlendOperationMax: return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

// Metal's mask has red in bit 3 and alpha in bit 0; Vulkan's the other way round.
VkColorComponentFlags WriteMask(MTL::ColorWriteMask mask) {
  // Each bit is tested by itself because the order is reversed: red and green, 8 | 4 = 12 in
  // Metal, become 1 | 2 = 3 in Vulkan. A plain cast would turn them into blue and alpha.
  VkColorComponentFlags flags = 0;
  if (mask & MTL::ColorWriteMaskRed) flags |= VK_COLOR_COMPONENT_R_BIT;
  if (mask & MTL::ColorWriteMaskGreen) flags |= VK_COLOR_COMPONENT_G_BIT;
  if (mask & MTL::ColorWriteMaskBlue) flags |= VK_COLOR_COMPONENT_B_BIT;
  if (mask & MTL::ColorWriteMaskAlpha) flags |= VK_COLOR_COMPONENT_A_BIT;
  return flags;
}

// What a pipeline is made for, in place of the exact primitive type. The value fills the low four
// bits of PipelineKey, so it has to stay below 16.
enum TopologyClass : uint32_t { kPoints, kLines, kTriangles, kPatches };

// Strips and lists of one kind share a class, and so a pipeline, because the exact topology is
// dynamic state. kPatches does not come from here: PipelineFor picks it by the draw's control
// point count.
TopologyClass ClassOf(MTL::PrimitiveType type) {
  switch (type) {
    case MTL::PrimitiveTypePoint: return kPoints;
    case MTL::PrimitiveTypeLine:
    case MTL::PrimitiveTypeLineStrip: return kLines;
    default: return kTriangles;
  }
}

}  // namespace

// The exact topology of a draw, for the dynamic state. It has to stay in the class that ClassOf
// gives for the same type, since Vulkan lets the dynamic topology vary only within the pipeline's
// class unless the device lifts that limit.
VkPrimitiveTopology Topology(MTL::PrimitiveType type) {
  switch (type) {
    case MTL::PrimitiveTypePoint: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case MTL::PrimitiveTypeLine: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case MTL::PrimitiveTypeLineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case MTL::PrimitiveTypeTriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  }
}

// Tells apart the types whose primitives share vertices with the one before. Primitive restart,
// which the pipelines leave to dynamic state, matters for these: a restart index ends one strip
// and begins the next.
bool IsStrip(MTL::PrimitiveType type) {
  return type == MTL::PrimitiveTypeLineStrip || type == MTL::PrimitiveTypeTriangleStrip;
}

// In the order of SpirvResourceKind.
VkDescriptorType DescriptorType(SpirvResourceKind kind) {
  // MakeLayout declares each binding with this type, and Vulkan requires a descriptor written to
  // that binding to have the same one.
  switch (kind) {
    case SpirvResourceKind::kUniformBuffer: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case SpirvResourceKind::kStorageBuffer: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case SpirvResourceKind::kSampledImage: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case SpirvResourceKind::kSampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
    case SpirvResourceKind::kCombinedImageSampler: return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    case SpirvResourceKind::kStorageImage: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  }
  return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

namespace {

// The module with its descriptor sets moved up by `set_base`.
std::vector<uint32_t> WithSetsFrom(const std::vector<uint32_t>& words, uint32_t set_base) {
  std::vector<uint32_t> out = words;
  // Walks the module one instruction at a time, from the first word after the header. An
  // instruction's first word has its length in words in the high half and its opcode in the low
  // half: 0x00040047 is a four-word instruction with opcode 71, OpDecorate.
  for (size_t i = kSpirvHeaderWords; i < out.size();) {
    const uint32_t length = out[i] >> 16;
    // A zero length would keep the loop in place for ever, and one past the end would let the
    // operands be read outside the vector. The walk stops there, and the sets after that point
    // keep their numbers.
    if (length == 0 || length > out.size() - i) break;
    // The four words are the opcode, the target id, the decoration and the set number. With a base
    // of 4, for example, a variable in set 1 moves to set 5.
    if ((out[i] & 0xFFFF) == spv::OpDecorate && length == 4 && out[i + 2] == spv::DecorationDescriptorSet) {
      out[i + 3] += set_base;
    }
    i += length;
  }
  return out;
}


}  // namespace

// The position in this list is the stage index used throughout: modules, split and sample_layers
// are all indexed by it, with the vertex function at 0 and the fragment function at 1. The entries
// point into the pipeline's SPIR-V sources and are valid only while it holds them.
std::vector<StageOf> StagesOf(const GuestPipeline& p) {
  // A post-tessellation vertex function runs as the evaluation stage. The two stages that go
  // before it are not listed here; MakePipeline appends them after these.
  std::vector<StageOf> stages{{p.vertex.get(), 0,
                               p.domain == TessDomain::kNone ? VK_SHADER_STAGE_VERTEX_BIT
                                                             : VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT}};
  if (p.fragment) stages.push_back({p.fragment.get(), kFragmentSetBase, VK_SHADER_STAGE_FRAGMENT_BIT});
  return stages;
}

// Finds the ranges that MakeLayout recorded for a storage block, or null when it is bound whole.
// `stage` is the index in StagesOf, and the set is the shader's own number, before the fragment
// stage's sets are moved up. The pointer lasts until PipelineFor clears `split` for another
// device.
const SplitBinding* SplitOf(const GuestPipeline& p, size_t stage, const SpirvResourceBinding& b) {
  if (b.kind != SpirvResourceKind::kStorageBuffer) return nullptr;
  for (const SplitBinding& s : p.split[stage]) {
    if (s.set == b.set && s.binding == b.binding) return &s;
  }
  return nullptr;
}

// True for an image that WithSampleLayers listed when the layout was made, so the answer holds
// only after MakeLayout. As in SplitOf, set and binding are the shader's own numbers.
bool ReadsSampleLayers(const GuestPipeline& p, size_t stage, const SpirvResourceBinding& b) {
  return b.kind == SpirvResourceKind::kSampledImage &&
         std::find(p.sample_layers[stage].begin(), p.sample_layers[stage].end(), std::pair{b.set, b.binding}) !=
             p.sample_layers[stage].end();
}

namespace {

// The vertex formats the plug-in's vertex descriptors use; VK_FORMAT_UNDEFINED for the rest.
VkFormat VertexFormatOf(MTL::VertexFormat format) {
  switch (format) {
    case MTL::VertexFormatUChar4Normalized: return VK_FORMAT_R8G8B8A8_UNORM;
    case MTL::VertexFormatFloat2: return VK_FORMAT_R32G32_SFLOAT;
    // MakePipeline skips invalid attributes before it asks, so an undefined result there means a
    // real format without an entry, and the pipeline is refused.
    case MTL::VertexFormatInvalid: break;
  }
  return VK_FORMAT_UNDEFINED;
}

// Vulkan takes the code size in bytes, so 100 words give 400. The words are read during the call
// only, which lets callers pass a temporary vector.
bool MakeModule(VkDevice device, const std::vector<uint32_t>& words, VkShaderModule* out) {
  VkShaderModuleCreateInfo module{};
  module.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  module.codeSize = words.size() * sizeof(uint32_t);
  module.pCode = words.data();
  return vkCreateShaderModule(device, &module, nullptr, out) == VK_SUCCESS;
}

// The layout and modules; storage buffers past the device's range limit at this first draw are
// bound in ranges from now on.
bool MakeLayout(VulkanContext& context, GuestPipeline& p, const GuestDraw& draw) {
  // Runs under the pipeline's mutex, once for each device, on fields that PipelineFor has just
  // reset. A false return may leave some objects made; layout_failed then keeps the pipeline from
  // being used on this device.
  VkDevice device = context.vulkan->device;
  const VkPhysicalDeviceLimits& limits = context.vulkan->properties.limits;
  // The one shift goes both to RangesFor and to WithStorageRanges, so that the number of ranges in
  // the layout and the shader's choice of a range agree.
  const uint32_t shift = RangeWordShift(limits);
  const std::vector<StageOf> stages = StagesOf(p);
  std::vector<std::vector<uint32_t>> words(stages.size());
  std::array<std::vector<VkDescriptorSetLayoutBinding>, 8> sets;
  for (size_t i = 0; i < stages.size(); ++i) {
    const StageOf& stage = stages[i];
    // The evaluation stage takes the vertex bindings too, since it is the guest's vertex function.
    const StageBindings& bound = stage.stage == VK_SHADER_STAGE_FRAGMENT_BIT ? draw.fragment : draw.vertex;
    std::vector<SplitRequest> requests;
    for (const SpirvResourceBinding& b : stage.source->bindings) {
      const size_t bytes = bound.Bytes(b.metal_index).size();
      // A buffer of exactly maxStorageBufferRange bytes still fits one descriptor and is not
      // split.
      if (b.kind == SpirvResourceKind::kStorageBuffer && bytes > limits.maxStorageBufferRange) {
        requests.push_back({b.set, b.binding, RangesFor(bytes, shift)});
      }
    }
    // The order matters. The first two rewrites match and record bindings by the shader's own set
    // numbers, which SplitOf and ReadsSampleLayers compare later. Were the sets moved up first,
    // the fragment stage's requests would no longer name its blocks.
    words[i] = WithSetsFrom(
        WithStorageRanges(WithSampleLayers(stage.source->words, &p.sample_layers[i]), shift, requests, &p.split[i]),
        stage.set_base);
    // Uniform blocks are read through a run-time index where the device can index them so.
    if (context.vulkan->features.shaderUniformBufferArrayDynamicIndexing) {
      std::vector<uint32_t> rewritten;
      // When nothing is rewritten, the words from the step above stay as they are.
      if (WithUniformsIndexed(words[i], &rewritten)) words[i] = std::move(rewritten);
    }
    // Counted in 64 bits, so that the sum of 32-bit array sizes cannot wrap round and slip under
    // the device's limit.
    uint64_t storage_descriptors = 0;
    for (const SpirvResourceBinding& b : stage.source->bindings) {
      // A higher set number would run into the sets of the other stage, or past the end of `sets`.
      if (b.set >= kSetsPerStage) return false;
      const VkShaderStageFlags flags = stage.stage;
      std::vector<VkDescriptorSetLayoutBinding>& set = sets[stage.set_base + b.set];
      set.push_back({b.binding, DescriptorType(b.kind), b.array_size, flags, nullptr});
      if (b.kind == SpirvResourceKind::kStorageBuffer) storage_descriptors += b.array_size;
      if (const SplitBinding* s = SplitOf(p, i, b)) {
        // Range 0 keeps the block's own binding, so only the further ones are added: a block in
        // three ranges gets two more bindings and counts as two more descriptors.
        for (uint32_t range = 1; range < s->ranges; ++range) {
          set.push_back({s->BindingOf(range), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, flags, nullptr});
        }
        storage_descriptors += s->ranges - 1;
      }
    }
    // Splitting multiplies descriptors, so a shader that fits the limit by itself may exceed it
    // here. The layout then fails as a whole.
    if (storage_descriptors > limits.maxPerStageDescriptorStorageBuffers) return false;
  }
  // factor_binding starts at 0, so evaluation bindings 0, 1 and 4 put the factors at 5, and an
  // empty set puts them at 0. Bindings added for split ranges are in sets[0] by now and are passed
  // over too. FactorModule builds the number into its shader, so it has to be settled before any
  // factor stage is made.
  if (p.domain != TessDomain::kNone) {
    // The factors take the binding after the evaluation stage's own in set 0.
    for (const VkDescriptorSetLayoutBinding& b : sets[0]) p.factor_binding = std::max(p.factor_binding, b.binding + 1);
    sets[0].push_back({p.factor_binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                       VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, nullptr});
  }
  // Empty sets get a layout as well: a set's number is its place in the pipeline layout's array,
  // so gaps have to be filled.
  for (size_t set = 0; set < sets.size(); ++set) {
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = uint32_t(sets[set].size());
    info.pBindings = sets[set].data();
    if (vkCreateDescriptorSetLayout(device, &info, nullptr, &p.set_layouts[set]) != VK_SUCCESS) return false;
    // Bindings in sets 0 and 5, say, give 1 | 32 = 33, and the other six sets are neither
    // allocated nor bound.
    if (!sets[set].empty()) p.used_sets |= 1u << set;
  }
  VkPipelineLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  info.setLayoutCount = uint32_t(p.set_layouts.size());
  info.pSetLayouts = p.set_layouts.data();
  if (vkCreatePipelineLayout(device, &info, nullptr, &p.layout) != VK_SUCCESS) return false;
  for (size_t i = 0; i < stages.size(); ++i) {
    if (!MakeModule(device, words[i], &p.modules[i])) return false;
  }
  // The control-point stage is the same for every patch size, so it is made here. The factor stage
  // depends on the control point count and waits for FactorModule.
  return p.domain == TessDomain::kNone || MakeModule(device, ControlPointVertexStage(), &p.control_point_module);
}

// The factor stage for patches of `control_points`, made at its first draw.
VkShaderModule FactorModule(VulkanContext& context, GuestPipeline& p, uint32_t control_points, float max_factor) {
  // A null found here is an earlier failure, returned again without another try. max_factor is not
  // part of the key: MakePipeline derives it from the descriptor and the device's limit, not from
  // the draw.
  if (auto found = p.factor_modules.find(control_points); found != p.factor_modules.end()) return found->second;
  VkShaderModule made = VK_NULL_HANDLE;
  if (!MakeModule(context.vulkan->device, FactorControlStage(p.domain, control_points, p.factor_binding, max_factor),
                  &made)) {
    made = VK_NULL_HANDLE;
  }
  p.factor_modules.emplace(control_points, made);
  return made;
}

uint32_t PipelineKey(TopologyClass topology, MTL::TriangleFillMode fill, MTL::DepthClipMode clip,
                     uint32_t control_points) {
  // Four bits each for topology, fill mode and clip mode, and the control points above them.
  // Triangles (2) drawn as lines (1) with depth clamp (1) give 2 | 16 | 256 = 274. Formats and
  // blending are left out because the map belongs to one guest pipeline. State that is neither
  // dynamic nor from the descriptor has to be in the key, or draws would share a pipeline that
  // does not suit them.
  return uint32_t(topology) | uint32_t(fill) << 4 | uint32_t(clip) << 8 | control_points << 12;
}

VkPipeline MakePipeline(VulkanContext& context, GuestPipeline& p, const MTL::RenderPipelineDescriptor* d,
                        TopologyClass topology, MTL::TriangleFillMode fill, MTL::DepthClipMode clip,
                        uint32_t control_points) {
  const VulkanDevice& vk = *context.vulkan;
  const bool tessellated = p.domain != TessDomain::kNone;
  // Both mismatches are refused: an evaluation stage needs patches to run on, and patches need an
  // evaluation stage.
  if (tessellated != (topology == kPatches)) {
    Report(tessellated ? "a post-tessellation vertex function is drawn without patches; the pipeline is not made"
                       : "patches are drawn with a vertex function that is no post-tessellation one; the pipeline is "
                         "not made");
    return VK_NULL_HANDLE;
  }
  const std::vector<StageOf> stages = StagesOf(p);
  // Room for the most there can be: evaluation and fragment from StagesOf, then the control-point
  // and factor stages. Each entry names its stage, so their order in the array does not matter.
  VkPipelineShaderStageCreateInfo stage_infos[4]{};
  for (size_t i = 0; i < stages.size(); ++i) {
    stage_infos[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stage_infos[i].stage = stages[i].stage;
    stage_infos[i].module = p.modules[i];
    // The name belongs to the SPIR-V source, which the guest pipeline holds, so the pointer stays
    // valid through the creation call.
    stage_infos[i].pName = stages[i].source->entry_point.c_str();
  }
  uint32_t stage_count = uint32_t(stages.size());
  VkPipelineTessellationStateCreateInfo tessellation{};
  tessellation.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
  if (tessellated) {
    // Vulkan allows tessellation stages only with the device feature, and a patch size from 1 to
    // maxTessellationPatchSize. Line domains are refused whatever the device offers.
    if (p.domain == TessDomain::kIsolines || !vk.features.tessellationShader || control_points == 0 ||
        control_points > vk.properties.limits.maxTessellationPatchSize) {
      Report("patches of %u control points in a %s domain cannot be tessellated here; the pipeline is not made",
             control_points, p.domain == TessDomain::kIsolines ? "line" : "triangle or quad");
      return VK_NULL_HANDLE;
    }
    // Raised to at least 1 and then held to the device's limit: with a limit of 64, a descriptor's
    // 0 becomes 1 and 16 stays 16.
    const float max_factor = float(std::min<NS::UInteger>(std::max<NS::UInteger>(d->maxTessellationFactor(), 1),
                                                          vk.properties.limits.maxTessellationGenerationLevel));
    const VkShaderModule factors = FactorModule(context, p, control_points, max_factor);
    if (!factors) return VK_NULL_HANDLE;
    // The control-point stage takes the vertex slot, which is free because the guest's vertex
    // function runs as the evaluation stage. With these two the count is three without a fragment
    // function and four with one.
    for (auto [stage, module] : {std::pair{VK_SHADER_STAGE_VERTEX_BIT, p.control_point_module},
                                 std::pair{VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, factors}}) {
      VkPipelineShaderStageCreateInfo& info = stage_infos[stage_count++];
      info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
      info.stage = stage;
      info.module = module;
      info.pName = "main";
    }
    tessellation.patchControlPoints = control_points;
  }

  std::vector<VkVertexInputBindingDescription> vertex_bindings;
  std::vector<VkVertexInputAttributeDescription> vertex_attributes;
  // A patch's attributes reach no stage here: the evaluation stage fetches what it reads itself.
  if (const MTL::VertexDescriptor* vd = tessellated ? nullptr : d->vertexDescriptor()) {
    // The attribute's index in the descriptor becomes its shader location, so skipped entries
    // leave gaps and do not move the later ones down.
    for (NS::UInteger i = 0; i < MTL::kMaxVertexAttributes; ++i) {
      const MTL::VertexAttributeDescriptor* a = vd->attributes()->object(i);
      if (!a || a->format() == MTL::VertexFormatInvalid) continue;
      const VkFormat format = VertexFormatOf(a->format());
      // One unmapped format refuses the whole pipeline, since leaving out the attribute would give
      // the shader an input that nothing feeds.
      if (format == VK_FORMAT_UNDEFINED) {
        Report("vertex attribute %u: vertex format %u has no Vulkan counterpart here; the pipeline is not made",
               unsigned(i), unsigned(a->format()));
        return VK_NULL_HANDLE;
      }
      // The Metal buffer index serves as the Vulkan binding number, and the layouts below use the
      // same numbering, which is what ties an attribute to its stride.
      vertex_attributes.push_back({uint32_t(i), uint32_t(a->bufferIndex()), format, uint32_t(a->offset())});
    }
    for (NS::UInteger i = 0; i < MTL::kMaxBufferBindings; ++i) {
      const MTL::VertexBufferLayoutDescriptor* l = vd->layouts()->object(i);
      // A stride of 0 is taken as a slot without a layout.
      if (!l || l->stride() == 0) continue;
      vertex_bindings.push_back({uint32_t(i), uint32_t(l->stride()),
                                 l->stepFunction() == MTL::VertexStepFunctionPerInstance ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                                         : VK_VERTEX_INPUT_RATE_VERTEX});
    }
  }
  VkPipelineVertexInputStateCreateInfo vertex_input{};
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertex_input.vertexBindingDescriptionCount = uint32_t(vertex_bindings.size());
  vertex_input.pVertexBindingDescriptions = vertex_bindings.data();
  vertex_input.vertexAttributeDescriptionCount = uint32_t(vertex_attributes.size());
  vertex_input.pVertexAttributeDescriptions = vertex_attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  // Only the class counts here, so the list form stands for it: a line strip uses the pipeline
  // made with LINE_LIST, and the dynamic topology makes it a strip when drawn.
  assembly.topology = topology == kPoints    ? VK_PRIMITIVE_TOPOLOGY_POINT_LIST
                      : topology == kLines   ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST
                      : topology == kPatches ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST
                                             : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Only the counts are fixed; the rectangles are dynamic state, so their pointers stay null.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  // Vulkan forbids depth clamp and line fill without their device features. Where a feature is
  // absent, the pipeline clips depth or fills the triangles instead, and is still made.
  raster.depthClampEnable = clip == MTL::DepthClipModeClamp && vk.features.depthClamp;
  raster.polygonMode =
      fill == MTL::TriangleFillModeLines && vk.features.fillModeNonSolid ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
  // The one width that Vulkan accepts without the wide lines feature.
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  // Multisampled targets run one single-sample pass per sample (vulkan_draws.cpp).
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  multisample.alphaToCoverageEnable = d->isAlphaToCoverageEnabled();
  // The fields stay zero because the depth and stencil tests, their compare and stencil
  // operations, masks and reference are all dynamic state. The depth bounds test is not, and stays
  // off.
  VkPipelineDepthStencilStateCreateInfo depth_stencil{};
  depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;

  std::vector<VkFormat> color_formats;
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  // Every slot gets an entry, used or not, so that an attachment's index stays equal to the colour
  // output the shader writes. An absent one has a zero write mask.
  for (NS::UInteger i = 0; i < MTL::kMaxColorAttachments; ++i) {
    const MTL::RenderPipelineColorAttachmentDescriptor* c = d->colorAttachments()->object(i);
    color_formats.push_back(c ? VulkanFormat(c->pixelFormat()) : VK_FORMAT_UNDEFINED);
    VkPipelineColorBlendAttachmentState blend{};
    if (c) {
      blend.blendEnable = c->isBlendingEnabled();
      blend.srcColorBlendFactor = BlendFactor(c->sourceRGBBlendFactor());
      blend.dstColorBlendFactor = BlendFactor(c->destinationRGBBlendFactor());
      blend.colorBlendOp = BlendOp(c->rgbBlendOperation());
      blend.srcAlphaBlendFactor = BlendFactor(c->sourceAlphaBlendFactor());
      blend.dstAlphaBlendFactor = BlendFactor(c->destinationAlphaBlendFactor());
      blend.alphaBlendOp = BlendOp(c->alphaBlendOperation());
      blend.colorWriteMask = WriteMask(c->writeMask());
    }
    blends.push_back(blend);
  }
  // Drops only the unused slots at the end. With colour in slots 0 and 2 the count is 3, and slot
  // 1 stays as an undefined format. Both vectors shrink together because Vulkan requires as many
  // blend states as colour formats.
  while (!color_formats.empty() && color_formats.back() == VK_FORMAT_UNDEFINED) {
    color_formats.pop_back();
    blends.pop_back();
  }
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = uint32_t(blends.size());
  blend.pAttachments = blends.data();

  // What a draw may change without another pipeline. Vulkan requires each of these to be set in
  // the command buffer before a draw, so an addition here needs its matching set command there.
  // Fill mode, depth clamp and patch size are not in the list, which is why PipelineKey carries
  // them.
  const VkDynamicState dynamic_states[] = {
      VK_DYNAMIC_STATE_VIEWPORT,           VK_DYNAMIC_STATE_SCISSOR,           VK_DYNAMIC_STATE_DEPTH_BIAS,
      VK_DYNAMIC_STATE_BLEND_CONSTANTS,    VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
      VK_DYNAMIC_STATE_STENCIL_REFERENCE,  VK_DYNAMIC_STATE_CULL_MODE,         VK_DYNAMIC_STATE_FRONT_FACE,
      VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY, VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
      VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,   VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP,
      VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE,  VK_DYNAMIC_STATE_PRIMITIVE_RESTART_ENABLE};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = uint32_t(std::size(dynamic_states));
  dynamic.pDynamicStates = dynamic_states;

  // The formats stand in for a render pass object, as dynamic rendering requires: this goes in
  // through pNext, and the create info's renderPass stays null.
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = uint32_t(color_formats.size());
  rendering.pColorAttachmentFormats = color_formats.data();
  rendering.depthAttachmentFormat = VulkanFormat(d->depthAttachmentPixelFormat());
  rendering.stencilAttachmentFormat = VulkanFormat(d->stencilAttachmentPixelFormat());

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = stage_count;
  info.pStages = stage_infos;
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pTessellationState = tessellated ? &tessellation : nullptr;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth_stencil;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = p.layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  // The create info points at the local structures and vectors above, so they have to live until
  // this call returns. A failure gives null, which PipelineFor remembers.
  if (vkCreateGraphicsPipelines(vk.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return pipeline;
}

}  // namespace

// The pipeline for a draw, made on first use; null (and not retried) when it cannot be made.
VkPipeline PipelineFor(VulkanContext& context, const GuestDraw& draw) {
  const RenderPipelineStateImpl* state = draw.pipeline;
  GuestPipeline& p = *state->guest;
  // Held until the pipeline is made, so that threads drawing with the same state neither build it
  // twice nor see a half-reset layout.
  std::lock_guard lock(p.mutex);
  // The first draw comes this way as well, since `device` starts as null. Every handle and every
  // record of the rewrites is reset before MakeLayout, which fills them for the new device's
  // limits.
  if (p.device != context.vulkan->device) {
    // A device that replaced a lost one: the objects made on that one stay with it.
    p.context = &context;
    p.device = context.vulkan->device;
    p.set_layouts = {};
    p.layout = VK_NULL_HANDLE;
    for (VkShaderModule& module : p.modules) module = VK_NULL_HANDLE;
    p.control_point_module = VK_NULL_HANDLE;
    p.factor_modules.clear();
    p.factor_binding = 0;
    for (std::vector<SplitBinding>& split : p.split) split.clear();
    for (auto& layers : p.sample_layers) layers.clear();
    p.pipelines.clear();
    // A failed layout is tried again only when the device changes.
    p.layout_failed = !MakeLayout(context, p, draw);
  }
  if (p.layout_failed) return VK_NULL_HANDLE;
  // A control point count other than 0 makes the draw one of patches, whatever its primitive type
  // says.
  const TopologyClass topology = draw.control_points ? kPatches : ClassOf(draw.primitive);
  const uint32_t key = PipelineKey(topology, draw.fill, draw.clip, draw.control_points);
  auto found = p.pipelines.find(key);
  // May be null: a key that failed before is answered from the map, so the attempt and its report
  // are not repeated at each draw.
  if (found != p.pipelines.end()) return found->second;
  VkPipeline made = MakePipeline(context, p, state->descriptor.get(), topology, draw.fill, draw.clip, draw.control_points);
  // Stored even when null, which is what keeps a failed key from being tried again.
  p.pipelines.emplace(key, made);
  return made;
}

}  // namespace orvix::metal::detail
