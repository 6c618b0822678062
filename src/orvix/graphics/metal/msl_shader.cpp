/*
 * Converts a translated shader's SPIR-V to MSL with SPIRV-Cross and works out which Metal index
 * belongs to which resource. CompileToMsl calls ConvertToMsl, which checks the input and resets
 * old results, then hands the filled MslConversion to BuildMslTranslationLibrary. In between,
 * ConvertWithCompiler sets options and entry point, registers the bindings, builds the two remap
 * tables from reflection, and takes the text from the source cache or the compiler. The list of
 * given bindings ties both ends together: AddResourceBindings fills it while it instructs
 * SPIRV-Cross, and DeclaredBindings looks the Metal indices up in it.
 */
#include "msl_shader.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <spirv_cross/spirv_msl.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "metal_object_release.h"
#include "msl_library.h"
#include "msl_source_cache.h"
#include "orvix/graphics/flags.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

using xenos::FetchOpDimension;
using xenos::ShaderType;

constexpr uint32_t kMaxSamplersPerStage = MslBindings::kMaxSamplersPerStage;
// Modules above this size are logged at debug level; their conversion is no different.
constexpr size_t kLargeSpirvBytes = 0xFFFF;

// The word follows the guest shader type, not the SPIR-V execution model that MslStageName
// reports: a vertex shader translated to a tessellation evaluation module is still "vertex" here.
const char* ShaderTypeStageWord(ShaderType type) { return type == ShaderType::kPixel ? "fragment" : "vertex"; }

uint32_t TextureSet(ShaderType type) {
  return type == ShaderType::kPixel ? SpirvSets::kTexturesPixel : SpirvSets::kTexturesVertex;
}

// All false unless QueryFamilies has run. Without use_gpu_family_features it does not run, so
// neither the options nor the cache key depend on the device's families then.
struct DeviceFamilies {
  bool apple3 = false, apple4 = false, apple6 = false, apple7 = false, apple9 = false, apple10 = false;
};

DeviceFamilies QueryFamilies(MTL::Device* device) {
  DeviceFamilies f;
  f.apple3 = device->supportsFamily(MTL::GPUFamilyApple3);
  f.apple4 = device->supportsFamily(MTL::GPUFamilyApple4);
  f.apple6 = device->supportsFamily(MTL::GPUFamilyApple6);
  f.apple7 = device->supportsFamily(MTL::GPUFamilyApple7);
  f.apple9 = device->supportsFamily(MTL::GPUFamilyApple9);
  f.apple10 = device->supportsFamily(MTL::GPUFamilyApple10);
  return f;
}

struct MslVersion {
  uint32_t major;
  uint32_t minor;
};

// A GPU of a newer Apple family also reports the older ones, so the newest is tested first:
// Apple10 gives 3.2, Apple9 gives 3.1, Apple7 alone 3.0, and anything below Apple7 2.3. Without
// family features the version is 2.4 on every device.
MslVersion ChooseMslVersion(bool use_gpu_family_features, const DeviceFamilies& f) {
  if (!use_gpu_family_features) return {2, 4};
  if (!f.apple7) return {2, 3};
  if (f.apple10) return {3, 2};
  if (f.apple9) return {3, 1};
  return {3, 0};
}


// "vn_texture<fetch constant>_<2d|3d|cube>_<s|u>", the translator's name of a texture variable.
struct ParsedTextureName {
  uint32_t fetch_constant;
  FetchOpDimension dimension;
  bool is_signed;
};

