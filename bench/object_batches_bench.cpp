// Getting the device ready for one batch of an object lit by eight point lights (the nearest-light
// search over eight renderer lights, the staging, the key, the variant, the constants, the upload)
// against the same library calls in the same order with the same values, written plainly: the
// batch's decisions over the calls it cannot avoid. Before timing, one call of each side starts
// from the same device state and must leave the same device record (constant shadow and dirty
// masks) and the same binds, texture and constant blocks. Both timed in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/builtin_shaders.h"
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
#include "orvix/console/graphics_probes.h"
#include "orvix/runtime/thread_state.h"
#include "support/library_calls_probe.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::render {
namespace {

using orvix::be;
namespace console = orvix::console;

constexpr uint32_t kLights = 8;
// What the batch sends, by kind: boolean words, shader binds, sampler 7, constant blocks and
// single registers written into the shadow.
constexpr uint32_t kBoolCalls = 6, kBindCalls = 2, kTextureCalls = 1, kBlockCalls = 3, kSingleWrites = 10;

// The values the plain side sends, in guest memory as the library reads them.
struct PlainBatchValues {
  be<uint32_t> vertex_bool;          // vertex boolean 0: the pass asks for none
  be<uint32_t> pixel_bools[5];       // define switch, mode 1, mode 2, nearest light 1 and 2
  be<uint32_t> light_counts[4];      // point and spot lights per vertex and per pixel
  ShaderConstant batch_param;        // alpha, then the device and batch constants
  ShaderConstant batch_g2;
  ShaderConstant colours[3];         // the level's colours 1 to 3
  ShaderConstant reference_row;      // the pass reference's first row
  ShaderConstant reference_rest;     // its second row's xyz and the level fraction
  ShaderConstant point_pos[kLights];
  ShaderConstant point_atten[kLights];
  ShaderConstant point_colour[kLights];
  ShaderConstant light_counts_row;   // the four groups' light counts as floats, for generated programs
  ShaderConstant view_translation;   // the renderer's view translation
};
static_assert(offsetof(PlainBatchValues, batch_param) == 40 && sizeof(PlainBatchValues) == 40 + 33 * 16);

// Registers the batch writes.
constexpr uint32_t kPixel = console::kGpuPixelConstantFirst;
constexpr uint32_t kPointPos = 10, kPointAtten = 27, kPointColour = 44;
constexpr uint32_t kVertexBatchParam = 117, kBatchParam = 8;
constexpr uint32_t kLightCountsRow = 9, kViewTranslation = 19;
constexpr uint32_t kColourRegisters[3] = {2, 0, 1};
constexpr uint32_t kReferenceRow = 3, kReferenceRest = 9;
constexpr uint32_t kSampler7 = 7;
// Boolean constants of the light counts: vertex 0 and 5, pixel 8 and 0.
constexpr uint32_t kPointsPerVertexBool = 0, kSpotsPerVertexBool = 5, kSpotsPerPixelBool = 8, kPointsPerPixelBool = 0;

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
  uint32_t device = 0, pair = 0, plain = 0;

