// Texture and sampler binding of the draw path: through a translation's argument buffer, reused
// across draws and encoders of a command buffer, or at the stage's fixed indices.
#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

// Mixes the pipeline into the direct binding signature, so that a new pipeline gets every
// binding again.
constexpr uint64_t kPipelineSignatureMultiplier = 0x9E3779B97F4A7C15ull;

// What a stage binds: the translation's index lists, cut to what Metal binds per stage.
struct StageBindingLists {
  uint32_t texture_count = 0;
  uint32_t sampler_count = 0;
};

// Both counts are capped at the length of the fixed arrays that the binding loops fill, so no loop
// runs past them. A translation with more entries than the cap binds only the leading ones, and a
// shorter list keeps its own length.
StageBindingLists BindingCounts(const MslShader::MslTranslation& translation) {
  return {uint32_t(std::min<size_t>(translation.texture_remap.size(), MslTextureIndex::kMaxPerStage)),
          uint32_t(std::min<size_t>(translation.sampler_remap.size(), MslBindings::kMaxSamplersPerStage))};
}

}  // namespace

// The texture hash seeds the sampler hash, so the result depends on the contents, the order and
// the split of both lists: textures {0, 1} with sampler {2} are different input from texture {0}
// with samplers {1, 2}. The whole lists are hashed, not the capped counts. A null translation
// gives 0.
uint64_t MetalCommandProcessor::MslBindingLayoutSignature(const MslShader::MslTranslation* translation) {
  if (!translation) return 0;
  const std::vector<uint32_t>& textures = translation->texture_remap;
  const std::vector<uint32_t>& samplers = translation->sampler_remap;
  const uint64_t texture_hash = XXH3_64bits(textures.data(), textures.size() * sizeof(uint32_t));
  return XXH3_64bits_withSeed(samplers.data(), samplers.size() * sizeof(uint32_t), texture_hash);
}

// Resolves one entry of a translation's texture_remap to what is bound in its slot. An index past
// the shader's binding list gets the 2D null texture, and a binding for which the cache has no
// texture gets the null texture of its own dimension.
MTL::Texture* MetalCommandProcessor::GetMslStageTexture(const MslShader& shader, uint32_t binding_index) {
  const std::vector<SpirvShader::TextureBinding>& bindings = shader.GetTextureBindingsAfterTranslation();
  xenos::FetchOpDimension dimension = xenos::FetchOpDimension::k2D;
  MTL::Texture* texture = nullptr;
  if (binding_index < bindings.size()) {
    const SpirvShader::TextureBinding binding = bindings[binding_index];
    // Stored before the lookup, because the switch below needs it when the lookup gives nothing: a
    // cube binding then gets the cube null texture instead of a 2D one, which would not match the
    // type the shader samples.
    dimension = binding.dimension;
    texture = texture_cache_->GetTextureForBinding(binding.fetch_constant, dimension, binding.is_signed);
  }
  if (texture) return texture;
  switch (dimension) {
    case xenos::FetchOpDimension::k3DOrStacked:
      return texture_cache_->null_texture_3d();
    case xenos::FetchOpDimension::kCube:
      return texture_cache_->null_texture_cube();
    default:
      return texture_cache_->null_texture_2d();
  }
}

// Falls back to null_sampler_ both for an index past the binding list and for a sampler that the
// cache could not supply, so callers need no null check of their own.
MTL::SamplerState* MetalCommandProcessor::GetMslStageSampler(const MslShader& shader, uint32_t binding_index) {
  const std::vector<SpirvShader::SamplerBinding>& bindings = shader.GetSamplerBindingsAfterTranslation();
  MTL::SamplerState* sampler = nullptr;
  if (binding_index < bindings.size()) {
    sampler = texture_cache_->GetOrCreateSampler(texture_cache_->GetSamplerParameters(bindings[binding_index]));
  }
  return sampler ? sampler : null_sampler_;
}

void MetalCommandProcessor::SetMslStageTexture(MslStage stage, MTL::Texture* texture, uint32_t index) {
  if (stage == MslStage::kVertex) {
    render_encoder_->setVertexTexture(texture, index);
  } else {
    render_encoder_->setFragmentTexture(texture, index);
  }
}

void MetalCommandProcessor::SetMslStageSampler(MslStage stage, MTL::SamplerState* sampler, uint32_t index) {
  if (stage == MslStage::kVertex) {
    render_encoder_->setVertexSamplerState(sampler, index);
  } else {
    render_encoder_->setFragmentSamplerState(sampler, index);
  }
}