// "vn_texture12_cube_u" gives fetch constant 12, kCube, unsigned. The whole name must fit: no
// digits ("vn_texture_2d_s") or text behind the sign ("vn_texture3_2d_s_1") gives nullopt, and
// BuildTextureRemap then falls back to the binding number.
std::optional<ParsedTextureName> ParseTextureResourceName(std::string_view name) {
  constexpr std::string_view kPrefix = "vn_texture";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  size_t digits = 0;
  uint32_t fetch_constant = 0;
  // Fetch constants are below 32; more digits than this cannot name one.
  constexpr size_t kMaxDigits = 9;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
    // Nine digits reach at most 999999999, which fits 32 bits; a tenth could overflow
    // fetch_constant.
    if (digits == kMaxDigits) return std::nullopt;
    fetch_constant = fetch_constant * 10 + uint32_t(name[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= name.size() || name[digits] != '_') return std::nullopt;
  name.remove_prefix(digits + 1);
  size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  std::string_view dimension_word = name.substr(0, underscore);
  FetchOpDimension dimension;
  if (dimension_word == "2d") {
    dimension = FetchOpDimension::k2D;
  } else if (dimension_word == "3d") {
    dimension = FetchOpDimension::k3DOrStacked;
  } else if (dimension_word == "cube") {
    dimension = FetchOpDimension::kCube;
  } else {
    return std::nullopt;
  }
  std::string_view sign = name.substr(underscore + 1);
  if (sign != "s" && sign != "u") return std::nullopt;
  return ParsedTextureName{fetch_constant, dimension, sign == "s"};
}

// SPIRV-Cross answers 0 for a decoration that is not there, so an undecorated resource looks like
// set 0, binding 0.
uint32_t Decoration(const spirv_cross::CompilerMSL& compiler, const spirv_cross::Resource& resource,
                    spv::Decoration decoration) {
  return compiler.get_decoration(resource.id, decoration);
}

using orvix::metal::SpirvResourceBinding;
using orvix::metal::SpirvResourceKind;

using GivenBinding = MslShader::MslTranslation::GivenBinding;

// Records the binding in given and registers the same numbers with SPIRV-Cross. The two must stay
// in step, since DeclaredBindings reports indices from the record and not from the compiler. Index
// kinds that do not apply to the resource are passed as 0.
void AddBinding(spirv_cross::CompilerMSL& compiler, spv::ExecutionModel stage, uint32_t set, uint32_t binding,
                uint32_t msl_buffer, uint32_t msl_texture, uint32_t msl_sampler, std::vector<GivenBinding>& given) {
  given.push_back({set, binding, msl_buffer, msl_texture, msl_sampler});
  spirv_cross::MSLResourceBinding resource;
  resource.stage = stage;
  resource.desc_set = set;
  resource.binding = binding;
  resource.msl_buffer = msl_buffer;
  resource.msl_texture = msl_texture;
  resource.msl_sampler = msl_sampler;
  compiler.add_msl_resource_binding(resource);
}

// The resources the entry point uses, each with the Metal index it was given. One that is declared
// but never touched needs no descriptor; bound all the same (guest memory in a pixel shader that
// reads none), it makes the software Vulkan device flush its queued work at draw after draw.
std::vector<SpirvResourceBinding> DeclaredBindings(spirv_cross::CompilerMSL& compiler,
                                                   const std::vector<GivenBinding>& given, bool argument_buffers) {
  std::vector<SpirvResourceBinding> found;
  const spirv_cross::ShaderResources resources =
      compiler.get_shader_resources(compiler.get_active_interface_variables());
  auto add = [&](const spirv_cross::SmallVector<spirv_cross::Resource>& list, SpirvResourceKind kind) {
    for (const spirv_cross::Resource& r : list) {
      SpirvResourceBinding b;
      b.set = Decoration(compiler, r, spv::DecorationDescriptorSet);
      b.binding = Decoration(compiler, r, spv::DecorationBinding);
      b.kind = kind;
      const spirv_cross::SPIRType& type = compiler.get_type(r.type_id);
      // A resource that is no array counts as one element, and so does a runtime-sized array,
      // whose size is given as 0.
      b.array_size = type.array.empty() ? 1 : std::max<uint32_t>(type.array[0], 1);
      if (type.basetype == spirv_cross::SPIRType::Image || type.basetype == spirv_cross::SPIRType::SampledImage) {
        using orvix::metal::SpirvImageDimension;
        // Arrayed is tested last, so an arrayed cube counts as kCube and k2DArray is left to
        // images that are neither 3D nor cube.
        b.dimension = type.image.dim == spv::Dim3D     ? SpirvImageDimension::k3D
                      : type.image.dim == spv::DimCube ? SpirvImageDimension::kCube
                      : type.image.arrayed             ? SpirvImageDimension::k2DArray
                                                       : SpirvImageDimension::k2D;
      }
      const bool texture_set = b.set == SpirvSets::kTexturesVertex || b.set == SpirvSets::kTexturesPixel;
      bool placed = false;
      for (const GivenBinding& g : given) {
        if (g.set != b.set || g.binding != b.binding) continue;
        // The last binding given wins, as in SPIRV-Cross: a sampler's own follows the texture slots.
        if (kind == SpirvResourceKind::kSampler) {
          b.metal_index = g.msl_sampler;
        } else if (kind == SpirvResourceKind::kUniformBuffer || kind == SpirvResourceKind::kStorageBuffer) {
          b.metal_index = g.msl_buffer;
        } else {
          b.metal_index = g.msl_texture;
        }
        // The search must go on after a match. A sampler at binding 5 can first match the texture
        // slot record for number 5, which carries sampler index 0, and then its own record with
        // the real index.
        placed = true;
      }
      // A resource that no record names, such as a buffer in a set AddResourceBindings does not
      // cover, is left out of the list instead of being reported at index 0.
      if (!placed) continue;
      // Only the texture sets live in the argument buffer; shared memory, EDRAM and constants are
      // discrete sets with buffer indices of their own.
      if (texture_set && argument_buffers) b.argument_buffer = MslBindings::kTextureArgumentBuffer;
      found.push_back(b);
    }
  };
  add(resources.uniform_buffers, SpirvResourceKind::kUniformBuffer);
  add(resources.storage_buffers, SpirvResourceKind::kStorageBuffer);
  add(resources.separate_images, SpirvResourceKind::kSampledImage);
  add(resources.separate_samplers, SpirvResourceKind::kSampler);
  add(resources.sampled_images, SpirvResourceKind::kCombinedImageSampler);
  return found;
}

// SPIRV-Cross writes invariant outputs with the attribute "invariant" ("[[position, invariant]]").
bool UsesInvariance(const std::string& msl) { return msl.find("invariant]]") != std::string::npos; }

}  // namespace

