// The start-up load of a shader cache of 2,000 single shaders (1,000 vertex, 1,000 pixel, each made
// from its stored microcode through the graphics library), against the same work done plainly: the
// same three files read whole into host memory, each shader's code copied into guest memory and
// the same 2,000 shaders created from it through the library, then released: what parsing and the
// directories add. Both timed in one run.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_load.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/engine_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_engine.h"
#include "orvix/console/graphics.h"
#include "orvix/runtime/runtime.h"
#include "orvix/runtime/thread_state.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"
#include "tools/shader_cache/shader_cache_writer.h"

namespace tarn::render {
namespace {

constexpr uint32_t kShadersPerKind = 1000;
// Shader i defines constant 8 + i % 200, so the registers run from 8 to 207 and each code is
// stored under five ids: 3, 203, 403, 603 and 803 all carry the bytes for constant 11.
constexpr uint32_t kDistinctCodes = 200;
constexpr const char* kFiles[] = {"keys.txt", "index.bin", "microcode.bin"};
// Upper limit for a code read back through CodeOf. A larger one is never copied: it comes back
// empty and counts as a differing shader.
constexpr uint32_t kScratchCodeBytes = 64 * 1024;

// Ends the process, so that no time is reported for a setup that came out incomplete.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "shader cache bench: %s\n", what);
  std::abort();
}

// The program only fetches r1 and exports it. The defined constant is not read by it and serves to
// make the codes differ.
std::vector<uint8_t> VertexCode(uint32_t constant) {
  using namespace orvix::graphics::test;
  MicrocodeBuilder b;
  b.Exec({VertexFetch({.dest = 1}), VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = orvix::console::kGpuShaderTypeVertex;
  s.words = b.Build();
  // Ties the one input to slot 0, where the vertex fetch stands as the first instruction.
  s.inputs = {{b.SlotWord(0), 0, 0}};
  s.constants = {{constant, {1.0f, 0.5f, -2.0f, 0.0f}}};
  return CompiledShaderCode(s);
}

// The program reads constant 0, while Cache passes registers from 8 up, so here too the definition
// changes the stored bytes and not what the shader outputs.
std::vector<uint8_t> PixelCode(uint32_t constant) {
  using namespace orvix::graphics::test;
  MicrocodeBuilder b;
  b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(0), Const(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = orvix::console::kGpuShaderTypePixel;
  s.register_count = 2;
  s.words = b.Build();
  s.constants = {{constant, {0.25f, 0.5f, 1.0f, 0.0f}}};
  return CompiledShaderCode(s);
}

// Vertex and pixel shaders take turns, each with a microcode entry under its own id even where the
// bytes repeat: 2,000 entries, but 400 different codes.
tools::CacheFolder Cache() {
  tools::CacheFolder f;
  for (uint32_t i = 0; i < kShadersPerKind; ++i) {
    // The vertex ids have to stay below kFirstPixelMicrocodeId, since the setup later tells the
    // kinds apart by that bound alone.
    const uint32_t vertex = kFirstVertexMicrocodeId + i;
    const uint32_t pixel = kFirstPixelMicrocodeId + i;
    f.shaders.push_back({kVertexShaderKind, i, 0, 1, vertex});
    f.shaders.push_back({kPixelShaderKind, i, 0, 1, pixel});
    f.microcode.push_back({vertex, VertexCode(8 + i % kDistinctCodes), false});
    f.microcode.push_back({pixel, PixelCode(8 + i % kDistinctCodes), false});
  }
  return f;
}

// State that the benchmarks and the report share: the guest program, the device, the cache on
// disk, and the plain side's codes with their guest blocks.
struct Setup {
  test::GuestProgram program{"shader cache bench", test::GuestProgram::kDefaultStackSize,
                             test::GuestProgram::Kernel::kStarted};
  std::filesystem::path folder;
  std::unique_ptr<orvix::Runtime> runtime;
  // The plain side's shaders: each code as the writer stored it, and a guest block for it.
  struct Code {
    bool vertex;
    uint32_t id;
    std::vector<uint8_t> bytes;
    uint32_t block;
  };
  std::vector<Code> codes;
  uint32_t scratch = 0;  // a size word and room for a code, where the library copies a shader's

  Setup() {
    program.table().Seal();
    DeviceLockStaticInit();
    // A guest word that receives the device's address. It is then copied into the device record,
    // which has to be published through its global before the first Load.
    const uint32_t out = core::NewLockedZeroed(4);
    if (out == 0 || orvix::console::GpuCreateDevice(0, 1, 0, 1, 0, out) != orvix::console::kGpuOk) Fail("no device");
    const uint32_t record = core::NewLockedZeroed(sizeof(DeviceRecord));
    if (record == 0) Fail("no room in the game heap");
    core::GuestRef<DeviceRecord>(record).device = core::GuestRef<orvix::be<uint32_t>>(out);
    *g_device_record_pointer = record;

    // mkdtemp writes the folder's real name over the X characters, so the pattern must be a
    // writable string. Each process gets a folder of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-shader-cache-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
    folder = pattern;
    // CacheFolderPath builds on the same "user" folder that is passed here; change the two
    // together, or the files are written where the runtime has no user folder.
    runtime = std::make_unique<orvix::Runtime>(folder, folder / "user", folder / "update", folder / "cache",
                                               folder / "meta");
    const tools::CacheFolder cache = Cache();
    tools::CacheFolderWrite(CacheFolderPath(), cache);
    for (const auto& m : cache.microcode) {
      // The blocks are allocated once here and kept, so a timed CreatePlainly pays for copying the
      // codes but not for guest allocations of its own.
      const uint32_t block = core::NewLockedZeroed(uint32_t(m.code.size()));
      if (block == 0) Fail("no room in the game heap for the codes");
      codes.push_back({m.id < kFirstPixelMicrocodeId, m.id, m.code, block});
    }
    scratch = core::NewLockedZeroed(4 + kScratchCodeBytes);
    if (scratch == 0) Fail("no room in the game heap for the scratch code");
    // Both sides run once and must make all 2,000 shaders. A side that failed early would
    // otherwise look fast, and first-use costs fall here instead of in a timed round.
    if (Load() != 2 * kShadersPerKind) Fail("the cache did not make every shader");
    if (CreatePlainly() != 2 * kShadersPerKind) Fail("the plain side did not make every shader");
  }
  std::filesystem::path CacheFolderPath() const { return folder / "user" / "cache"; }

  // One start-up load and the shutdown after it; the shaders made.
  uint32_t Load() {
    *g_engine = cache::EngineObjectCreate();
    if (*g_engine == 0) Fail("no engine object");
    cache::ResourceFileOpen();
    // Refers to the engine object in guest memory, so it must not be used after
    // EngineObjectDestroy below.
    const EngineObject& e = core::GuestRef<EngineObject>(*g_engine);
    uint32_t made = 0;
    for (uint32_t i = 0; i < e.shaders.count; ++i) {
      // An entry can be present without an object, so the objects are counted and not the entries.
      made += core::GuestRef<ShaderEntry>(e.shaders.data + i * uint32_t(sizeof(ShaderEntry))).object != 0u ? 1 : 0;
    }
    // The objects are reached through the engine's entries, so they are released while the engine
    // still exists.
    cache::ContainerReleaseObjects();
    cache::EngineObjectDestroy();
    return made;
  }
  // The plain side whole: the reads, then every shader made from its code and released; the shaders made.
  uint32_t CreatePlainly() {
    benchmark::DoNotOptimize(PlainReads());
    // Holds every shader until all are made, as the load does, so both sides have the full set
    // alive at once before releasing it.
    std::vector<std::pair<bool, uint32_t>> made;
    made.reserve(codes.size());
    for (const Code& c : codes) {
      std::memcpy(&core::GuestRef<uint8_t>(c.block), c.bytes.data(), c.bytes.size());
      const uint32_t shader =
          c.vertex ? orvix::console::GpuCreateShaderB(c.block) : orvix::console::GpuCreateShaderA(c.block);
      // A failed creation is left out, which makes the returned count fall short of the number of
      // codes.
      if (shader != 0) made.emplace_back(c.vertex, shader);
    }
    for (const auto& [vertex, shader] : made) {
      vertex ? orvix::console::GpuShaderReleaseB(shader) : orvix::console::GpuShaderReleaseA(shader);
    }
    return uint32_t(made.size());
  }
  // The code the library holds for a shader: its size asked first, then the code copied.
  std::vector<uint8_t> CodeOf(bool vertex, uint32_t shader) const {
    // The library's B calls serve vertex shaders and its A calls pixel shaders, here as in
    // creation and release.
    const auto get = vertex ? orvix::console::GpuShaderGetFunctionB : orvix::console::GpuShaderGetFunctionA;
    if (get(shader, 0, scratch) != orvix::console::kGpuOk) return {};
    // Read into a host integer before the second call, which is given the same size word again.
    // The bound is checked before the copy, so that the code fits behind that word.
    const uint32_t size = core::GuestRef<orvix::be<uint32_t>>(scratch);
    if (size > kScratchCodeBytes || get(shader, scratch + 4, scratch) != orvix::console::kGpuOk) return {};
    const uint8_t* code = &core::GuestRef<uint8_t>(scratch + 4);
    // Copies the bytes out of the scratch block, which the next call overwrites.
    return {code, code + size};
  }
  // The shaders of one load against those the plain side makes: a shader of an id whose code
  // differs, or that one side lacks, counts as one.
  uint64_t DifferingShaders() {
    std::map<uint32_t, std::vector<uint8_t>> loaded;  // by microcode id
    *g_engine = cache::EngineObjectCreate();
    if (*g_engine == 0) Fail("no engine object");
    cache::ResourceFileOpen();
    const EngineObject& e = core::GuestRef<EngineObject>(*g_engine);
    for (uint32_t i = 0; i < e.shaders.count; ++i) {
      const ShaderEntry& entry = core::GuestRef<ShaderEntry>(e.shaders.data + i * uint32_t(sizeof(ShaderEntry)));
      // Left out of the map, so the plain side finds no partner for this id and counts it as
      // differing.
      if (entry.object == 0u) continue;
      // The entry's object is a record of the game's; the library's own shader is the resource it
      // holds.
      const uint32_t shader = core::GuestRef<GpuBufferRecord>(entry.object).resource;
      loaded[entry.id] = CodeOf(entry.key.kind == kVertexShaderKind, shader);
    }
    cache::ContainerReleaseObjects();
    cache::EngineObjectDestroy();
    uint64_t differing = 0;
    for (const Code& c : codes) {
      std::memcpy(&core::GuestRef<uint8_t>(c.block), c.bytes.data(), c.bytes.size());
      const uint32_t shader =
          c.vertex ? orvix::console::GpuCreateShaderB(c.block) : orvix::console::GpuCreateShaderA(c.block);
      const auto found = loaded.find(c.id);
      const std::vector<uint8_t> code = shader != 0 ? CodeOf(c.vertex, shader) : std::vector<uint8_t>{};
      // An empty code counts as a difference by itself, so two failed reads never pass as equal.
      // The end check must come before found is dereferenced.
      differing += code.empty() || found == loaded.end() || found->second != code;
      if (found != loaded.end()) loaded.erase(found);
      if (shader != 0) c.vertex ? orvix::console::GpuShaderReleaseB(shader) : orvix::console::GpuShaderReleaseA(shader);
    }
    // What is left in the map was loaded without a plain counterpart. With one id missing from the
    // load and one unknown id in it, the loop counts 1 and the map keeps 1, giving 2.
    return differing + loaded.size();
  }
  // The same files read whole; their bytes.
  size_t PlainReads() const {
    size_t bytes = 0;
    for (const char* name : kFiles) {
      std::ifstream in(CacheFolderPath() / name, std::ios::binary);
      const std::vector<char> data{std::istreambuf_iterator<char>(in), {}};
      bytes += data.size();
      // Keeps the compiler from dropping a read whose data nobody uses.
      benchmark::DoNotOptimize(data.data());
    }
    return bytes;
  }
};

// The first caller pays for the setup, so call this before the timed loop. The guest thread is
// bound again on every call, for whichever host thread is calling.
Setup& Shared() {
  static Setup* setup = new Setup;  // lives to the end: the library keeps its device
  orvix::runtime::ThreadState::Bind(setup->program.thread());
  return *setup;
}

void BM_ShaderCacheLoad2000(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.Load());
  // Two kinds of 1,000 shaders per iteration, so the reported rate is in shaders and not in loads.
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kShadersPerKind);
}
BENCHMARK(BM_ShaderCacheLoad2000)->Unit(benchmark::kMillisecond);

void BM_ShaderCachePlainReads(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.PlainReads());
  // One item is a read of all three files, so this rate does not compare with the per-shader rates
  // of the other two.
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ShaderCachePlainReads)->Unit(benchmark::kMillisecond);

void BM_TheSameShadersCreatedPlainly(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.CreatePlainly());
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kShadersPerKind);
}
BENCHMARK(BM_TheSameShadersCreatedPlainly)->Unit(benchmark::kMillisecond);

