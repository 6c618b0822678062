// SPIR-V translation set-up and completion: every module validates, the resource interface is the
// one the command processor fills, the main loop has the shape later passes build on, and the
// modification key packs its fields where the draw path puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <spirv_cross/spirv_cross.hpp>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/spirv_validation.h"
#include "tests/support/vulkan_harness.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using orvix::test::DisassembleSpirv;
using orvix::test::IsValidSpirv;
using orvix::test::SpirvWords;
using Features = SpirvShaderTranslator::Features;
using Modification = SpirvShaderTranslator::Modification;
using DepthStencilMode = Modification::DepthStencilMode;
using HostVertexShaderType = Shader::HostVertexShaderType;
using xenos::ShaderType;

using orvix::test::ProductionFeatures;

// The interlock switch is kept apart from the features because the translator takes it as a
// constructor argument of its own. An empty setup means the production features without interlock.
struct TranslatorSetup {
  Features features = ProductionFeatures();
  bool edram_interlock = false;
};

// Each call builds its own shader and translator, so no state passes from one call to the next and
// the outputs of two calls can be compared byte for byte. The checks are EXPECT, since ASSERT
// can't be used in a function that returns a value; after a failure the caller still gets whatever
// binary there is.
std::vector<uint8_t> Translate(const std::vector<uint32_t>& words, ShaderType type, uint64_t modification,
                               const TranslatorSetup& setup = {}) {
  std::unique_ptr<SpirvShader> shader = MakeAnalyzedShader<SpirvShader>(type, words);
  SpirvShaderTranslator translator(setup.features, false, false, setup.edram_interlock, 1, 1);
  Shader::Translation& translation = *shader->GetOrCreateTranslation(modification);
  EXPECT_TRUE(translator.TranslateAnalyzedShader(translation));
  EXPECT_TRUE(translation.is_translated());
  return translation.translated_binary();
}

// A single ending exec with no instructions: whatever a module built from it contains comes from
// the translator's set-up and completion, not from guest code.
std::vector<uint32_t> EmptyProgram() {
  MicrocodeBuilder b;
  b.Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  return b.Build();
}

// A loop gives the program labels.
std::vector<uint32_t> ProgramWithLabels() {
  MicrocodeBuilder b;
  b.Cf(CfLoopStart(0, 3)).Exec({}).Cf(CfLoopEnd(0, 1)).Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  return b.Build();
}