// Part of the source cache key, so texts cached under another build stamp are no longer found.
uint32_t GetMslConverterVersion() { return ORVIX_SPIRV_CROSS_BUILD_STAMP; }

namespace {
// The tables are the converter's own, reached through its class.
struct MslConverterTables : spirv_cross::CompilerMSL {
  // The results are dropped: the calls themselves make the converter build its tables, which later
  // conversions then find ready. Deriving from CompilerMSL gives access to them.
  static void Prepare() {
    get_reserved_keyword_set();
    get_illegal_func_names();
  }
};
}  // namespace

void MslConverterTablesPrepare() { MslConverterTables::Prepare(); }

// Hashes the object's raw bytes, so any padding takes part, and adding or moving a field changes
// the hashes of existing keys.
uint64_t MslSourceCacheKey::Hash() const { return XXH3_64bits(this, sizeof(*this)); }

// Takes a spv::ExecutionModel as a plain integer. Models without a word of their own, for instance
// geometry, give "other".
const char* MslStageName(uint32_t execution_model) {
  switch (execution_model) {
    case spv::ExecutionModelVertex: return "vertex";
    case spv::ExecutionModelTessellationControl: return "tess_control";
    case spv::ExecutionModelTessellationEvaluation: return "tess_evaluation";
    case spv::ExecutionModelFragment: return "fragment";
    case spv::ExecutionModelGLCompute: return "compute";
    default: return "other";
  }
}

// Defaulted here, where spirv_msl.hpp makes CompilerMSL a complete type: destroying the conversion
// deletes the compiler it owns, which needs the full definition.
MslShader::MslConversion::MslConversion() = default;
MslShader::MslConversion::~MslConversion() = default;
MslShader::MslConversion::MslConversion(MslConversion&&) noexcept = default;
MslShader::MslConversion& MslShader::MslConversion::operator=(MslConversion&&) noexcept = default;

MslShader::MslShader(ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_words, size_t word_count,
                     std::endian word_order)
    : SpirvShader(type, ucode_data_hash, ucode_words, word_count, word_order) {}

MslShader::~MslShader() = default;

std::unique_ptr<Shader::Translation> MslShader::CreateTranslationInstance(uint64_t modification) {
  return std::make_unique<MslTranslation>(*this, modification);
}

// Reverse order of making: the encoder comes from the function, and the function from the library.
MslShader::MslTranslation::~MslTranslation() {
  ReleaseAndClear(argument_encoder);
  ReleaseAndClear(function);
  ReleaseAndClear(library);
}

// The conversion stays alive until the library is built, because the build still uses its entry
// names and reflection. A failed conversion skips the build.
bool MslShader::MslTranslation::CompileToMsl(MTL::Device* device, bool use_gpu_family_features) {
  MslConversion conversion;
  return ConvertToMsl(device, use_gpu_family_features, &conversion) &&
         BuildMslTranslationLibrary(device, *this, conversion);
}

bool MslShader::MslTranslation::ConvertToMsl(MTL::Device* device, bool use_gpu_family_features,
                                             MslConversion* conversion) {
  if (!device) {
    ORVIX_LOG_ERROR(log::core(), "MslShader: No Metal device provided");
    return false;
  }
  // The old encoder and its sizes go before the checks that can fail below, so a failed conversion
  // does not leave an encoder for another text. The old library and function are not touched here;
  // BuildMslTranslationLibrary releases them.
  ReleaseAndClear(argument_encoder);
  uses_argument_buffers = false;
  argument_buffer_alignment = 0;
  argument_buffer_encoded_length = 0;

  *conversion = MslConversion();
  const MslShader& shader = msl_shader();
  const std::vector<uint8_t>& spirv = translated_binary();
  if (spirv.empty()) {
    ORVIX_LOG_ERROR(log::core(), "MslShader: No translated SPIR-V data available");
    return false;
  }
  if (spirv.size() > kLargeSpirvBytes) {
    ORVIX_LOG_DEBUG(log::core(), "MslShader: Large SPIR-V module detected ({:016X}, {} bytes, stage={})",
                    shader.ucode_data_hash(), spirv.size(), ShaderTypeStageWord(shader.type()));
  }
  conversion->total_start = std::chrono::steady_clock::now();
  conversion->spirv_size = spirv.size();
  // ConvertWithCompiler relies on this check: it sizes its vector by size / 4 but copies size
  // bytes. With 1022 bytes the vector would hold 255 words, 1020 bytes, and the copy would run 2
  // bytes past its end.
  if (spirv.size() % sizeof(uint32_t) != 0) {
    ORVIX_LOG_ERROR(log::core(), "MslShader: SPIR-V data size is not aligned to 4 bytes");
    return false;
  }
  // SPIRV-Cross also throws while it parses the module and answers reflection queries.
  try {
    return ConvertWithCompiler(device, use_gpu_family_features, *conversion);
  } catch (const std::exception& e) {
    ORVIX_LOG_ERROR(log::core(), "MslShader: SPIRV-Cross rejected the module of shader {:016X} (stage={}): {}",
                    shader.ucode_data_hash(), ShaderTypeStageWord(shader.type()), e.what());
    return false;
  }
}

