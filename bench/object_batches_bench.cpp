// Getting the device ready for one batch of an object lit by eight point lights (the nearest-light
// search over eight renderer lights, the staging, the constants, the upload) against the same
// number of SetVsConstantsCached calls of the staged registers that the batch sends: the draw's
// decisions over the register writes it cannot avoid. Both timed in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_batches.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "orvix/console/graphics.h"
#include "orvix/runtime/thread_state.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::render {
namespace {

constexpr uint32_t kLights = 8;
// The batch's register writes: three light arrays, c117, c8 twice, the three colours, c3 and c9.
constexpr uint32_t kBatchRegisterCalls = 10;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "object batches bench: %s\n", what);
  std::abort();
}

uint32_t Zeroed(uint32_t size) {
  const uint32_t block = core::NewLockedZeroed(size);
  if (block == 0) Fail("no room in the game heap");
  return block;
}

struct Setup {
  test::GuestProgram program{"object batches bench", test::GuestProgram::kDefaultStackSize,
                             test::GuestProgram::Kernel::kStarted};
  uint32_t set = 0, object = 0, lights = 0, centre = 0, record = 0;

  Setup() {
    program.table().Seal();
    ObjectLightsStaticInit();

    const uint32_t out = Zeroed(4);
    if (orvix::console::GpuCreateDevice(0, 1, 0, 1, 0, out) != orvix::console::kGpuOk) Fail("no device");
    record = Zeroed(sizeof(DeviceRecord));
    core::GuestRef<DeviceRecord>(record).device = core::GuestRef<orvix::be<uint32_t>>(out);
    *g_device_record_pointer = record;
    *g_renderer = Zeroed(sizeof(SceneRenderer));

    const uint32_t table_block = Zeroed((kLights + 1) * sizeof(math::Matrix44));
    *g_record_matrix_table = {table_block, uint16_t(kLights + 1), uint16_t(kLights + 1)};
    lights = Zeroed(sizeof(PassLightSet));
    PassLightSet& pass = core::GuestRef<PassLightSet>(lights);
    pass.lights = Zeroed(kLights * 4);
    pass.light_count = kLights;
    pass.reference = Zeroed(sizeof(PassReferenceRecord));
    SceneRenderer& r = core::GuestRef<SceneRenderer>(*g_renderer);
    for (uint32_t i = 0; i < kLights; ++i) {
      math::Matrix44& m = core::GuestRef<math::Matrix44>(table_block + (i + 1) * sizeof(math::Matrix44));
      m.m[3][0] = float(i + 1);
      const uint32_t light = Zeroed(sizeof(LoadedRecord));
      LoadedRecord& l = core::GuestRef<LoadedRecord>(light);
      l.type = LightType::kSphere;
      l.state = 1;
      l.slot = uint16_t(i + 1);
      l.matrix = table_block + (i + 1) * uint32_t(sizeof(math::Matrix44));
      l.far_range = 4.0f;
      l.near_range = 1.0f;
      l.outer_radius = 20.0f;
      l.intensity_factor = 1.0f;
      l.colour = {1.0f, 1.0f, 1.0f, 1.0f};
      core::GuestRef<orvix::be<uint32_t>>(pass.lights + 4 * i) = light;
      r.light_list[i] = light;
    }
    r.light_count = kLights;

    object = Zeroed(sizeof(RenderObject));
    RenderObject& o = core::GuestRef<RenderObject>(object);
    o.bounds = Zeroed(6 * sizeof(float));
    for (uint32_t i = 0; i < 3; ++i) core::GuestRef<orvix::be<float>>(o.bounds + 12 + 4 * i) = 1.0f;
    o.light_mask = 0xFF;
    o.flags = kLightListLive;
    centre = Zeroed(sizeof(math::Matrix44));

    set = MaterialSetCreate(1);
    const uint32_t resource = RegisteredResourceCreate(0, 0);
    if (set == 0 || resource == 0) Fail("no material set");
    core::GuestRef<MaterialSet>(set).resource = resource;
    // The graph's programs are built for the batch's key: a pair of records without shader objects.
    const uint32_t graph = MaterialGraphAddress(resource, 0);
    const uint32_t pair = BufferPairCreate();
    if (pair == 0) Fail("no program pair");
    core::GuestRef<BufferPairRecord>(pair) = {Zeroed(sizeof(GpuBufferRecord)), Zeroed(sizeof(GpuBufferRecord)), 2, {}};
    core::GuestRef<MaterialGraph>(graph).build_lock = 1;
    for (uint32_t key = 0; key < kTransformClasses * 16 * kLightingKinds; ++key) {
      const uint32_t entry = VariantTableFindOrAdd(VariantTableAddress(graph), key, graph);
      if (entry == 0) Fail("no program table");
      core::GuestRef<VariantEntry>(entry).pair = pair;
    }
  }

  void Draw() {
    if (DrawObjectBatches(set, 0, object, lights, centre, 0, 1.0f, 0) != 1) Fail("the batch was skipped");
  }
  // The staged arrays and the single registers the batch sends, written without its decisions.
  void Writes() {
    const uint32_t staged = g_light_staging.address();
    SetVsConstantsCached(record, 10, staged + uint32_t(offsetof(LightStaging, point_pos_a)), kLights);
    SetVsConstantsCached(record, 27, staged + uint32_t(offsetof(LightStaging, point_atten_a)), kLights);
    SetVsConstantsCached(record, 44, staged + uint32_t(offsetof(LightStaging, point_colour_a)), kLights);
    for (uint32_t i = 3; i < kBatchRegisterCalls; ++i) SetVsConstantsCached(record, 110 + i, staged, 1);
  }
};

Setup& Shared() {
  static Setup* setup = new Setup;  // lives to the end: the library keeps its device
  orvix::runtime::ThreadState::Bind(setup->program.thread());
  return *setup;
}

void BM_DrawObjectBatchesEightLights(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Draw();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DrawObjectBatchesEightLights);

void BM_StagedRegisterWrites(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Writes();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StagedRegisterWrites);

void ReportRatio() {
  Setup& s = Shared();
  const auto draw_times = orvix::bench::AlternatedSecondsPerCall([&] { s.Draw(); }, 20000,
                                                             [&] { s.Writes(); }, 20000);
  const double draw = draw_times.first, writes = draw_times.second;
  std::printf("one batch with %u lights: %.2f us; its %u register writes alone: %.2f us\n", kLights, draw * 1e6,
              kBatchRegisterCalls, writes * 1e6);
  // The batch adds the bindings, the key, the nearest-light search and the staging of eight
  // lights to the writes: it should stay within a small factor of them.
  constexpr double kWritesGoal = 5.0;
  orvix::bench::ReportGoal("one batch with eight lights, time over its register writes alone", draw / writes,
                           orvix::bench::Goal::kAtMost, kWritesGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
