#include "orvix/graphics/metal/metal_texture_load_kernels.h"

#include "orvix/graphics/metal/metal_error_text.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/texture_load_kernels/texture_load_host.h"
#include "orvix/log.h"

#include "orvix/graphics/metal/texture_load_kernels/texture_load_msl.h"

namespace orvix::graphics::metal {
namespace {

constexpr TextureLoadKernelInfo kNoKernel{nullptr, false, 0, 0, 0, false};

// By load-shader index: kind, scaled variant, b, log2 N, host bytes, decompressing.
constexpr std::array<TextureLoadKernelInfo, kTextureLoadKernelSlots> kKernels = {{
    {"8bpb", true, 0, 4, 1, false},
    {"16bpb", true, 1, 4, 2, false},
    {"32bpb", true, 2, 3, 4, false},
    {"64bpb", true, 3, 2, 8, false},
    {"128bpb", true, 4, 1, 16, false},
    {"r5g5b5a1_b5g5r5a1", true, 1, 4, 2, false},
    {"r5g6b5_b5g6r5", true, 1, 4, 2, false},
    kNoKernel,
    {"r5g5b6_b5g6r5_swizzle_rbga", true, 1, 4, 2, false},
    {"r4g4b4a4_b4g4r4a4", true, 1, 4, 2, false},
    {"r4g4b4a4_a4r4g4b4", true, 1, 4, 2, false},
    kNoKernel,
    {"gbgr8_grgb8", false, 2, 3, 4, false},
    {"gbgr8_rgb8", false, 2, 3, 8, false},
    {"bgrg8_rgbg8", false, 2, 3, 4, false},
    {"bgrg8_rgb8", false, 2, 3, 8, false},
    {"r10g11b11_rgba16", true, 2, 3, 8, false},
    {"r10g11b11_rgba16_snorm", true, 2, 3, 8, false},
    {"r11g11b10_rgba16", true, 2, 3, 8, false},
    {"r11g11b10_rgba16_snorm", true, 2, 3, 8, false},
    {"r16_unorm_float", true, 1, 4, 2, false},
    {"r16_snorm_float", true, 1, 4, 2, false},
    {"rg16_unorm_float", true, 2, 3, 4, false},
    {"rg16_snorm_float", true, 2, 3, 4, false},
    {"rgba16_unorm_float", true, 3, 2, 8, false},
    {"rgba16_snorm_float", true, 3, 2, 8, false},
    {"dxt1_rgba8", false, 3, 2, 4, true},
    {"dxt3_rgba8", false, 4, 1, 4, true},
    {"dxt5_rgba8", false, 4, 1, 4, true},
    {"dxn_rg8", false, 4, 1, 2, true},
    {"dxt3a", false, 3, 2, 1, true},
    {"dxt3aas1111_bgra4", false, 3, 2, 2, true},
    {"dxt3aas1111_argb4", false, 3, 2, 2, true},
    {"dxt5a_r8", false, 3, 2, 1, true},
    {"ctx1", false, 3, 2, 2, true},
    {"depth_unorm", true, 2, 3, 4, false},
    {"depth_float", true, 2, 3, 4, false},
}};

}  // namespace

const TextureLoadKernelInfo& GetTextureLoadKernelInfo(uint32_t load_shader_index) {
  return load_shader_index < kKernels.size() ? kKernels[load_shader_index] : kNoKernel;
}

std::string GetTextureLoadKernelName(uint32_t load_shader_index, bool scaled) {
  const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(load_shader_index);
  if (!info.kind || (scaled && !info.has_scaled)) return {};
  return std::string("texture_load_") + info.kind + (scaled ? "_scaled" : "") + "_cs_metallib";
}

const std::string& GetTextureLoadKernelSource(uint32_t load_shader_index, bool scaled) {
  static const std::array<std::array<std::string, 2>, kTextureLoadKernelSlots> sources = [] {
    std::array<std::array<std::string, 2>, kTextureLoadKernelSlots> texts;
    for (uint32_t index = 0; index < kTextureLoadKernelSlots; ++index) {
      for (bool scaled_variant : {false, true}) {
        const std::string name = GetTextureLoadKernelName(index, scaled_variant);
        if (name.empty()) continue;
        texts[index][scaled_variant] = ComposeTextureLoadMsl(name, kKernels[index], scaled_variant);
      }
    }
    return texts;
  }();
  static const std::string kNone;
  if (load_shader_index >= kTextureLoadKernelSlots) return kNone;
  return sources[load_shader_index][scaled];
}

namespace {

// A compute pipeline from one kernel text; null (logged) when any step fails.
MTL::ComputePipelineState* BuildLoadPipeline(MTL::Device* device, const std::string& source) {
  if (source.empty()) return nullptr;
  NS::String* text = NS::String::string(source.c_str(), NS::UTF8StringEncoding);
  if (!text) return nullptr;
  NS::Error* error = nullptr;
  MTL::Library* library = device->newLibrary(text, nullptr, &error);
  if (!library) {
    ORVIX_LOG_ERROR(log::core(), "MetalTextureCache: failed to create texture_load library: {}",
                    ErrorText(error, "unknown"));
    return nullptr;
  }
  MTL::Function* function = library->newFunction(NS::String::string(kTextureLoadEntryName, NS::UTF8StringEncoding));
  if (!function) {
    ORVIX_LOG_ERROR(log::core(), "MetalTextureCache: texture_load metallib missing entry_vn function");
    library->release();
    return nullptr;
  }
  error = nullptr;
  MTL::ComputePipelineState* pipeline = device->newComputePipelineState(function, &error);
  if (!pipeline) {
    ORVIX_LOG_ERROR(log::core(), "MetalTextureCache: failed to create texture_load pipeline: {}",
                    ErrorText(error, "unknown"));
  }
  function->release();
  library->release();
  return pipeline;
}

}  // namespace

bool MetalTextureCache::InitializeLoadPipelines() {
  MTL::Device* device = GetDevice();
  if (!device) return false;
  RegisterTextureLoadHostFunctions();
  for (uint32_t index = 0; index < kLoadShaderCount; ++index) {
    for (bool scaled : {false, true}) {
      MTL::ComputePipelineState*& slot = (scaled ? scaled_load_pipelines_ : load_pipelines_)[index];
      if (slot) slot->release();
      slot = BuildLoadPipeline(device, GetTextureLoadKernelSource(index, scaled));
    }
  }
  return load_pipelines_[kLoadShaderIndex8bpb] && load_pipelines_[kLoadShaderIndex16bpb] &&
         load_pipelines_[kLoadShaderIndex32bpb];
}

}  // namespace orvix::graphics::metal