// Needs SPIR-V that is not empty and a whole number of words, as ConvertToMsl has checked, and may
// throw from parsing or reflection; ConvertToMsl catches that. On true, msl_source holds the new
// text, and conversion has the SPIR-V and its bindings for the library.
bool MslShader::MslTranslation::ConvertWithCompiler(MTL::Device* device, bool use_gpu_family_features,
                                                    MslConversion& conversion) {
  const MslShader& shader = msl_shader();
  const uint64_t hash = shader.ucode_data_hash();
  const bool is_pixel = shader.type() == ShaderType::kPixel;
  const std::vector<uint8_t>& spirv = translated_binary();

  std::vector<uint32_t> words(spirv.size() / sizeof(uint32_t));
  // Copied into words because the translation keeps bytes while the compiler takes ownership of a
  // vector of 32-bit words.
  std::memcpy(words.data(), spirv.data(), spirv.size());
  conversion.compiler = std::make_unique<spirv_cross::CompilerMSL>(std::move(words));
  spirv_cross::CompilerMSL& compiler = *conversion.compiler;

  DeviceFamilies families;
  if (use_gpu_family_features) families = QueryFamilies(device);
  const MslVersion version = ChooseMslVersion(use_gpu_family_features, families);
  // Metal's own encoding of a language version, major in the upper 16 bits: 2.4 becomes 131076 and
  // 3.2 becomes 196610.
  conversion.metal_language_version = version.major * 65536 + version.minor;

  const bool tier2 = device->argumentBuffersSupport() == MTL::ArgumentBuffersTier2;
  uses_argument_buffers = true;

  // The key has to cover whatever can change the text: the SPIR-V, the version, the
  // family-dependent options, the tier and the converter. If an option below comes to depend on
  // something new, that must join the key too, or a text made under other options would be loaded.
  MslSourceCacheKey key{};
  key.ucode_data_hash = hash;
  key.modification = modification();
  key.spirv_hash = XXH3_64bits(spirv.data(), spirv.size());
  key.shader_type = is_pixel ? 1 : 0;
  key.use_gpu_family_features = use_gpu_family_features;
  key.msl_major = uint8_t(version.major);
  key.msl_minor = uint8_t(version.minor);
  key.supports_apple3 = families.apple3;
  // Joined with use_gpu_family_features because apple4 is also false when the families were not
  // queried. emulate_cube_array below uses the same condition, and the two must stay alike.
  key.lacks_apple4 = use_gpu_family_features && !families.apple4;
  key.supports_apple6 = families.apple6;
  key.argument_buffers = 1;
  key.argument_buffers_tier2 = tier2;
  key.converter_version = GetMslConverterVersion();
  key.format_version = MslSourceCacheKey::kFormatVersion;
  const uint64_t cache_key = key.Hash();

  using Options = spirv_cross::CompilerMSL::Options;
  Options options;
  // An example with family features on an Apple7 GPU that is not Apple9: iOS platform, MSL 3.0,
  // base vertex and simdgroup functions on, cube arrays not emulated. Without family features it
  // is macOS, MSL 2.4, and those three are off.
  options.platform = use_gpu_family_features ? Options::iOS : Options::macOS;
  options.set_msl_version(version.major, version.minor);
  options.argument_buffers = true;
  options.argument_buffers_tier = tier2 ? Options::ArgumentBuffersTier::Tier2 : Options::ArgumentBuffersTier::Tier1;
  options.pad_fragment_output_components = false;
  options.ios_support_base_vertex_instance = families.apple3;
  options.emulate_cube_array = use_gpu_family_features && !families.apple4;
  // Unused textures and samplers stay in the argument struct as well, so its layout follows what
  // the shader declares and not what it happens to read.
  options.force_active_argument_buffer_resources = true;
  options.ios_use_simdgroup_functions = families.apple6;
  options.force_sample_rate_shading = false;
  compiler.set_msl_options(options);
  // Discrete sets stay plain buffer arguments. Without these two calls, shared memory, EDRAM and
  // constants would move into argument buffers too, and the buffer indices given in
  // AddResourceBindings would no longer reach them directly.
  compiler.add_discrete_descriptor_set(SpirvSets::kSharedMemoryAndEdram);
  compiler.add_discrete_descriptor_set(SpirvSets::kConstants);

  // The entry point of the expected stage, else the module's first.
  const spv::ExecutionModel expected_model = is_pixel ? spv::ExecutionModelFragment : spv::ExecutionModelVertex;
  spv::ExecutionModel stage_model = expected_model;
  std::string entry_name = "main";
  spirv_cross::SmallVector<spirv_cross::EntryPoint> entry_points = compiler.get_entry_points_and_stages();
  for (const spirv_cross::EntryPoint& entry : entry_points) {
    conversion.spirv_entry_points.push_back(fmt::format("{}:{}", entry.name, MslStageName(entry.execution_model)));
  }
  if (entry_points.empty()) {
    ORVIX_LOG_WARN(log::core(),
                   "MslShader: SPIR-V module has no declared entry points (shader={:016X}, expected_stage={})", hash,
                   MslStageName(expected_model));
  } else {
    auto chosen = std::find_if(entry_points.begin(), entry_points.end(),
                               [&](const spirv_cross::EntryPoint& e) { return e.execution_model == expected_model; });
    // A vertex shader's module may hold just a tessellation evaluation entry; with no vertex entry
    // to find, the first one is taken.
    if (chosen == entry_points.end()) chosen = entry_points.begin();
    if (!chosen->name.empty()) entry_name = chosen->name;
    // The bindings are registered under this model. SPIRV-Cross applies a binding to the stage it
    // was added for, so it has to be the chosen entry's model and not the expected one.
    stage_model = chosen->execution_model;
  }
  conversion.entry_point_name = entry_name;
  conversion.stage_model = stage_model;
  // A failure is only a warning: the conversion goes on with the entry point the compiler already
  // has.
  try {
    compiler.set_entry_point(entry_name, stage_model);
  } catch (const std::exception& e) {
    ORVIX_LOG_WARN(log::core(), "MslShader: Failed to set SPIR-V entry point '{}' (stage={}) shader={:016X}: {}",
                   entry_name, MslStageName(stage_model), hash, e.what());
  }

  // The builders append, so tables of an earlier conversion must be emptied first. All of the
  // steps up to CheckResources also run when the text comes from the cache, because the cache
  // supplies text and no tables.
  texture_remap.clear();
  sampler_remap.clear();
  std::vector<uint32_t> reflected_sampler_bindings;
  std::vector<GivenBinding> given;
  AddResourceBindings(compiler, stage_model, reflected_sampler_bindings, given);
  BuildTextureRemap(compiler);
  BuildSamplerRemap(reflected_sampler_bindings);
  // Checked before the cache and the compiler, so a shader over the limits costs no conversion and
  // stores no text.
  if (!CheckResources(compiler, conversion)) return false;

  // Taken before the cache lookup, so the time spent loading a cached text counts as well.
  conversion.spirv_cross_start = std::chrono::steady_clock::now();
  const bool disk_cache = cvars::metal_shader_disk_cache.get();
  if (disk_cache && LoadCachedMslSource(cache_key, &msl_source)) {
    conversion.loaded_from_cache = true;
    ORVIX_LOG_DEBUG(log::core(), "MslShader: Loaded cached MSL source ({:016X})", hash);
  } else {
    try {
      msl_source = compiler.compile();
    } catch (const std::exception& e) {
      ORVIX_LOG_ERROR(log::core(), "MslShader: SPIRV-Cross compilation failed: {}", e.what());
      return false;
    }
    // What is stored is the converter's own text, before any patch. The patches therefore have to
    // run after a load just as after a fresh conversion, and both give them the same input.
    if (disk_cache) StoreCachedMslSource(cache_key, msl_source);
  }
  // Read from the text instead of the compiler, which has compiled nothing on a cache hit.
  conversion.preserve_invariance = UsesInvariance(msl_source);
  // The words vector was moved into the compiler, so the SPIR-V is copied afresh from the
  // translation's bytes.
  conversion.spirv.words.assign(reinterpret_cast<const uint32_t*>(spirv.data()),
                                reinterpret_cast<const uint32_t*>(spirv.data()) + spirv.size() / sizeof(uint32_t));
  conversion.spirv.entry_point = entry_name;
  // Follows the guest type, not stage_model: in Metal the function that evaluates tessellated
  // vertices is a vertex function too.
  conversion.spirv.stage = is_pixel ? MTL::FunctionTypeFragment : MTL::FunctionTypeVertex;
  conversion.spirv.bindings = DeclaredBindings(compiler, given, uses_argument_buffers);
  return true;
}

