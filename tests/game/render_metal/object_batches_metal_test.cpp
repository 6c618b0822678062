// One batch made ready on the Metal plug-in: the constants and booleans that DrawObjectBatches and
// the light upload set reach the plug-in's register file with the next draw.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_batches.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/render/render_object.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/scene_pass_globals.h"
#include "game/render/scene_record.h"
#include "game/render/shader_compile.h"
#include "game/render/shader_records.h"
#include "game/render/shadergen/input_formatters.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/render/shared_shader_tables.h"
#include "game/types/append_formatted.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "bridge/guest_function.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/pipeline/shader/shader_registers.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/system/gpu_plugin.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"

namespace tarn::render {

// The graph's code is HLSL the run-time compiler takes: the variant root scales the pixel result by
// its first input, every other node declares its outputs as a constant.
void AppendPixelCode(uint32_t context, const std::string& line) {
  // The extra zeroed byte ends the string, since the copy below moves just the characters of the
  // line. The text has to lie in guest memory because AppendFormatted takes a guest address.
  const uint32_t text = core::NewLockedZeroed(uint32_t(line.size()) + 1);
  std::memcpy(&core::GuestRef<char>(text), line.data(), line.size());
  types::AppendFormatted(SectionAddress(context, 7), text);
  core::HeapFreeLocked(text);
}
// Emits an assignment, not a declaration, so the surrounding shader text must already have
// declared result. With FormatInputFloat4 giving "x" the line reads "  result = result * x;".
uint32_t BatchTestRootCode(uint32_t node, uint32_t context) {
  const types::TypeDescriptor& d = types::Descriptor(node);
  AppendPixelCode(context, std::string("  result = result * ") + &core::GuestRef<char>(FormatInputFloat4(d.inputs, 1, 1, 1, 1)) + ";\n");
  return 1;
}
TARN_GUEST_FUNCTION(BatchTestRootCode);
// Declares the first output name and no other. The colour is a constant, so the node needs nothing
// from its inputs.
uint32_t BatchTestNodeCode(uint32_t node, uint32_t context) {
  AppendPixelCode(context, std::string("  float4 ") + types::Descriptor(node).output_name[0] + " = float4(0.5, 0.5, 0.5, 1);\n");
  return 1;
}
TARN_GUEST_FUNCTION(BatchTestNodeCode);

namespace {

namespace console = orvix::console;
using core::GuestRef;

// Each float constant takes four registers, one per component, so constant 117 starts at 0x4000 +
// 468 = 0x41D4.
constexpr uint32_t kAluConstantRegister = 0x4000;  // SHADER_CONSTANT_000_X
constexpr uint32_t kBoolConstantRegister = 0x4900;  // SHADER_CONSTANT_BOOL_000_031
// A word holds 32 booleans, so the pixel shader's booleans start at number 4 * 32 = 128. Pixel
// boolean 8 is therefore bit 8 of this word.
constexpr uint32_t kPixelBoolWord = 4;

class ObjectBatchesMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    // A fatal failure in the base set-up returns from that function alone, so without this check
    // the code below would go on with a plug-in that did not start.
    if (HasFatalFailure()) return;
    ObjectLightsStaticInit();
  }
  void TearDown() override {
    *g_renderer = 0;
    MetalPluginTest::TearDown();
  }
  uint32_t Zeroed(uint32_t size) {
    // A function that returns a value cannot use ASSERT, so a failed allocation is recorded here
    // and the test carries on.
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  std::array<float, 4> Alu(uint32_t alu_register) {
    std::array<float, 4> v{};
    for (uint32_t c = 0; c < 4; ++c) {
      // The register file keeps raw 32-bit words, so the bits are reinterpreted, not converted.
      // Alu(8) reads registers 0x4020 to 0x4023.
      v[c] = std::bit_cast<float>(graphics_->register_file()->Read(kAluConstantRegister + alu_register * 4 + c));
    }
    return v;
  }
  uint32_t Bools(uint32_t word) { return graphics_->register_file()->Read(kBoolConstantRegister + word); }
};

// Every variant is given ready-made programs, so this test is about constants and bindings and not
// about building shaders. Each input carries distinct numbers, so a constant written to the wrong
// register shows up in the checks.
TEST_F(ObjectBatchesMetalTest, TheBatchConstantsReachTheRegisterFile) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  *g_renderer = Zeroed(sizeof(SceneRenderer));
  // Two matrices, of which slot 0 stays all zero. A light that read the wrong slot would give a
  // position of 0 instead of 3.
  const uint32_t table = Zeroed(2 * sizeof(math::Matrix44));
  GuestRef<math::Matrix44>(table + sizeof(math::Matrix44)).m[3][0] = 3.0f;
  // The lights' slot matrices.
  const core::ShortArray saved_matrices = *g_record_matrix_table;
  *g_record_matrix_table = {table, 2, 2};
  // One point light per vertex and one per pixel, both in slot 1.
  const uint32_t lights = Zeroed(2 * 4);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t light = Zeroed(sizeof(LoadedRecord));
    LoadedRecord& l = GuestRef<LoadedRecord>(light);
    l.type = LightType::kSphere;
    l.state = 1;
    l.slot = 1;
    // This flag is the one difference between the two lights: light 0 goes to the vertex constants
    // and light 1 to the pixel constants.
    l.flags = i == 1 ? LightLightingBits::kPerPixel : 0;
    l.far_range = 2.0f;
    l.intensity_factor = 1.0f;
    l.colour = {0.5f, 0.5f, 0.5f, 0.5f};
    // The list holds big-endian guest addresses, four bytes each.
    GuestRef<orvix::be<uint32_t>>(lights + 4 * i) = light;
  }
  const uint32_t pass = Zeroed(sizeof(PassLightSet));
  PassLightSet& p = GuestRef<PassLightSet>(pass);
  p.lights = lights;
  p.light_count = 2;
  p.reference = Zeroed(sizeof(PassReferenceRecord));
  GuestRef<PassReferenceRecord>(p.reference).mode = kPassReferenceHasColour;
  p.second_word = PassSecondBits::kVertexBool0;
  math::Matrix44& reference = GuestRef<PassReferenceRecord>(p.reference).matrix;
  // Row 0 becomes 1, 2, 3, 4 and row 1 becomes 5, 6, 7, 8. The checks expect row 0 whole in pixel
  // c3, but 5, 6, 7, 0 in pixel c9: the 8 is there to show that the fourth component is not
  // copied.
  for (int i = 0; i < 4; ++i) {
    reference.m[0][i] = float(i + 1);
    reference.m[1][i] = float(i + 5);
  }
  const uint32_t object = Zeroed(sizeof(RenderObject));
  RenderObject& o = GuestRef<RenderObject>(object);
  o.bounds = Zeroed(24);
  o.light_mask = 0xFF;
  o.flags = kLightListLive;
  const uint32_t set = MaterialSetCreate(1);
  const uint32_t resource = RegisteredResourceCreate(0, 0);
  ASSERT_TRUE(set != 0 && resource != 0);
  GuestRef<MaterialSet>(set).resource = resource;
  // The graph's programs are ready for every key: the pair of two exporting shaders.
  const uint32_t pair = BufferPairCreate();
  ASSERT_NE(pair, 0u);
  // The order is easy to mix up: shader_b is the vertex shader and shader_a the pixel shader.
  GuestRef<BufferPairRecord>(pair).shader_b = ShaderRecord(console::kGpuShaderTypeVertex);
  GuestRef<BufferPairRecord>(pair).shader_a = ShaderRecord(console::kGpuShaderTypePixel);
  const uint32_t graph = MaterialGraphAddress(resource, 0);
  // Filling the whole key range means the test need not know which transform class and lighting
  // kind the batch picks. All the entries share the one pair.
  for (uint32_t key = 0; key < kTransformClasses * 16 * kLightingKinds; ++key) {
    const uint32_t entry = VariantTableFindOrAdd(VariantTableAddress(graph), key, graph);
    ASSERT_NE(entry, 0u);
    GuestRef<VariantEntry>(entry).pair = pair;
  }
  MaterialGraph& level = GuestRef<MaterialGraph>(graph);
  for (uint32_t c = 0; c < 3; ++c) {
    // Gives the rows 10 to 13, 20 to 23 and 30 to 33. The checks find them out of order in the
    // pixel constants: row 0 in c2, row 1 in c0 and row 2 in c1.
    for (uint32_t i = 0; i < 4; ++i) level.colours[c][i] = float(10 * (c + 1) + i);
  }

  // The lock is held from the batch to the kick-off, so that the constants and the draw go out
  // together, and is given up before the wait for the ring.
  DeviceLockEnter();
  // The 0.25 passed here is what the checks look for in the x of pixel c8 and vertex c117.
  ASSERT_EQ(DrawObjectBatches(set, 0, object, pass, Zeroed(sizeof(math::Matrix44)), 0, 0.25f, 0), 1u);
  // The constants travel with a draw, so the register file would not show them without this one.
  // Its three vertices need no vertex data, as nothing reads a rendered picture.
  ASSERT_EQ(console::GpuDrawVertices(device, uint32_t(orvix::graphics::xenos::PrimitiveType::kTriangleList), 0, 3),
            console::kGpuOk);
  console::GpuKickOff(device);
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());

  constexpr uint32_t kPixel = console::kGpuPixelConstantFirst;
  using F4 = std::array<float, 4>;
  EXPECT_EQ(Alu(kPixel + 8), (F4{0.25f, 0.0f, 0.0f, kBatchConstantG1})) << "pixel c8";
  EXPECT_EQ(Alu(117), (F4{0.25f, 0.0f, 0.0f, kBatchConstantG1})) << "vertex c117";
  EXPECT_EQ(Alu(8), (F4{1.0f, 1.0f, 1.0f, 1.0f})) << "vertex c8";
  EXPECT_EQ(Alu(kPixel + 2), (F4{10, 11, 12, 13})) << "pixel c2";
  EXPECT_EQ(Alu(kPixel + 0), (F4{20, 21, 22, 23})) << "pixel c0";
  EXPECT_EQ(Alu(kPixel + 1), (F4{30, 31, 32, 33})) << "pixel c1";
  EXPECT_EQ(Alu(kPixel + 3), (F4{1, 2, 3, 4})) << "pixel c3";
  EXPECT_EQ(Alu(kPixel + 9), (F4{5, 6, 7, 0})) << "pixel c9";
  // The 3 comes from row 3 of the matrix in slot 1, through the light's slot number.
  EXPECT_EQ(Alu(10)[0], 3.0f) << "the vertex light's position";
  EXPECT_EQ(Alu(kPixel + 36)[0], 3.0f) << "the pixel light's position";
  EXPECT_EQ(Bools(0) & 1u, 1u) << "vertex group 1 in use";
  EXPECT_EQ(Bools(kPixelBoolWord) & 1u, 1u) << "pixel group 2 in use";
  EXPECT_EQ(Bools(kPixelBoolWord) & (1u << 8), 0u) << "no pixel spot light";
  EXPECT_EQ(Bools(kPixelBoolWord) & (1u << 3), 0u) << "no nearest light";
  orvix::graphics::reg::SQ_PROGRAM_CNTL program{
      graphics_->register_file()->Read(orvix::graphics::reg::SQ_PROGRAM_CNTL::kRegisterIndex)};
  // The field holds the number of temporary registers less one, so 1 stands for a program with
  // two.
  EXPECT_EQ(uint32_t(program.vs_num_reg), 1u) << "the graph's vertex program is bound";
  EXPECT_EQ(uint32_t(program.ps_num_reg), 1u) << "and its pixel program";

  *g_record_matrix_table = saved_matrices;
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}


