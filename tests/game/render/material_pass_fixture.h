// A material pass on the test device: the two shader tables with entries stored under the keys
// their finds limit them to, a material with a pixel and a vertex parameter element, one render
// state and an optional texture channel, a draw environment with its light-sum block, lights with
// their constant blocks, and a draw object at a position.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/batches/material_pass.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/device_shader_tables.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/render/render_object.h"
#include "game/render/shader_keys.h"
#include "game/scene/shadows/light_accumulation.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {

using F4 = std::array<float, 4>;

// SetUp builds one complete set of inputs for a material pass; a test adds shader entries and
// lights, calls Setup and reads the result from the device's constant shadow through Vs, Ps and
// Dirty. The inputs carry values that name their own origin, and BlockAt and ShaderColour compute
// the same values again for the expectations, so the formulas here and there must change together.
// The shadow and the light id caches outlast a Setup, so a test with several cases calls Restart
// between them.
class MaterialPassTest : public RenderDeviceTest {
 protected:
  static constexpr uint32_t kPixelParamRegister = 10;
  static constexpr uint32_t kVertexParamRegister = 20;
  static constexpr uint32_t kBoundState = 60;
  // Sizes both the environment's light array and the table of constant blocks. A light's id
  // indexes the blocks, so ids stay below it too.
  static constexpr uint32_t kLightCapacity = 8;

  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so the failure has to
    // be checked before the device is used.
    if (HasFatalFailure()) return;
    MaterialPassStaticInit();
    // Half of kLightCapacity, which leaves room to add more lights than the limit lets through.
    g_device_shader_tables->light_count_limit = 4;
    *g_vertex_shader_count_limit = 4;
    *g_render_option_byte = 0;
    *g_lighting_mode_word = 1;
    *g_renderer_pixel_shader_off = 0;
    NewTables();
    material_ = Zeroed(sizeof(MaterialRecord));
    MaterialRecord& m = Material();
    m.bindings = Zeroed(sizeof(RenderStateBinding));
    m.binding_count = 1;
    At<RenderStateBinding>(m.bindings).state = kBoundState;
    At<RenderStateBinding>(m.bindings).value = 1;
    m.pixel_params = FloatList(kPixelParamRegister, {1, 2, 3, 4});
    // The vertex parameter is a constant curve, not plain floats, so the two lists take different
    // paths through the parameter layouts.
    m.vertex_params = CurveList(kVertexParamRegister, 7.5f);
    environment_ = Zeroed(sizeof(DrawEnvironment));
    light_sum_ = Zeroed(sizeof(scene::LightingVectors));
    // Face i holds i + 1 in all four components, so face 2 reads 3, 3, 3, 3 and a mixed-up face is
    // visible.
    for (uint32_t i = 0; i < scene::kLightCubeFaces; ++i)
      for (uint32_t c = 0; c < 4; ++c) At<scene::LightingVectors>(light_sum_).vectors[i].v[c] = float(i + 1);
    Env().light_sum = light_sum_;
    Env().lights = Zeroed(4 * kLightCapacity);
    // The lights' constant blocks: the record matrix table, by slot.
    const uint32_t blocks = Zeroed(kLightConstantBlockBytes * kLightCapacity);
    *g_record_matrix_table = {blocks, uint16_t(kLightCapacity), uint16_t(kLightCapacity)};
    // Each word holds 1000 plus its index across all the blocks, so a value found in a register
    // tells which block and offset it came from.
    for (uint32_t w = 0; w < kLightConstantBlockBytes * kLightCapacity / 4; ++w) {
      At<orvix::be<float>>(blocks + 4 * w) = float(1000 + w);
    }
    // Only a Vec3 is allocated for the transform, to go with the position-only flag. A test that
    // clears the flag must supply a larger transform.
    object_ = Zeroed(sizeof(RenderObject));
    At<RenderObject>(object_).flags = RenderObjectFlags::kPositionOnly;
    At<RenderObject>(object_).transform = Zeroed(sizeof(math::Vec3));
    math::Store(At<math::Vec3>(At<RenderObject>(object_).transform), math::Vec3f{0, 0, 0});
  }

  // Empty shader tables, empty light id caches, no lights and a cleared constant shadow.
  void NewTables() {
    for (uint32_t t = 0; t < kBatchTableCount; ++t) *g_batch_tables[t] = Table();
  }
  // Clears what one case would leave for the next. The material, object and environment are kept,
  // and with the light count at 0 the next AddLight writes from the first entry again.
  void Restart() {
    NewTables();
    LightIdCachesReset();
    Env().light_count = 0;
    ClearShadow();
  }
  MaterialRecord& Material() { return At<MaterialRecord>(material_); }
  DrawEnvironment& Env() { return At<DrawEnvironment>(environment_); }
  uint32_t Table() {
    // A function that returns a value cannot use the fatal ASSERT macros, so a failed creation is
    // recorded here and the code continues.
    const uint32_t t = RecordHeader20Create();
    EXPECT_NE(t, 0u);
    ShaderKeyTable& table = At<ShaderKeyTable>(t);
    table.capacity = 8;
    table.keys = Zeroed(8 * sizeof(ShaderKey));
    table.values = Zeroed(8 * 4);
    return t;
  }
  // An entry for the key as the table's find limits it, holding a shader record (no shader object).
  void AddEntry(uint32_t kind, uint32_t w0, uint32_t w1) {
    // The key is written straight into the next free slot and limited in place, by the function
    // that belongs to its table. The count goes up last. There is no check for duplicates, so
    // adding the same key twice takes two of the eight entries.
    const uint32_t table = *g_batch_tables[kind];
    ShaderKeyTable& t = At<ShaderKeyTable>(table);
    const uint32_t i = t.count;
    ASSERT_LT(i, uint32_t(t.capacity));
    const uint32_t key = ShaderKeyTableKey(t, i);
    At<ShaderKey>(key).word0 = w0;
    At<ShaderKey>(key).word1 = w1;
    kind == kPixelShaderTable ? MaterialKeyNormalize(0, key) : VertexShaderKeyLimit(key);
    At<orvix::be<uint32_t>>(ShaderKeyTableValue(t, i)) = Zeroed(sizeof(GpuBufferRecord));
    t.count = uint16_t(i + 1);
  }
  // Wraps one element in a list. The byte size counts the four-byte list header, so the 20-byte
  // element of FloatList makes a list of 24.
  uint32_t List(const std::vector<uint8_t>& element) {
    const uint32_t list = Zeroed(uint32_t(sizeof(ParamElementList) + element.size()));
    At<ParamElementList>(list).byte_size = uint16_t(sizeof(ParamElementList) + element.size());
    At<ParamElementList>(list).item_count = 1;
    for (uint32_t i = 0; i < element.size(); ++i) At<uint8_t>(list + 4 + i) = element[i];
    return list;
  }
  // Most significant byte first, as the big-endian fields are read: 1.0f goes out as 3F 80 00 00.
  static void PutFloat(std::vector<uint8_t>& out, float f) {
    const uint32_t w = std::bit_cast<uint32_t>(f);
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(w >> s));
  }
  uint32_t FloatList(uint8_t reg, F4 v) {
    // The element's header bytes are id, register, type and count; type 0 with count 1 is followed
    // by four floats.
    std::vector<uint8_t> e{1, reg, 0, 1};
    for (float f : v) PutFloat(e, f);
    return List(e);
  }
  uint32_t CurveList(uint8_t reg, float c1) {
    // The four zeros after the header are the curve's first word. The constant sits in its second
    // word, where a key table would have the address of its data, so this curve owns no other
    // allocation.
    std::vector<uint8_t> e{2, reg, 1 << 2, 0, 0, 0, 0, 0};  // type 1: one constant curve
    PutFloat(e, c1);
    return List(e);
  }
  // A light of kind with id (its constant block), its colours and falloffs.
  uint32_t AddLight(uint8_t kind, uint16_t id, uint16_t flags = 0) {
    const uint32_t light = Zeroed(sizeof(LoadedRecord));
    LoadedRecord& l = At<LoadedRecord>(light);
    l.type = kind;
    l.slot = id;
    l.flags = flags;
    // Deliberately unlike current_colour, so an expectation built with ShaderColour fails if this
    // field is used instead. For id 2 the current colour is 30, 31, 32, 33.
    l.colour = {0.5f, 0.5f, 0.5f, 0.5f};
    const float base = float(10 * (id + 1));
    l.current_colour = {base, base + 1, base + 2, base + 3};
    l.linear_falloff = {0.0f, 1.0f};
    l.cone_falloff.b = 1.0f;
    const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
    // Elements not set here stay zero, so this is not an identity matrix with an offset.
    At<math::Matrix44>(matrix).m[3][0] = 1.0f;  // at x = 1 of the object
    At<math::Matrix44>(matrix).m[1][2] = -1.0f;
    l.matrix = matrix;
    // The array holds guest addresses of four bytes, with the count as the next free index. It has
    // room for kLightCapacity of them between restarts.
    At<orvix::be<uint32_t>>(Env().lights + 4 * Env().light_count) = light;
    Env().light_count = uint8_t(Env().light_count + 1);
    return light;
  }
  // The distance is passed already squared. Recorded state calls are dropped first, so afterwards
  // they are those of this setup alone, while constants from earlier setups remain in the shadow.
  uint32_t Setup(float distance = 0.0f) {
    At<RenderObject>(object_).view_distance_squared = distance;
    StateCalls().clear();
    return MaterialPassSetup(material_, object_, environment_, 0.5f);
  }

  F4 Vs(uint32_t reg) { return Shadow(reg); }
  // Vertex and pixel constants share one array, with the pixel registers after the vertex ones.
  F4 Ps(uint32_t reg) { return Shadow(orvix::console::kGpuPixelConstantFirst + reg); }
  F4 Shadow(uint32_t reg) {
    F4 v;
    for (int c = 0; c < 4; ++c) v[c] = std::bit_cast<float>(uint32_t(Device().constants[reg][c]));
    return v;
  }
  // Takes an index into the whole array, so a pixel register needs kGpuPixelConstantFirst added.
  // Each bank has a 64-bit mask in which one bit stands for four registers, counted from the top:
  // register 10 is group 2, bit 61, and registers 8 to 11 share it.
  bool Dirty(uint32_t reg) {
    const uint64_t mask = Device().constant_dirty[reg / orvix::console::kGpuPixelConstantFirst];
    return (mask >> (63 - (reg % orvix::console::kGpuPixelConstantFirst) / 4)) & 1;
  }
  void ClearShadow() {
    for (auto& r : Device().constants)
      for (auto& c : r) c = 0u;
    Device().constant_dirty[0] = 0;
    Device().constant_dirty[1] = 0;
  }
  // The offset is in bytes. Offset 16 of block 0 is word 4, giving 1004, 1005, 1006, 1007.
  F4 BlockAt(uint16_t id, uint32_t offset) {
    F4 v;
    for (uint32_t c = 0; c < 4; ++c) v[c] = float(1000 + (id * kLightConstantBlockBytes + offset) / 4 + c);
    return v;
  }
  // The factor scales all four components, the last one too: id 1 with 0.5 gives 10, 10.5, 11,
  // 11.5.
  static F4 ShaderColour(uint16_t id, float w = 1.0f) {
    return {float(10 * (id + 1)) * w, float(10 * (id + 1) + 1) * w, float(10 * (id + 1) + 2) * w,
            float(10 * (id + 1) + 3) * w};
  }
  uint32_t material_ = 0, environment_ = 0, light_sum_ = 0, object_ = 0;
};

}  // namespace tarn::render::test
