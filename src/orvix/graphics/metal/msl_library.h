// The end of a translation's conversion to Metal, once the MSL text is at hand (from SPIRV-Cross or
// the source cache): the text's patches, its dump, the Metal library, the entry function found by a
// fixed order of candidate names, and the encoder of the stage's texture argument buffer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/metal/spirv_library.h"
#include "orvix/graphics/metal/msl_shader.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"

namespace orvix::graphics::metal {

// The Metal buffer that holds a stage's texture and sampler argument struct.
inline constexpr NS::UInteger kMslTextureArgumentBufferIndex = MslBindings::kTextureArgumentBuffer;

// What a translated shader's library is compiled with. Fast math is on for every one; SPIRV-Cross's
// no-contraction wrappers (fma-based spvFAdd, spvFSub, spvFMul and the matrix products) keep the
// guest's unfused operations unfused under it, so the patches must leave them whole.
struct MslCompileOptions {
  MTL::LanguageVersion language_version = MTL::LanguageVersion2_4;
  bool fast_math_enabled = true;
  // For texts with invariant outputs: without it Metal may compute them differently in two
  // pipelines.
  bool preserve_invariance = false;

  // One word for records that keep a library: the version in the low 32 bits, then one bit each.
  uint64_t Packed() const;
  bool operator==(const MslCompileOptions&) const = default;
};

// What the conversion hands on with the text.
struct MslLibraryRequest {
  uint64_t ucode_data_hash = 0;
  uint64_t modification = 0;
  xenos::ShaderType type = xenos::ShaderType::kVertex;
  size_t spirv_bytes = 0;
  // The SPIR-V entry point the conversion set, its stage's name ("vertex", "fragment", ...) and every
  // entry point of the module as "name:stage" (for the failure message).
  std::string spirv_entry = "main";
  std::string spirv_stage = "vertex";
  std::vector<std::string> spirv_entries;
  // SPIRV-Cross's name in MSL for a SPIR-V entry name; may throw. Null: no such names.
  std::function<std::string(const std::string& name)> cleansed_entry_name;
  MTL::LanguageVersion language_version = MTL::LanguageVersion2_4;
  // The text declares invariant outputs.
  bool preserve_invariance = false;
  // Textures or samplers are reached through the argument buffer: the function's encoder is needed.
  bool needs_argument_encoder = false;
  // The SPIR-V the text was made from, for the library; null: the text alone.
  const orvix::metal::SpirvSource* spirv = nullptr;
  // Diagnostics of the module logged between the dump and the library; may be null.
  std::function<void()> log_reflection;
  // When the conversion began, and when it began producing the text.
  std::chrono::steady_clock::time_point total_start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point spirv_cross_start = total_start;
};

// The Metal objects of one translation (each one reference, released in reverse order of making).
struct MslLibraryObjects {
  MslLibraryObjects() = default;
  MslLibraryObjects(const MslLibraryObjects&) = delete;
  MslLibraryObjects& operator=(const MslLibraryObjects&) = delete;
  ~MslLibraryObjects() { Release(); }
  void Release();

  MTL::Library* library = nullptr;
  MTL::Function* function = nullptr;
  MTL::ArgumentEncoder* argument_encoder = nullptr;
  uint32_t argument_buffer_alignment = 0;
  uint32_t argument_buffer_encoded_length = 0;
  // The name function was found under; before that, the first candidate.
  std::string function_name;
  // What library was compiled with.
  MslCompileOptions compile_options;
};

// Patches msl_source in place (it keeps the patched text, also when a later step fails) and builds
// objects, releasing what objects held before. True when the function, and the encoder if one is
// needed, are made; on false every object is released and the reason is logged.
bool BuildMslLibrary(MTL::Device* device, const MslLibraryRequest& request, std::string& msl_source,
                     MslLibraryObjects& objects);

// BuildMslLibrary for a translation that ConvertToMsl has converted: its text, with the entry names,
// language version, reflection and timers of conversion, becomes the translation's library,
// function and argument encoder (an earlier attempt's are released first). function_name is set
// also when no function is found. The options the library was compiled with go to *compile_options
// when it is not null.
bool BuildMslTranslationLibrary(MTL::Device* device, MslShader::MslTranslation& translation,
                                const MslShader::MslConversion& conversion,
                                MslCompileOptions* compile_options = nullptr);

// The entry names to try, in order, each once: the SPIR-V entry name, SPIRV-Cross's names for it
// and for "main", then "main0", "main", "vertexMain", "fragmentMain".
std::vector<std::string> EntryPointCandidates(const MslLibraryRequest& request);

// Writes the text of an entry that could not be resolved under dump_shaders's "msl_shaders/failures"
// or, without that setting, the temporary folder's "vantri_msl_failures".
void DumpMslResolveFailureSource(const std::string& msl, uint64_t ucode_data_hash, uint64_t modification,
                                 xenos::ShaderType type);

}  // namespace orvix::graphics::metal