  Setup() {
    program.table().Seal();
    ObjectLightsStaticInit();

    const uint32_t out = Zeroed(4);
    if (orvix::console::GpuCreateDevice(0, 1, 0, 1, 0, out) != orvix::console::kGpuOk) Fail("no device");
    device = core::GuestRef<be<uint32_t>>(out);
    record = Zeroed(sizeof(DeviceRecord));
    core::GuestRef<DeviceRecord>(record).device = device;
    *g_device_record_pointer = record;
    *g_renderer = Zeroed(sizeof(SceneRenderer));

    const uint32_t table_block = Zeroed((kLights + 1) * sizeof(math::Matrix44));
    *g_record_matrix_table = {table_block, uint16_t(kLights + 1), uint16_t(kLights + 1)};
    lights = Zeroed(sizeof(PassLightSet));
    PassLightSet& pass = core::GuestRef<PassLightSet>(lights);
    pass.lights = Zeroed(kLights * 4);
    pass.light_count = kLights;
    pass.reference = Zeroed(sizeof(PassReferenceRecord));
    // Rows that differ, so that a register written from the wrong row shows.
    math::Matrix44& reference = core::GuestRef<PassReferenceRecord>(pass.reference).matrix;
    for (int row = 0; row < 2; ++row) {
      for (int i = 0; i < 4; ++i) reference.m[row][i] = float(10 * row + i + 1);
    }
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
    // A translation of its own in each component, so that a register written from another row shows.
    for (int i = 0; i < 4; ++i) r.view_matrix.m[3][i] = float(100 + i);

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
    pair = BufferPairCreate();
    if (pair == 0) Fail("no program pair");
    core::GuestRef<BufferPairRecord>(pair) = {Zeroed(sizeof(GpuBufferRecord)), Zeroed(sizeof(GpuBufferRecord)), 2, {}};
    MaterialGraph& g = core::GuestRef<MaterialGraph>(graph);
    g.build_lock = 1;
    for (uint32_t k = 0; k < 3; ++k) {
      for (uint32_t i = 0; i < 4; ++i) g.colours[k][i] = 0.25f * float(4 * k + i + 1);
    }
    for (uint32_t key = 0; key < kTransformClasses * 16 * kLightingKinds; ++key) {
      const uint32_t entry = VariantTableFindOrAdd(VariantTableAddress(graph), key, graph);
      if (entry == 0) Fail("no program table");
      core::GuestRef<VariantEntry>(entry).pair = pair;
    }
    Draw();
    plain = PlainValues(graph, pass);
  }

  // The values of one batch, known from the set-up: the object is at distance 0 (level 0, fraction
  // 0), light 1 is the nearest, the eight lights are per-vertex points, and the pass asks for no
  // mode. The lights' entries are copied from what one batch staged: the plain side sends, it does
  // not light.
  static uint32_t PlainValues(uint32_t graph, const PassLightSet& pass) {
    const uint32_t block = Zeroed(sizeof(PlainBatchValues));
    PlainBatchValues& v = core::GuestRef<PlainBatchValues>(block);
    v.vertex_bool = 0;
    const uint32_t pixel_bools[5] = {0, 0, 0, 1, 0};
    for (int i = 0; i < 5; ++i) v.pixel_bools[i] = pixel_bools[i];
    const uint32_t counts[4] = {kLights, 0, 0, 0};
    for (int i = 0; i < 4; ++i) v.light_counts[i] = counts[i];
    v.batch_param = {{1.0f, kDeviceConstantA, kDeviceConstantA, kBatchConstantG1}};
    for (int i = 0; i < 4; ++i) v.batch_g2.v[i] = kBatchConstantG2[i];
    const MaterialGraph& g = core::GuestRef<MaterialGraph>(graph);
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 4; ++i) v.colours[k].v[i] = float(g.colours[k][i]);
    }
    const math::Matrix44& reference = core::GuestRef<PassReferenceRecord>(pass.reference).matrix;
    for (int i = 0; i < 4; ++i) v.reference_row.v[i] = float(reference.m[0][i]);
    for (int i = 0; i < 3; ++i) v.reference_rest.v[i] = float(reference.m[1][i]);
    v.reference_rest.v[3] = 0.0f;
    const LightStaging& staged = *g_light_staging;
    std::memcpy(v.point_pos, staged.point_pos_a, sizeof(v.point_pos));
    std::memcpy(v.point_atten, staged.point_atten_a, sizeof(v.point_atten));
    std::memcpy(v.point_colour, staged.point_colour_a, sizeof(v.point_colour));
    v.light_counts_row = {{float(kLights), 0.0f, 0.0f, 0.0f}};
    const math::Matrix44& view = core::GuestRef<SceneRenderer>(*g_renderer).view_matrix;
    for (int i = 0; i < 4; ++i) v.view_translation.v[i] = float(view.m[3][i]);
    return block;
  }

  void Draw() {
    if (DrawObjectBatches(set, 0, object, lights, centre, 0, 1.0f, 0) != 1) Fail("the batch was skipped");
  }
  // The batch's library calls in its order with its values, without its decisions.
  void PlainCalls() {
    auto at = [this](size_t offset) { return plain + uint32_t(offset); };
    using V = PlainBatchValues;
    console::GpuSetIntConstantsA(device, 0, at(offsetof(V, vertex_bool)), 1);
    console::GpuSetIntConstantsB(device, 0, at(offsetof(V, pixel_bools)), 5);
    const BufferPairRecord& p = core::GuestRef<BufferPairRecord>(pair);
    console::GpuBindShaderB(device, core::GuestRef<GpuBufferRecord>(p.shader_b).resource);
    console::GpuBindShaderA(device, core::GuestRef<GpuBufferRecord>(p.shader_a).resource);
    ConstantShadowWrite(device, kPixel + kBatchParam, at(offsetof(V, batch_param)));
    ConstantShadowWrite(device, kVertexBatchParam, at(offsetof(V, batch_param)));
    ConstantShadowWrite(device, kBatchParam, at(offsetof(V, batch_g2)));
    for (uint32_t k = 0; k < 3; ++k) {
      ConstantShadowWrite(device, kPixel + kColourRegisters[k], at(offsetof(V, colours) + k * sizeof(ShaderConstant)));
    }
    console::GpuSetIntConstantsA(device, kPointsPerVertexBool, at(offsetof(V, light_counts)), 1);
    console::GpuSetVertexShaderConstants(device, kPointPos, at(offsetof(V, point_pos)), kLights);
    console::GpuSetVertexShaderConstants(device, kPointAtten, at(offsetof(V, point_atten)), kLights);
    console::GpuSetVertexShaderConstants(device, kPointColour, at(offsetof(V, point_colour)), kLights);
    ConstantShadowWrite(device, kLightCountsRow, at(offsetof(V, light_counts_row)));
    ConstantShadowWrite(device, kViewTranslation, at(offsetof(V, view_translation)));
    console::GpuSetIntConstantsA(device, kSpotsPerVertexBool, at(offsetof(V, light_counts) + 8), 1);
    console::GpuSetIntConstantsB(device, kSpotsPerPixelBool, at(offsetof(V, light_counts) + 12), 1);
    console::GpuSetIntConstantsB(device, kPointsPerPixelBool, at(offsetof(V, light_counts) + 4), 1);
    console::GpuSetTexture(device, kSampler7, 0);  // the renderer gives sampler 7 no source
    ConstantShadowWrite(device, kPixel + kReferenceRow, at(offsetof(V, reference_row)));
    ConstantShadowWrite(device, kPixel + kReferenceRest, at(offsetof(V, reference_rest)));
  }

  // Both sides must do the same work, or the ratio says nothing.
  void CheckSameWork() {
    const bench::SideEffects measured = bench::SideEffectsOf(device, [this] { Draw(); });
    const bench::SideEffects plain = bench::SideEffectsOf(device, [this] { PlainCalls(); });
    bench::RequireSameWork("object batches bench", "batch", measured, plain, kBindCalls + kTextureCalls + kBlockCalls);
  }
};