// Gives out the Metal indices, which must happen before compile(). Buffers get fixed indices,
// textures keep their SPIR-V binding number, and samplers are numbered upwards from 0 in the order
// of their bindings. reflected_sampler_bindings receives the samplers' SPIR-V bindings in that
// same order, for BuildSamplerRemap.
void MslShader::MslTranslation::AddResourceBindings(spirv_cross::CompilerMSL& compiler, uint32_t stage_model,
                                                    std::vector<uint32_t>& reflected_sampler_bindings,
                                                    std::vector<GivenBinding>& given) {
  const spv::ExecutionModel stage = spv::ExecutionModel(stage_model);
  AddBinding(compiler, stage, SpirvSets::kSharedMemoryAndEdram, 0, MslBindings::kSharedMemory, 0, 0, given);
  AddBinding(compiler, stage, SpirvSets::kSharedMemoryAndEdram, 1, MslBindings::kEdram, 0, 0, given);
  // Constant buffers keep their order and are shifted by kConstantsBase; the assertion below ties
  // the last of them to the index named for the tessellation constants.
  for (uint32_t binding = 0; binding <= SpirvCbv::kTessellation; ++binding) {
    AddBinding(compiler, stage, SpirvSets::kConstants, binding, binding + MslBindings::kConstantsBase, 0, 0, given);
  }
  static_assert(SpirvCbv::kTessellation + MslBindings::kConstantsBase == MslBindings::kTessellationConstants);
  // Both texture sets are registered whatever the shader type, while the samplers further down are
  // taken from the shader's own set.
  for (uint32_t set : {SpirvSets::kTexturesVertex, SpirvSets::kTexturesPixel}) {
    if (uses_argument_buffers) {
      // kArgumentBufferBinding is SPIRV-Cross's special binding number for the argument buffer
      // itself: it sets the buffer index at which the set's struct is passed.
      AddBinding(compiler, stage, set, spirv_cross::kArgumentBufferBinding, MslBindings::kTextureArgumentBuffer, 0,
                 0, given);
    }
    for (uint32_t binding = 0; binding < MslTextureIndex::kMaxPerStage; ++binding) {
      AddBinding(compiler, stage, set, binding, 0, binding, 0, given);
    }
  }

  const MslShader& shader = msl_shader();
  const uint64_t hash = shader.ucode_data_hash();
  const uint32_t texture_set = TextureSet(shader.type());
  struct SamplerSlot {
    uint32_t set;
    uint32_t binding;
    auto operator<=>(const SamplerSlot&) const = default;
  };
  std::vector<SamplerSlot> samplers;
  // Lists every declared sampler, used or not, since unused ones keep their place in the argument
  // struct.
  for (const spirv_cross::Resource& r : compiler.get_shader_resources().separate_samplers) {
    uint32_t set = Decoration(compiler, r, spv::DecorationDescriptorSet);
    if (set != texture_set) continue;
    samplers.push_back({set, Decoration(compiler, r, spv::DecorationBinding)});
  }
  if (!std::is_sorted(samplers.begin(), samplers.end())) {
    ORVIX_LOG_DEBUG(log::core(),
                    "MslShader: Reordered sampler SPIR-V bindings by set/binding for stable Metal remap "
                    "shader={:016X} stage={}",
                    hash, MslStageName(stage_model));
    // Reflection need not list samplers by binding, and the numbers given below depend on the
    // order. Sorting also puts duplicates side by side, which the comparison with the previous
    // element relies on.
    std::sort(samplers.begin(), samplers.end());
  }
  uint32_t counter = 0;
  std::string table;
  for (size_t i = 0; i < samplers.size(); ++i) {
    const SamplerSlot& slot = samplers[i];
    if (i > 0 && slot == samplers[i - 1]) {
      ORVIX_LOG_WARN(log::core(), "MslShader: Duplicate sampler SPIR-V binding at set={} binding={} shader={:016X}",
                     slot.set, slot.binding, hash);
      continue;
    }
    if (counter >= kMaxSamplersPerStage) {
      ORVIX_LOG_WARN(log::core(),
                     "MslShader: Too many samplers ({} >= 16), sampler at set={} binding={} will not be bound",
                     counter, slot.set, slot.binding);
      // The samplers left over get no index. CheckResources counts the same declared samplers and
      // then fails the conversion.
      break;
    }
    // In an argument buffer textures and samplers share one range of ids, so the samplers are
    // moved up by a base. Samplers at bindings 7 and 5 are sorted to 5 and 7 and get base + 0 and
    // base + 1; the log table shows 0 and 1, without the base.
    uint32_t msl_sampler = uses_argument_buffers ? counter + MslBindings::kArgumentBufferSamplerBase : counter;
    AddBinding(compiler, stage, slot.set, slot.binding, 0, 0, msl_sampler, given);
    reflected_sampler_bindings.push_back(slot.binding);
    table += fmt::format("[set={},binding={}->msl_sampler={}] ", slot.set, slot.binding, counter);
    ++counter;
  }
  if (counter != 0) {
    ORVIX_LOG_DEBUG(log::core(), "MslShader: Sampler remap table shader={:016X} stage={} count={} {}", hash,
                    MslStageName(stage_model), counter, table);
  } else {
    ORVIX_LOG_DEBUG(log::core(), "MslShader: Sampler remap table shader={:016X} stage={} count=0", hash,
                    MslStageName(stage_model));
  }
}

