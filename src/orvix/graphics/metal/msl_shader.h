// A guest shader on the Metal back end: its SPIR-V translations are converted to the Metal shading
// language by SPIRV-Cross, with the module's descriptor sets bound to Metal buffer, texture and
// sampler slots, and the stage's textures and samplers reached through an argument buffer.
#pragma once

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/metal/spirv_library.h"
#include "orvix/graphics/pipeline/shader/spirv_shader.h"

namespace spirv_cross {
class CompilerMSL;
}

namespace orvix::graphics::metal {

// Slots shared with the SPIR-V side.
struct MslTextureIndex {
  static constexpr uint32_t kMaxPerStage = 128;
};
struct SpirvSets {
  static constexpr uint32_t kSharedMemoryAndEdram = 0;
  static constexpr uint32_t kConstants = 1;
  static constexpr uint32_t kTexturesVertex = 2;
  static constexpr uint32_t kTexturesPixel = 3;
};
struct SpirvCbv {
  static constexpr uint32_t kSystem = 0;
  static constexpr uint32_t kTessellation = 6;
};
struct MslBindings {
  static constexpr uint32_t kSharedMemory = 0;
  // Constant buffer binding b of the constants set is Metal buffer b + kConstantsBase.
  static constexpr uint32_t kConstantsBase = 1;
  static constexpr uint32_t kTessellationConstants = 7;
  static constexpr uint32_t kTextureArgumentBuffer = 8;
  static constexpr uint32_t kEdram = 30;
  static constexpr uint32_t kMaxSamplersPerStage = 16;
  // In the argument buffer the samplers follow the textures.
  static constexpr uint32_t kArgumentBufferSamplerBase = MslTextureIndex::kMaxPerStage;
};

// Everything that changes the text SPIRV-Cross makes for a module; its XXH3-64 is the MSL source
// cache's key. Little-endian, unnamed bytes zero.
struct MslSourceCacheKey {
  // Raised whenever the conversion's options change the text for the same inputs.
  static constexpr uint64_t kFormatVersion = 5;

  uint64_t ucode_data_hash;
  uint64_t modification;
  uint64_t spirv_hash;  // 0 without SPIR-V
  uint32_t shader_type;  // 0 vertex, 1 pixel
  uint8_t use_gpu_family_features;
  uint8_t msl_major;
  uint8_t msl_minor;
  uint8_t supports_apple3;
  uint8_t lacks_apple4;
  uint8_t supports_apple6;
  uint8_t argument_buffers;
  uint8_t argument_buffers_tier2;
  // A stamp of the SPIRV-Cross build, so that an updated converter never takes older text.
  uint32_t converter_version;
  uint64_t format_version;

  uint64_t Hash() const;
};
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(MslSourceCacheKey) == 48);
static_assert(offsetof(MslSourceCacheKey, modification) == 8);
static_assert(offsetof(MslSourceCacheKey, spirv_hash) == 16);
static_assert(offsetof(MslSourceCacheKey, shader_type) == 24);
static_assert(offsetof(MslSourceCacheKey, use_gpu_family_features) == 28);
static_assert(offsetof(MslSourceCacheKey, supports_apple3) == 31);
static_assert(offsetof(MslSourceCacheKey, argument_buffers_tier2) == 35);
static_assert(offsetof(MslSourceCacheKey, converter_version) == 36);
static_assert(offsetof(MslSourceCacheKey, format_version) == 40);

// The SPIRV-Cross build the text comes from (the key's converter_version).
uint32_t GetMslConverterVersion();

// Builds the converter's name tables (its reserved words and function names, built once on first
// use) on the calling thread. Called before compile workers start, so that each worker's thread
// start orders them before its conversions: the library takes the tables behind a static guard
// whose check, in code built without ThreadSanitizer, the checker cannot see.
void MslConverterTablesPrepare();

// The stage word of log lines for a SPIR-V execution model.
const char* MslStageName(uint32_t execution_model);