// Fields that aren't set stay 0, so only the host type and the tessellation mode reach the key.
// The type starts at bit 32: kRectangleList is 10, which alone gives 0xA00000000. The plain vertex
// type is 0, which is why tests pass a bare 0 for it.
uint64_t VertexKey(HostVertexShaderType type, uint32_t tessellation_mode = 0) {
  Modification modification;
  modification.vertex.host_vertex_shader_type = type;
  modification.vertex.tessellation_mode = tessellation_mode;
  return modification.value;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search goes on after the end of each match, so matches don't overlap. The part must not be
  // empty, or the position would never advance.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// ---------------------------------------------------------------------------------------------
// Modules of every stage

struct ModuleCase {
  // Used as the test's name suffix, so it has to be unique in the table and made of characters
  // that GoogleTest accepts in names.
  const char* name;
  ShaderType type;
  uint64_t modification;
  // Empty braces in the table select the production features without interlock.
  TranslatorSetup setup;
  // Parts of the disassembly that must be there.
  std::vector<std::string> expected;
};
// GoogleTest finds this overload by argument lookup and prints the case's name on failure instead
// of the raw bytes of the struct.
void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

// Features(false) means SPIR-V 1.0, a largest storage buffer range of 0x8000000 and every optional
// feature off, the least a translation has to work with.
TranslatorSetup MinimalSetup() { return {Features(false), false}; }
TranslatorSetup AllFeaturesSetup() { return {Features(true), false}; }
// The setup's second member turns the interlock on; the feature flag then picks which kind the
// module asks for, per sample or per pixel. The two interlock rows in the table differ in this
// flag alone.
TranslatorSetup InterlockSetup(bool sample_interlock) {
  TranslatorSetup setup{ProductionFeatures(), true};
  setup.features.sample_interlock = sample_interlock;
  return setup;
}
uint64_t PixelKey(DepthStencilMode mode) {
  Modification modification;
  modification.pixel.depth_stencil_mode = mode;
  return modification.value;
}
// The fields set here decide the variable names that the RectangleList row expects. Mask 0b1001
// selects interpolators 0 and 3, two clip planes make clip distances 0 and 1, and killing by
// culling adds cull distance 0.
uint64_t RectangleKey() {
  Modification modification(VertexKey(HostVertexShaderType::kRectangleList));
  modification.vertex.interpolator_mask = 0b1001;
  modification.vertex.clip_plane_count = 2;
  modification.vertex.vertex_kill_as_cull = true;
  return modification.value;
}

// The expected parts are matched as plain substrings of the disassembly, so a part can name just
// the piece that matters for its row. The patch rows use tessellation modes 1, 2 and 3 and expect
// fractional even spacing for each of them, while the first line row has mode 0 and expects equal
// spacing.
const ModuleCase kModuleCases[] = {
    {"Vertex", ShaderType::kVertex, 0, {}, {"OpEntryPoint Vertex %main \"main\"", "OpExecutionMode %main DenormFlushToZero 32"}},
    {"VertexMinimalFeatures", ShaderType::kVertex, 0, MinimalSetup(), {"OpEntryPoint Vertex"}},
    {"VertexAllFeatures", ShaderType::kVertex, 0, AllFeaturesSetup(),
     {"SignedZeroInfNanPreserve 32", "RoundingModeRTE 32", "DenormFlushToZero 32"}},
    {"Pixel", ShaderType::kPixel, 0, {}, {"OpEntryPoint Fragment", "OriginUpperLeft"}},
    {"PixelMinimalFeatures", ShaderType::kPixel, 0, MinimalSetup(), {"OpEntryPoint Fragment"}},
    {"PixelEarlyTests", ShaderType::kPixel, PixelKey(DepthStencilMode::kEarlyTests), {}, {"EarlyFragmentTests"}},
    {"PixelPixelInterlock", ShaderType::kPixel, 0, InterlockSetup(false),
     {"OpCapability FragmentShaderPixelInterlockEXT", "PixelInterlockOrderedEXT"}},
    {"PixelSampleInterlock", ShaderType::kPixel, 0, InterlockSetup(true),
     {"OpCapability FragmentShaderSampleInterlockEXT", "SampleInterlockOrderedEXT"}},
    {"TessLineCp", ShaderType::kVertex, VertexKey(HostVertexShaderType::kTessLineCpIndexed), {},
     {"OpCapability Tessellation", "OpEntryPoint TessellationEvaluation", "Isolines", "SpacingEqual", "VertexOrderCw"}},
    {"TessLinePatch", ShaderType::kVertex, VertexKey(HostVertexShaderType::kTessLinePatchIndexed, 1), {},
     {"Isolines", "SpacingFractionalEven"}},
    {"TessTriangleCp", ShaderType::kVertex, VertexKey(HostVertexShaderType::kTessTriangleCpIndexed), {}, {"Triangles"}},
    {"TessTrianglePatch", ShaderType::kVertex, VertexKey(HostVertexShaderType::kTessTrianglePatchIndexed, 2), {},
     {"Triangles", "SpacingFractionalEven"}},
    {"TessQuadCp", ShaderType::kVertex, VertexKey(HostVertexShaderType::kTessQuadCpIndexed), {}, {"Quads"}},
    {"TessQuadPatch", ShaderType::kVertex, VertexKey(HostVertexShaderType::kTessQuadPatchIndexed, 3), {},
     {"Quads", "SpacingFractionalEven"}},
    {"MemExportCompute", ShaderType::kVertex, VertexKey(HostVertexShaderType::kMemExportCompute), {},
     {"OpEntryPoint GLCompute", "LocalSize 1 1 1"}},
    {"PointSprite", ShaderType::kVertex, VertexKey(HostVertexShaderType::kPointSprite), {}, {"OpEntryPoint Vertex"}},
    {"RectangleList", ShaderType::kVertex, RectangleKey(), {},
     {"vn_var_rectangle_guest_vertex_index", "vn_var_rectangle_per_vertex", "vn_var_rectangle_clip_distance_1",
      "vn_var_rectangle_cull_distance_0", "vn_var_rectangle_interpolator_0", "vn_var_rectangle_interpolator_3"}},
    // Value 7 is no host stage of its own.
    {"HostTypeSeven", ShaderType::kVertex, VertexKey(HostVertexShaderType(7)), {}, {"OpEntryPoint Vertex"}},
};

class ModuleTest : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleTest, ValidatesWithItsStageAndModes) {
  const ModuleCase& c = GetParam();
  // Both programs are needed because labels change the main loop: without them there is no switch
  // and no phi, and a stage's prologue and epilogue must be valid around either shape.
  for (const auto& words : {EmptyProgram(), ProgramWithLabels()}) {
    std::vector<uint8_t> module = Translate(words, c.type, c.modification, c.setup);
    // ASSERT ends the case here, so the text checks below don't run on a module that failed
    // validation.
    ASSERT_TRUE(IsValidSpirv(module));
    std::string text = DisassembleSpirv(module);
    for (const std::string& part : c.expected) EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, ModuleTest, ::testing::ValuesIn(kModuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpirvModuleTest, HeaderCarriesTheVersionAndGenerator) {
  for (const Features& features : {Features(true), Features(false)}) {
    std::vector<uint32_t> words = SpirvWords(Translate(EmptyProgram(), ShaderType::kVertex, 0, {features, false}));
    // A SPIR-V header is five words long; the check also guards the indexing below.
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(words[0], 0x07230203u);
    // The version word is copied from the features, so it is 0x10500 for the first pass of the
    // loop and 0x10000 for the second.
    EXPECT_EQ(words[1], features.spirv_version);
    EXPECT_EQ(words[2], 0x00000001u);
  }
}

TEST(SpirvModuleTest, FloatControlsBeforeVersion14NeedTheExtension) {
  // Starting from no features keeps the version at 1.0, where float controls aren't core yet. With
  // only this one flag raised, the extension and the capability below can have no other cause.
  Features features(false);
  features.float32_denorm_flush_to_zero = true;
  std::vector<uint8_t> module = Translate(EmptyProgram(), ShaderType::kPixel, 0, {features, false});
  ASSERT_TRUE(IsValidSpirv(module));
  std::string text = DisassembleSpirv(module);
  EXPECT_TRUE(Contains(text, "OpExtension \"SPV_KHR_float_controls\""));
  EXPECT_TRUE(Contains(text, "OpCapability DenormFlushToZero"));
  // Below 1.3 guest memory is a Uniform BufferBlock.
  EXPECT_TRUE(Contains(text, "BufferBlock"));
  // The production setup uses a version where float controls are core, so naming the extension
  // there would be needless.
  EXPECT_FALSE(Contains(DisassembleSpirv(Translate(EmptyProgram(), ShaderType::kPixel, 0)), "SPV_KHR_float_controls"));
}

// From 1.4 the entry point lists uniform and storage variables too; before, only stage variables.
TEST(SpirvModuleTest, EntryPointInterfaceFollowsTheVersion) {
  // Cuts out the one line of the entry point, because the same variable names also appear
  // elsewhere in the disassembly, in names, decorations and definitions. If no entry point is
  // found, substr throws and the test fails.
  auto entry_point_line = [](const std::vector<uint8_t>& module) {
    std::string text = DisassembleSpirv(module);
    size_t at = text.find("OpEntryPoint");
    return text.substr(at, text.find('\n', at) - at);
  };
  std::string v15 = entry_point_line(Translate(EmptyProgram(), ShaderType::kVertex, 0));
  EXPECT_TRUE(Contains(v15, "%vn_uniform_system_constants")) << v15;
  EXPECT_TRUE(Contains(v15, "%vn_shared_memory")) << v15;
  EXPECT_TRUE(Contains(v15, "%vn_uniform_fetch_constants")) << v15;
  // The minimal setup is version 1.0, where the interface may list only input and output
  // variables. Naming the uniform block there would make the module invalid.
  std::string v10 = entry_point_line(Translate(EmptyProgram(), ShaderType::kVertex, 0, MinimalSetup()));
  EXPECT_FALSE(Contains(v10, "%vn_uniform_system_constants")) << v10;
}

// ---------------------------------------------------------------------------------------------
// Resources

TEST(SpirvResourceTest, SystemConstantsLayoutAsReflected) {
  // A member's index in the table is its index in the SPIR-V struct, which needn't follow the
  // offsets: vertex_index_min and vertex_index_max are members 8 and 9 but lie at 496 and 500,
  // behind the blend constant at 480.
  struct Member {
    const char* name;
    uint32_t offset;
  };
  // In member order; the index clamps sit at the end of the block.
  const Member kMembers[] = {
      {"flags", 0},
      {"vertex_index_load_address", 4},
      {"vertex_index_endian", 8},
      {"line_loop_closing_index", 12},
      {"vertex_base_index", 16},
      {"vertex_index_reset", 20},
      {"compute_memexport_vertex_count", 24},
      {"user_clip_planes", 28},
      {"vertex_index_min", 496},
      {"vertex_index_max", 500},
      {"ndc_scale", 124},
      {"point_vertex_diameter_min", 136},
      {"ndc_offset", 140},
      {"point_vertex_diameter_max", 152},
      {"point_constant_diameter", 156},
      {"point_screen_diameter_to_ndc_radius", 164},
      {"textures_resolution_scaled", 172},
      {"texture_swizzled_signs", 176},
      {"texture_swizzles", 208},
      {"alpha_test_reference", 272},
      {"alpha_to_mask", 276},
      {"edram_32bpp_tile_pitch_dwords_scaled", 280},
      {"edram_depth_base_dwords_scaled", 284},
      {"color_exp_bias", 288},
      {"edram_poly_offset_front_scale", 304},
      {"edram_poly_offset_back_scale", 308},
      {"edram_poly_offset_front_offset", 312},
      {"edram_poly_offset_back_offset", 316},
      {"edram_stencil_front", 320},
      {"edram_stencil_back", 328},
      {"edram_rt_base_dwords_scaled", 336},
      {"edram_rt_format_flags", 352},
      {"edram_rt_blend_factors_ops", 368},
      {"edram_rt_keep_mask", 384},
      {"edram_rt_clamp", 416},
      {"edram_blend_constant", 480},
  };
  spirv_cross::Compiler compiler(SpirvWords(Translate(EmptyProgram(), ShaderType::kPixel, 0)));
  spirv_cross::ShaderResources resources = compiler.get_shader_resources();
  // The module has several uniform blocks, so the block is picked by its variable's name rather
  // than by its position in the reflected list.
  auto block = std::find_if(resources.uniform_buffers.begin(), resources.uniform_buffers.end(),
                            [&](const spirv_cross::Resource& r) {
                              return compiler.get_name(r.id) == "vn_uniform_system_constants";
                            });
  ASSERT_NE(block, resources.uniform_buffers.end());
  // The base type id names the struct and the resource id names the variable, so the two names are
  // checked separately.
  const spirv_cross::SPIRType& type = compiler.get_type(block->base_type_id);
  EXPECT_EQ(compiler.get_name(block->base_type_id), "VnSystemConstants");
  // ASSERT, since the loop below uses the table's indices on the reflected type.
  ASSERT_EQ(type.member_types.size(), std::size(kMembers));
  for (uint32_t i = 0; i < std::size(kMembers); ++i) {
    EXPECT_EQ(compiler.get_member_name(block->base_type_id, i), kMembers[i].name) << i;
    EXPECT_EQ(compiler.type_struct_member_offset(type, i), kMembers[i].offset) << kMembers[i].name;
  }
  // The last member by offset starts at 500 and takes four bytes, hence 504. The next check ties
  // this to the C++ struct: host and shader have to agree on the size, so a member added on one
  // side alone fails here.
  EXPECT_EQ(compiler.get_declared_struct_size(type), 504u);
  EXPECT_EQ(compiler.get_declared_struct_size(type), sizeof(SpirvShaderTranslator::SystemConstants));
  // Arrays carry their stride.
  EXPECT_EQ(compiler.type_struct_member_array_stride(type, 7), 16u);
  // The numbers 7 and 34 are positions in the table, user_clip_planes and edram_rt_clamp. A member
  // inserted before either of them moves these indices as well as the offsets.
  EXPECT_EQ(compiler.type_struct_member_array_stride(type, 34), 16u);
}

struct Binding {
  std::string name;
  uint32_t set;
  uint32_t binding;
  // The defaulted comparison lets whole vectors of bindings be compared with one EXPECT_EQ, so a
  // buffer too many fails as surely as a wrong number.
  bool operator==(const Binding&) const = default;
};
void PrintTo(const Binding& b, std::ostream* os) { *os << b.name << " " << b.set << "." << b.binding; }

// Reflects the storage and uniform buffers of a module into one list that can be compared directly
// with an expected one.
std::vector<Binding> Bindings(const std::vector<uint8_t>& module) {
  spirv_cross::Compiler compiler(SpirvWords(module));
  spirv_cross::ShaderResources resources = compiler.get_shader_resources();
  std::vector<Binding> bindings;
  for (const auto* list : {&resources.storage_buffers, &resources.uniform_buffers}) {
    for (const spirv_cross::Resource& r : *list) {
      bindings.push_back({compiler.get_name(r.id), compiler.get_decoration(r.id, spv::DecorationDescriptorSet),
                          compiler.get_decoration(r.id, spv::DecorationBinding)});
    }
  }
  // Reflection groups the buffers by kind, so they are sorted by set first and then by binding:
  // 0.0 comes before 1.0, and 1.0 before 1.3. Expected lists have to be written in this order.
  std::sort(bindings.begin(), bindings.end(),
            [](const Binding& a, const Binding& b) { return std::tie(a.set, a.binding) < std::tie(b.set, b.binding); });
  return bindings;
}

// Reads c3 as its only float constant and uses r0, so the module gains both a float constant block
// and a register file, neither of which the empty program has.
std::vector<uint32_t> ProgramReadingFloatConstant() {
  MicrocodeBuilder b;
  b.Exec({VectorAlu(AluVectorOpcode::kAdd, RegDest(0), {Reg(0), Const(3)})}, {.opcode = ControlFlowOpcode::kExecEnd});
  return b.Build();
}

TEST(SpirvResourceTest, DescriptorSetsAndBindings) {
  // Without a float constant in use, bindings 1 and 2 of set 1 stay empty and the later ones keep
  // their numbers. They don't close up, so the host can use the same binding numbers for every
  // shader.
  const std::vector<Binding> kWithoutFloatConstants = {{"vn_shared_memory", 0, 0},
                                                       {"vn_uniform_system_constants", 1, 0},
                                                       {"vn_uniform_bool_loop_constants", 1, 3},
                                                       {"vn_uniform_fetch_constants", 1, 4}};
  EXPECT_EQ(Bindings(Translate(EmptyProgram(), ShaderType::kVertex, 0)), kWithoutFloatConstants);
  EXPECT_EQ(Bindings(Translate(EmptyProgram(), ShaderType::kPixel, 0)), kWithoutFloatConstants);

  std::vector<Binding> vertex = kWithoutFloatConstants;
  // Position 2 lies between 1.0 and 1.3, which keeps the list in the order that Bindings returns.
  vertex.insert(vertex.begin() + 2, {"vn_uniform_float_constants", 1, 1});
  EXPECT_EQ(Bindings(Translate(ProgramReadingFloatConstant(), ShaderType::kVertex, 0)), vertex);
  std::vector<Binding> pixel = kWithoutFloatConstants;
  // Vertex shaders read float constants at binding 1 and pixel shaders at binding 2, so the two
  // stages can have different constants bound in the same set.
  pixel.insert(pixel.begin() + 2, {"vn_uniform_float_constants", 1, 2});
  EXPECT_EQ(Bindings(Translate(ProgramReadingFloatConstant(), ShaderType::kPixel, 0)), pixel);
}

TEST(SpirvResourceTest, GuestConstantBlocksLayout) {
  std::vector<uint8_t> module = Translate(ProgramReadingFloatConstant(), ShaderType::kVertex, 0);
  spirv_cross::Compiler compiler(SpirvWords(module));
  for (const spirv_cross::Resource& r : compiler.get_shader_resources().uniform_buffers) {
    const spirv_cross::SPIRType& type = compiler.get_type(r.base_type_id);
    std::string type_name = compiler.get_name(r.base_type_id);
    std::string name = compiler.get_name(r.id);
    // The chain checks only blocks that are present, so it would pass over a renamed one. The
    // names themselves are pinned by the test of descriptor sets and bindings.
    if (name == "vn_uniform_float_constants") {
      EXPECT_EQ(type_name, "VnFloatConstants");
      EXPECT_EQ(compiler.get_member_name(r.base_type_id, 0), "float_constants");
      // The shader reads only c3: one element per constant used.
      EXPECT_EQ(compiler.get_declared_struct_size(type), 16u);
    } else if (name == "vn_uniform_bool_loop_constants") {
      EXPECT_EQ(type_name, "VnBoolLoopConstants");
      EXPECT_EQ(compiler.get_member_name(r.base_type_id, 1), "loop_constants");
      // The loop constants start after 32 bytes of bool constants and fill the remaining 128 bytes
      // of the 160.
      EXPECT_EQ(compiler.type_struct_member_offset(type, 1), 32u);
      EXPECT_EQ(compiler.get_declared_struct_size(type), 160u);
    } else if (name == "vn_uniform_fetch_constants") {
      EXPECT_EQ(type_name, "VnFetchConstants");
      EXPECT_EQ(compiler.get_declared_struct_size(type), 768u);
    }
    EXPECT_TRUE(compiler.get_decoration_bitset(r.base_type_id).get(spv::DecorationBlock)) << name;
  }
}

TEST(SpirvResourceTest, GuestMemorySplitByTheLargestStorageBuffer) {
  struct Case {
    uint32_t range;
    uint32_t buffers;
  };
  // Guest memory spans 0x20000000 bytes, and the count is 1, 2 or 4. A range of 0x10000000 covers
  // it in two buffers. One byte less would need three, which goes up to four. The rows sit on both
  // sides of each limit to catch an error of one.
  const Case kCases[] = {{0x0FFFFFFF, 4}, {0x8000000, 4}, {0x10000000, 2}, {0x1FFFFFFF, 2},
                         {0x20000000, 1}, {0xFFFFFFFF, 1}};
  for (const Case& c : kCases) {
    EXPECT_EQ(SpirvShaderTranslator::GetSharedMemoryStorageBufferCount(c.range), c.buffers) << std::hex << c.range;
    TranslatorSetup setup;
    setup.features.max_storage_buffer_range = c.range;
    std::vector<uint8_t> module = Translate(EmptyProgram(), ShaderType::kVertex, 0, setup);
    ASSERT_TRUE(IsValidSpirv(module));
    spirv_cross::Compiler compiler(SpirvWords(module));
    spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    // An array of buffers is one descriptor binding, so reflection reports a single resource
    // whatever the count.
    ASSERT_EQ(resources.storage_buffers.size(), 1u);
    // The array dimension belongs to the variable's own type, so type_id is read here; the base
    // type id would give the bare struct.
    const spirv_cross::SPIRType& type = compiler.get_type(resources.storage_buffers[0].type_id);
    // When one buffer is enough, the variable isn't an array at all and the dimension list is
    // empty.
    uint32_t count = type.array.empty() ? 1 : type.array[0];
    EXPECT_EQ(count, c.buffers) << std::hex << c.range;
  }
}

// eA (32) from a stream constant, then eM0 (33) and eM2.
std::vector<uint32_t> ProgramExporting() {
  // The maximum of r0 with itself simply copies r0 to the export register: index 0 writes register
  // 33 and index 2 writes register 35.
  auto write_export_data = [](uint32_t index) {
    return VectorAlu(AluVectorOpcode::kMax, Export(33 + index), {Reg(0), Reg(0)});
  };
  MicrocodeBuilder b;
  // eM1 is left out on purpose, so the test can tell that variables are declared for the written
  // data registers only, and not for a whole range up to the highest one.
  b.Exec({VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0), Const(1, "wwww"), Const(9)}), write_export_data(0), write_export_data(2)},
         {.opcode = ControlFlowOpcode::kExecEnd});
  return b.Build();
}

