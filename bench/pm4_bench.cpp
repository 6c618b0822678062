// PM4 interpretation throughput on the command thread's path, against memcpy of the same stream:
// a ring of register writes, and one of small draws (a few registers and a draw packet each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ratio.h"
#include "orvix/graphics/command_processor.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/registers.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_dispatcher.h"
#include "tools/pm4/pm4_writer.h"

namespace {

using namespace orvix;
using namespace orvix::graphics;

constexpr uint32_t kRingAddress = 0x00100000;  // guest physical
constexpr uint32_t kRingSizeLog2 = 13;         // 64 KiB
constexpr uint32_t kStreamBytes = 60 * 1024;

// A back end that takes every draw and swap and does nothing with them.
class NullCommandProcessor : public CommandProcessor {
 public:
  using CommandProcessor::CommandProcessor;
  void Run(uint32_t word_count) { ExecutePrimaryBuffer(0, word_count); }
  uint64_t draws() const { return draws_; }

 protected:
  bool SetupContext() override { return true; }
  void ShutdownContext() override {}
  void IssueSwap(uint32_t, uint32_t, uint32_t) override {}
  Shader* LoadShader(xenos::ShaderType, uint32_t, const uint32_t*, uint32_t) override { return nullptr; }
  bool IssueDraw(xenos::PrimitiveType, uint32_t, IndexBufferInfo*, bool) override {
    ++draws_;
    return true;
  }
  bool IssueCopy() override { return true; }

 private:
  uint64_t draws_ = 0;
};

class NullGraphicsSystem : public GraphicsSystem {
 public:
  std::string name() const override { return "NullGraphicsSystem"; }
  NullCommandProcessor* processor() const { return static_cast<NullCommandProcessor*>(command_processor()); }

 protected:
  void CreateProvider(bool) override {}
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override {
    return std::make_unique<NullCommandProcessor>(this, kernel_state());
  }
};

// The guest GPU with its command thread stopped: the benchmark runs the ring on its own thread.
struct Guest {
  memory::Memory memory;
  std::unique_ptr<kernel::KernelState> kernel_state;
  std::unique_ptr<runtime::FunctionDispatcher> dispatcher;
  std::unique_ptr<NullGraphicsSystem> graphics;
  std::vector<uint8_t> copy_destination = std::vector<uint8_t>(kStreamBytes);

  Guest() {
    if (spdlog::logger* logger = GetLoggerRaw(log::gpu())) logger->set_level(spdlog::level::warn);
    memory.Initialize();
    memory.Commit(memory::kFirstPhysicalView + kRingAddress, 1u << (kRingSizeLog2 + 3));
    kernel_state = std::make_unique<kernel::KernelState>(&memory);
    dispatcher = std::make_unique<runtime::FunctionDispatcher>(&memory);
    graphics = std::make_unique<NullGraphicsSystem>();
    graphics->SetupGuestGpu(dispatcher.get(), kernel_state.get());
    graphics->processor()->Shutdown();
    graphics->InitializeRingBuffer(kRingAddress, kRingSizeLog2);
  }
  ~Guest() { graphics->Shutdown(); }
};

Guest& guest() {
  static Guest g;
  return g;
}

struct Stream {
  const char* name;
  pm4::Pm4Writer words;
  double goal;  // the least share of memcpy's speed
  // What a run leaves: the last value of each register the stream's blocks write, and its draws.
  std::map<uint32_t, uint32_t> registers;
  uint64_t draws = 0;

