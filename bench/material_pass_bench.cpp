// Setting up one material pass with four point lights (one per pixel, two per vertex, one folded
// into the light sum) and a pixel and a vertex parameter list, against direct calls that make the
// same constant-shadow writes the pass makes once its light id caches hold the lights: the two
// parameter registers and the light-sum block. Both timed in one run.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bridge/guest_global.h"
#include "bridge/module.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/batches/material_pass.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/device_record.h"
#include "game/render/device_shader_tables.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/render/object_batches.h"
#include "game/render/render_object.h"
#include "game/render/shader_keys.h"
#include "game/scene/shadows/light_accumulation.h"
#include "orvix/console/graphics.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "support/ratio.h"

namespace tarn::render {
namespace {

using core::GuestRef;

constexpr uint32_t kLights = 4;
constexpr uint32_t kPixelParamRegister = 10, kVertexParamRegister = 20;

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
  uint32_t material = 0, object = 0, environment = 0, record = 0, device = 0, values = 0;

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
    m.pixel_params = List({1, kPixelParamRegister, 0, 1}, {1, 2, 3, 4});
    m.vertex_params = List({2, kVertexParamRegister, 1 << 2, 0, 0, 0, 0, 0}, {7.5f});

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
    values = Zeroed(kLightSumRegisters * 16);
  }

  void Pass() {
    if (MaterialPassSetup(material, object, environment, 0.5f) != 1) Fail("the pass was not set up");
  }
  // The constant-shadow writes of a pass whose lights are cached: its two parameters and the sum.
  void Writes() {
    SetPsConstantsCached(kPixelParamRegister, values, 1);
    SetVsConstantsCached(record, kVertexParamRegister, values, 1);
    orvix::console::GpuSetVertexShaderConstants(device, *g_vs_light_sum_register, values, kLightSumRegisters);
  }
};

Setup& Shared() {
  static Setup* setup = new Setup;  // lives to the end: the library keeps its device
  orvix::runtime::ThreadState::Bind(setup->thread.get());
  return *setup;
}

void BM_MaterialPassFourLights(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Pass();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MaterialPassFourLights);

void BM_MaterialPassWrites(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Writes();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MaterialPassWrites);

void ReportRatio() {
  Setup& s = Shared();
  const auto pass_times = orvix::bench::AlternatedSecondsPerCall([&] { s.Pass(); }, 20000,
                                                             [&] { s.Writes(); }, 20000);
  const double pass = pass_times.first, writes = pass_times.second;
  std::printf("one material pass with %u lights: %.2f us; its constant writes alone: %.2f us\n", kLights,
              pass * 1e6, writes * 1e6);
  // The pass adds the key, two table finds, two shader binds, the light slots and one light folded
  // into the sum to the writes.
  constexpr double kWritesGoal = 6.0;
  orvix::bench::ReportGoal("one material pass with four lights, time over its constant writes alone", pass / writes,
                           orvix::bench::Goal::kAtMost, kWritesGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