TEST(SpirvResourceTest, MemoryExportNeedsStorageWritesOfTheStage) {
  // In the pixel and vertex rows the two flags are always opposite, which shows that a stage
  // follows its own flag and ignores the other's. The compute row has both off and may still
  // write.
  struct Case {
    const char* name;
    ShaderType type;
    uint64_t modification;
    bool vertex_writes;
    bool fragment_writes;
    bool allowed;
  };
  const uint64_t compute = VertexKey(HostVertexShaderType::kMemExportCompute);
  const Case kCases[] = {
      {"pixel with fragment writes", ShaderType::kPixel, 0, false, true, true},
      {"pixel without fragment writes", ShaderType::kPixel, 0, true, false, false},
      {"vertex with vertex writes", ShaderType::kVertex, 0, true, false, true},
      {"vertex without vertex writes", ShaderType::kVertex, 0, false, true, false},
      {"compute kernel always", ShaderType::kVertex, compute, false, false, true},
  };
  for (const Case& c : kCases) {
    TranslatorSetup setup;
    setup.features.vertex_stage_storage_writes = c.vertex_writes;
    setup.features.fragment_stage_storage_writes = c.fragment_writes;
    std::vector<uint8_t> module = Translate(ProgramExporting(), c.type, c.modification, setup);
    ASSERT_TRUE(IsValidSpirv(module)) << c.name;
    std::string text = DisassembleSpirv(module);
    // Where writes aren't allowed, the exporting program still translates to a valid module: guest
    // memory is marked read-only and no export variables are declared.
    EXPECT_EQ(Contains(text, "OpMemberDecorate %VnSharedMemory 0 NonWritable"), !c.allowed) << c.name;
    EXPECT_EQ(Contains(text, "vn_var_memexport_address"), c.allowed) << c.name;
    EXPECT_EQ(Contains(text, "vn_var_memexport_data_0"), c.allowed) << c.name;
    EXPECT_EQ(Contains(text, "vn_var_memexport_data_2"), c.allowed) << c.name;
    EXPECT_FALSE(Contains(text, "vn_var_memexport_data_1")) << c.name;
    EXPECT_EQ(Contains(text, "vn_var_memexport_data_written"), c.allowed) << c.name;
    EXPECT_TRUE(Contains(text, "OpDecorate %vn_shared_memory Restrict")) << c.name;
  }
}