class MslShader : public SpirvShader {
 public:
  // What converting one translation leaves for building its Metal library and entry function.
  struct MslConversion {
    MslConversion();
    ~MslConversion();
    MslConversion(MslConversion&&) noexcept;
    MslConversion& operator=(MslConversion&&) noexcept;

    // Over the translation's SPIR-V, with the options, entry point and bindings set.
    std::unique_ptr<spirv_cross::CompilerMSL> compiler;
    // The SPIR-V entry point and its execution model.
    std::string entry_point_name = "main";
    uint32_t stage_model = 0;
    // "{name}:{stage}" for each entry point of the module.
    std::vector<std::string> spirv_entry_points;
    // major * 65536 + minor, as Metal's languageVersion takes it.
    uint32_t metal_language_version = 0;
    bool has_textures_or_samplers = false;
    // The text puts [[invariant]] on an output: the library must be compiled preserving invariance.
    bool preserve_invariance = false;
    bool loaded_from_cache = false;
    // The module and where each of its resources went in the MSL, for the library.
    orvix::metal::SpirvSource spirv;
    size_t spirv_size = 0;
    std::chrono::steady_clock::time_point total_start;
    std::chrono::steady_clock::time_point spirv_cross_start;
  };

  class MslTranslation : public SpirvTranslation {
   public:
    MslTranslation(MslShader& shader, uint64_t modification) : SpirvTranslation(shader, modification) {}
    ~MslTranslation() override;

    // Converts the translated SPIR-V to MSL into msl_source, with the texture and sampler remaps
    // of the stage. False, logged, when there is no device or no usable SPIR-V, the stage has more
    // textures or samplers than Metal binds, or SPIRV-Cross fails.
    bool CompileToMsl(MTL::Device* device, bool use_gpu_family_features);
    // The conversion of CompileToMsl, with what it leaves for the Metal library in *conversion.
    bool ConvertToMsl(MTL::Device* device, bool use_gpu_family_features, MslConversion* conversion);

    MslShader& msl_shader() const { return static_cast<MslShader&>(shader()); }

    // Owned (one reference each).
    MTL::Library* library = nullptr;
    MTL::Function* function = nullptr;
    bool uses_argument_buffers = false;
    // For Metal buffer MslBindings::kTextureArgumentBuffer; may be null.
    MTL::ArgumentEncoder* argument_encoder = nullptr;
    uint32_t argument_buffer_alignment = 0;
    uint32_t argument_buffer_encoded_length = 0;
    std::string msl_source;
    std::string function_name;
    // Metal texture slot -> index into the shader's texture bindings (0xFFFFFFFF: none).
    std::vector<uint32_t> texture_remap;
    // Metal sampler ordinal -> index into the shader's sampler bindings; at most 16 entries.
    std::vector<uint32_t> sampler_remap;

    // A binding handed to SPIRV-Cross.
    struct GivenBinding {
      uint32_t set, binding, msl_buffer, msl_texture, msl_sampler;
    };

   private:
    bool ConvertWithCompiler(MTL::Device* device, bool use_gpu_family_features, MslConversion& conversion);
    void AddResourceBindings(spirv_cross::CompilerMSL& compiler, uint32_t stage_model,
                             std::vector<uint32_t>& reflected_sampler_bindings, std::vector<GivenBinding>& given);
    void BuildTextureRemap(spirv_cross::CompilerMSL& compiler);
    void BuildSamplerRemap(const std::vector<uint32_t>& reflected_sampler_bindings);
    bool CheckResources(spirv_cross::CompilerMSL& compiler, MslConversion& conversion);
  };

  static constexpr uint32_t kNoTexture = 0xFFFFFFFF;

  MslShader(xenos::ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_words, size_t word_count,
            std::endian word_order);
  ~MslShader() override;

 protected:
  std::unique_ptr<Translation> CreateTranslationInstance(uint64_t modification) override;
};

}  // namespace orvix::graphics::metal