// A false result comes only from the argument buffer path, when no slice could be had for the
// tables. The direct path has no failure to report, and it also takes a null shader or
// translation, for which it clears the stage's slots.
bool MetalCommandProcessor::BindMslStageTexturesAndSamplers(const MslShader* shader,
                                                            const MslShader::MslTranslation* translation,
                                                            MslStage stage) {
  if (shader && translation && translation->uses_argument_buffers) {
    return EncodeMslArgumentBufferTextures(shader, translation, stage);
  }
  BindMslTexturesDirect(shader, translation, stage);
  return true;
}

bool MetalCommandProcessor::EncodeMslArgumentBufferTextures(const MslShader* shader,
                                                            const MslShader::MslTranslation* translation,
                                                            MslStage stage) {
  // With nothing to encode or no encoder to bind to, the call succeeds and leaves the bindings as
  // they were; false is kept for a failed allocation.
  if (!render_encoder_ || !texture_cache_ || !shader || !translation || !translation->argument_encoder ||
      translation->argument_buffer_encoded_length == 0) {
    return true;
  }
  const StageBindingLists counts = BindingCounts(*translation);
  // The empty braces matter: the reuse check below compares the whole arrays with memcmp, so slots
  // past the count must hold null and not leftover stack bytes.
  std::array<MTL::Texture*, MslTextureIndex::kMaxPerStage> textures{};
  for (uint32_t i = 0; i < counts.texture_count; ++i) {
    textures[i] = GetMslStageTexture(*shader, translation->texture_remap[i]);
    // Metal does not track textures that are reached through an argument buffer, so each one is
    // declared to the encoder. This happens on every draw, even when the encoded slice is reused,
    // because a reused slice may be bound to an encoder that has not seen these textures yet.
    UseRenderEncoderResource(textures[i], MTL::ResourceUsageRead);
  }
  std::array<MTL::SamplerState*, MslBindings::kMaxSamplersPerStage> samplers{};
  for (uint32_t i = 0; i < counts.sampler_count; ++i) {
    samplers[i] = GetMslStageSampler(*shader, translation->sampler_remap[i]);
  }
  const uint32_t length = translation->argument_buffer_encoded_length;
  const uint64_t layout_signature = MslBindingLayoutSignature(translation);

  // One remembered slice per stage. It may be reused only while its page belongs to the current
  // submission: once the page is back in the free list, another submission can write over the
  // tables.
  MslArgumentBufferReuse& reuse = argument_buffer_reuse_[size_t(stage)];
  // The slice is reused only if the translation, the layout and every texture and sampler pointer
  // match. One changed texture is enough for a new slice, since commands already recorded may
  // still read the old one.
  const bool reusable = reuse.buffer && reuse.translation == translation && reuse.encoded_length == length &&
                        reuse.layout_signature == layout_signature && reuse.texture_count == counts.texture_count &&
                        reuse.sampler_count == counts.sampler_count &&
                        std::memcmp(reuse.textures.data(), textures.data(), sizeof(textures)) == 0 &&
                        std::memcmp(reuse.samplers.data(), samplers.data(), sizeof(samplers)) == 0;
  if (!reusable) {
    MTL::Buffer* buffer = nullptr;
    uint64_t offset = 0;
    if (!AcquireSpirvArgumentBufferSlice(length, translation->argument_buffer_alignment, &buffer, &offset)) {
      ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: Failed to allocate argument buffer slice ({} bytes)", length);
      return false;
    }
    MTL::ArgumentEncoder* encoder = translation->argument_encoder;
    // The encoder belongs to the translation and is pointed at a new slice here; the set calls
    // that follow write into that slice, so this has to come first.
    encoder->setArgumentBuffer(buffer, offset);
    for (uint32_t i = 0; i < counts.texture_count; ++i) encoder->setTexture(textures[i], i);
    for (uint32_t i = 0; i < counts.sampler_count; ++i) {
      // Samplers share one index space with the textures and start at the base: sampler 2 goes to
      // kArgumentBufferSamplerBase + 2, while texture 2 stays at 2.
      encoder->setSamplerState(samplers[i], MslBindings::kArgumentBufferSamplerBase + i);
    }
    // Recorded only after the encoding, so a failed allocation above leaves the previous entry
    // describing a slice that really was written.
    reuse.textures = textures;
    reuse.texture_count = counts.texture_count;
    reuse.samplers = samplers;
    reuse.sampler_count = counts.sampler_count;
    reuse.buffer = buffer;
    reuse.offset = offset;
    reuse.translation = translation;
    reuse.encoded_length = length;
    reuse.layout_signature = layout_signature;
  }

  // The reuse entry tells what was encoded, this one what the encoder has bound. They are separate
  // because a slice can outlive an encoder and then needs binding again without being encoded
  // again.
  MslStageEncoderBindings& bound = encoder_stage_bindings_[size_t(stage)];
  const uint32_t index = MslBindings::kTextureArgumentBuffer;
  if (!bound.argument_buffer_valid || bound.argument_buffer != reuse.buffer) {
    // Binding at 0 and then moving the offset lets a later draw in the same buffer move only the offset.
    if (stage == MslStage::kVertex) {
      render_encoder_->setVertexBuffer(reuse.buffer, 0, index);
      render_encoder_->setVertexBufferOffset(reuse.offset, index);
    } else {
      render_encoder_->setFragmentBuffer(reuse.buffer, 0, index);
      render_encoder_->setFragmentBufferOffset(reuse.offset, index);
    }
  } else if (bound.argument_buffer_offset != reuse.offset) {
    // With the same buffer bound at offset 0 and a slice at offset 256, one offset call is enough;
    // if the offsets are equal too, no call is made.
    if (stage == MslStage::kVertex) {
      render_encoder_->setVertexBufferOffset(reuse.offset, index);
    } else {
      render_encoder_->setFragmentBufferOffset(reuse.offset, index);
    }
  }
  bound.argument_buffer = reuse.buffer;
  bound.argument_buffer_offset = reuse.offset;
  bound.argument_buffer_valid = true;
  UseRenderEncoderResource(reuse.buffer, MTL::ResourceUsageRead);
  return true;
}

