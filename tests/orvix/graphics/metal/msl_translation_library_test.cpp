// Translated guest shaders from microcode to their Metal function: the translator's SPIR-V, the
// conversion's MSL, then the library, its entry function and the stage's argument encoder in the
// stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/msl_library.h"
#include "orvix/graphics/metal/msl_shader.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/metal/inspect.h"
#include "orvix/metal/spirv_library.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics::metal {
namespace {

using namespace graphics::test;  // NOLINT: the assembler's vocabulary
using xenos::FetchOpDimension;
using xenos::ShaderType;

// Counts occurrences that do not overlap: the search goes on past the end of each match, so "aa"
// is found once in "aaa". The step is the length of what, which therefore must not be empty, or
// the loop would stay on the same spot.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// r2 = r1 * c1 + c2, r3 = r2 * c3, then the fetches into r2, and r2 exported (colour 0 or position).
std::vector<uint32_t> Program(ShaderType type, const std::vector<FetchOpDimension>& textures) {
  std::vector<Slot> slots;
  // The maximum of a value with itself is the value, so this is a move of c0 into r1, the
  // coordinate register of the fetches below.
  slots.push_back(VectorAlu(AluVectorOpcode::kMax, RegDest(1), {Const(0), Const(0)}));
  slots.push_back(VectorAlu(AluVectorOpcode::kMad, RegDest(2), {Reg(1), Const(1), Const(2)}));
  slots.push_back(VectorAlu(AluVectorOpcode::kMul, RegDest(3), {Reg(2), Const(3)}));
  // Fetch i reads fetch constant i, so two textures never share one. Each fetch overwrites r2, but
  // r3 was computed before them and still carries the result of the multiply-add.
  for (size_t i = 0; i < textures.size(); ++i) {
    TextureFetchFields f;
    f.dest = 2;
    f.src = 1;
    f.const_index = uint32_t(i);
    f.dimension = textures[i];
    f.mag_filter = f.min_filter = f.mip_filter = xenos::TextureFilter::kLinear;
    f.aniso_filter = xenos::AnisoFilter::kDisabled;
    slots.push_back(TextureFetch(f));
  }
  // Adding r2 and r3 makes the export depend on both the last fetch and the arithmetic. Export 0
  // is the pixel shader's colour, 62 the vertex shader's position.
  slots.push_back(VectorAlu(AluVectorOpcode::kAdd, Export(type == ShaderType::kPixel ? 0 : 62), {Reg(2), Reg(3)}));
  MicrocodeBuilder program;
  program.Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd});
  return program.Build();
}

class MslTranslationLibraryTest : public ::testing::Test {
 protected:
  // The pool comes first so that what metal-cpp autoreleases during a test has somewhere to go. If
  // the device assertion fails, the test body is skipped but TearDown still runs, hence its null
  // check.
  void SetUp() override {
    pool_ = NS::AutoreleasePool::alloc()->init();
    device_ = MTL::CreateSystemDefaultDevice();
    ASSERT_NE(device_, nullptr);
    cvars::metal_shader_disk_cache.set(false);
  }
  void TearDown() override {
    // The switch is shared by the whole process, so it is turned on again for tests that run
    // later.
    cvars::metal_shader_disk_cache.set(true);
    // The shaders go before the device and the pool, since their translations hold libraries,
    // functions and encoders made from that device.
    shaders_.clear();
    if (device_) device_->release();
    pool_->release();
  }

  // Analyses the microcode and translates it to SPIR-V, leaving the MSL to the caller. The shader
  // stays in shaders_ behind a unique_ptr, so the returned reference survives growth of the vector
  // and is good until TearDown. The third argument differs per shader: 0x5EED0000 for the first,
  // 0x5EED0001 for the second.
  MslShader::MslTranslation& Translate(ShaderType type, const std::vector<uint32_t>& words) {
    shaders_.push_back(MakeAnalyzedShader<MslShader>(type, words, 0x5EED0000 + shaders_.size()));
    SpirvShaderTranslator::Features features(true);
    features.float32_signed_zero_inf_nan_preserve = false;
    features.float32_rounding_rte = false;
    features.sample_interlock = false;
    features.float32_denorm_flush_to_zero = true;
    SpirvShaderTranslator translator(features, false, false, false, 1, 1);
    auto& translation = static_cast<MslShader::MslTranslation&>(*shaders_.back()->GetOrCreateTranslation(0));
    // An ASSERT cannot be used in a function that returns a value, so a failed translation is
    // recorded and the caller goes on with it.
    EXPECT_TRUE(translator.TranslateAnalyzedShader(translation));
    return translation;
  }

  NS::AutoreleasePool* pool_ = nullptr;
  MTL::Device* device_ = nullptr;
  std::vector<std::unique_ptr<MslShader>> shaders_;
};