TEST(SpirvResourceTest, FunctionVariablesOfMain) {
  std::string text = DisassembleSpirv(Translate(EmptyProgram(), ShaderType::kVertex, 0));
  // The empty program uses none of these, so finding them shows that they are declared for every
  // vertex translation and not on demand.
  for (const char* name : {"vn_var_predicate", "vn_var_loop_count", "vn_var_address_register", "vn_var_loop_address",
                           "vn_var_previous_scalar", "vn_var_vfetch_address", "vn_var_tfetch_lod",
                           "vn_var_tfetch_gradients_h", "vn_var_tfetch_gradients_v"}) {
    // Matching the definition, and not just the name, keeps an OpName line from satisfying the
    // check by itself.
    EXPECT_TRUE(Contains(text, std::string("%") + name + " = OpVariable")) << name;
  }
  // No register is used and none addressed dynamically.
  EXPECT_FALSE(Contains(text, "vn_var_registers"));
  EXPECT_FALSE(Contains(text, "vn_var_rectangle"));
  EXPECT_TRUE(Contains(DisassembleSpirv(Translate(ProgramReadingFloatConstant(), ShaderType::kVertex, 0)),
                       "%vn_var_registers = OpVariable"));
}

// A register file as long as a laid-out constant array (user_clip_planes has 6 vec4s) still gets
// a type of its own, without the array stride of uniform blocks.
TEST(SpirvResourceTest, FunctionArraysCarryNoLayout) {
  MicrocodeBuilder b;
  // Writing r5 makes a register file of r0 to r5, six vec4s, the same element type and length as
  // user_clip_planes. That is the case where an array type could be shared by mistake.
  b.Exec({VectorAlu(AluVectorOpcode::kAdd, RegDest(5), {Reg(0), Reg(1)})}, {.opcode = ControlFlowOpcode::kExecEnd});
  Modification modification(VertexKey(HostVertexShaderType::kRectangleList));
  modification.vertex.interpolator_mask = 1;
  std::string text = DisassembleSpirv(Translate(b.Build(), ShaderType::kVertex, modification.value));
  std::smatch registers;
  // Captures the name of the type the pointer refers to, for example _arr_v4float_uint_6, so that
  // the check below can look for a stride on exactly that type. The trailing space ends the name.
  ASSERT_TRUE(std::regex_search(text, registers, std::regex("%vn_var_registers = OpVariable %_ptr_Function_(\\S+) ")))
      << text;
  EXPECT_FALSE(Contains(text, "OpDecorate %" + registers[1].str() + " ArrayStride")) << text;
  std::smatch per_vertex;
  ASSERT_TRUE(std::regex_search(text, per_vertex,
                                std::regex("%vn_var_rectangle_per_vertex = OpVariable %_ptr_Function_(\\S+) ")));
  EXPECT_FALSE(Contains(text, "OpDecorate %" + per_vertex[1].str() + " ArrayStride")) << text;
}

