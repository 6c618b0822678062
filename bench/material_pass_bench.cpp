// Setting up one material pass with four point lights (one per pixel, two per vertex, one folded
// into the light sum) and a pixel and a vertex parameter list, against the same library calls in
// the pass's order with its values, written plainly: the pass's decisions (key, finds, slots, the
// light sum) over the calls it cannot avoid. Before timing, one call of each side starts from the
// same device state and must leave the same device record (constant shadow and dirty masks) and
// the same binds and constant blocks. Both timed in one run.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bridge/guest_global.h"
#include "bridge/module.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/batches/batch_constants.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/batches/material_pass.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/batches/texture_transform.h"
#include "game/render/device_record.h"
#include "game/render/device_shader_tables.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/render/object_batches.h"
#include "game/render/render_object.h"
#include "game/render/shader_constant.h"
#include "game/render/shader_keys.h"
#include "game/scene/shadows/light_accumulation.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "support/library_calls_probe.h"
#include "support/ratio.h"

namespace tarn::render {
namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr uint32_t kLights = 4;
constexpr uint32_t kPixelParamRegister = 10, kVertexParamRegister = 20;
constexpr float kTime = 0.5f;
constexpr float kPixelParam[4] = {1, 2, 3, 4};
constexpr float kVertexCurveValue = 7.5f;  // a curve of kind 0: its stored value
// What the pass sends once its light id caches hold the lights: two shader binds, one constant
// block (the light sum) and the two parameter registers written into the shadow.
constexpr uint32_t kBindCalls = 2, kBlockCalls = 1, kSingleWrites = 2;

// The values the plain side sends, in guest memory as the library reads them.
struct PlainPassValues {
  ShaderConstant pixel_param;
  ShaderConstant vertex_param;  // the curve's value, the missing components zero
  ShaderConstant light_sum[kLightSumRegisters];
};
static_assert(offsetof(PlainPassValues, light_sum) == 32 && sizeof(PlainPassValues) == 32 + 16 * kLightSumRegisters);

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "material pass bench: %s\n", what);
  std::abort();
}

uint32_t Zeroed(uint32_t size) {
  const uint32_t block = core::NewLockedZeroed(size);
  if (block == 0) Fail("no room in the game heap");
  return block;
}

// A table holding one key (as its find limits it) with a shader record.
uint32_t Table(uint32_t w0, uint32_t w1, bool pixel) {
  const uint32_t table = RecordHeader20Create();
  if (table == 0) Fail("no shader table");
  ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  t.capacity = 1;
  t.count = 1;
  t.keys = Zeroed(sizeof(ShaderKey));
  t.values = Zeroed(4);
  GuestRef<ShaderKey>(t.keys).word0 = w0;
  GuestRef<ShaderKey>(t.keys).word1 = w1;
  pixel ? MaterialKeyNormalize(0, t.keys) : VertexShaderKeyLimit(t.keys);
  GuestRef<orvix::be<uint32_t>>(t.values) = Zeroed(sizeof(GpuBufferRecord));
  return table;
}

uint32_t g_light_sum_copy = 0;  // where the set-up copies the light sum one pass sends

void CopyLightSum(console::Register&, console::Register& first, console::Register& data, console::Register& count) {
  if (first.u32 != *g_vs_light_sum_register || count.u32 != kLightSumRegisters) Fail("the pass sent another block");
  std::memcpy(&GuestRef<uint8_t>(g_light_sum_copy), &GuestRef<uint8_t>(data.u32), kLightSumRegisters * 16);
}

// A list of one element: header bytes, then payload words.
uint32_t List(std::vector<uint8_t> header, const std::vector<float>& payload) {
  for (float f : payload) {
    const uint32_t w = std::bit_cast<uint32_t>(f);
    for (int s = 24; s >= 0; s -= 8) header.push_back(uint8_t(w >> s));
  }
  const uint32_t list = Zeroed(uint32_t(sizeof(ParamElementList) + header.size()));
  GuestRef<ParamElementList>(list).byte_size = uint16_t(sizeof(ParamElementList) + header.size());
  GuestRef<ParamElementList>(list).item_count = 1;
  for (uint32_t i = 0; i < header.size(); ++i) GuestRef<uint8_t>(list + 4 + i) = header[i];
  return list;
}