TEST_F(MslTranslationLibraryTest, TranslatedShadersGetTheirFunctionAndEncoder) {
  // The length is the highest argument id plus one, times 8 bytes. One fetch has its sampler at id
  // 128, which gives 129 * 8 = 1032; two fetches reach id 129, which gives 1040. Without textures
  // there is no argument buffer and the length is 0.
  struct Case {
    const char* name;
    ShaderType type;
    std::vector<FetchOpDimension> textures;
    MTL::FunctionType function_type;
    uint32_t encoded_length;
  } cases[] = {
      {"vertex", ShaderType::kVertex, {}, MTL::FunctionTypeVertex, 0},
      {"pixel", ShaderType::kPixel, {}, MTL::FunctionTypeFragment, 0},
      // A signed and an unsigned texture per fetch, then the samplers from id 128 on.
      {"vertex with a texture", ShaderType::kVertex, {FetchOpDimension::k2D}, MTL::FunctionTypeVertex, 129 * 8},
      {"pixel with a 2D and a cube texture",
       ShaderType::kPixel,
       {FetchOpDimension::k2D, FetchOpDimension::kCube},
       MTL::FunctionTypeFragment,
       130 * 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MslShader::MslTranslation& translation = Translate(c.type, Program(c.type, c.textures));
    MslShader::MslConversion conversion;
    ASSERT_TRUE(translation.ConvertToMsl(device_, false, &conversion));
    // The build rewrites msl_source in place, so the converted text is copied first for the
    // comparisons below.
    const std::string converted = translation.msl_source;
    MslCompileOptions options;
    ASSERT_TRUE(BuildMslTranslationLibrary(device_, translation, conversion, &options));
    ASSERT_TRUE(translation.library && translation.function);
    // "main" in SPIR-V is "main0" in MSL: the cleansed name is the candidate that resolves.
    EXPECT_EQ(translation.function_name, "main0");
    EXPECT_EQ(translation.function->functionType(), c.function_type);
    EXPECT_EQ(bool(translation.argument_encoder), !c.textures.empty());
    EXPECT_EQ(translation.argument_buffer_encoded_length, c.encoded_length);
    EXPECT_EQ(translation.argument_buffer_alignment, c.textures.empty() ? 0u : 8u);
    // The library must come from the text as the build left it, not from the text the conversion
    // gave.
    EXPECT_EQ(orvix::metal::SourceOf(translation.library), translation.msl_source);
    const orvix::metal::LibraryCompileOptions& compiled = orvix::metal::CompileOptionsOf(translation.library);
    EXPECT_TRUE(compiled.fast_math_enabled);
    EXPECT_EQ(compiled.language_version, MTL::LanguageVersion2_4);
    EXPECT_EQ(options, (MslCompileOptions{MTL::LanguageVersion2_4, true, false}));

    // The guest's multiply-adds reach Metal through SPIRV-Cross's fma wrappers, which lose only
    // their optnone.
    EXPECT_GT(Count(converted, "[[clang::optnone]]"), 0u);
    EXPECT_EQ(Count(translation.msl_source, "[[clang::optnone]]"), 0u);
    // Equal counts before and after show that the wrappers and their calls remain and that just
    // the attribute was taken out.
    for (const char* wrapper : {"spvFAdd(", "spvFSub(", "spvFMul("}) {
      EXPECT_EQ(Count(translation.msl_source, wrapper), Count(converted, wrapper)) << wrapper;
    }
    EXPECT_EQ(Count(translation.msl_source, "fma("), Count(converted, "fma("));
  }
}

TEST_F(MslTranslationLibraryTest, ASecondBuildReleasesTheFirstAndAFailureLeavesNothing) {
  MslShader::MslTranslation& translation =
      Translate(ShaderType::kPixel, Program(ShaderType::kPixel, {FetchOpDimension::k2D}));
  MslShader::MslConversion conversion;
  ASSERT_TRUE(translation.ConvertToMsl(device_, false, &conversion));
  // The first build changes the text, so the second one is given this copy to start from the same
  // input.
  const std::string converted = translation.msl_source;
  ASSERT_TRUE(BuildMslTranslationLibrary(device_, translation, conversion));
  MTL::Library* first = translation.library;
  // A reference of the test's own keeps the first library alive: one count for the translation,
  // one for the test. It also keeps the address from being used again, so comparing the pointers
  // below is meaningful.
  first->retain();
  ASSERT_EQ(first->retainCount(), 2u);
  translation.msl_source = converted;
  ASSERT_TRUE(BuildMslTranslationLibrary(device_, translation, conversion));
  EXPECT_NE(translation.library, first);
  // The second build gave up the translation's reference, and the test's is what remains.
  EXPECT_EQ(first->retainCount(), 1u);
  first->release();

  // Text the library cannot be made from: nothing is kept, the text stays for the dump.
  translation.msl_source = "fragment float4 main0() {";
  // The body is never closed, so this cannot compile. The translation still holds the objects of
  // the build before, and a failing build has to clear those too, not merely add nothing.
  EXPECT_FALSE(BuildMslTranslationLibrary(device_, translation, conversion));
  EXPECT_FALSE(translation.library || translation.function || translation.argument_encoder);
  EXPECT_EQ(translation.argument_buffer_encoded_length, 0u);
  EXPECT_EQ(translation.msl_source, "fragment float4 main0() {");
  // A successful build would have left "main0" here.
  EXPECT_EQ(translation.function_name, "main");
}


// The library keeps the SPIR-V its text was made from and, for each resource the module declares,
// the Metal index SPIRV-Cross was given for it: what the stand-in binds when it runs the shader.
TEST_F(MslTranslationLibraryTest, TheLibraryCarriesItsSpirvAndWhereEachResourceWent) {
  using orvix::metal::SpirvImageDimension;
  using orvix::metal::SpirvResourceKind;
  MslShader::MslTranslation& translation =
      Translate(ShaderType::kPixel, Program(ShaderType::kPixel, {FetchOpDimension::k2D, FetchOpDimension::kCube}));
  MslShader::MslConversion conversion;
  ASSERT_TRUE(translation.ConvertToMsl(device_, false, &conversion));
  ASSERT_TRUE(BuildMslTranslationLibrary(device_, translation, conversion));
  const orvix::metal::SpirvSource* spirv = orvix::metal::SpirvOf(translation.library);
  ASSERT_NE(spirv, nullptr);
  // The pointers are compared, not the contents: the function leads to the same record as its
  // library.
  EXPECT_EQ(orvix::metal::SpirvOf(translation.function), spirv);
  const std::vector<uint8_t>& binary = translation.translated_binary();
  // A SPIR-V word is 4 bytes. The sizes must agree before the memcmp, which reads binary.size()
  // bytes from both sides.
  ASSERT_EQ(spirv->words.size() * 4, binary.size());
  EXPECT_EQ(std::memcmp(spirv->words.data(), binary.data(), binary.size()), 0);
  EXPECT_EQ(spirv->stage, MTL::FunctionTypeFragment);
  // This is the SPIR-V name, before the conversion turns it into "main0".
  EXPECT_EQ(spirv->entry_point, "main");

  size_t cubes = 0, planes = 0, samplers = 0;
  for (const orvix::metal::SpirvResourceBinding& b : spirv->bindings) {
    SCOPED_TRACE(testing::Message() << "set " << b.set << " binding " << b.binding);
    switch (b.kind) {
      case SpirvResourceKind::kUniformBuffer:
        EXPECT_EQ(b.set, SpirvSets::kConstants);
        // Constant buffers keep their order and move up by the base: binding 2 goes to
        // kConstantsBase + 2. They are bound directly, outside any argument buffer.
        EXPECT_EQ(b.metal_index, b.binding + MslBindings::kConstantsBase);
        EXPECT_EQ(b.argument_buffer, orvix::metal::kNoArgumentBuffer);
        break;
      case SpirvResourceKind::kStorageBuffer:
        EXPECT_EQ(b.set, SpirvSets::kSharedMemoryAndEdram);
        EXPECT_EQ(b.metal_index, b.binding == 0 ? MslBindings::kSharedMemory : MslBindings::kEdram);
        break;
      case SpirvResourceKind::kSampledImage:
        EXPECT_EQ(b.set, SpirvSets::kTexturesPixel);
        EXPECT_EQ(b.argument_buffer, MslBindings::kTextureArgumentBuffer);
        // Inside the argument buffer a texture keeps its binding as its id, while samplers start
        // at a base of their own, so the two ranges stay apart.
        EXPECT_EQ(b.metal_index, b.binding);
        // Whatever is not a cube is counted as a plane, so an image of an unexpected dimension
        // would upset the totals below.
        ++(b.dimension == SpirvImageDimension::kCube ? cubes : planes);
        break;
      case SpirvResourceKind::kSampler:
        EXPECT_EQ(b.set, SpirvSets::kTexturesPixel);
        EXPECT_EQ(b.argument_buffer, MslBindings::kTextureArgumentBuffer);
        EXPECT_GE(b.metal_index, MslBindings::kArgumentBufferSamplerBase);
        ++samplers;
        break;
      case SpirvResourceKind::kCombinedImageSampler: ADD_FAILURE() << "the translator declares no combined samplers";
    }
  }
  // A signed and an unsigned view of each fetch's texture, and one sampler each.
  EXPECT_EQ(planes, 2u);
  EXPECT_EQ(cubes, 2u);
  EXPECT_EQ(samplers, 2u);
}

}  // namespace
}  // namespace orvix::graphics::metal
