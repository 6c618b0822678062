// Guest sampler state packed into a key, and the Metal sampler states made from keys.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {
namespace {

// With base-map mip filtering and point sampling, the level is kept just above the lowest one.
constexpr float kBaseMapPointLodBias = 0.25f;

// Expects modes that have been through NormalizeClampMode. Modes without a case here end as clamp
// to edge.
MTL::SamplerAddressMode AddressModeOf(xenos::ClampMode mode) {
  switch (mode) {
    case xenos::ClampMode::kRepeat: return MTL::SamplerAddressModeRepeat;
    case xenos::ClampMode::kMirroredRepeat: return MTL::SamplerAddressModeMirrorRepeat;
    case xenos::ClampMode::kMirrorClampToEdge: return MTL::SamplerAddressModeMirrorClampToEdge;
    case xenos::ClampMode::kClampToBorder: return MTL::SamplerAddressModeClampToBorderColor;
    default: return MTL::SamplerAddressModeClampToEdge;
  }
}

// Values 2 and 3 both give opaque black; 0 and anything above 3 give transparent black.
MTL::SamplerBorderColor BorderColorOf(uint32_t border_color) {
  switch (border_color) {
    case 1: return MTL::SamplerBorderColorOpaqueWhite;
    case 2:
    case 3: return MTL::SamplerBorderColorOpaqueBlack;
    default: return MTL::SamplerBorderColorTransparentBlack;
  }
}

// The binding's filter, or the fetch constant's when the binding leaves it to it.
xenos::TextureFilter EffectiveFilter(xenos::TextureFilter binding, xenos::TextureFilter fetch) {
  return binding == xenos::TextureFilter::kUseFetchConst ? fetch : binding;
}

}  // namespace

// Replaces modes that AddressModeOf has no case for with the nearest ones it has. Doing this
// before the key is packed lets guest modes that end in the same Metal mode share one sampler.
xenos::ClampMode MetalTextureCache::NormalizeClampMode(xenos::ClampMode mode) const {
  switch (mode) {
    case xenos::ClampMode::kClampToHalfway: return xenos::ClampMode::kClampToEdge;
    case xenos::ClampMode::kMirrorClampToHalfway:
    case xenos::ClampMode::kMirrorClampToBorder: return xenos::ClampMode::kMirrorClampToEdge;
    default: return mode;
  }
}

// Merges the shader binding with the guest fetch constant into the key that GetOrCreateSampler
// takes. Anything that changes the Metal sampler has to be in this key, since equal keys get the
// same sampler.
MetalTextureCache::SamplerParameters MetalTextureCache::GetSamplerParameters(
    const SpirvShader::SamplerBinding& binding) const {
  const xenos::vn_gpu_texture_fetch_t fetch = ReadFetchConstant(binding.fetch_constant);
  SamplerParameters parameters;

  xenos::ClampMode clamp_x, clamp_y, clamp_z;
  texture_util::GetClampModesForDimension(fetch, clamp_x, clamp_y, clamp_z);
  parameters.clamp_x = NormalizeClampMode(clamp_x);
  parameters.clamp_y = NormalizeClampMode(clamp_y);
  parameters.clamp_z = NormalizeClampMode(clamp_z);
  const auto border = xenos::ClampMode::kClampToBorder;
  if (parameters.clamp_x.value() == border || parameters.clamp_y.value() == border ||
      parameters.clamp_z.value() == border) {
    // Stored only if an axis uses it; otherwise samplers that differ in an unused colour would get
    // separate keys.
    parameters.border_color = fetch.dword_5.border_color;
  }

  uint32_t mip_min_level = 0;
  // Only the lowest mip level is wanted; null is passed for the other results.
  texture_util::GetSubresourcesFromFetchConstant(fetch, nullptr, nullptr, nullptr, nullptr, nullptr, &mip_min_level,
                                                 nullptr);
  parameters.mip_min_level = mip_min_level;

  const xenos::TextureFilter mag = EffectiveFilter(binding.mag_filter, fetch.dword_3.mag_filter);
  const xenos::TextureFilter min = EffectiveFilter(binding.min_filter, fetch.dword_3.min_filter);
  const xenos::TextureFilter mip = EffectiveFilter(binding.mip_filter, fetch.dword_3.mip_filter);
  const uint32_t aniso = binding.aniso_filter.value() == xenos::AnisoFilter::kUseFetchConst
                             ? uint32_t(fetch.dword_3.aniso_filter)
                             : uint32_t(binding.aniso_filter);
  // Anisotropy forces linear filtering in the key as well, so fetches that differ only in point or
  // linear filters share a sampler.
  if (aniso != 0) {
    parameters.aniso_filter = xenos::AnisoFilter(std::min(aniso, uint32_t(xenos::AnisoFilter::kMax_16_1)));
    parameters.mag_linear = true;
    parameters.min_linear = true;
    parameters.mip_linear = true;
  } else {
    parameters.mag_linear = mag == xenos::TextureFilter::kLinear;
    parameters.min_linear = min == xenos::TextureFilter::kLinear;
    parameters.mip_linear = mip == xenos::TextureFilter::kLinear;
  }
  // Set outside the branches because it limits the levels even with anisotropy, where mip_linear
  // is true.
  parameters.mip_base_map = mip == xenos::TextureFilter::kBaseMap;
  return parameters;
}