// Fills texture_remap, where the entry at a Metal texture slot is an index into
// GetTextureBindingsAfterTranslation. It starts as the identity over the shader's bindings, cut at
// kMaxPerStage, and reflection then adds the slots beyond it.
void MslShader::MslTranslation::BuildTextureRemap(spirv_cross::CompilerMSL& compiler) {
  const MslShader& shader = msl_shader();
  const uint64_t hash = shader.ucode_data_hash();
  const uint32_t texture_set = TextureSet(shader.type());
  const std::vector<TextureBinding>& bindings = shader.GetTextureBindingsAfterTranslation();
  const size_t n = bindings.size();
  for (uint32_t i = 0; i < std::min<size_t>(n, MslTextureIndex::kMaxPerStage); ++i) texture_remap.push_back(i);

  bool reflected = false;
  bool incomplete = false;
  spirv_cross::ShaderResources resources = compiler.get_shader_resources();
  for (const auto* list : {&resources.separate_images, &resources.sampled_images}) {
    for (const spirv_cross::Resource& r : *list) {
      if (Decoration(compiler, r, spv::DecorationDescriptorSet) != texture_set) continue;
      reflected = true;
      const uint32_t b = Decoration(compiler, r, spv::DecorationBinding);
      if (b >= MslTextureIndex::kMaxPerStage) {
        ORVIX_LOG_WARN(log::core(), "MslShader: Reflected texture binding {} exceeds Metal slot limit {} shader={:016X}",
                       b, MslTextureIndex::kMaxPerStage, hash);
        continue;
      }
      std::optional<uint32_t> index;
      // The variable's name is tried first, and the binding number serves when the name does not
      // parse or matches nothing. Fetch constant, dimension and sign must all agree, because one
      // fetch constant can have a signed and an unsigned texture.
      if (std::optional<ParsedTextureName> parsed = ParseTextureResourceName(r.name)) {
        auto match = std::find_if(bindings.begin(), bindings.end(), [&](const TextureBinding& binding) {
          return binding.fetch_constant == parsed->fetch_constant && binding.dimension == parsed->dimension &&
                 binding.is_signed == parsed->is_signed;
        });
        if (match != bindings.end()) {
          index = uint32_t(match - bindings.begin());
        } else {
          ORVIX_LOG_WARN(log::core(), "MslShader: Unable to resolve texture resource '{}' in runtime bindings shader={:016X}",
                         r.name, hash);
        }
      }
      if (!index) {
        // Without a match by name the slot number itself becomes the index, which is possible just
        // while it is below the number of bindings.
        if (b >= n) {
          ORVIX_LOG_WARN(log::core(), "MslShader: Reflected texture binding {} is out of runtime range {} shader={:016X}",
                         b, n, hash);
          incomplete = true;
          continue;
        }
        index = b;
      }
      // With three bindings the table starts as 0, 1, 2. A texture at slot 5 whose name matches
      // binding 1 extends it to 0, 1, 2, none, none, 1, where none is kNoTexture.
      if (texture_remap.size() < size_t(b) + 1) texture_remap.resize(size_t(b) + 1, kNoTexture);
      if (texture_remap[b] == kNoTexture) {
        texture_remap[b] = *index;
      } else if (texture_remap[b] != *index) {
        ORVIX_LOG_WARN(log::core(), "MslShader: Conflicting texture remap at slot {} ({} vs {}) shader={:016X}", b,
                       texture_remap[b], *index, hash);
        incomplete = true;
      }
    }
  }
  if (!reflected && n > 0) {
    ORVIX_LOG_WARN(log::core(),
                   "MslShader: No reflected texture bindings for shader={:016X} stage={} (runtime={}), using "
                   "translator-order texture remap",
                   hash, ShaderTypeStageWord(shader.type()), n);
  } else if (incomplete) {
    ORVIX_LOG_WARN(log::core(),
                   "MslShader: Incomplete texture reflection remap for shader={:016X} stage={}, keeping "
                   "translator-order mappings for unresolved slots",
                   hash, ShaderTypeStageWord(shader.type()));
  }
}