struct Setup {
  static constexpr uint32_t kThreadId = 0x7000;
  static constexpr uint32_t kStackSize = 0x40000;

  orvix::memory::Memory memory;
  orvix::runtime::FunctionTable table;
  std::unique_ptr<orvix::kernel::KernelState> kernel;
  std::unique_ptr<orvix::runtime::ThreadState> thread;
  uint32_t material = 0, object = 0, environment = 0, record = 0, device = 0, plain = 0;
  uint32_t pixel_shader = 0, vertex_shader = 0;  // the objects the two tables' records hold

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    if (!table.Initialize(memory, PPCImageConfig)) Fail("no indirect-call table");
    tarnbrumo_RegisterFunctions(&table);
    table.Seal();
    kernel = std::make_unique<orvix::kernel::KernelState>(&memory);
    const uint32_t stack = kernel->guest_stacks().Allocate(kStackSize);
    if (stack == 0) Fail("no guest stack");
    thread = std::make_unique<orvix::runtime::ThreadState>(memory, kThreadId, stack, kStackSize);
    orvix::runtime::ThreadState::Bind(thread.get());
    MaterialPassStaticInit();

    const uint32_t out = Zeroed(4);
    if (orvix::console::GpuCreateDevice(0, 1, 0, 1, 0, out) != orvix::console::kGpuOk) Fail("no device");
    device = GuestRef<orvix::be<uint32_t>>(out);
    record = Zeroed(sizeof(DeviceRecord));
    GuestRef<DeviceRecord>(record).device = device;
    *g_device_record_pointer = record;

    // Q = 4 point lights: the pixel variant takes one, the vertex variant two.
    g_device_shader_tables->light_count_limit = 1;
    *g_vertex_shader_count_limit = 2;
    *g_lighting_mode_word = 1;
    *g_batch_tables[kPixelShaderTable] = Table(0x82, PassKeyBits::kPerPixelLights, true);
    *g_batch_tables[kVertexShaderTable] = Table(0x62, PassKeyBits::kPerPixelLights, false);

    material = Zeroed(sizeof(MaterialRecord));
    MaterialRecord& m = GuestRef<MaterialRecord>(material);
    m.pixel_params =
        List({1, kPixelParamRegister, 0, 1}, {kPixelParam[0], kPixelParam[1], kPixelParam[2], kPixelParam[3]});
    m.vertex_params = List({2, kVertexParamRegister, 1 << 2, 0, 0, 0, 0, 0}, {kVertexCurveValue});

    environment = Zeroed(sizeof(DrawEnvironment));
    DrawEnvironment& env = GuestRef<DrawEnvironment>(environment);
    env.options_a = 4 << 5;
    env.light_sum = Zeroed(sizeof(scene::LightingVectors));
    env.lights = Zeroed(4 * kLights);
    env.light_count = kLights;
    *g_record_matrix_table = {Zeroed(kLightConstantBlockBytes * kLights), kLights, kLights};  // the lights' blocks
    for (uint16_t id = 0; id < kLights; ++id) {
      const uint32_t light = Zeroed(sizeof(render::LoadedRecord));
      render::LoadedRecord& l = GuestRef<render::LoadedRecord>(light);
      l.type = scene::kPointLightKind;
      l.slot = id;
      l.colour = {0.5f, 0.5f, 0.5f, 0.5f};
      l.linear_falloff = {-0.1f, 1.0f};
      l.matrix = Zeroed(sizeof(math::Matrix44));
      GuestRef<math::Matrix44>(l.matrix).m[3][0] = float(id + 1);
      GuestRef<orvix::be<uint32_t>>(env.lights + 4 * id) = light;
    }
    object = Zeroed(sizeof(RenderObject));
    GuestRef<RenderObject>(object).flags = RenderObjectFlags::kPositionOnly;
    GuestRef<RenderObject>(object).transform = Zeroed(sizeof(math::Vec3));
    pixel_shader = ShaderObject(kPixelShaderTable);
    vertex_shader = ShaderObject(kVertexShaderTable);

