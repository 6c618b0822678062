// The cost of the Metal command processor's blocking wait on this machine's graphics stand-in, which
// the command thread pays on every idle pass and every spinning WAIT_REG_MEM poll: with nothing open
// (one empty command buffer drains the queue) and with a submission open (it and the empty one), with
// and without a shared event, against the least a GPU round trip costs here: one empty command
// buffer committed and waited for.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_graphics_system.h"
#include "orvix/memory/memory.h"
#include "orvix/metal/ref.h"
#include "support/ratio.h"

namespace {

using namespace orvix::graphics::metal;

class BenchGraphicsSystem : public MetalGraphicsSystem {
 public:
  explicit BenchGraphicsSystem(orvix::memory::Memory* memory) { set_memory_for_testing(memory); }
};

class BenchProcessor : public MetalCommandProcessor {
 public:
  BenchProcessor(BenchGraphicsSystem* graphics, MTL::Device* device, MTL::CommandQueue* queue, bool with_event)
      : MetalCommandProcessor(graphics, nullptr) {
    device_ = device;
    command_queue_ = queue;
    if (with_event) wait_event_ = device->newSharedEvent();
    uniforms_ring_pages_ = kUniformPagesDefault;
  }
  using MetalCommandProcessor::PrepareForWait;
};

struct Setup {
  Setup() {
    device = orvix::metal::Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    queue = orvix::metal::Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
    graphics = std::make_unique<BenchGraphicsSystem>(&memory);
    for (bool with_event : {false, true}) {
      processors[with_event] = std::make_unique<BenchProcessor>(graphics.get(), device.get(), queue.get(), with_event);
    }
  }

  void RoundTrip() {
    NS::AutoreleasePool* round_pool = NS::AutoreleasePool::alloc()->init();
    MTL::CommandBuffer* command_buffer = queue->commandBuffer();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    round_pool->release();
  }
  // False when no command buffer could be opened.
  bool Wait(bool with_event, bool open) {
    BenchProcessor& processor = *processors[with_event];
    if (open && !processor.EnsureCommandBuffer()) return false;
    processor.PrepareForWait();
    return true;
  }

  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  orvix::memory::Memory memory;  // the processors read no guest memory
  orvix::metal::Ref<MTL::Device> device;
  orvix::metal::Ref<MTL::CommandQueue> queue;
  std::unique_ptr<BenchGraphicsSystem> graphics;
  std::unique_ptr<BenchProcessor> processors[2];
};

Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

void BM_PrepareForWait(benchmark::State& state, bool with_event, bool open) {
  for (auto _ : state) {
    if (!setup().Wait(with_event, open)) {
      state.SkipWithError("no command buffer");
      break;
    }
  }
}

void BM_EmptyRoundTrip(benchmark::State& state) {
  for (auto _ : state) setup().RoundTrip();
}

BENCHMARK_CAPTURE(BM_PrepareForWait, idle_event, true, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PrepareForWait, idle_no_event, false, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PrepareForWait, open_event, true, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PrepareForWait, open_no_event, false, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EmptyRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ReportRatios() {
  std::printf("\n%-28s %12s %14s %8s\n", "PrepareForWait", "us", "round trip us", "ratio");
  for (bool open : {false, true}) {
    for (bool with_event : {true, false}) {
      // Each wait against its own alternated round trips, in rounds of milliseconds: the two timed
      // apart moved with whatever the machine did in between.
      const orvix::bench::PerCallMedians t = orvix::bench::AlternatedLongRounds(
          [=] { setup().Wait(with_event, open); }, [] { setup().RoundTrip(); }, 31, orvix::bench::Caches::kWarmed);
      const double wait = t.first, round_trip = t.second;
      std::printf("%-28s %12.1f %14.1f %7.2fx\n",
                  open ? (with_event ? "submission open, event" : "submission open, no event")
                       : (with_event ? "idle, event" : "idle, no event"),
                  wait * 1e6, round_trip * 1e6, wait / round_trip);
      const std::string path = std::string("PrepareForWait, ") + (open ? "submission open" : "idle") +
                               (with_event ? ", event" : ", no event") + " / an empty command buffer's round trip";
      // regression bound: no goal was set
      orvix::bench::ReportBound(path.c_str(), wait / round_trip, orvix::bench::Goal::kAtMost, open ? 3.3 : 1.6);
      orvix::bench::PrintSpreads("wait and round trip", t);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatios); }