// Fills sampler_remap, where the entry at a position is an index into the shader's sampler
// bindings. The translator numbers samplers behind the textures, so binding b stands for sampler b
// - n. With 5 textures, 3 samplers and reflected bindings 5 and 7, the table becomes 0, 2, and the
// missing sampler 1 is appended: 0, 2, 1.
void MslShader::MslTranslation::BuildSamplerRemap(const std::vector<uint32_t>& reflected_sampler_bindings) {
  const MslShader& shader = msl_shader();
  const uint64_t hash = shader.ucode_data_hash();
  const size_t n = shader.GetTextureBindingsAfterTranslation().size();
  const size_t m = shader.GetSamplerBindingsAfterTranslation().size();
  auto present = [&](uint32_t s) { return std::find(sampler_remap.begin(), sampler_remap.end(), s) != sampler_remap.end(); };
  for (uint32_t b : reflected_sampler_bindings) {
    // Has to come before the subtraction, which is unsigned and would wrap to a huge index.
    if (b < n) {
      ORVIX_LOG_WARN(log::core(), "MslShader: Reflected sampler binding {} is below texture binding base {} shader={:016X}",
                     b, n, hash);
      continue;
    }
    const size_t s = b - n;
    if (s >= m) {
      ORVIX_LOG_WARN(log::core(),
                     "MslShader: Reflected sampler binding {} maps to out-of-range sampler index {} (available {}) "
                     "shader={:016X}",
                     b, s, m, hash);
      continue;
    }
    if (!present(uint32_t(s))) sampler_remap.push_back(uint32_t(s));
  }
  if (m > 0 && sampler_remap.size() < m) {
    const size_t mapped = sampler_remap.size();
    // Missing samplers go to the end, so those already mapped keep their positions.
    for (uint32_t s = 0; s < m; ++s) {
      if (!present(s)) sampler_remap.push_back(s);
    }
    // Warns when a reflected binding was skipped above. Samplers that are missing merely because
    // the module does not declare them are appended without a warning, unless it declares none at
    // all.
    if (mapped < reflected_sampler_bindings.size()) {
      ORVIX_LOG_WARN(log::core(),
                     "MslShader: Sampler reflection remap incomplete; preserving mapped samplers and appending "
                     "unmapped samplers in translator order shader={:016X} stage={} (reflected={} mapped={} "
                     "runtime={})",
                     hash, ShaderTypeStageWord(shader.type()), reflected_sampler_bindings.size(), mapped, m);
    } else if (reflected_sampler_bindings.empty()) {
      ORVIX_LOG_WARN(log::core(),
                     "MslShader: No reflected sampler bindings for shader={:016X} stage={}, using translator-order "
                     "sampler remap",
                     hash, ShaderTypeStageWord(shader.type()));
    }
  }
  if (sampler_remap.size() > kMaxSamplersPerStage) sampler_remap.resize(kMaxSamplersPerStage);
}