// Returns the cached sampler for the key or makes one. The cache keeps the reference from
// creation, so callers don't release the result. On failure it returns null and stores nothing, so
// the next call with that key tries again.
MTL::SamplerState* MetalTextureCache::GetOrCreateSampler(SamplerParameters parameters) {
  if (auto found = samplers_.find(parameters.value); found != samplers_.end()) return found->second;
  MTL::SamplerDescriptor* descriptor = MTL::SamplerDescriptor::alloc();
  if (descriptor) descriptor = descriptor->init();
  if (!descriptor) {
    ORVIX_LOG_ERROR(log::core(), "Failed to allocate Metal sampler descriptor");
    return nullptr;
  }
  const uint32_t aniso = uint32_t(parameters.aniso_filter);
  if (aniso != 0) {
    descriptor->setMinFilter(MTL::SamplerMinMagFilterLinear);
    descriptor->setMagFilter(MTL::SamplerMinMagFilterLinear);
    descriptor->setMipFilter(MTL::SamplerMipFilterLinear);
    // The key holds a power-of-two step: 1 gives 1, 3 gives 4 and 5 gives 16, the highest Metal
    // accepts. Zero never reaches this shift.
    descriptor->setMaxAnisotropy(NS::UInteger(1) << (aniso - 1));
  } else {
    descriptor->setMinFilter(parameters.min_linear ? MTL::SamplerMinMagFilterLinear : MTL::SamplerMinMagFilterNearest);
    descriptor->setMagFilter(parameters.mag_linear ? MTL::SamplerMinMagFilterLinear : MTL::SamplerMinMagFilterNearest);
    descriptor->setMipFilter(parameters.mip_linear ? MTL::SamplerMipFilterLinear : MTL::SamplerMipFilterNearest);
    descriptor->setMaxAnisotropy(1);
  }
  descriptor->setSAddressMode(AddressModeOf(parameters.clamp_x));
  descriptor->setTAddressMode(AddressModeOf(parameters.clamp_y));
  descriptor->setRAddressMode(AddressModeOf(parameters.clamp_z));
  descriptor->setBorderColor(BorderColorOf(parameters.border_color));

  const float mip_min_level = float(uint32_t(parameters.mip_min_level));
  // No upper limit by default: sampling stops at the texture's last level anyway.
  float lod_max = std::numeric_limits<float>::max();
  if (parameters.mip_base_map) {
    // With a lowest level of 2, point sampling gets the range 2.0 to 2.25, which nearest mip
    // filtering rounds to level 2. With anisotropy mips are blended, so the range is exactly 2.0
    // to 2.0 and level 3 adds nothing.
    lod_max = !parameters.mip_linear && aniso == 0 ? mip_min_level + kBaseMapPointLodBias : mip_min_level;
  }
  float lod_min = mip_min_level;
  // A test switch that samples the base level only, read at every creation.
  if (std::getenv("QDXN_METAL_BASE_MIP_TEST")) {
    // Comes after the base-map range so that it overrides it. Samplers already in the cache keep
    // the range they were made with.
    lod_min = lod_max = 0.0f;
    static std::once_flag logged;
    std::call_once(logged, [] { ORVIX_LOG_INFO(log::core(), "MetalMipBase: sampler LOD clamped to zero"); });
  }
  descriptor->setLodMinClamp(lod_min);
  descriptor->setLodMaxClamp(lod_max);
  descriptor->setLodAverage(false);
  // Has to be set before the state is made, as a sampler without it can't be placed in an argument
  // buffer.
  descriptor->setSupportArgumentBuffers(true);

  MTL::Device* device = GetDevice();
  MTL::SamplerState* sampler = device ? device->newSamplerState(descriptor) : nullptr;
  // Released before the result is checked, so both the success and the failure path give the
  // descriptor back.
  descriptor->release();
  if (!sampler) {
    ORVIX_LOG_ERROR(log::core(), "Failed to create Metal sampler state");
    return nullptr;
  }
  samplers_.emplace(parameters.value, sampler);
  return sampler;
}

}  // namespace orvix::graphics::metal