TEST(SpirvResourceTest, RectangleDistancesFollowTheKey) {
  // One clip distance is expected for each plane, whether or not the planes only cull. Killing by
  // culling adds a single cull distance: six cull-only planes with it on give six clip arrays and
  // one cull array.
  struct Case {
    uint32_t clip_planes;
    bool cull_only;
    bool kill_as_cull;
    uint32_t clip_arrays;
    uint32_t cull_arrays;
  };
  // Cull-only planes are clip distances too: some hosts have no cull distances.
  const Case kCases[] = {{0, false, false, 0, 0}, {6, false, false, 6, 0}, {6, true, false, 6, 0},
                         {3, false, true, 3, 1},  {6, true, true, 6, 1},   {7, true, true, 7, 1}};
  for (const Case& c : kCases) {
    Modification modification(VertexKey(HostVertexShaderType::kRectangleList));
    modification.vertex.clip_plane_count = c.clip_planes;
    modification.vertex.clip_plane_cull_only = c.cull_only;
    modification.vertex.vertex_kill_as_cull = c.kill_as_cull;
    std::vector<uint8_t> module = Translate(EmptyProgram(), ShaderType::kVertex, modification.value);
    ASSERT_TRUE(IsValidSpirv(module));
    std::string text = DisassembleSpirv(module);
    // Each variable has one OpName but may be used many times, so counting names counts variables.
    EXPECT_EQ(CountOf(text, "OpName %vn_var_rectangle_clip_distance_"), c.clip_arrays) << c.clip_planes;
    EXPECT_EQ(CountOf(text, "OpName %vn_var_rectangle_cull_distance_"), c.cull_arrays) << c.clip_planes;
  }
}

// ---------------------------------------------------------------------------------------------
// The main loop

TEST(SpirvMainLoopTest, WithoutLabelsNoSwitchAndNoPhi) {
  std::string text = DisassembleSpirv(Translate(EmptyProgram(), ShaderType::kVertex, 0));
  // The loop is there even when nothing can jump. Without labels there is no program counter to
  // carry from one pass to the next, so it needs neither a phi nor a switch.
  EXPECT_EQ(CountOf(text, "OpLoopMerge"), 1u);
  EXPECT_TRUE(Contains(text, "DontUnroll"));
  EXPECT_FALSE(Contains(text, "OpSwitch"));
  EXPECT_FALSE(Contains(text, "OpPhi"));
}

TEST(SpirvMainLoopTest, LabelsWithoutJumpsLeaveThroughTheDefault) {
  // A call target is a label, and calls are not followed.
  MicrocodeBuilder program;
  // Target 2 is the ending exec, counted from the call at 0. That makes a label, and so a switch,
  // although no instruction ever selects it.
  program.Cf(CfCall({.target = 2})).Exec({}).Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::vector<uint8_t> module = Translate(program.Build(), ShaderType::kVertex, 0);
  ASSERT_TRUE(IsValidSpirv(module));
  std::string text = DisassembleSpirv(module);
  EXPECT_EQ(CountOf(text, "OpSwitch"), 1u);
  EXPECT_EQ(CountOf(text, "OpPhi %int"), 1u);
  // The next program counter is the constant -1, which matches no label, so the switch takes its
  // default and the program is left.
  EXPECT_TRUE(Contains(text, "OpCopyObject %int %int_n1")) << text;
  EXPECT_TRUE(Contains(text, "OpSelectionMerge")) << text;
}

TEST(SpirvMainLoopTest, FlagsAreLoadedOnceAtTheStart) {
  std::string text = DisassembleSpirv(Translate(ProgramWithLabels(), ShaderType::kPixel, 0));
  // The flags are member 0 of the system constants, hence the index %int_0. The program loops, so
  // a load placed in the loop body or repeated at each use would show up as further access chains
  // or repeated work.
  EXPECT_EQ(CountOf(text, "OpAccessChain %_ptr_Uniform_uint %vn_uniform_system_constants %int_0"), 1u) << text;
}

// ---------------------------------------------------------------------------------------------
// The depth-only pixel shader

TEST(SpirvDepthOnlyShaderTest, DeclaresOnlySystemConstantsAndMain) {
  for (DepthStencilMode mode : {DepthStencilMode::kPlain, DepthStencilMode::kEarlyTests}) {
    SpirvShaderTranslator translator(ProductionFeatures(), false, false, false, 1, 1);
    std::vector<uint8_t> module = translator.CreateDepthOnlyFragmentShader(mode);
    ASSERT_TRUE(IsValidSpirv(module));
    std::string text = DisassembleSpirv(module);
    // The line break at the end of the pattern matters: it proves that the interface stops after
    // the system constants, with no inputs, outputs or guest memory.
    EXPECT_TRUE(Contains(text, "OpEntryPoint Fragment %main \"main\" %vn_uniform_system_constants\n")) << text;
    EXPECT_FALSE(Contains(text, "vn_shared_memory"));
    EXPECT_FALSE(Contains(text, "vn_var_"));
    // No guest program is run, so there is no main loop either.
    EXPECT_FALSE(Contains(text, "OpLoopMerge"));
    EXPECT_FALSE(Contains(text, "DepthReplacing"));
    EXPECT_EQ(Contains(text, "EarlyFragmentTests"), mode == DepthStencilMode::kEarlyTests);
  }
}

