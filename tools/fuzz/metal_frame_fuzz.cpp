// Guest command streams through the Metal back end: arbitrary bytes as the primary ring of the
// Metal command processor on the Metal stand-in, so that draws, resolves and swaps run their real
// paths (shader translation, the caches, the resolve and texture-load kernels, the presenter)
// under whatever register state the stream leaves. The seeds are the synthetic frame; its buffers
// and textures are put back into guest memory before every input, and every other written page
// is zeroed, so that a finding reproduces from its input (what the caches keep between inputs
// aside: a fresh GPU now and then bounds that).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <orvix/log.h>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_graphics_system.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_dispatcher.h"
#include "tests/orvix/graphics/metal/synthetic_frame.h"

namespace {

using namespace orvix;
using namespace orvix::graphics;
using namespace orvix::graphics::metal;
namespace frame = orvix::graphics::metal::test::frame;

constexpr uint32_t kRingBytes = frame::kRingWords * sizeof(uint32_t);
// What stays of one input in the caches (textures, pipelines, render targets) is bounded by a
// fresh GPU this often.
constexpr uint32_t kIterationsPerGpu = 500;

// The Metal command processor with its context set up on the fuzzer's thread: the fuzzer runs the
// ring itself, and with the command thread stopped, waits end after one poll.
class FuzzCommandProcessor : public MetalCommandProcessor {
 public:
  using MetalCommandProcessor::MetalCommandProcessor;
  bool Begin() { return SetupContext(); }
  void End() { ShutdownContext(); }
  void Run(uint32_t word_count) { ExecutePrimaryBuffer(0, word_count); }
};

class FuzzGraphicsSystem : public MetalGraphicsSystem {
 public:
  FuzzCommandProcessor* processor() const { return static_cast<FuzzCommandProcessor*>(command_processor()); }

 protected:
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override {
    return std::make_unique<FuzzCommandProcessor>(this, kernel_state());
  }
};

struct Guest {
  memory::Memory memory;
  std::unique_ptr<kernel::KernelState> kernel_state;
  std::unique_ptr<runtime::FunctionDispatcher> dispatcher;
  std::unique_ptr<FuzzGraphicsSystem> graphics;
  uint32_t iterations = 0;

  void StopGpu() {
    if (!graphics) return;
    graphics->processor()->End();
    graphics->Shutdown();
    graphics.reset();
  }

  // Presentation (headless) and the guest GPU as the plug-in sets them up; then the command thread
  // is stopped and the context set up again here.
  bool NewGpu() {
    StopGpu();
    graphics = std::make_unique<FuzzGraphicsSystem>();
    if (graphics->SetupPresentation(nullptr) != 0) return false;
    if (graphics->SetupGuestGpu(dispatcher.get(), kernel_state.get()) != 0) return false;
    graphics->processor()->Shutdown();
    if (!graphics->processor()->Begin()) return false;
    graphics->InitializeRingBuffer(frame::kRingAddress, frame::kRingSizeLog2);
    graphics->EnableReadPointerWriteBack(0, 0);
    return true;
  }
};

Guest* guest = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (LogCategoryId id : {log::gpu(), log::core(), log::cpu()}) {
    if (spdlog::logger* logger = GetLoggerRaw(id)) logger->set_level(spdlog::level::off);
  }
  // Shaders are compiled at the draw and kept in memory only, so that every draw reaches the GPU.
  graphics::cvars::async_shader_compilation.set(false);
  graphics::cvars::metal_shader_disk_cache.set(false);
  guest = new Guest;
  if (!guest->memory.Initialize() || !guest->memory.Commit(memory::kFirstPhysicalView, frame::kPhysicalCommitted)) {
    return 1;
  }
  guest->kernel_state = std::make_unique<kernel::KernelState>(&guest->memory);
  guest->dispatcher = std::make_unique<runtime::FunctionDispatcher>(&guest->memory);
  return guest->NewGpu() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (++guest->iterations % kIterationsPerGpu == 0 && !guest->NewGpu()) __builtin_trap();
  // Decommitting discards the pages: only those the last input touched cost anything.
  guest->memory.Decommit(memory::kFirstPhysicalView, frame::kPhysicalCommitted);
  guest->memory.Commit(memory::kFirstPhysicalView, frame::kPhysicalCommitted);
  frame::WriteFrameData(guest->memory);

  size = std::min<size_t>(size, kRingBytes);
  std::memcpy(guest->memory.TranslatePhysical(frame::kRingAddress), data, size);
  const uint32_t word_count = uint32_t(size / sizeof(uint32_t));
  FuzzCommandProcessor* processor = guest->graphics->processor();
  if (word_count) processor->Run(word_count);
  // The GPU is done with this input before the next one changes memory.
  processor->SubmitAndWaitForIdle();
  return 0;
}