// The temporary registers of the shader's compiled code.
uint32_t RegisterCount(uint32_t shader, bool vertex) {
  // The code is fetched in two steps: a call with a null destination stores the size, then a
  // second call fills a block of that size. The flag must match the shader's kind, since vertex
  // shaders go through the B function and pixel shaders through the A function.
  const uint32_t size = core::NewLockedZeroed(4);
  vertex ? console::GpuShaderGetFunctionB(shader, 0, size) : console::GpuShaderGetFunctionA(shader, 0, size);
  const uint32_t code = core::NewLockedZeroed(GuestRef<orvix::be<uint32_t>>(size));
  vertex ? console::GpuShaderGetFunctionB(shader, code, size) : console::GpuShaderGetFunctionA(shader, code, size);
  const uint32_t registers = GuestRef<console::GpuShaderCode>(code).register_count;
  core::HeapFreeLocked(code);
  core::HeapFreeLocked(size);
  return registers;
}

// Here the variant table starts without programs, so the first batch has to generate, compile and
// store them. The second batch must find the same pair.
TEST_F(ObjectBatchesMetalTest, TheFirstDrawBuildsTheGraphsProgramsAndEveryDrawBindsThem) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  types::DefinitionImageDataInit();
  // Class 1 gets the root code and every other class the constant declaration. The class tables
  // are shared by the whole process, so the change outlasts this test unless the tables are set up
  // again at its end.
  for (uint32_t id = 0; id < types::kClassCount; ++id) {
    types::g_class_tables->classes[id].slots[types::kSlotDescribe] =
        id == 1 ? TARN_GUEST_ADDRESS(BatchTestRootCode) : TARN_GUEST_ADDRESS(BatchTestNodeCode);
  }
  // The texts and the build lock must be ready before the first batch, which builds programs under
  // this test.
  ShaderTextsInit();
  ProgramBuildLockStaticInit();
  // The pixel program compiles at the pixel profile the device start-up chose: the render level.
  EXPECT_GE(uint32_t(*g_pixel_shader_profile_id), 7u) << "a pixel profile";
  *g_renderer = Zeroed(sizeof(SceneRenderer));
  const uint32_t pass = Zeroed(sizeof(PassLightSet));
  GuestRef<PassLightSet>(pass).reference = Zeroed(sizeof(PassReferenceRecord));
  const uint32_t set = MaterialSetCreate(1);
  const uint32_t resource = RegisteredResourceCreate(0, 0);
  ASSERT_TRUE(set != 0 && resource != 0);
  GuestRef<MaterialSet>(set).resource = resource;
  const uint32_t graph = MaterialGraphAddress(resource, 0);
  // The graph needs its way back to the resource here, unlike in the tests that put finished pairs
  // into the table.
  GuestRef<MaterialGraph>(graph).owner = resource;
  MaterialGraphCreateDefault(graph);

  DeviceLockEnter();
  ASSERT_EQ(DrawObjectBatches(set, 0, 0, pass, Zeroed(sizeof(math::Matrix44)), 0, 1.0f, 0), 1u) << "built and bound";
  // The reference is kept across both draws, and entries is read through it each time, so the
  // later check follows the table even if its block has moved.
  const VariantTable& table = GuestRef<VariantTable>(VariantTableAddress(graph));
  ASSERT_GE(table.count, 1u);
  const uint32_t pair = GuestRef<VariantEntry>(table.entries).pair;
  ASSERT_NE(pair, 0u);
  const uint32_t vertex = GuestRef<GpuBufferRecord>(GuestRef<BufferPairRecord>(pair).shader_b).resource;
  const uint32_t pixel = GuestRef<GpuBufferRecord>(GuestRef<BufferPairRecord>(pair).shader_a).resource;
  ASSERT_TRUE(vertex != 0 && pixel != 0);
  // Taken after the first batch has built its programs. If the second batch made new shaders, this
  // count would be expected to change.
  const uint32_t built = *g_gpu_memory_count;
  for (int draw = 0; draw < 2; ++draw) {
    SCOPED_TRACE(draw);
    // The batch for draw 0 was already made above, so each draw follows exactly one batch.
    if (draw == 1) {
      ASSERT_EQ(DrawObjectBatches(set, 0, 0, pass, Zeroed(sizeof(math::Matrix44)), 0, 1.0f, 0), 1u);
      EXPECT_EQ(*g_gpu_memory_count, built) << "nothing built again";
      EXPECT_EQ(GuestRef<VariantEntry>(table.entries).pair, pair);
    }
    ASSERT_EQ(console::GpuDrawVertices(device, uint32_t(orvix::graphics::xenos::PrimitiveType::kTriangleList), 0, 3),
              console::kGpuOk);
    console::GpuKickOff(device);
    // The lock is released for the wait and taken again for the next round. The call after the
    // loop pairs with the last enter.
    DeviceLockLeave();
    ASSERT_TRUE(WaitForRing());
    DeviceLockEnter();
    orvix::graphics::reg::SQ_PROGRAM_CNTL program{
        graphics_->register_file()->Read(orvix::graphics::reg::SQ_PROGRAM_CNTL::kRegisterIndex)};
    // The register field is one less than the count in the compiled code, hence the added 1.
    EXPECT_EQ(uint32_t(program.vs_num_reg) + 1, RegisterCount(vertex, true)) << "the built vertex program";
    EXPECT_EQ(uint32_t(program.ps_num_reg) + 1, RegisterCount(pixel, false)) << "the built pixel program";
  }
  DeviceLockLeave();
  // Setting the count to 1 makes the release below drop the last reference, whatever references
  // the test's set-up left behind.
  GuestRef<RegisteredResource>(resource).ref_count = 1;
  RegisteredResourceRelease(resource);
  // Run a second time because the test put its own functions in the describe slots.
  types::DefinitionImageDataInit();
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