TEST(SpirvDepthOnlyShaderTest, TranslatorIsReusableAfterwards) {
  // One translator builds both modules, so anything the first leaves behind in it would reach the
  // second. Finding the predicate variable shows that the second is a full translation, because
  // the depth-only shader declares none of those variables.
  SpirvShaderTranslator translator(ProductionFeatures(), false, false, false, 1, 1);
  ASSERT_TRUE(IsValidSpirv(translator.CreateDepthOnlyFragmentShader(DepthStencilMode::kPlain)));
  std::unique_ptr<SpirvShader> shader = MakeAnalyzedShader<SpirvShader>(ShaderType::kPixel, EmptyProgram());
  Shader::Translation& translation = *shader->GetOrCreateTranslation(0);
  ASSERT_TRUE(translator.TranslateAnalyzedShader(translation));
  EXPECT_TRUE(Contains(DisassembleSpirv(translation.translated_binary()), "vn_var_predicate"));
}

// ---------------------------------------------------------------------------------------------
// The modification key

struct KeyField {
  const char* name;
  // Position and width are written out by hand in the table and not taken from Modification, so
  // moving a field in the key fails the test.
  unsigned shift;
  unsigned bits;
  // Sets the field to a value, and reads it.
  void (*set)(Modification&, uint32_t);
  uint32_t (*get)(const Modification&);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of KeyField.
// The cast to the field's value_type makes one setter body work for numbers, flags and enums, and
// the name is joined from the arguments, as in vertex.tessellation_mode.
#define ORVIX_KEY_FIELD(stage, field, shift, bits)                                              \
  KeyField {                                                                                    \
    #stage "." #field, shift, bits,                                                             \
        [](Modification& m, uint32_t v) { m.stage.field = decltype(m.stage.field)::value_type(v); }, \
        [](const Modification& m) { return uint32_t(m.stage.field.value()); }                  \
  }

// The two stages lay their fields over the same 64-bit value, so a key means nothing without its
// stage: bit 32 starts the host type in a vertex key and the register count in a pixel key. The
// vertex rows cover bits 0 to 37 and the pixel rows bits 0 to 58, without gaps or overlaps.
const KeyField kKeyFields[] = {
    ORVIX_KEY_FIELD(vertex, interpolator_mask, 0, 16),
    ORVIX_KEY_FIELD(vertex, point_size_output, 16, 1),
    ORVIX_KEY_FIELD(vertex, addressable_register_count, 17, 8),
    ORVIX_KEY_FIELD(vertex, clip_plane_count, 25, 3),
    ORVIX_KEY_FIELD(vertex, clip_plane_cull_only, 28, 1),
    ORVIX_KEY_FIELD(vertex, vertex_kill_as_cull, 29, 1),
    ORVIX_KEY_FIELD(vertex, point_corner_cull_distances, 30, 1),
    ORVIX_KEY_FIELD(vertex, point_corner_clip_distances, 31, 1),
    ORVIX_KEY_FIELD(vertex, host_vertex_shader_type, 32, 4),
    ORVIX_KEY_FIELD(vertex, tessellation_mode, 36, 2),
    ORVIX_KEY_FIELD(pixel, interpolator_mask, 0, 16),
    ORVIX_KEY_FIELD(pixel, centroid_interpolator_mask, 16, 16),
    ORVIX_KEY_FIELD(pixel, addressable_register_count, 32, 8),
    ORVIX_KEY_FIELD(pixel, param_gen_enable, 40, 1),
    ORVIX_KEY_FIELD(pixel, param_gen_interpolator, 41, 4),
    ORVIX_KEY_FIELD(pixel, param_gen_point, 45, 1),
    ORVIX_KEY_FIELD(pixel, depth_stencil_mode, 46, 3),
    ORVIX_KEY_FIELD(pixel, rt0_rgb_premultiply, 49, 5),
    ORVIX_KEY_FIELD(pixel, rt0_alpha_premultiply, 54, 5),
};
#undef ORVIX_KEY_FIELD

TEST(ModificationKeyTest, FieldsPackAndUnpackAtTheirBits) {
  for (const KeyField& field : kKeyFields) {
    const uint32_t max = uint32_t((1ull << field.bits) - 1);
    // For the 3-bit clip_plane_count these are 1, 7 and 3: the lowest bit alone, all bits, and all
    // but the highest. For a one-bit field they come to 1, 1 and 0, so both states are tried.
    for (uint32_t value : {1u, max, max >> 1}) {
      // Packing: the field's value lands at its bits and nowhere else.
      Modification packed;
      field.set(packed, value);
      EXPECT_EQ(packed.value, uint64_t(value) << field.shift) << field.name << " = " << value;
      // Unpacking from a key where every other bit is set.
      uint64_t field_mask = uint64_t(max) << field.shift;
      // With all neighbouring bits set, a getter that masks too widely or shifts by the wrong
      // amount returns too large a value. For clip_plane_count at bit 25 the mask is 0xE000000.
      Modification unpacked((~field_mask) | (uint64_t(value) << field.shift));
      EXPECT_EQ(field.get(unpacked), value) << field.name << " = " << value;
      // Writing the field keeps every other bit.
      Modification others(~uint64_t(0));
      field.set(others, 0);
      EXPECT_EQ(others.value, ~field_mask) << field.name;
    }
  }
}

TEST(ModificationKeyTest, DefaultKeysKeepTheLowBits) {
  SpirvShaderTranslator translator(ProductionFeatures(), false, false, false, 1, 1);
  Modification vertex(translator.GetDefaultVertexShaderModification(300, HostVertexShaderType::kPlainVertex));
  // The register count has eight bits, so 300 keeps only its low byte: 300 - 256 = 44. The check
  // on the whole key after it shows that the bits cut off didn't spill into the clip plane count
  // above.
  EXPECT_EQ(vertex.vertex.addressable_register_count, 44u);
  EXPECT_EQ(vertex.value, uint64_t(44) << 17);
  vertex = Modification(translator.GetDefaultVertexShaderModification(64, HostVertexShaderType::kRectangleList));
  EXPECT_EQ(vertex.value, (uint64_t(64) << 17) | (uint64_t(10) << 32));
  // The host type has four bits: 0x1A loses its upper bit and becomes 0xA, which is 10, the value
  // of kRectangleList.
  vertex = Modification(translator.GetDefaultVertexShaderModification(0, HostVertexShaderType(0x1A)));
  EXPECT_EQ(vertex.vertex.host_vertex_shader_type, HostVertexShaderType::kRectangleList);
  Modification pixel(translator.GetDefaultPixelShaderModification(0x1FF));
  // The nine bits of 0x1FF are cut to 0xFF, leaving bit 40, param_gen_enable, clear.
  EXPECT_EQ(pixel.value, uint64_t(0xFF) << 32);
}

TEST(ModificationKeyTest, FeatureDefaults) {
  // Other tests build on these two sets of defaults: the minimal and the all-features setups come
  // straight from them.
  Features all(true);
  EXPECT_EQ(all.spirv_version, 0x10500u);
  EXPECT_EQ(all.max_storage_buffer_range, 0xFFFFFFFFu);
  EXPECT_TRUE(all.full_32bit_vertex_indices && all.vertex_stage_storage_writes && all.fragment_stage_storage_writes &&
              all.view_format_swizzle && all.float32_signed_zero_inf_nan_preserve &&
              all.float32_denorm_flush_to_zero && all.float32_rounding_rte && all.sample_interlock &&
              all.demote_to_helper && all.shader_sample_mask);
  Features none(false);
  EXPECT_EQ(none.spirv_version, 0x10000u);
  EXPECT_EQ(none.max_storage_buffer_range, 0x8000000u);
  EXPECT_FALSE(none.full_32bit_vertex_indices || none.vertex_stage_storage_writes ||
               none.fragment_stage_storage_writes || none.view_format_swizzle ||
               none.float32_signed_zero_inf_nan_preserve || none.float32_denorm_flush_to_zero ||
               none.float32_rounding_rte || none.sample_interlock || none.demote_to_helper ||
               none.shader_sample_mask);
}

// The register file of a translation with dynamic addressing is sized from the key of its stage.
TEST(ModificationKeyTest, RegisterCountFromTheKeyOfTheStage) {
  MicrocodeBuilder b;
  // The index of r1 is relative, so the highest register used isn't known at translation time and
  // the file has to be sized from the key.
  b.Exec({VectorAlu(AluVectorOpcode::kAdd, RegDest(0), {Reg(1).Rel(), Reg(0)})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  std::vector<uint32_t> words = b.Build();
  SpirvShaderTranslator translator(ProductionFeatures(), false, false, false, 1, 1);
  struct Case {
    ShaderType type;
    uint64_t modification;
    const char* registers;
  };
  const Case kCases[] = {
      {ShaderType::kVertex, translator.GetDefaultVertexShaderModification(40, HostVertexShaderType::kPlainVertex),
       "__arr_v4float_uint_40"},
      {ShaderType::kPixel, translator.GetDefaultPixelShaderModification(24), "__arr_v4float_uint_24"},
  };
  for (const Case& c : kCases) {
    std::unique_ptr<SpirvShader> shader = MakeAnalyzedShader<SpirvShader>(c.type, words);
    // A precondition of the case: a shader without dynamic addressing wouldn't take its register
    // count from the key, and the check below would prove nothing.
    ASSERT_TRUE(shader->uses_register_dynamic_addressing());
    Shader::Translation& translation = *shader->GetOrCreateTranslation(c.modification);
    ASSERT_TRUE(translator.TranslateAnalyzedShader(translation));
    std::string text = DisassembleSpirv(translation.translated_binary());
    // The space after the type name keeps a count of 40 from also matching 400.
    EXPECT_TRUE(Contains(text, std::string("%vn_var_registers = OpVariable %_ptr_Function") + c.registers + " ")) << text;
  }
}

}  // namespace
}  // namespace orvix::graphics

namespace orvix::graphics {
namespace {

// Opens an exec conditional, and a predicated run inside it, the way the control-flow pass does,
// and leaves both open for completion to close.
class OpenConditionalsTranslator : public SpirvShaderTranslator {
 public:
  using SpirvShaderTranslator::SpirvShaderTranslator;
  // Opens a second conditional inside the first one's body. Like the next flag it has to be set
  // before the translation starts, because the hooks read it while the program is being processed.
  bool open_predication = false;
  // Closes everything in the exec's own end hook, so that completion later finds nothing open.
  bool close_in_exec_end = false;

