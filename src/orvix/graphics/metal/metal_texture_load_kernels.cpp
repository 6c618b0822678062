/*
 * Turns the load-shader table into Metal compute pipelines held by the texture cache. An index
 * selects a table entry, the entry yields a kernel name, and the name and entry are composed into
 * source text that is kept for the life of the process. InitializeLoadPipelines compiles that text
 * up to twice per index and scale variant: once with the device module, if there is one, for
 * buffer destinations, and once without it for texture destinations. An absent kernel travels
 * through these steps as an empty name, then an empty source, then a null pipeline.
 */
#include "orvix/graphics/metal/metal_texture_load_kernels.h"

#include "orvix/graphics/metal/metal_error_text.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/texture_load_kernels/texture_load_host.h"
#include "orvix/log.h"

#include "orvix/graphics/metal/texture_load_kernels/texture_load_msl.h"

namespace orvix::graphics::metal {

// An index past the table gets the same null-kind entry as a gap inside it, so callers test kind
// and need no range check of their own.
const TextureLoadKernelInfo& GetTextureLoadKernelInfo(uint32_t load_shader_index) {
  return load_shader_index < kTextureLoadKernels.size() ? kTextureLoadKernels[load_shader_index] : kNoTextureLoadKernel;
}

// Index 0 scaled gives "texture_load_8bpb_scaled_cs_metallib"; index 12 scaled gives an empty
// string because gbgr8_grgb8 has no scaled variant.
std::string GetTextureLoadKernelName(uint32_t load_shader_index, bool scaled) {
  const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(load_shader_index);
  if (!info.kind || (scaled && !info.has_scaled)) return {};
  return std::string("texture_load_") + info.kind + (scaled ? "_scaled" : "") + "_cs_metallib";
}

const std::string& GetTextureLoadKernelSource(uint32_t load_shader_index, bool scaled) {
  // Composed once, on the first call, for every slot; the returned references stay valid
  // afterwards because the array is never modified.
  static const std::array<std::array<std::string, 2>, kTextureLoadKernelSlots> sources = [] {
    std::array<std::array<std::string, 2>, kTextureLoadKernelSlots> texts;
    for (uint32_t index = 0; index < kTextureLoadKernelSlots; ++index) {
      for (bool scaled_variant : {false, true}) {
        const std::string name = GetTextureLoadKernelName(index, scaled_variant);
        if (name.empty()) continue;
        texts[index][scaled_variant] = ComposeTextureLoadMsl(name, kTextureLoadKernels[index], scaled_variant);
      }
    }
    return texts;
  }();
  static const std::string kNone;
  // Must precede the lookup below, which does not check its index.
  if (load_shader_index >= kTextureLoadKernelSlots) return kNone;
  return sources[load_shader_index][scaled];
}

namespace {

// A compute pipeline from one kernel text, with its device module when given; null (logged) when
// any step fails.
MTL::ComputePipelineState* BuildLoadPipeline(MTL::Device* device, const std::string& source,
                                             const orvix::metal::SpirvSource* spirv) {
  // An absent kernel ends here without a log entry, unlike the failures below.
  if (source.empty()) return nullptr;
  NS::String* text = NS::String::string(source.c_str(), NS::UTF8StringEncoding);
  if (!text) return nullptr;
  NS::Error* error = nullptr;
  MTL::Library* library = spirv ? orvix::metal::NewLibraryWithSpirv(device, text, nullptr, *spirv, &error)
                                : device->newLibrary(text, nullptr, &error);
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
  // Cleared so that the message logged below cannot come from the library step.
  error = nullptr;
  MTL::ComputePipelineState* pipeline = device->newComputePipelineState(function, &error);
  if (!pipeline) {
    ORVIX_LOG_ERROR(log::core(), "MetalTextureCache: failed to create texture_load pipeline: {}",
                    ErrorText(error, "unknown"));
  }
  // Both were obtained from "new" calls and are owned here; they are released whether or not the
  // pipeline was created.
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
      // References to the member array elements, so the assignments below store straight into the
      // cache.
      MTL::ComputePipelineState*& slot = (scaled ? scaled_load_pipelines_ : load_pipelines_)[index];
      MTL::ComputePipelineState*& into_texture =
          (scaled ? scaled_load_into_texture_pipelines_ : load_into_texture_pipelines_)[index];
      // Both slots are overwritten below, so pipelines from an earlier call are released first or
      // they would leak.
      for (MTL::ComputePipelineState* old : {slot, into_texture}) {
        if (old) old->release();
      }
      const std::string& source = GetTextureLoadKernelSource(index, scaled);
      slot = BuildLoadPipeline(device, source, GetTextureLoadKernelSpirv(index, scaled));
      // The device module writes only the destination buffer, so the texture variant is built from
      // the text alone.
      into_texture = slot ? BuildLoadPipeline(device, source, nullptr) : nullptr;
      // Either both or neither: a kernel is there for every destination or for none.
      if (slot && !into_texture) {
        slot->release();
        slot = nullptr;
      }
    }
  }
  // Only the unscaled 8, 16 and 32 bpb kernels decide success; any other slot may be null even
  // when this returns true.
  return load_pipelines_[kLoadShaderIndex8bpb] && load_pipelines_[kLoadShaderIndex16bpb] &&
         load_pipelines_[kLoadShaderIndex32bpb];
}

}  // namespace orvix::graphics::metal