    // The first pass puts its lights into the id caches: every later one finds them there.
    Pass();
    plain = PlainValues();
  }

  static uint32_t ShaderObject(uint32_t table) {
    const ShaderKeyTable& t = GuestRef<ShaderKeyTable>(*g_batch_tables[table]);
    const uint32_t shader_record = GuestRef<orvix::be<uint32_t>>(t.values);
    return GuestRef<GpuBufferRecord>(shader_record).resource;
  }

  // The values of one pass, known from the set-up: the pixel list's vector, the vertex list's
  // curve and the light sum, copied from what one pass sent: the plain side sends, it does not light.
  uint32_t PlainValues() {
    const uint32_t block = Zeroed(sizeof(PlainPassValues));
    PlainPassValues& v = GuestRef<PlainPassValues>(block);
    for (int i = 0; i < 4; ++i) v.pixel_param.v[i] = kPixelParam[i];
    const uint32_t vertex_element =
        GuestRef<MaterialRecord>(material).vertex_params + uint32_t(sizeof(ParamElementList));
    const float curve = MaterialCurveValue(ParamElementCurve(vertex_element, 0), kTime);
    v.vertex_param = {{curve, kMatrixZero, kMatrixZero, kMatrixZero}};
    g_light_sum_copy = block + uint32_t(offsetof(PlainPassValues, light_sum));
    console::GpuProbeHooks hooks;
    hooks.vertex_shader_constants = CopyLightSum;
    console::GpuSetProbeHooks(hooks);
    Pass();
    console::GpuSetProbeHooks({});
    g_light_sum_copy = 0;
    return block;
  }

  void Pass() {
    if (MaterialPassSetup(material, object, environment, kTime) != 1) Fail("the pass was not set up");
  }
  // The pass's library calls in its order with its values, without its decisions.
  void PlainCalls() {
    auto at = [this](size_t offset) { return plain + uint32_t(offset); };
    using V = PlainPassValues;
    console::GpuBindShaderA(device, pixel_shader);
    ConstantShadowWrite(device, console::kGpuPixelConstantFirst + kPixelParamRegister, at(offsetof(V, pixel_param)));
    console::GpuBindShaderB(device, vertex_shader);
    ConstantShadowWrite(device, kVertexParamRegister, at(offsetof(V, vertex_param)));
    console::GpuSetVertexShaderConstants(device, *g_vs_light_sum_register, at(offsetof(V, light_sum)),
                                         kLightSumRegisters);
  }

  // Both sides must do the same work, or the ratio says nothing.
  void CheckSameWork() {
    const bench::SideEffects measured = bench::SideEffectsOf(device, [this] { Pass(); });
    const bench::SideEffects plain = bench::SideEffectsOf(device, [this] { PlainCalls(); });
    bench::RequireSameWork("material pass bench", "pass", measured, plain, kBindCalls + kBlockCalls);
  }
};

Setup& Shared() {
  static Setup* setup = [] {
    Setup* s = new Setup;  // lives to the end: the library keeps its device
    s->CheckSameWork();
    return s;
  }();
  orvix::runtime::ThreadState::Bind(setup->thread.get());
  return *setup;
}

void BM_MaterialPassFourLights(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Pass();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MaterialPassFourLights);

void BM_TheSameCallsPlainly(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.PlainCalls();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TheSameCallsPlainly);

void ReportRatio() {
  Setup& s = Shared();
  const auto times = orvix::bench::AlternatedSecondsPerCall([&] { s.Pass(); }, 20000,
                                                        [&] { s.PlainCalls(); }, 20000);
  const double pass = times.first, plain = times.second;
  std::printf("one material pass with %u lights: %.3f us; the same %u bind and %u block calls and %u register "
              "writes plainly: %.3f us\n",
              kLights, pass * 1e6, kBindCalls, kBlockCalls, kSingleWrites, plain * 1e6);
  // The pass adds the key, the two table finds, the parameter lists, the light slots and one light
  // folded into the sum to the calls.
  constexpr double kCallsGoal = 6.0;
  orvix::bench::ReportGoal("one material pass with four lights, time over the same library calls plainly",
                           pass / plain, orvix::bench::Goal::kAtMost, kCallsGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