// The lighting mode the batch chooses (0, 1 or 2) reaches the plug-in as pixel booleans 1 and 2.
TEST_F(ObjectBatchesMetalTest, TheLightingModeReachesThePixelBooleans) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  *g_renderer = Zeroed(sizeof(SceneRenderer));
  const uint32_t pass = Zeroed(sizeof(PassLightSet));
  PassLightSet& p = GuestRef<PassLightSet>(pass);
  p.reference = Zeroed(sizeof(PassReferenceRecord));
  const uint32_t object = Zeroed(sizeof(RenderObject));
  GuestRef<RenderObject>(object).bounds = Zeroed(24);
  const uint32_t set = MaterialSetCreate(1);
  const uint32_t resource = RegisteredResourceCreate(0, 0);
  ASSERT_TRUE(set != 0 && resource != 0);
  GuestRef<MaterialSet>(set).resource = resource;
  const uint32_t pair = BufferPairCreate();
  GuestRef<BufferPairRecord>(pair).shader_b = ShaderRecord(console::kGpuShaderTypeVertex);
  GuestRef<BufferPairRecord>(pair).shader_a = ShaderRecord(console::kGpuShaderTypePixel);
  const uint32_t graph = MaterialGraphAddress(resource, 0);
  // The programs themselves do not matter here, but every key needs a pair so that no case starts
  // a shader build.
  for (uint32_t key = 0; key < kTransformClasses * 16 * kLightingKinds; ++key) {
    GuestRef<VariantEntry>(VariantTableFindOrAdd(VariantTableAddress(graph), key, graph)).pair = pair;
  }
  struct Case {
    const char* name;
    bool object, live_lights, restricted;
    uint8_t pass_mode;  // and whether the reference has colour (bit 0x10 of the test's byte)
    uint32_t mode;
  };
  // Pass mode and lighting mode do not run in parallel: pass mode 1 gives 2, while 2 and 3 both
  // give 1. The last row differs from "pass mode 1" in the colour bit alone and drops to 0.
  // Restricted lighting gives 2 even with no object.
  const Case cases[] = {
      {"no object", false, false, false, 1 | kPassReferenceHasColour, 0},
      {"no object, restricted lighting", false, false, true, 1 | kPassReferenceHasColour, 2},
      {"light list not live", true, false, false, 1 | kPassReferenceHasColour, 0},
      {"pass mode 1", true, true, false, 1 | kPassReferenceHasColour, 2},
      {"pass mode 2", true, true, false, 2 | kPassReferenceHasColour, 1},
      {"pass mode 3", true, true, false, 3 | kPassReferenceHasColour, 1},
      {"pass mode 0", true, true, false, 0 | kPassReferenceHasColour, 0},
      {"a reference without colour", true, true, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes all three inputs, so nothing carries over from the case before.
    GuestRef<RenderObject>(object).flags = c.live_lights ? kLightListLive : 0;
    GuestRef<PassLightSet>(pass).lighting_flags = c.restricted ? kRestrictedLighting : 0;
    GuestRef<PassReferenceRecord>(GuestRef<PassLightSet>(pass).reference).mode = c.pass_mode;
    DeviceLockEnter();
    ASSERT_EQ(DrawObjectBatches(set, 0, c.object ? object : 0, pass, Zeroed(sizeof(math::Matrix44)), 0, 1.0f, 0), 1u);
    ASSERT_EQ(console::GpuDrawVertices(device, uint32_t(orvix::graphics::xenos::PrimitiveType::kTriangleList), 0, 3),
              console::kGpuOk);
    console::GpuKickOff(device);
    DeviceLockLeave();
    // The draw must be finished before the registers are read and before the next case changes the
    // shared records.
    ASSERT_TRUE(WaitForRing());
    // The two booleans are one-hot: mode 1 sets boolean 1 and gives 1, mode 2 sets boolean 2 and
    // gives 2, mode 0 sets neither. Mode 0 needs its own branch because mode - 1 would wrap round
    // to an impossible shift.
    EXPECT_EQ((Bools(kPixelBoolWord) >> 1) & 3u, c.mode == 0 ? 0u : 1u << (c.mode - 1)) << "mode " << c.mode;
  }
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}
}  // namespace
}  // namespace tarn::render
