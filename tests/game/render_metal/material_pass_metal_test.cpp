// One material pass set up on the Metal plug-in and drawn: the constants it sets (float, integer
// and boolean), its lights and light sum reach the plug-in's register file, as do the two shaders
// and the texture stage's fetch constant with its sampler states; the device's shadow keeps the
// values and its dirty masks are sent.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/batches/material_pass.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/device_record.h"
#include "game/render/device_shader_tables.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/render/render_object.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_keys.h"
#include "game/scene/shadows/light_accumulation.h"
#include "orvix/graphics/pipeline/shader/shader_registers.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/xenos.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace xenos = orvix::graphics::xenos;
using core::GuestRef;
using F4 = std::array<float, 4>;

// Builds a device, two shader tables, a material, two lights and an object in guest memory, runs
// the pass setup over them and issues one triangle so that the result can be read back. Values
// flow from the guest records through the setup into the device's shadow, and from there to the
// register file when the draw is processed. Register reads therefore come after the kick-off and
// the wait for the ring. The fixture's helpers do the packing and reading; the test supplies
// distinct numbers, so that each expected value shows where it came from.
constexpr uint32_t kAluConstantRegister = 0x4000;    // SHADER_CONSTANT_000_X
constexpr uint32_t kFetchConstantRegister = 0x4800;  // SHADER_CONSTANT_FETCH_00_0
constexpr uint32_t kBoolConstantRegister = 0x4900;   // SHADER_CONSTANT_BOOL_000_031
constexpr uint32_t kLoopConstantRegister = 0x4908;   // SHADER_CONSTANT_LOOP_00
constexpr uint32_t kPixelLoopFirst = 16;
constexpr uint32_t kTextureFetchWords = 6;
constexpr uint32_t kLinearArgb = 0x18280086;

// Gives the test zeroed guest allocations, so a field it doesn't set reads as zero or null, and
// two views of a constant: the plug-in's register and the device's shadow copy.
class MaterialPassMetalTest : public test::MetalPluginTest {
 protected:
  static uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
  uint32_t Read(uint32_t index) { return graphics_->register_file()->Read(index); }
  // A constant takes four consecutive registers, one a component: register 10 starts at 0x4000 +
  // 40 = 0x4028. Pixel constants use the same numbering, so the caller adds their first index.
  F4 Alu(uint32_t reg) {
    F4 v;
    for (uint32_t c = 0; c < 4; ++c) v[c] = std::bit_cast<float>(Read(kAluConstantRegister + reg * 4 + c));
    return v;
  }
  // Takes the same index as Alu, so one constant can be compared on both sides of the send. The
  // stored word is converted to a host integer before its bits are taken as a float.
  F4 Shadow(uint32_t reg) {
    F4 v;
    const console::GpuDevice& d = GuestRef<console::GpuDevice>(CurrentGpuDevice());
    for (uint32_t c = 0; c < 4; ++c) v[c] = std::bit_cast<float>(uint32_t(d.constants[reg][c]));
    return v;
  }
  // Appends the word with its high byte first, as guest memory holds it: 1.0f goes in as 3F 80 00
  // 00.
  static void Put(std::vector<uint8_t>& out, uint32_t w) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(w >> s));
  }
  // Packs the elements back to back from byte 4 of the list. The byte size counts the header as
  // well as the elements, and the item count must fit in eight bits.
  static uint32_t List(const std::vector<std::vector<uint8_t>>& elements) {
    std::vector<uint8_t> all;
    for (const auto& e : elements) all.insert(all.end(), e.begin(), e.end());
    const uint32_t list = Zeroed(uint32_t(sizeof(ParamElementList) + all.size()));
    GuestRef<ParamElementList>(list).byte_size = uint16_t(sizeof(ParamElementList) + all.size());
    GuestRef<ParamElementList>(list).item_count = uint8_t(elements.size());
    for (uint32_t i = 0; i < all.size(); ++i) GuestRef<uint8_t>(list + 4 + i) = all[i];
    return list;
  }
  // A table holding the key (as its find limits it) with the shader record.
  static uint32_t Table(uint32_t w0, uint32_t w1, uint32_t record, bool pixel) {
    const uint32_t table = RecordHeader20Create();
    ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
    t.capacity = 1;
    t.count = 1;
    t.keys = Zeroed(sizeof(ShaderKey));
    t.values = Zeroed(4);
    GuestRef<ShaderKey>(t.keys).word0 = w0;
    GuestRef<ShaderKey>(t.keys).word1 = w1;
    // The key is limited in place, so both words must be written first. The flag has to suit the
    // table the result goes into, as the two kinds limit their keys differently.
    pixel ? MaterialKeyNormalize(0, t.keys) : VertexShaderKeyLimit(t.keys);
    GuestRef<orvix::be<uint32_t>>(t.values) = record;
    return table;
  }
};