Setup& Shared() {
  static Setup* setup = [] {
    Setup* s = new Setup;  // lives to the end: the library keeps its device
    s->CheckSameWork();
    return s;
  }();
  orvix::runtime::ThreadState::Bind(setup->program.thread());
  return *setup;
}

void BM_DrawObjectBatchesEightLights(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Draw();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DrawObjectBatchesEightLights);

void BM_TheSameCallsPlainly(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.PlainCalls();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TheSameCallsPlainly);

void ReportRatio() {
  Setup& s = Shared();
  const auto times = orvix::bench::AlternatedSecondsPerCall([&] { s.Draw(); }, 20000,
                                                        [&] { s.PlainCalls(); }, 20000);
  const double draw = times.first, plain = times.second;
  std::printf("one batch with %u lights: %.3f us; the same %u boolean, %u bind, %u texture and %u block calls and %u "
              "register writes plainly: %.3f us\n",
              kLights, draw * 1e6, kBoolCalls, kBindCalls, kTextureCalls, kBlockCalls, kSingleWrites, plain * 1e6);
  // The batch adds the bindings, the key, the variant look-up, the nearest-light search and the
  // staging of eight lights to the calls: it should stay within a small factor of them.
  constexpr double kCallsGoal = 5.0;
  orvix::bench::ReportGoal("one batch with eight lights, time over the same library calls plainly", draw / plain,
                           orvix::bench::Goal::kAtMost, kCallsGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
