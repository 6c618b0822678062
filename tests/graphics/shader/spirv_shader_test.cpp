// SPIR-V shader objects: their translations and the binding lists filled once per shader.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "orvix/graphics/pipeline/shader/spirv_shader.h"

namespace orvix::graphics {
namespace {

// The dynamic_cast checks that the shader builds the derived translation type behind the base
// pointer. Creating a translation only records its key, here 0x55, so until a translator runs it
// is untranslated and invalid, its binary is empty, and the shader's binding lists are empty too.
TEST(SpirvShaderTest, TranslationsAreSpirvTranslations) {
  SpirvShader shader(xenos::ShaderType::kVertex, 7, nullptr, 0, std::endian::big);
  Shader::Translation* translation = shader.GetOrCreateTranslation(0x55);
  ASSERT_NE(dynamic_cast<SpirvShader::SpirvTranslation*>(translation), nullptr);
  EXPECT_EQ(translation->modification(), 0x55u);
  EXPECT_FALSE(translation->is_translated());
  EXPECT_FALSE(translation->is_valid());
  EXPECT_TRUE(translation->translated_binary().empty());
  EXPECT_EQ(&translation->shader(), &shader);
  EXPECT_TRUE(shader.GetTextureBindingsAfterTranslation().empty());
  EXPECT_EQ(shader.GetUsedTextureMaskAfterTranslation(), 0u);
}

TEST(SpirvShaderTest, BindingWordsPackTheirFields) {
  SpirvShader::TextureBinding texture{0};
  texture.fetch_constant = 31;
  texture.dimension = xenos::FetchOpDimension::kCube;
  texture.is_signed = true;
  // Bits 0-4 hold 31, bits 5-6 the cube dimension 3 and bit 7 the sign flag, so the word is 31 +
  // 96 + 128 = 255.
  EXPECT_EQ(texture.value, 31u | (3u << 5) | (1u << 7));

  SpirvShader::SamplerBinding sampler{0};
  sampler.fetch_constant = 17;
  sampler.mag_filter = xenos::TextureFilter::kLinear;
  sampler.min_filter = xenos::TextureFilter::kUseFetchConst;
  sampler.mip_filter = xenos::TextureFilter::kBaseMap;
  sampler.aniso_filter = xenos::AnisoFilter::kUseFetchConst;
  EXPECT_EQ(sampler.value, 17u | (1u << 5) | (3u << 7) | (2u << 9) | (7u << 11));
  EXPECT_EQ(sampler.value >> 14, 0u);
}

// Translations of one shader may finish on several threads: exactly one fills the lists.
TEST(SpirvShaderTest, BindingsAreSetOncePerShader) {
  SpirvShader shader(xenos::ShaderType::kPixel, 7, nullptr, 0, std::endian::big);
  std::atomic<int> fills{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      SpirvShader::TextureBinding texture{0};
      texture.fetch_constant = 3 + t;
      SpirvShader::TextureBinding second{0};
      second.fetch_constant = 20;
      // Any thread may win, so each offers a different first constant, 3 to 10. None equals 20, so
      // the mask has two bits whoever fills the lists.
      if (shader.SetBindingsOnce({texture, second}, {SpirvShader::SamplerBinding{t}})) ++fills;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(fills.load(), 1);
  ASSERT_EQ(shader.GetTextureBindingsAfterTranslation().size(), 2u);
  uint32_t first = shader.GetTextureBindingsAfterTranslation()[0].fetch_constant;
  // The mask must come from the winner's list: if t = 2 wins, the constants 5 and 20 give
  // 0x100020.
  EXPECT_EQ(shader.GetUsedTextureMaskAfterTranslation(), (1u << first) | (1u << 20));
  EXPECT_EQ(shader.GetSamplerBindingsAfterTranslation().size(), 1u);
  // A late call is refused even with empty lists, and must not clear what was stored.
  EXPECT_FALSE(shader.SetBindingsOnce({}, {}));
  EXPECT_EQ(shader.GetTextureBindingsAfterTranslation().size(), 2u);
}

}  // namespace
}  // namespace orvix::graphics