 protected:
  void ProcessExecInstructionBegin(const ParsedExecInstruction&) override {
    // A program can have several execs. The conditionals of the one before must be closed first,
    // or the assignments below would overwrite their merge blocks while they are still open.
    CloseExecConditionals();
    exec_conditional_merge_ = OpenConditional(var_main_.predicate);
    // The first OpenConditional has moved the build point into its body, so this one is nested
    // there and its merge block belongs inside the outer body. That is why the inner one has to be
    // closed first.
    if (open_predication) instruction_predication_merge_ = OpenConditional(var_main_.predicate);
    exec_predicate_written_ = true;
  }
  void ProcessExecInstructionEnd(const ParsedExecInstruction&) override {
    if (close_in_exec_end) {
      CloseExecConditionals();
      // Both pointers have to be null after the close, since they mark what is still open; one
      // left set would make completion close the same conditional again.
      EXPECT_EQ(exec_conditional_merge_, nullptr);
      EXPECT_EQ(instruction_predication_merge_, nullptr);
      EXPECT_FALSE(exec_predicate_written_);
    }
  }

 private:
  // Branches on the variable and goes on building in the new body. The merge block is returned
  // without being added to the function: whoever closes the conditional has to place it, after all
  // blocks of the body.
  spv::Block* OpenConditional(spv::Id predicate_variable) {
    SpirvBuilder& b = builder();
    spv::Id condition = b.createLoad(predicate_variable, spv::NoPrecision);
    auto* body = new spv::Block(b.getUniqueId(), *function_main_);
    auto* merge = new spv::Block(b.getUniqueId(), *function_main_);
    // SPIR-V wants the merge instruction directly before the branch that ends the block, so
    // nothing may be emitted between these two calls.
    b.createSelectionMerge(merge, spv::SelectionControlDontFlattenMask);
    b.createConditionalBranch(condition, body, merge);
    function_main_->addBlock(body);
    // Without the new build point, further code would land in the block that the branch has just
    // ended.
    b.setBuildPoint(body);
    return merge;
  }
};

TEST(SpirvMainLoopTest, CompletionClosesOpenConditionalsInnermostFirst) {
  struct Case {
    const char* name;
    bool open_predication;
    bool close_in_exec_end;
    bool labels;
  };
  const Case kCases[] = {
      {"exec conditional", false, false, false},
      {"predicated run inside the exec conditional", true, false, false},
      {"closed at the exec's end", true, true, false},
      {"with labels", true, false, true},
  };
  for (const Case& c : kCases) {
    OpenConditionalsTranslator translator(ProductionFeatures(), false, false, false, 1, 1);
    translator.open_predication = c.open_predication;
    translator.close_in_exec_end = c.close_in_exec_end;
    std::unique_ptr<SpirvShader> shader =
        MakeAnalyzedShader<SpirvShader>(ShaderType::kVertex, c.labels ? ProgramWithLabels() : EmptyProgram());
    Shader::Translation& translation = *shader->GetOrCreateTranslation(0);
    ASSERT_TRUE(translator.TranslateAnalyzedShader(translation)) << c.name;
    // Validation is the real check: a conditional left open has no merge block in the function,
    // and closing the outer one first would break the nesting that structured control flow
    // demands.
    EXPECT_TRUE(IsValidSpirv(translation.translated_binary())) << c.name;
  }
}


// ---------------------------------------------------------------------------------------------
// Control-flow structure

TEST(SpirvControlFlowTest, ConditionalsAreSharedUntilTheirTestChanges) {
  ucode::AluInstruction increment = VectorAlu(AluVectorOpcode::kAdd, RegDest(1), {Reg(1), Reg(2)});
  ucode::AluInstruction clear_predicate = ScalarAlu(AluScalarOpcode::kSetpClr, RegDest(0, 0), Reg(0, "x"));
  // Bool constants can't be written by the shader, while the predicate can. That is why two execs
  // on constant 7 may share one conditional, but a predicate write between two predicated execs
  // forces a new one.
  ExecFields on_bool{.opcode = ControlFlowOpcode::kCondExec, .bool_address = 7, .condition = true};
  ExecFields on_predicate{.opcode = ControlFlowOpcode::kCondExecPred, .condition = true};
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    size_t selections;
  };
  // A conditional for each test would make two selections in the first two rows; sharing brings
  // them down to one. In the last row the exec opens one, which leaves one for its two
  // instructions: the first repeats the test the exec has already made, and only the opposite one
  // needs its own.
  const Case kCases[] = {
      {"two execs on one bool constant", MicrocodeBuilder().Exec({increment}, on_bool).Exec({increment}, on_bool).Build(),
       1},
      {"two predicated execs", MicrocodeBuilder().Exec({increment}, on_predicate).Exec({increment}, on_predicate).Build(),
       1},
      {"a predicated exec after a predicate write",
       MicrocodeBuilder().Exec({clear_predicate}, on_predicate).Exec({increment}, on_predicate).Build(), 2},
      {"predicated instructions inside a predicated exec",
       MicrocodeBuilder().Exec({Predicated(increment, true), Predicated(increment, false)}, on_predicate).Build(), 2},
  };
  // The stage's prologue and epilogue have selections of their own.
  size_t stage_selections = CountOf(
      DisassembleSpirv(Translate(MicrocodeBuilder().Exec({increment}, {}).Build(), ShaderType::kVertex, 0)),
      "OpSelectionMerge");
  for (const Case& c : kCases) {
    std::vector<uint8_t> module = Translate(c.words, ShaderType::kVertex, 0);
    ASSERT_TRUE(IsValidSpirv(module)) << c.name;
    // The baseline is the same increment in an unconditional exec, so what remains after the
    // subtraction comes from the guest conditionals alone.
    EXPECT_EQ(CountOf(DisassembleSpirv(module), "OpSelectionMerge") - stage_selections, c.selections) << c.name;
  }
}

// Code after the program's end, a jump or a loop branch lands in blocks the module leaves out;
// the decorations of their results go with them.
TEST(SpirvControlFlowTest, CodeNothingReachesLeavesAValidModule) {
  // The product stands for results that carry decorations. A decoration left in the module after
  // its result is gone would name an id that nothing defines, which is invalid.
  ucode::AluInstruction product = VectorAlu(AluVectorOpcode::kMul, RegDest(1), {Reg(1), Reg(2)});
  MicrocodeBuilder after_end;
  after_end.Exec({}, {.opcode = ControlFlowOpcode::kExecEnd}).Exec({product});
  MicrocodeBuilder after_jump;
  // The jump goes to its own index 0, so control never reaches the two execs after it, the
  // program's end included.
  after_jump.Cf(CfJump({.target = 0})).Exec({product}).Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  MicrocodeBuilder after_loop_end;
  // The end of the loop branches either back to 1 or on, so the exec at index 3 has to start in a
  // block of its own.
  after_loop_end.Cf(CfLoopStart(0, 3)).Exec({product}).Cf(CfLoopEnd(0, 1)).Exec({product},
                                                                               {.opcode = ControlFlowOpcode::kExecEnd});
  for (const auto& words : {after_end.Build(), after_jump.Build(), after_loop_end.Build()}) {
    EXPECT_TRUE(IsValidSpirv(Translate(words, ShaderType::kVertex, 0)));
    EXPECT_TRUE(IsValidSpirv(Translate(words, ShaderType::kPixel, 0)));
  }
}

// The end of a rectangle translation's guest program is no merge of the main loop.
TEST(SpirvControlFlowTest, AnEndInsideAConditionalLeavesTheProgram) {
  MicrocodeBuilder program;
  // The program ends only if the predicate is clear, so the exit lies inside a selection while the
  // other path carries on past the last instruction. Both have to leave the program properly, even
  // though the exec has no instructions.
  program.Exec({}, {.opcode = ControlFlowOpcode::kCondExecPredEnd, .condition = false});
  for (HostVertexShaderType type : {HostVertexShaderType::kPlainVertex, HostVertexShaderType::kRectangleList}) {
    EXPECT_TRUE(IsValidSpirv(Translate(program.Build(), ShaderType::kVertex, VertexKey(type)))) << int(type);
  }
  EXPECT_TRUE(IsValidSpirv(Translate(program.Build(), ShaderType::kPixel, 0)));
}

TEST(SpirvControlFlowTest, AJumpAfterTheEndEmitsNothing) {
  MicrocodeBuilder program;
  // The jump's target still makes index 0 a label, so the main loop gets its switch although the
  // jump itself can't be reached.
  program.Exec({}, {.opcode = ControlFlowOpcode::kExecEnd}).Cf(CfJump({.target = 0}));
  std::vector<uint8_t> module = Translate(program.Build(), ShaderType::kVertex, 0);
  ASSERT_TRUE(IsValidSpirv(module));
  // The value that leaves the program is still -1; the dead jump has not replaced it with its
  // target.
  EXPECT_TRUE(Contains(DisassembleSpirv(module), "OpCopyObject %int %int_n1"));
}

TEST(SpirvControlFlowTest, AMemoryExportAllocWithoutExportDataEmitsNothing) {
  // The second program has a nop where the first has the alloc, so both have the same number of
  // control-flow instructions and equal indices. Any byte that differs must then come from the
  // alloc.
  MicrocodeBuilder alloc, nop;
  alloc.Cf(CfAlloc(ucode::AllocType::kMemExport, 1)).Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  nop.Cf(CfNop()).Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  EXPECT_EQ(Translate(alloc.Build(), ShaderType::kVertex, 0), Translate(nop.Build(), ShaderType::kVertex, 0));
}

}  // namespace
}  // namespace orvix::graphics