void MetalCommandProcessor::BindMslTexturesDirect(const MslShader* shader,
                                                  const MslShader::MslTranslation* translation, MslStage stage) {
  if (!render_encoder_) return;
  MslStageEncoderBindings& bound = encoder_stage_bindings_[size_t(stage)];
  if (!shader || !translation || !texture_cache_) {
    // Without a shader, only slots that the last direct binding filled are cleared, and the zeroed
    // counts make a second such call do nothing.
    for (uint32_t i = 0; i < bound.texture_count; ++i) {
      SetMslStageTexture(stage, nullptr, i);
      bound.textures[i] = nullptr;
    }
    for (uint32_t i = 0; i < bound.sampler_count; ++i) {
      SetMslStageSampler(stage, null_sampler_, i);
      bound.samplers[i] = null_sampler_;
    }
    bound.texture_count = 0;
    bound.texture_signature = 0;
    bound.sampler_count = 0;
    bound.sampler_signature = 0;
    return;
  }
  // The pipeline pointer is part of the signature, so the same lists under another pipeline still
  // count as changed. With a null pipeline the product is 0 and the layout signature stands alone.
  const uint64_t signature =
      MslBindingLayoutSignature(translation) ^
      (uint64_t(reinterpret_cast<uintptr_t>(encoder_pipeline_)) * kPipelineSignatureMultiplier);
  const StageBindingLists counts = BindingCounts(*translation);

  const bool textures_changed = signature != bound.texture_signature;
  // Clears the slots that the previous draw used and this one does not: after five textures, a
  // draw with three clears slots 3 and 4. It must run before texture_count is overwritten below.
  for (uint32_t i = counts.texture_count; i < bound.texture_count; ++i) {
    if (!textures_changed && !bound.textures[i]) continue;
    SetMslStageTexture(stage, nullptr, i);
    bound.textures[i] = nullptr;
  }
  for (uint32_t i = 0; i < counts.texture_count; ++i) {
    MTL::Texture* texture = GetMslStageTexture(*shader, translation->texture_remap[i]);
    // Under an unchanged signature, only slots whose texture pointer differs are set again.
    if (textures_changed || texture != bound.textures[i]) {
      SetMslStageTexture(stage, texture, i);
      bound.textures[i] = texture;
    }
    // Outside the check above, so that a texture whose binding was skipped is still declared as
    // used by this draw.
    UseRenderEncoderResource(texture, MTL::ResourceUsageRead);
  }
  bound.texture_count = counts.texture_count;
  bound.texture_signature = signature;

  // Samplers keep a signature of their own, because the texture one has already been overwritten
  // at this point and would look unchanged.
  const bool samplers_changed = signature != bound.sampler_signature;
  for (uint32_t i = counts.sampler_count; i < bound.sampler_count; ++i) {
    // An unused sampler slot holds null_sampler_, not a null pointer, so that is the value which
    // marks it as already cleared.
    if (!samplers_changed && bound.samplers[i] == null_sampler_) continue;
    SetMslStageSampler(stage, null_sampler_, i);
    bound.samplers[i] = null_sampler_;
  }
  for (uint32_t i = 0; i < counts.sampler_count; ++i) {
    MTL::SamplerState* sampler = GetMslStageSampler(*shader, translation->sampler_remap[i]);
    if (samplers_changed || sampler != bound.samplers[i]) {
      SetMslStageSampler(stage, sampler, i);
      bound.samplers[i] = sampler;
    }
  }
  bound.sampler_count = counts.sampler_count;
  bound.sampler_signature = signature;
}

}  // namespace orvix::graphics::metal
