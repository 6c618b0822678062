// A guest shader translated to SPIR-V: its translations, and the texture and sampler bindings that
// its first valid translation records for the texture cache and the Metal stage.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"

namespace orvix::graphics {

class SpirvShader : public Shader {
 public:
  union TextureBinding {
    uint32_t value;
    BitField<0, 5> fetch_constant;
    BitField<5, 2, xenos::FetchOpDimension> dimension;
    BitField<7, 1, bool> is_signed;
  };
  static_assert(sizeof(TextureBinding) == sizeof(uint32_t));

  // A filter of kUseFetchConst (or an anisotropic filter of kUseFetchConst) leaves the choice to the
  // fetch constant.
  union SamplerBinding {
    uint32_t value;
    BitField<0, 5> fetch_constant;
    BitField<5, 2, xenos::TextureFilter> mag_filter;
    BitField<7, 2, xenos::TextureFilter> min_filter;
    BitField<9, 2, xenos::TextureFilter> mip_filter;
    BitField<11, 3, xenos::AnisoFilter> aniso_filter;
  };
  static_assert(sizeof(SamplerBinding) == sizeof(uint32_t));

  class SpirvTranslation : public Translation {
   public:
    SpirvTranslation(SpirvShader& shader, uint64_t modification) : Translation(shader, modification) {}
    ~SpirvTranslation() override;
  };

  SpirvShader(xenos::ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_words, size_t word_count,
              std::endian word_order);
  ~SpirvShader() override;

  const std::vector<TextureBinding>& GetTextureBindingsAfterTranslation() const { return texture_bindings_; }
  const std::vector<SamplerBinding>& GetSamplerBindingsAfterTranslation() const { return sampler_bindings_; }
  uint32_t GetUsedTextureMaskAfterTranslation() const { return used_texture_mask_; }

  // Fills the binding lists once per shader; later calls (from other translations, possibly on
  // other threads) leave them as they are. Returns whether this call filled them.
  bool SetBindingsOnce(std::vector<TextureBinding> texture_bindings, std::vector<SamplerBinding> sampler_bindings);

 protected:
  std::unique_ptr<Translation> CreateTranslationInstance(uint64_t modification) override;

 private:
  std::atomic<uint32_t> bindings_set_up_{0};
  std::vector<TextureBinding> texture_bindings_;
  std::vector<SamplerBinding> sampler_bindings_;
  uint32_t used_texture_mask_ = 0;
};

}  // namespace orvix::graphics
