// Conversion of translated shaders to MSL: the text binds guest memory, the constant buffers and
// the stage's texture argument buffer where the Metal stage expects them, the remaps lead each
// Metal texture and sampler slot to the shader's binding, and malformed or oversized modules fail
// with their messages. Hand-built modules state the reflection cases the translator never makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <xxhash.h>

#include "orvix/graphics/metal/msl_shader.h"
#include "orvix/graphics/metal/msl_source_cache.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/metal/system.h"
#include "tests/support/log_capture.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics::metal {
namespace {

using namespace graphics::test;  // NOLINT: the assembler's vocabulary
using xenos::FetchOpDimension;
using xenos::ShaderType;
using xenos::TextureFilter;
using Features = SpirvShaderTranslator::Features;

using orvix::test::ProductionFeatures;

// One filter serves as mag, min and mip, so the sampler names in the MSL carry three equal
// letters: point gives "ppp", linear "lll". The fetch reads its coordinates from r1 and writes r2,
// the registers Program sets up and exports.
TextureFetchFields Fetch(uint32_t const_index, FetchOpDimension dimension, TextureFilter filter) {
  TextureFetchFields f;
  f.dest = 2;
  f.src = 1;
  f.const_index = const_index;
  f.dimension = dimension;
  f.mag_filter = f.min_filter = f.mip_filter = filter;
  f.aniso_filter = xenos::AnisoFilter::kDisabled;
  return f;
}

// Exports r2 (pixel: colour 0, vertex: the position) after the fetches; r1 holds the coordinates.
std::vector<uint32_t> Program(ShaderType type, const std::vector<TextureFetchFields>& fetches,
                              bool fetch_vertex = false) {
  std::vector<Slot> slots;
  // The fetched value does not last: the next slot overwrites r1. The fetch is there to make the
  // shader read guest memory, which adds the storage buffer to its bindings.
  if (fetch_vertex) slots.push_back(VertexFetch({.dest = 1, .const_index = 2}));
  // The maximum of two equal operands is a plain move. Reading constant 0 also makes each program
  // use the float constants, whose buffer the binding test looks for in the text.
  slots.push_back(VectorAlu(AluVectorOpcode::kMax, RegDest(1), {Const(0), Const(0)}));
  // Gives r2 a value even when there are no fetches. With several fetches each writes r2 in turn,
  // so the export carries the result of the last one.
  slots.push_back(VectorAlu(AluVectorOpcode::kMax, RegDest(2), {Reg(1), Reg(1)}));
  for (const TextureFetchFields& fetch : fetches) slots.push_back(TextureFetch(fetch));
  slots.push_back(VectorAlu(AluVectorOpcode::kMax, Export(type == ShaderType::kPixel ? 0 : 62), {Reg(2), Reg(2)}));
  MicrocodeBuilder program;
  program.Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd});
  return program.Build();
}

// Hands a ready module to a translation, as the translator would.
class ModuleTranslator : public ShaderTranslator {
 public:
  explicit ModuleTranslator(std::vector<uint8_t> module) : module_(std::move(module)) {}

 protected:
  // The bytes go out unchecked in place of anything made from the microcode, so an empty or
  // malformed module becomes the translation's binary just as a good one does.
  std::vector<uint8_t> CompleteTranslation() override { return module_; }

 private:
  std::vector<uint8_t> module_;
};