// The cache's own parsing and directories: at most half the plain work again.
constexpr double kGoal = 1.5;

void ReportRatio() {
  Setup& s = Shared();
  // Passes the number of differing shaders, where zero means a match. Times are only worth
  // comparing when both sides end up with the same code for every id.
  orvix::bench::RequireSameResult("shader cache bench", "shaders of the load against those made plainly, by their code",
                                  s.DifferingShaders());
  // One load against one plain creation per round, 21 rounds. The medians are in seconds, hence
  // the factor of 1e3 below; 12 ms against 10 ms would print 1.20x and meet the goal of 1.5.
  const auto t = orvix::bench::TimeAlternated([&] { s.Load(); }, [&] { s.CreatePlainly(); }, 21);
  std::printf("a cache of %u shaders: load %.2f ms (spread %.2f), the same reads and shaders made plainly %.3f ms "
              "(spread %.2f): %.2fx\n",
              2 * kShadersPerKind, t.first_median * 1e3, t.first_spread, t.second_median * 1e3, t.second_spread,
              t.first_median / t.second_median);
  orvix::bench::ReportGoal("shader cache load of 2,000 shaders / the same reads and shaders made plainly",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kGoal);
  // The folder goes last, because every load and plain read needs its files and the shared setup
  // is not built a second time. With the error code passed, a failed removal does not throw.
  std::error_code ignored;
  std::filesystem::remove_all(s.folder, ignored);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