  void Block(uint32_t first_index, std::initializer_list<uint32_t> values) {
    for (uint32_t value : values) registers[first_index++] = value;
  }
};

// Context registers eight at a time, as a game sets up render state.
Stream RegisterWrites() {
  Stream s{"register writes", {}, 0.1, {}, 0};
  for (uint32_t i = 0; s.words.size_bytes() + 9 * 4 <= kStreamBytes; ++i) {
    const uint32_t base = reg::kContextRegistersBase + (i * 8) % 0x180;
    const std::initializer_list<uint32_t> values = {i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6, i + 7};
    s.words.Type0(base, values);
    s.Block(base, values);
  }
  return s;
}

// Per draw: four registers, eight vertex-shader constant words, an indexed draw.
Stream Draws() {
  // A draw packet sets up and records a draw, which register writes do not: half their share.
  Stream s{"draws", {}, 0.05, {}, 0};
  constexpr uint32_t kDrawBytes = (5 + 10 + 4) * 4;
  for (uint32_t i = 0; s.words.size_bytes() + kDrawBytes <= kStreamBytes; ++i) {
    const uint32_t constant = (i * 8) % 0x800;
    const std::initializer_list<uint32_t> registers = {i, 0, i, 0xFFFFFFFF};
    const std::initializer_list<uint32_t> constants = {i, i, i, i, i, i, i, i};
    s.words.Type0(0x2100, registers);
    s.words.SetConstant(xenos::ConstantType::kAlu, constant, constants);
    s.words.DrawIndexed(xenos::PrimitiveType::kTriangleList, 36, xenos::IndexFormat::kInt16, 0x00200000, 36,
                        xenos::Endian::k8in16);
    s.Block(0x2100, registers);
    s.Block(reg::kAluConstantsBase + constant, constants);
    ++s.draws;
  }
  return s;
}

const std::vector<Stream>& Streams() {
  static const std::vector<Stream> streams = {RegisterWrites(), Draws()};
  return streams;
}

void Interpret(const Stream& stream) {
  Guest& g = guest();
  stream.words.WriteTo(g.memory.TranslatePhysical(kRingAddress));
  g.graphics->processor()->Run(stream.words.size_dwords());
}

void Copy(const Stream& stream) {
  Guest& g = guest();
  std::memcpy(g.copy_destination.data(), g.memory.TranslatePhysical(kRingAddress), stream.words.size_bytes());
  benchmark::ClobberMemory();
}

// Both sides of a row do their whole work: the interpreter leaves every register the stream wrote
// and records every draw, the copy holds every byte.
void RequireSameWork(const Stream& stream) {
  Guest& g = guest();
  RegisterFile& file = *g.graphics->register_file();
  for (const auto& [index, value] : stream.registers) file.Write(index, ~value);
  const uint64_t draws = g.graphics->processor()->draws();
  Interpret(stream);
  uint64_t differing = 0;
  for (const auto& [index, value] : stream.registers) differing += file.Read(index) != value;
  orvix::bench::RequireSameResult("pm4_bench", "registers the stream wrote", differing);
  const uint64_t drawn = g.graphics->processor()->draws() - draws;
  orvix::bench::RequireSameResult("pm4_bench", "draws of the stream", drawn > stream.draws ? drawn - stream.draws
                                                                                        : stream.draws - drawn);
  std::fill(g.copy_destination.begin(), g.copy_destination.end(), uint8_t(0));
  Copy(stream);
  const uint8_t* ring = g.memory.TranslatePhysical(kRingAddress);
  differing = 0;
  for (size_t i = 0; i < stream.words.size_bytes(); ++i) differing += g.copy_destination[i] != ring[i];
  orvix::bench::RequireSameResult("pm4_bench", "bytes of the copy", differing);
}

void BM_Interpret(benchmark::State& state, size_t index) {
  const Stream& stream = Streams()[index];
  Guest& g = guest();
  stream.words.WriteTo(g.memory.TranslatePhysical(kRingAddress));
  for (auto _ : state) g.graphics->processor()->Run(stream.words.size_dwords());
  state.SetBytesProcessed(int64_t(state.iterations()) * stream.words.size_bytes());
}

void BM_Memcpy(benchmark::State& state, size_t index) {
  const Stream& stream = Streams()[index];
  for (auto _ : state) Copy(stream);
  state.SetBytesProcessed(int64_t(state.iterations()) * stream.words.size_bytes());
}

// The guest's store of the ring's write pointer through the register window, with the command
// thread awake (here: stopped), against a store of a register nothing acts on.
void StoreWritePointer() { ppc::MmioStore(GraphicsSystem::kRegisterWindowBase + reg::CP_RB_WPTR * 4, 0); }
void StorePlainRegister() {
  ppc::MmioStore(GraphicsSystem::kRegisterWindowBase + reg::D1GRPH_PRIMARY_SURFACE_ADDRESS * 4, 0);
}

void BM_WritePointerStore(benchmark::State& state) {
  guest();
  for (auto _ : state) StoreWritePointer();
}

void BM_PlainRegisterStore(benchmark::State& state) {
  guest();
  for (auto _ : state) StorePlainRegister();
}

void ReportRatios() {
  std::printf("\n%-24s %12s %12s %14s\n", "PM4 stream (60 KiB)", "GB/s", "memcpy GB/s", "of memcpy");
  for (const Stream& stream : Streams()) {
    const double bytes = stream.words.size_bytes();
    RequireSameWork(stream);  // and the stream in the ring for both
    // Medians of alternated rounds of 100 calls a side, so that both see the same warm caches.
    const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(
        [&] { guest().graphics->processor()->Run(stream.words.size_dwords()); }, 100, [&] { Copy(stream); }, 100, 41);
    const double interpreting = t.first;
    const double copying = t.second;
    std::printf("%-24s %12.2f %12.2f %14.3f\n", stream.name, bytes / interpreting / 1e9, bytes / copying / 1e9,
                copying / interpreting);
    const std::string path = std::string("PM4 ") + stream.name + ", of memcpy";
    orvix::bench::ReportGoal(path.c_str(), copying / interpreting, orvix::bench::Goal::kAtLeast, stream.goal);
  }
  guest();
  const orvix::bench::PerCallMedians stores =
      orvix::bench::AlternatedSecondsPerCall(&StoreWritePointer, 1000, &StorePlainRegister, 1000, 15);
  const double publish = stores.first;
  const double plain = stores.second;
  std::printf("write-pointer store %.1f ns, a plain register store %.1f ns: %.2fx\n", publish * 1e9, plain * 1e9,
              publish / plain);
}

}  // namespace

int main(int argc, char** argv) {
  for (size_t i = 0; i < Streams().size(); ++i) {
    benchmark::RegisterBenchmark((std::string("pm4 ") + Streams()[i].name).c_str(), &BM_Interpret, i);
    benchmark::RegisterBenchmark((std::string("memcpy of ") + Streams()[i].name).c_str(), &BM_Memcpy, i);
  }
  benchmark::RegisterBenchmark("write-pointer store", &BM_WritePointerStore);
  benchmark::RegisterBenchmark("plain register store", &BM_PlainRegisterStore);
  return orvix::bench::RunThenReport(argc, argv, &ReportRatios);
}