// The fixture owns the Metal device and every shader a test makes. Both helpers return a reference
// to a translation reached through a shader in shaders_, so the shader has to live until the test
// ends; holding it by unique_ptr keeps it in place while the vector grows.
class MslShaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = MTL::CreateSystemDefaultDevice();
    ASSERT_NE(device_, nullptr);
    // With the disk cache on, a text kept from another run could stand in for a conversion. The
    // cache test turns it back on for a folder of its own.
    cvars::metal_shader_disk_cache.set(false);
  }
  void TearDown() override {
    ClearMslShaderSourceCacheDirectory();
    cvars::metal_shader_disk_cache.set(true);
    // A failed assertion in SetUp skips the test body but still runs TearDown, so the device can
    // be null here.
    if (device_) device_->release();
  }

  // Runs real microcode through the translator. Each call makes a new shader, so two calls with
  // the same words and hash give separate translations of the same program, which the cache test
  // needs. The default hash is the one that test puts in its key.
  MslShader::MslTranslation& Translate(ShaderType type, const std::vector<uint32_t>& words,
                                       uint64_t hash = 0x1234) {
    shaders_.push_back(MakeAnalyzedShader<MslShader>(type, words, hash));
    SpirvShaderTranslator translator(ProductionFeatures(), false, false, false, 1, 1);
    auto& translation = static_cast<MslShader::MslTranslation&>(*shaders_.back()->GetOrCreateTranslation(0));
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(translator.TranslateAnalyzedShader(translation));
    return translation;
  }

  // Wraps a hand-built module in a shader with the given numbers of texture and sampler bindings.
  // The counts are independent of what the module declares, so a test can make the shader's list
  // and the reflection disagree. The program is only a carrier, and the hash 0xABCD shows up in
  // the logged messages.
  MslShader::MslTranslation& FromModule(ShaderType type, std::vector<uint8_t> module, size_t textures = 0,
                                        size_t samplers = 0) {
    shaders_.push_back(MakeAnalyzedShader<MslShader>(type, Program(type, {}), 0xABCD));
    MslShader& shader = *shaders_.back();
    std::vector<SpirvShader::TextureBinding> texture_bindings(textures, SpirvShader::TextureBinding{0});
    // Texture binding i gets fetch constant i, so a resource named vn_texture1_... can be matched
    // to binding 1, while vn_texture7_... matches nothing in a short list.
    for (size_t i = 0; i < textures; ++i) texture_bindings[i].fetch_constant = uint32_t(i);
    shader.SetBindingsOnce(std::move(texture_bindings),
                           std::vector<SpirvShader::SamplerBinding>(samplers, SpirvShader::SamplerBinding{0}));
    ModuleTranslator translator(std::move(module));
    auto& translation = static_cast<MslShader::MslTranslation&>(*shader.GetOrCreateTranslation(0));
    // The result is not checked here, so broken modules get as far as the conversion, which is
    // where the tests expect the failure.
    translator.TranslateAnalyzedShader(translation);
    return translation;
  }

  MTL::Device* device_ = nullptr;
  std::vector<std::unique_ptr<MslShader>> shaders_;
};

// A plain substring search, not a pattern: the brackets in "[[id(128)]]" are matched as they
// stand.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts lines, not occurrences: a line that holds the part twice adds one. The tests compare with
// exactly 1 to show that a message is neither missing nor repeated.
size_t LinesWith(const orvix::test::LogCapture& log, const std::string& part) {
  size_t count = 0;
  for (const std::string& line : log.lines()) count += Has(line, part);
  return count;
}

struct ShaderCase {
  const char* name;
  ShaderType type;
  std::vector<TextureFetchFields> fetches;
  // Also decides whether a storage buffer is expected among the bindings.
  bool fetch_vertex;
  std::vector<std::string> text;     // parts the MSL has
  std::vector<std::string> absent;   // parts it must not have
  // Index is the Metal texture slot, value the shader's texture binding. One fetched texture takes
  // two slots, for its _u and _s images, so a 2D and a cube texture together give {0, 1, 2, 3}.
  std::vector<uint32_t> texture_remap;
  // Index is the Metal sampler slot, value the shader's sampler binding. Sampler slot n appears in
  // the text as id(128 + n), above the ids of the textures.
  std::vector<uint32_t> sampler_remap;
};