// Counts the declared resources of all sets, not just those the entry point uses. Too many
// textures or samplers fail the conversion instead of being cut off, while tessellation constants
// are only reported.
bool MslShader::MslTranslation::CheckResources(spirv_cross::CompilerMSL& compiler, MslConversion& conversion) {
  const MslShader& shader = msl_shader();
  const uint64_t hash = shader.ucode_data_hash();
  const char* stage = ShaderTypeStageWord(shader.type());
  spirv_cross::ShaderResources resources = compiler.get_shader_resources();
  const size_t textures = resources.separate_images.size() + resources.sampled_images.size();
  const size_t samplers = resources.separate_samplers.size();
  bool tessellation_constants = false;
  for (const spirv_cross::Resource& r : resources.uniform_buffers) {
    if (Decoration(compiler, r, spv::DecorationDescriptorSet) == SpirvSets::kConstants &&
        Decoration(compiler, r, spv::DecorationBinding) == SpirvCbv::kTessellation) {
      tessellation_constants = true;
    }
  }
  ORVIX_LOG_DEBUG(log::core(),
                  "MslShader: Resource summary shader={:016X} stage={} textures={} samplers={} uniform_buffers={} "
                  "tessellation_cbv_expected={}",
                  hash, stage, textures, samplers, resources.uniform_buffers.size(), tessellation_constants);
  if (tessellation_constants) {
    ORVIX_LOG_WARN(log::core(), "MslShader: Shader {:016X} stage={} declares set={},binding={} tessellation constants (msl_buffer={})",
                   hash, stage, SpirvSets::kConstants, SpirvCbv::kTessellation, MslBindings::kTessellationConstants);
  }
  if (textures > MslTextureIndex::kMaxPerStage) {
    ORVIX_LOG_ERROR(log::core(), "MslShader: Shader uses {} textures, exceeding Metal's {}-per-stage limit in this backend",
                    textures, MslTextureIndex::kMaxPerStage);
    return false;
  }
  if (samplers > kMaxSamplersPerStage) {
    ORVIX_LOG_ERROR(log::core(),
                    "MslShader: Shader uses {} samplers, exceeding Metal's 16-per-stage limit — translation should be "
                    "considered failed",
                    samplers);
    return false;
  }
  // Reached on success only. Declared but unused textures and samplers count too, in line with the
  // argument struct, which keeps them.
  conversion.has_textures_or_samplers = textures + samplers > 0;
  return true;
}

}  // namespace orvix::graphics::metal