TEST_F(MaterialPassMetalTest, APassReachesTheRegisterFileWithTheNextDraw) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  ASSERT_TRUE(WaitForRing());
  MaterialPassStaticInit();
  g_device_shader_tables->light_count_limit = 1;
  *g_vertex_shader_count_limit = 4;
  *g_render_option_byte = 0;
  *g_lighting_mode_word = 1;
  // Key word 0 with Q = 2 point lights: the pixel variant takes one, the vertex variant the other.
  const uint32_t vertex_shader = ShaderRecord(console::kGpuShaderTypeVertex);
  const uint32_t pixel_shader = ShaderRecord(console::kGpuShaderTypePixel);
  ASSERT_TRUE(vertex_shader != 0 && pixel_shader != 0);
  *g_batch_tables[kPixelShaderTable] = Table(0x42, PassKeyBits::kPerPixelLights, pixel_shader, true);
  *g_batch_tables[kVertexShaderTable] = Table(0x22, PassKeyBits::kPerPixelLights, vertex_shader, false);

  const uint32_t material = Zeroed(sizeof(MaterialRecord));
  MaterialRecord& m = GuestRef<MaterialRecord>(material);
  // Each element opens with four bytes, of which the first is the kind and the second the
  // register: float 10, integer 3, boolean 4. Four words of values follow, making 20 bytes an
  // element.
  std::vector<uint8_t> floats{1, 10, 0, 1}, integers{2, 3, 1, 1}, booleans{3, 4, 2, 1};
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f}) Put(floats, std::bit_cast<uint32_t>(f));
  for (uint32_t i : {5u, 1u, 2u, 0u}) Put(integers, i);
  for (uint32_t b : {1u, 0u, 0u, 0u}) Put(booleans, b);
  m.pixel_params = List({floats, integers});
  m.vertex_params = List({booleans});
  m.stages = Zeroed(sizeof(MaterialStage));
  m.stage_count = 1;
  MaterialStage& stage = GuestRef<MaterialStage>(m.stages);
  // With six words a fetch constant, sampler 2 is read back from 0x4800 + 12 = 0x480C.
  stage.sampler = 2;
  stage.addressing = 1;  // the three filter states linear
  stage.filter = 2 << 5 | 6 << 2;  // clamp modes 2 (u) and 6 (v)
  const uint32_t texture = Zeroed(sizeof(TextureRecord));
  GuestRef<TextureRecord>(texture).texture = console::GpuCreateTexture(64, 64, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(GuestRef<TextureRecord>(texture).texture, 0u);
  stage.slot.fallback = texture;

  const uint32_t environment = Zeroed(sizeof(DrawEnvironment));
  DrawEnvironment& env = GuestRef<DrawEnvironment>(environment);
  env.options_a = 2 << 5;
  env.light_sum = Zeroed(sizeof(scene::LightingVectors));
  // Room for two four-byte guest pointers, matching the light count set below.
  env.lights = Zeroed(8);
  env.light_count = 2;
  const uint32_t blocks = Zeroed(2 * kLightConstantBlockBytes);  // the record matrix table, by slot
  *g_record_matrix_table = {blocks, 2, 2};
  // Word w holds the value w, so a constant names the words it was copied from: 12 to 15 lie in
  // slot 0's block, and 28 to 31 are the same words one block of 16 further on.
  for (uint32_t w = 0; w < 2 * kLightConstantBlockBytes / 4; ++w) {
    GuestRef<orvix::be<float>>(blocks + 4 * w) = float(w);
  }
  for (uint16_t id = 0; id < 2; ++id) {
    const uint32_t light = Zeroed(sizeof(LoadedRecord));
    LoadedRecord& l = GuestRef<LoadedRecord>(light);
    l.type = scene::kPointLightKind;
    l.slot = id;
    const float base = float(10 * (id + 1));
    l.current_colour = {base, base + 1, base + 2, base + 3};
    // Left all zero, so the positions expected below can only come from the block that the light's
    // slot selects.
    l.matrix = Zeroed(sizeof(math::Matrix44));
    GuestRef<orvix::be<uint32_t>>(env.lights + 4 * id) = light;
  }
  // The position-only flag goes with a transform that has room for just a Vec3, not a whole
  // matrix.
  const uint32_t object = Zeroed(sizeof(RenderObject));
  GuestRef<RenderObject>(object).flags = RenderObjectFlags::kPositionOnly;
  GuestRef<RenderObject>(object).transform = Zeroed(sizeof(math::Vec3));

  DeviceLockEnter();
  ASSERT_EQ(MaterialPassSetup(material, object, environment, 0.0f), 1u);
  const console::GpuDevice& d = GuestRef<console::GpuDevice>(device);
  const uint32_t ps = console::kGpuPixelConstantFirst;
  // Must be checked before the draw, which sends the marked groups and clears their bits.
  EXPECT_NE(uint64_t(d.constant_dirty[1]), 0u) << "pixel groups marked before the draw";
  ASSERT_EQ(console::GpuDrawVertices(device, uint32_t(xenos::PrimitiveType::kTriangleList), 0, 3), console::kGpuOk);
  console::GpuKickOff(device);
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());

  // Light registers are looked up, not fixed here. The pixel ones count from the first pixel
  // constant, while the vertex ones are used as they are.
  const uint32_t ps_a = (*g_ps_light_registers).a, ps_c = (*g_ps_light_registers).c;
  const uint32_t vs_a = (*g_vs_light_registers).a, vs_c = (*g_vs_light_registers).c;
  EXPECT_EQ(Alu(ps + 10), (F4{1, 2, 3, 4}));
  EXPECT_EQ(Shadow(ps + 10), (F4{1, 2, 3, 4}));
  EXPECT_EQ(Alu(ps + ps_a), (F4{12, 13, 14, 15})) << "light 0's block position";
  EXPECT_EQ(Alu(ps + ps_c), (F4{10, 11, 12, 13})) << "light 0's colour, per pixel";
  EXPECT_EQ(Alu(vs_a), (F4{28, 29, 30, 31})) << "light 1's block position, per vertex";
  EXPECT_EQ(Alu(vs_c), (F4{20, 21, 22, 23}));
  EXPECT_EQ(Alu(*g_vs_light_sum_register), (F4{0, 0, 0, 0})) << "every light has a slot";
  EXPECT_EQ(uint64_t(d.constant_dirty[0]) | uint64_t(d.constant_dirty[1]), 0u) << "everything marked was sent";
  // Pixel loop constants start at index 16, so integer 3 is index 19, register 0x491B. The values
  // 5, 1 and 2 fill its bytes from the lowest up.
  EXPECT_EQ(Read(kLoopConstantRegister + kPixelLoopFirst + 3), 0x00020105u) << "count 5, start 1, step 2";
  // Only bit 4 is compared; the other booleans of the word are left open.
  EXPECT_EQ(Read(kBoolConstantRegister) & (1u << 4), 1u << 4) << "vertex boolean 4";

  orvix::graphics::reg::SQ_PROGRAM_CNTL program{Read(orvix::graphics::reg::SQ_PROGRAM_CNTL::kRegisterIndex)};
  EXPECT_EQ(uint32_t(program.vs_num_reg), 1u) << "the vertex variant is bound";
  EXPECT_EQ(uint32_t(program.ps_num_reg), 1u) << "the pixel variant is bound";
  xenos::vn_gpu_texture_fetch_t fetch{};
  fetch.dword_0.value = Read(kFetchConstantRegister + kTextureFetchWords * 2);
  fetch.dword_3.value = Read(kFetchConstantRegister + kTextureFetchWords * 2 + 3);
  EXPECT_EQ(uint32_t(fetch.dword_0.type), uint32_t(xenos::kFetchConstantTypeTexture));
  EXPECT_EQ(uint32_t(fetch.dword_0.clamp_x), 2u);
  EXPECT_EQ(uint32_t(fetch.dword_0.clamp_y), 6u);
  EXPECT_EQ(uint32_t(fetch.dword_3.mag_filter), 1u);
  EXPECT_EQ(uint32_t(fetch.dword_3.min_filter), 1u);
  EXPECT_EQ(uint32_t(fetch.dword_3.mip_filter), 1u);

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