TEST_F(MslShaderTest, TranslatedShadersBindWhereTheMetalStageExpects) {
  // The stages differ in two places: float constants are at buffer 2 for vertex and 3 for pixel,
  // and textures are in descriptor set 2 for vertex and 3 for pixel. Both sets land at buffer 8,
  // so the absent lists check that the other stage's set does not appear, and that a shader
  // without fetches has no argument buffer at all.
  const ShaderCase cases[] = {
      {"vertex",
       ShaderType::kVertex,
       {},
       false,
       {"vertex main0_out main0(", "VnSystemConstants& vn_uniform_system_constants [[buffer(1)]]",
        "VnFloatConstants& vn_uniform_float_constants [[buffer(2)]]"},
       {"[[buffer(8)]]", "[[id("},
       {},
       {}},
      {"vertex reading memory and a texture",
       ShaderType::kVertex,
       {Fetch(1, FetchOpDimension::k2D, TextureFilter::kPoint)},
       true,
       {"vertex main0_out main0(", "constant spvDescriptorSetBuffer2& spvDescriptorSet2 [[buffer(8)]]",
        "VnSharedMemory& __restrict vn_shared_memory [[buffer(0)]]",
        "VnFetchConstants& vn_uniform_fetch_constants [[buffer(5)]]", "vn_texture1_2d_u [[id(0)]]",
        "vn_texture1_2d_s [[id(1)]]", "vn_sampler1_ppp_a0 [[id(128)]]"},
       {"spvDescriptorSet3"},
       {0, 1},
       {0}},
      {"pixel",
       ShaderType::kPixel,
       {},
       false,
       {"fragment main0_out main0(", "VnFloatConstants& vn_uniform_float_constants [[buffer(3)]]"},
       // Without interlock there is no EDRAM buffer.
       {"[[buffer(8)]]", "[[buffer(30)]]", "vn_edram"},
       {},
       {}},
      {"pixel with a 2D and a cube texture",
       ShaderType::kPixel,
       {Fetch(0, FetchOpDimension::k2D, TextureFilter::kPoint), Fetch(3, FetchOpDimension::kCube, TextureFilter::kLinear)},
       false,
       {"fragment main0_out main0(constant spvDescriptorSetBuffer3& spvDescriptorSet3 [[buffer(8)]]",
        "texture2d_array<float> vn_texture0_2d_u [[id(0)]]", "texturecube<float> vn_texture3_cube_u [[id(2)]]",
        "texturecube<float> vn_texture3_cube_s [[id(3)]]", "sampler vn_sampler0_ppp_a0 [[id(128)]]",
        "sampler vn_sampler3_lll_a0 [[id(129)]]"},
       {"[[buffer(30)]]", "spvDescriptorSet2"},
       {0, 1, 2, 3},
       {0, 1}},
  };
  for (const ShaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    MslShader::MslTranslation& translation = Translate(c.type, Program(c.type, c.fetches, c.fetch_vertex));
    MslShader::MslConversion conversion;
    ASSERT_TRUE(translation.ConvertToMsl(device_, false, &conversion));
    for (const std::string& part : c.text) EXPECT_TRUE(Has(translation.msl_source, part)) << part;
    for (const std::string& part : c.absent) EXPECT_FALSE(Has(translation.msl_source, part)) << part;
    EXPECT_EQ(translation.texture_remap, c.texture_remap);
    EXPECT_EQ(translation.sampler_remap, c.sampler_remap);
    // Holds for the cases without textures too; whether there is anything to put in the buffer is
    // told by has_textures_or_samplers below.
    EXPECT_TRUE(translation.uses_argument_buffers);
    EXPECT_EQ(conversion.has_textures_or_samplers, !c.fetches.empty());
    // This is the name in the SPIR-V. MSL does not allow a function called main, so SPIRV-Cross
    // renames it, and the Metal function is main0.
    EXPECT_EQ(conversion.entry_point_name, "main");
    EXPECT_STREQ(MslStageName(conversion.stage_model), c.type == ShaderType::kPixel ? "fragment" : "vertex");
    // The major version is in the high 16 bits and the minor in the low ones: 2.4 is 0x20004.
    EXPECT_EQ(conversion.metal_language_version, (2u << 16) | 4u);
    EXPECT_FALSE(conversion.loaded_from_cache);
    // Every stage declares guest memory; only one that reads it has it bound.
    const auto& bindings = conversion.spirv.bindings;
    EXPECT_EQ(std::any_of(bindings.begin(), bindings.end(),
                          [](const orvix::metal::SpirvResourceBinding& b) {
                            return b.kind == orvix::metal::SpirvResourceKind::kStorageBuffer;
                          }),
              c.fetch_vertex);
    // Compiles the translation that was converted above, so a second pass over the same object has
    // to work as well.
    ASSERT_TRUE(translation.CompileToMsl(device_, false));
    // The whole compile ends with the library's entry function resolved.
    EXPECT_NE(translation.library, nullptr);
    EXPECT_NE(translation.function, nullptr);
    EXPECT_EQ(translation.function_name, "main0");
  }
}

