/*
 * Holds one set of texture and sampler bindings for each shader, filled by the first call to
 * SetBindingsOnce, and creates the translation object for each modification.
 */
#include "orvix/graphics/pipeline/shader/spirv_shader.h"

#include <utility>

namespace orvix::graphics {

SpirvShader::SpirvTranslation::~SpirvTranslation() = default;

SpirvShader::SpirvShader(xenos::ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_words,
                         size_t word_count, std::endian word_order)
    : Shader(type, ucode_data_hash, ucode_words, word_count, word_order) {}

SpirvShader::~SpirvShader() = default;

bool SpirvShader::SetBindingsOnce(std::vector<TextureBinding> texture_bindings,
                                  std::vector<SamplerBinding> sampler_bindings) {
  // The exchange gives the work to the first caller only. False means that another call has
  // claimed it, not that its bindings are already stored.
  if (bindings_set_up_.exchange(1, std::memory_order_acq_rel) != 0) return false;
  uint32_t used_texture_mask = 0;
  // One bit per fetch constant: constants 0 and 5 give 0x21. The index must be below 32 for the
  // shift to be defined.
  for (const TextureBinding& binding : texture_bindings) used_texture_mask |= 1u << binding.fetch_constant;
  texture_bindings_ = std::move(texture_bindings);
  sampler_bindings_ = std::move(sampler_bindings);
  used_texture_mask_ = used_texture_mask;
  return true;
}

std::unique_ptr<Shader::Translation> SpirvShader::CreateTranslationInstance(uint64_t modification) {
  return std::make_unique<SpirvTranslation>(*this, modification);
}

}  // namespace orvix::graphics
