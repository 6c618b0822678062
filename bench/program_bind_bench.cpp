// Binding a material graph's built programs through its program cache (the key computed, the
// entry found in a table of 64 entries, the pair bound) against binding the same two shader
// objects directly: what the cache adds to the two binds the draw cannot avoid. Both timed in one
// run, in alternation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/program_cache.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "game/render/shadergen/shader_source.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/runtime/thread_state.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;

// Entries in the table before the bound one: a graph drawn in many states.
constexpr uint32_t kOtherEntries = 63;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "program bind bench: %s\n", what);
  std::abort();
}

uint32_t Zeroed(uint32_t size) {
  const uint32_t block = core::NewLockedZeroed(size);
  if (block == 0) Fail("no room in the game heap");
  return block;
}

// A shader record around a shader that exports a constant.
uint32_t ShaderRecord(uint32_t type) {
  using namespace orvix::graphics::test;
  MicrocodeBuilder b;
  b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(type == console::kGpuShaderTypePixel ? 0 : 62), {Const(0), Const(0)})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = type;
  s.register_count = 2;
  s.words = b.Build();
  const std::vector<uint8_t> code = CompiledShaderCode(s);
  const uint32_t at = Zeroed(uint32_t(code.size()));
  std::memcpy(&core::GuestRef<uint8_t>(at), code.data(), code.size());
  const uint32_t shader = type == console::kGpuShaderTypePixel ? console::GpuCreateShaderA(at) : console::GpuCreateShaderB(at);
  if (shader == 0) Fail("no shader");
  const uint32_t record = Zeroed(sizeof(GpuBufferRecord));
  core::GuestRef<GpuBufferRecord>(record).resource = shader;
  core::GuestRef<GpuBufferRecord>(record).ref_count = 1;
  return record;
}

struct Setup {
  test::GuestProgram program{"program bind bench", test::GuestProgram::kDefaultStackSize,
                             test::GuestProgram::Kernel::kStarted};
  uint32_t graph = 0, key = 0, device = 0, vertex = 0, pixel = 0;

  Setup() {
    program.table().Seal();
    ProgramBuildLockStaticInit();
    const uint32_t out = Zeroed(4);
    if (console::GpuCreateDevice(0, 1, 0, 1, 0, out) != console::kGpuOk) Fail("no device");
    device = core::GuestRef<orvix::be<uint32_t>>(out);
    const uint32_t record = Zeroed(sizeof(DeviceRecord));
    core::GuestRef<DeviceRecord>(record).device = device;
    *g_device_record_pointer = record;

    const uint32_t resource = RegisteredResourceCreate(0, 0);
    if (resource == 0) Fail("no resource");
    graph = MaterialGraphAddress(resource, 0);
    const uint32_t pair = BufferPairCreate();
    if (pair == 0) Fail("no pair");
    const uint32_t b = ShaderRecord(console::kGpuShaderTypeVertex), a = ShaderRecord(console::kGpuShaderTypePixel);
    core::GuestRef<BufferPairRecord>(pair) = {b, a, 1, {}};
    vertex = core::GuestRef<GpuBufferRecord>(b).resource;
    pixel = core::GuestRef<GpuBufferRecord>(a).resource;
    // The bound key (lights, a node matrix, pass flags 0) comes after the others in the table.
    key = Zeroed(sizeof(DrawStateRecord));
    DrawStateRecord& k = core::GuestRef<DrawStateRecord>(key);
    k.flag_word = 0x8;
    k.zero_byte = 2;
    for (uint32_t i = 0; i < kOtherEntries; ++i) {
      if (VariantTableFindOrAdd(VariantTableAddress(graph), 1000 + i, graph) == 0) Fail("no table");
    }
    const uint32_t entry = ProgramSetFind(graph, key, 0, 0);
    if (entry == 0) Fail("no entry");
    core::GuestRef<VariantEntry>(entry).pair = pair;
  }

  void CacheBind() {
    if (ProgramSetBind(graph, key, 0) != 1) Fail("nothing bound");
  }
  void DirectBind() {
    console::GpuBindShaderB(device, vertex);
    console::GpuBindShaderA(device, pixel);
  }
};

// Per bind the library saw: the stage (0 vertex, 1 pixel), the device and the shader.
std::vector<uint32_t> g_binds;

// The binds one call of side makes, caught by the library's probe hooks.
template <typename Side>
std::vector<uint32_t> BindsOf(Side&& side) {
  using orvix::console::Register;
  console::GpuProbeHooks hooks;
  hooks.bind_vertex_shader = [](Register& device, Register& shader) {
    g_binds.insert(g_binds.end(), {0, device.u32, shader.u32});
  };
  hooks.bind_pixel_shader = [](Register& device, Register& shader) {
    g_binds.insert(g_binds.end(), {1, device.u32, shader.u32});
  };
  g_binds.clear();
  console::GpuSetProbeHooks(hooks);
  side();
  console::GpuSetProbeHooks({});
  return g_binds;
}

Setup& Shared() {
  static Setup* setup = new Setup;  // lives to the end: the library keeps its device
  orvix::runtime::ThreadState::Bind(setup->program.thread());
  return *setup;
}

void BM_ProgramSetBindBuiltEntry(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.CacheBind();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ProgramSetBindBuiltEntry);

void BM_DirectBindOfTheTwoShaders(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.DirectBind();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DirectBindOfTheTwoShaders);

void ReportRatio() {
  Setup& s = Shared();
  const std::vector<uint32_t> cached = BindsOf([&] { s.CacheBind(); });
  const std::vector<uint32_t> plain = BindsOf([&] { s.DirectBind(); });
  const size_t shared = std::min(cached.size(), plain.size());
  uint64_t differing = std::max(cached.size(), plain.size()) - shared;
  for (size_t i = 0; i < shared; ++i) differing += cached[i] != plain[i];
  orvix::bench::RequireSameResult("program bind bench", "the binds of the two sides", differing);
  const auto cache_times = orvix::bench::AlternatedSecondsPerCall([&] { s.CacheBind(); }, 50000,
                                                             [&] { s.DirectBind(); }, 50000);
  const double cache = cache_times.first, direct = cache_times.second;
  std::printf("bind through the program cache: %.3f us; the two binds alone: %.3f us\n", cache * 1e6, direct * 1e6);
  // The key and a linear search of 64 entries on top of the two library calls.
  constexpr double kDirectGoal = 3.0;
  orvix::bench::ReportGoal("a built program bound through the cache, time over the two direct binds", cache / direct,
                           orvix::bench::Goal::kAtMost, kDirectGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