TEST_F(MslShaderTest, TheSourceCacheServesTheTextOfTheSameModuleAfterARestart) {
  // mkdtemp replaces the six X in place, so the string has to be writable and afterwards names the
  // folder that was made.
  std::string pattern = (std::filesystem::temp_directory_path() / "orvix-msl-shader-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = std::filesystem::path(pattern) / "msl_source";
  cvars::metal_shader_disk_cache.set(true);
  SetMslShaderSourceCacheDirectory(folder);
  const std::vector<uint32_t> words =
      Program(ShaderType::kPixel, {Fetch(2, FetchOpDimension::k2D, TextureFilter::kLinear)});

  // The folder is empty, so this conversion has to run the converter and then store its text.
  MslShader::MslTranslation& first = Translate(ShaderType::kPixel, words);
  MslShader::MslConversion conversion;
  ASSERT_TRUE(first.ConvertToMsl(device_, false, &conversion));
  EXPECT_FALSE(conversion.loaded_from_cache);
  // The file is named by the key of everything the text depends on, the converter build included.
  MslSourceCacheKey key{};
  // Every field has to equal what the conversion used, because the file name comes from the hash
  // of the key: one differing field leads to another path and the check for the file fails. 0x1234
  // is the default hash of Translate.
  key.ucode_data_hash = 0x1234;
  // Taken over the translated module, so a change in the translator's output leads to another file
  // even when the microcode stays the same.
  key.spirv_hash = XXH3_64bits(first.translated_binary().data(), first.translated_binary().size());
  key.shader_type = 1;
  key.msl_major = 2;
  key.msl_minor = 4;
  key.argument_buffers = 1;
  key.argument_buffers_tier2 = 1;
  key.converter_version = GetMslConverterVersion();
  key.format_version = 5;
  // A version of zero would mean that the key does not tell converter builds apart, and a text
  // from another build could be served.
  EXPECT_NE(key.converter_version, 0u);
  EXPECT_TRUE(std::filesystem::is_regular_file(GetMslSourceCache().PathOf(key.Hash())));

  // A new cache object on the same folder, as a new run makes.
  ClearMslShaderSourceCacheDirectory();
  SetMslShaderSourceCacheDirectory(folder);
  // A new shader with the same words and hash. It finds the file only if the translator produces
  // the same SPIR-V bytes again, as their hash is part of the key.
  MslShader::MslTranslation& second = Translate(ShaderType::kPixel, words);
  ASSERT_TRUE(second.ConvertToMsl(device_, false, &conversion));
  EXPECT_TRUE(conversion.loaded_from_cache);
  EXPECT_EQ(second.msl_source, first.msl_source);
  // The cache stores and loads nothing but a text, so a translation served from it still has to
  // get its remaps, equal to those of the first conversion.
  EXPECT_EQ(second.texture_remap, first.texture_remap);
  EXPECT_EQ(second.sampler_remap, first.sampler_remap);

  // A damaged file is not served: the module is converted again and the file replaced.
  const std::filesystem::path path = GetMslSourceCache().PathOf(key.Hash());
  // Cutting off ten bytes leaves the header whole but the text shorter than the length the header
  // gives.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
  orvix::test::LogCapture log;
  MslShader::MslTranslation& third = Translate(ShaderType::kPixel, words);
  ASSERT_TRUE(third.ConvertToMsl(device_, false, &conversion));
  EXPECT_FALSE(conversion.loaded_from_cache);
  EXPECT_EQ(third.msl_source, first.msl_source);
  EXPECT_EQ(LinesWith(log, "Rejected MSL source cache file"), 1u);
  std::string text;
  // The file loads again under the same key, so the third conversion wrote a good one over the
  // damaged one.
  EXPECT_TRUE(LoadCachedMslSource(key.Hash(), &text));
  std::filesystem::remove_all(pattern);
}

// A module of the stage with separate samplers and images at the given (set, binding) and names.
struct Resource {
  // True makes a separate image, false a separate sampler.
  bool image;
  uint32_t set;
  uint32_t binding;
  const char* name;
};
// The resources are only declared; no instruction added here reads them. Nothing checks the list
// either, so a test can repeat a (set, binding) pair, leave the order mixed or use the set of the
// other stage.
std::vector<uint8_t> ModuleWith(spv::ExecutionModel model, const std::vector<Resource>& resources) {
  orvix::test::StageModule m(model);
  for (const Resource& r : resources) {
    // The 1 marks an image to be read through a sampler, not a storage image. Each image is 2D
    // whatever its name says, so a name such as "vn_texture0_1d_u" tests how the name is parsed
    // and not the type.
    spv::Id type = r.image ? m.b.makeImageType(m.b.makeFloatType(32), spv::Dim2D, false, false, false, 1,
                                               spv::ImageFormatUnknown)
                           : m.b.makeSamplerType();
    spv::Id variable = m.b.createVariable(spv::NoPrecision, spv::StorageClassUniformConstant, type, r.name);
    m.b.addDecoration(variable, spv::DecorationDescriptorSet, int(r.set));
    m.b.addDecoration(variable, spv::DecorationBinding, int(r.binding));
    m.interface.push_back(variable);
  }
  return m.Finish();
}

TEST_F(MslShaderTest, ModulesWithoutUsableSpirvFail) {
  // Each case gets past the check before it. The six bytes start with the SPIR-V magic number in
  // little-endian order, so only their size is wrong; the 64 bytes are a multiple of four, so they
  // reach SPIRV-Cross and fail there.
  struct Case {
    const char* name;
    std::vector<uint8_t> module;
    const char* error;
  } cases[] = {
      {"empty", {}, "MslShader: No translated SPIR-V data available"},
      {"six bytes", {0x03, 0x02, 0x23, 0x07, 0, 0}, "MslShader: SPIR-V data size is not aligned to 4 bytes"},
      {"not SPIR-V", std::vector<uint8_t>(64, 0xEE), "SPIRV-Cross rejected the module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MslShader::MslTranslation& translation = FromModule(ShaderType::kPixel, c.module);
    // Capturing starts after the translation is made, so the counts cover the compile alone.
    orvix::test::LogCapture log;
    EXPECT_FALSE(translation.CompileToMsl(device_, false));
    EXPECT_EQ(LinesWith(log, c.error), 1u);
    EXPECT_EQ(LinesWith(log, "Large SPIR-V module"), 0u);
  }
  // The module is valid here, which leaves the null device as the reason to fail.
  MslShader::MslTranslation& translation = FromModule(ShaderType::kPixel, ModuleWith(spv::ExecutionModelFragment, {}));
  orvix::test::LogCapture log;
  EXPECT_FALSE(translation.CompileToMsl(nullptr, false));
  EXPECT_EQ(LinesWith(log, "MslShader: No Metal device provided"), 1u);
}

// A vertex entry point, then a fragment one, each over a function of its own.
std::vector<uint8_t> TwoEntryModule() {
  // 0x10500 is the version word of SPIR-V 1.5.
  graphics::SpirvBuilder b(0x10500, 1, nullptr);
  b.addCapability(spv::CapabilityShader);
  b.setMemoryModel(spv::AddressingModelLogical, spv::MemoryModelGLSL450);
  spv::Function* functions[2];
  const char* names[2] = {"vs_main", "fs_main"};
  for (int i = 0; i < 2; ++i) {
    spv::Block* block = nullptr;
    functions[i] = b.makeFunctionEntry(spv::NoPrecision, b.makeVoidType(), names[i], {}, {}, {}, &block);
    b.setBuildPoint(block);
    b.leaveFunction();
  }
  // The vertex entry comes first, so a conversion that simply took the first entry would pass for
  // a vertex shader and be found out by the pixel shader.
  b.addEntryPoint(spv::ExecutionModelVertex, functions[0], names[0]);
  b.addEntryPoint(spv::ExecutionModelFragment, functions[1], names[1]);
  // SPIR-V requires a fragment entry point to declare where its origin lies.
  b.addExecutionMode(functions[1], spv::ExecutionModeOriginUpperLeft);
  std::vector<unsigned int> words;
  b.dump(words);
  return orvix::test::ToBytes(words);
}

TEST_F(MslShaderTest, TheEntryPointOfTheShadersStageIsTaken) {
  const std::vector<uint8_t> two_entries = TwoEntryModule();
  {
    MslShader::MslTranslation& translation = FromModule(ShaderType::kVertex, two_entries);
    MslShader::MslConversion conversion;
    ASSERT_TRUE(translation.ConvertToMsl(device_, false, &conversion));
    EXPECT_EQ(conversion.entry_point_name, "vs_main");
    EXPECT_EQ(conversion.stage_model, uint32_t(spv::ExecutionModelVertex));
  }
  {
    MslShader::MslTranslation& translation = FromModule(ShaderType::kPixel, two_entries);
    MslShader::MslConversion conversion;
    ASSERT_TRUE(translation.ConvertToMsl(device_, false, &conversion));
    EXPECT_EQ(conversion.entry_point_name, "fs_main");
    EXPECT_EQ(conversion.stage_model, uint32_t(spv::ExecutionModelFragment));
    // The list names each entry point of the module, not just the one taken.
    EXPECT_EQ(conversion.spirv_entry_points.size(), 2u);
    EXPECT_TRUE(Has(translation.msl_source, "fragment "));
  }
  {
    // Only a vertex entry point: a pixel shader still takes it.
    MslShader::MslTranslation& translation =
        FromModule(ShaderType::kPixel, ModuleWith(spv::ExecutionModelVertex, {}));
    MslShader::MslConversion conversion;
    orvix::test::LogCapture log;
    ASSERT_TRUE(translation.ConvertToMsl(device_, false, &conversion));
    EXPECT_EQ(conversion.stage_model, uint32_t(spv::ExecutionModelVertex));
    // Entries are written as name:stage. The stage is the one the module declares, not that of the
    // shader.
    EXPECT_EQ(conversion.spirv_entry_points, std::vector<std::string>{"main:vertex"});
    // Taking an entry point of another stage is accepted without a warning.
    EXPECT_EQ(LinesWith(log, "warning"), 0u);
  }
}

// With the device's families asked, the language version follows them; without, it is 2.4.
TEST_F(MslShaderTest, TheLanguageVersionFollowsTheDevicesFamilies) {
  // The highest family in the list decides: Apple7 alone gives 3.0, Apple7 with Apple9 gives 3.1.
  // The first case lists Apple10 but does not ask for the families, so it stays at 2.4 where the
  // third, with the same list, gets 3.2.
  struct Case {
    std::vector<MTL::GPUFamily> families;
    bool use_families;
    uint32_t version;
  } cases[] = {
      {{MTL::GPUFamilyApple7, MTL::GPUFamilyApple10}, false, (2u << 16) | 4},
      {{MTL::GPUFamilyApple6}, true, (2u << 16) | 3},
      {{MTL::GPUFamilyApple7, MTL::GPUFamilyApple10}, true, (3u << 16) | 2},
      {{MTL::GPUFamilyApple7, MTL::GPUFamilyApple9}, true, (3u << 16) | 1},
      {{MTL::GPUFamilyApple7}, true, (3u << 16) | 0},
  };
  const std::vector<uint32_t> words = Program(ShaderType::kPixel, {});
  for (const Case& c : cases) {
    // The trace prints the packed number: 131076 stands for 2.4 and 196610 for 3.2.
    SCOPED_TRACE(c.version);
    // Starting from the defaults each time keeps one case's families out of the next. The traits
    // have to be set before the conversion, which takes its version from them.
    orvix::metal::DeviceTraits traits = orvix::metal::DefaultDeviceTraits();
    traits.families = c.families;
    orvix::metal::SetDeviceTraits(device_, traits);
    MslShader::MslTranslation& translation = Translate(ShaderType::kPixel, words);
    MslShader::MslConversion conversion;
    ASSERT_TRUE(translation.ConvertToMsl(device_, c.use_families, &conversion));
    EXPECT_EQ(conversion.metal_language_version, c.version);
    EXPECT_TRUE(Has(translation.msl_source, "fragment main0_out main0("));
  }
}

// SPIRV-Cross's parser refuses a module without entry points: the conversion fails, logged.
TEST_F(MslShaderTest, AModuleWithoutEntryPointsFailsWithoutEndingTheProcess) {
  orvix::test::StageModule m(spv::ExecutionModelFragment);
  // The function is closed and the module written out directly, without Finish, so no entry point
  // is declared.
  m.b.leaveFunction();
  std::vector<unsigned int> words;
  m.b.dump(words);
  MslShader::MslTranslation& translation = FromModule(ShaderType::kPixel, orvix::test::ToBytes(words));
  orvix::test::LogCapture log;
  EXPECT_FALSE(translation.CompileToMsl(device_, false));
  // The hash is the 0xABCD of FromModule, padded to 16 digits, and the stage is the shader's, as
  // the module has none to offer.
  EXPECT_EQ(LinesWith(log, "MslShader: SPIRV-Cross rejected the module of shader 000000000000ABCD (stage=fragment)"),
            1u);
  EXPECT_TRUE(translation.msl_source.empty());
}

// An invariant position needs the library compiled preserving invariance.
TEST_F(MslShaderTest, AnInvariantOutputAsksForPreservedInvariance) {
  // Both values are tried, so a flag that was always set would fail as surely as one that was
  // never set.
  for (bool invariant : {false, true}) {
    SCOPED_TRACE(invariant);
    orvix::test::StageModule m(spv::ExecutionModelVertex);
    spv::Id position = m.Variable(spv::StorageClassOutput, m.type_float4, "position");
    m.b.addDecoration(position, spv::DecorationBuiltIn, spv::BuiltInPosition);
    if (invariant) m.b.addDecoration(position, spv::DecorationInvariant);
    m.b.createStore(m.b.makeCompositeConstant(m.type_float4, std::vector<spv::Id>(4, m.b.makeFloatConstant(0.0f))),
                    position);
    MslShader::MslTranslation& translation = FromModule(ShaderType::kVertex, m.Finish());
    MslShader::MslConversion conversion;
    ASSERT_TRUE(translation.ConvertToMsl(device_, false, &conversion));
    EXPECT_EQ(conversion.preserve_invariance, invariant);
    // In MSL the attribute closes the list, as in [[position, invariant]], so the search includes
    // the closing brackets.
    EXPECT_EQ(Has(translation.msl_source, "invariant]]"), invariant);
  }
}

TEST_F(MslShaderTest, SamplersAreBoundInSetAndBindingOrderUpToSixteen) {
  {
    // Out of order, with one pair twice: one Metal sampler per pair, one warning.
    MslShader::MslTranslation& translation = FromModule(
        ShaderType::kPixel,
        ModuleWith(spv::ExecutionModelFragment, {{false, 3, 2, "s_b"}, {false, 3, 1, "s_a"}, {false, 3, 2, "s_c"},
                                                 {false, 2, 0, "other_stage"}}),
        1, 2);
    orvix::test::LogCapture log;
    ASSERT_TRUE(translation.CompileToMsl(device_, false));
    EXPECT_EQ(LinesWith(log, "MslShader: Duplicate sampler SPIR-V binding at set=3 binding=2"), 1u);
    EXPECT_TRUE(Has(translation.msl_source, "s_a [[id(128)]]"));
    EXPECT_TRUE(Has(translation.msl_source, "[[id(129)]]"));
    // Four samplers are declared, but s_c repeats the pair of s_b and other_stage is in the vertex
    // set. That leaves two: binding 1 at id 128 and binding 2 at id 129.
    EXPECT_FALSE(Has(translation.msl_source, "[[id(130)]]"));
    // Bindings 1 and 2 after one texture binding: samplers 0 and 1.
    EXPECT_EQ(translation.sampler_remap, (std::vector<uint32_t>{0, 1}));
  }
  {
    std::vector<Resource> samplers;
    static const char* kNames[17] = {"s0", "s1", "s2",  "s3",  "s4",  "s5",  "s6",  "s7", "s8",
                                     "s9", "s10", "s11", "s12", "s13", "s14", "s15", "s16"};
    // Bindings run backwards: s0 has binding 16 and s16 has binding 0.
    for (uint32_t i = 0; i < 17; ++i) samplers.push_back({false, 3, 16 - i, kNames[i]});
    MslShader::MslTranslation& translation =
        FromModule(ShaderType::kPixel, ModuleWith(spv::ExecutionModelFragment, samplers), 0, 17);
    orvix::test::LogCapture log;
    EXPECT_FALSE(translation.CompileToMsl(device_, false));
    // Sorting decides who is left out. Bindings 0 to 15 fill the sixteen slots and binding 16 is
    // refused, although it was declared first; in declaration order it would have been binding 0.
    EXPECT_EQ(LinesWith(log, "MslShader: Too many samplers (16 >= 16), sampler at set=3 binding=16"), 1u);
    EXPECT_EQ(LinesWith(log, "MslShader: Shader uses 17 samplers, exceeding Metal's 16-per-stage limit"), 1u);
  }
}

TEST_F(MslShaderTest, TextureAndSamplerRemapsFallBackToTranslatorOrder) {
  {
    // Dimension word "1d" does not parse: mapped by its binding; binding 130 is past Metal's slots.
    MslShader::MslTranslation& translation = FromModule(
        ShaderType::kPixel,
        ModuleWith(spv::ExecutionModelFragment,
                   {{true, 3, 0, "vn_texture0_1d_u"}, {true, 3, 130, "vn_texture1_2d_u"}, {false, 3, 4, "s"}}),
        2, 3);
    orvix::test::LogCapture log;
    ASSERT_TRUE(translation.CompileToMsl(device_, false));
    // Both entries are there although binding 130 was refused a slot, and the remap is not
    // reported as incomplete.
    EXPECT_EQ(translation.texture_remap, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(LinesWith(log, "Reflected texture binding 130 exceeds Metal slot limit 128"), 1u);
    EXPECT_EQ(LinesWith(log, "Unable to resolve texture resource"), 0u);
    EXPECT_EQ(LinesWith(log, "Incomplete texture reflection remap"), 0u);
    // The one reflected sampler (binding n + 2) first, then the others in order.
    EXPECT_EQ(translation.sampler_remap, (std::vector<uint32_t>{2, 0, 1}));
    // Sampler bindings follow the textures, so binding 4 less the two texture bindings is sampler
    // 2. It takes the first Metal slot, and the samplers that were not reflected, 0 and 1, fill
    // the rest.
    EXPECT_EQ(LinesWith(log, "Sampler reflection remap incomplete"), 0u);
  }
  {
    // A name that parses but names no binding, and a binding past the list: incomplete.
    MslShader::MslTranslation& translation = FromModule(
        ShaderType::kPixel,
        ModuleWith(spv::ExecutionModelFragment, {{true, 3, 0, "vn_texture7_cube_s"}, {true, 3, 5, "tex"}}), 1, 0);
    orvix::test::LogCapture log;
    ASSERT_TRUE(translation.CompileToMsl(device_, false));
    // The name gives fetch constant 7, while the shader's one texture binding has fetch constant
    // 0.
    EXPECT_EQ(LinesWith(log, "Unable to resolve texture resource 'vn_texture7_cube_s'"), 1u);
    // "tex" has no fetch constant to parse, so its binding number is tried, and 5 is past a list
    // of one.
    EXPECT_EQ(LinesWith(log, "Reflected texture binding 5 is out of runtime range 1"), 1u);
    EXPECT_EQ(LinesWith(log, "Incomplete texture reflection remap"), 1u);
    // With neither image resolved the remap falls back to the translator's order, one entry for
    // the one binding. The compile still succeeds.
    EXPECT_EQ(translation.texture_remap, (std::vector<uint32_t>{0}));
  }
  {
    // No reflected textures or samplers while the shader has bindings.
    MslShader::MslTranslation& translation =
        FromModule(ShaderType::kPixel, ModuleWith(spv::ExecutionModelFragment, {}), 2, 2);
    orvix::test::LogCapture log;
    ASSERT_TRUE(translation.CompileToMsl(device_, false));
    // With nothing reflected each slot leads to the binding of the same index, for textures and
    // samplers alike.
    EXPECT_EQ(translation.texture_remap, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(translation.sampler_remap, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(LinesWith(log, "No reflected texture bindings"), 1u);
    EXPECT_EQ(LinesWith(log, "No reflected sampler bindings"), 1u);
  }
}

}  // namespace
}  // namespace orvix::graphics::metal
