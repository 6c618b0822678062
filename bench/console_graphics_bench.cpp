// The graphics library's cost per call against copying the packets it writes: a state, a
// constant register and a four-vertex draw, into a ring that a stand-in GPU empties at once.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/ratio.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/mmio_handler.h"
#include "orvix/system/graphics_system.h"

namespace {

using orvix::console::CommandRingParameters;

constexpr uint32_t kRegisterWindow = 0x7FC80000;
constexpr uint32_t kRegisterWindowSize = 0x20000;
constexpr uint32_t kWritePointerRegister = 0x01C5;

// Reads everything the moment the write pointer moves: it writes the read pointer back.
class InstantGpu : public orvix::system::IGraphicsSystem {
 public:
  explicit InstantGpu(orvix::memory::Memory& memory) : memory_(memory) {}
  uint32_t SetupPresentation(orvix::ui::WindowedAppContext*) override { return 0; }
  uint32_t SetupGuestGpu(orvix::runtime::FunctionDispatcher*, orvix::kernel::KernelState*) override { return 0; }
  bool has_presentation() const override { return false; }
  orvix::ui::GraphicsProvider* provider() const override { return nullptr; }
  orvix::ui::Presenter* presenter() const override { return nullptr; }
  void SetInterruptCallback(uint32_t, uint32_t) override {}
  void InitializeRingBuffer(uint32_t, uint32_t) override {}
  void EnableReadPointerWriteBack(uint32_t address, uint32_t) override { read_back_ = address; }
  void InitializeShaderStorage(const std::filesystem::path&, uint32_t, bool) override {}
  void Shutdown() override {}
  std::string name() const override { return "InstantGpu"; }
  void ClearCaches() override {}
  void InvalidateGpuMemory() override {}

  static void Store(void* self, uint32_t address, uint32_t value) {
    auto* gpu = static_cast<InstantGpu*>(self);
    if (address == kRegisterWindow + kWritePointerRegister * 4 && gpu->read_back_) {
      orvix::store_be<uint32_t>(gpu->memory_.TranslatePhysical(gpu->read_back_), value);
    }
  }
  static uint32_t Load(void*, uint32_t) { return 0; }

 private:
  orvix::memory::Memory& memory_;
  uint32_t read_back_ = 0;
};

struct Setup {
  orvix::memory::Memory memory;
  InstantGpu gpu{memory};
  uint32_t scratch = 0;
  uint32_t device = 0;

  Setup() {
    if (!memory.Initialize()) std::abort();
    orvix::runtime::MMIOHandler::global_handler()->RegisterRange(kRegisterWindow, kRegisterWindowSize, &gpu,
                                                                 &InstantGpu::Load, &InstantGpu::Store);
    orvix::console::GpuUseGraphicsSystem(&gpu);
    scratch = orvix::console::GuestPhysicalAlloc(0x10000, 0xFFFFFFFF, 0, 0);
    if (scratch == 0 || orvix::console::GpuCreateDevice(0, 1, 0, 1, 0, scratch) != 0) std::abort();
    device = orvix::load_be<uint32_t>(memory.TranslateVirtual(scratch));
    auto& p = *memory.At<CommandRingParameters>(scratch + 0x100);
    p.primary_size = 0x40000;
    p.primary = orvix::console::GuestPhysicalAlloc(0x40000, 0xFFFFFFFF, 0, 0x404);
    if (orvix::console::GpuConfigureCommandRing(device, scratch + 0x100) != 0) std::abort();
  }
  ~Setup() {
    orvix::console::GpuUseGraphicsSystem(nullptr);
    orvix::runtime::MMIOHandler::global_handler()->UnregisterRange(kRegisterWindow);
  }
};

Setup& Library() {
  static Setup* setup = new Setup;  // lives to the end: the library keeps its device
  return *setup;
}

// A state that changes each time, one constant register that changes each time, a draw.
void StateConstantDraw(Setup& s, uint32_t i) {
  const uint32_t data = s.scratch + 0x1000;
  orvix::store_be<uint32_t>(s.memory.TranslateVirtual(data), std::bit_cast<uint32_t>(float(i)));
  orvix::console::GpuSetRenderState(s.device, 44, i & 7);
  orvix::console::GpuSetVertexShaderConstants(s.device, 0, data, 1);
  orvix::console::GpuDrawVertices(s.device, 4, 0, 4);
}

// The same packets copied: a register write (2 words), a constant group (18) and a draw (2), and
// the ring's write pointer stored.
constexpr size_t kPacketWords = 22;

// Into guest memory beside the ring, its host address found once, as the ring's is.
void CopyPackets(uint8_t* to, const std::vector<uint32_t>& packets) {
  std::memcpy(to, packets.data(), kPacketWords * 4);
  benchmark::ClobberMemory();
}

void BM_LibraryStateConstantDraw(benchmark::State& state) {
  Setup& s = Library();
  uint32_t i = 0;
  for (auto _ : state) StateConstantDraw(s, i++);
}
BENCHMARK(BM_LibraryStateConstantDraw);

void BM_MemcpyOfTheirPackets(benchmark::State& state) {
  Setup& s = Library();
  std::vector<uint32_t> packets(kPacketWords, 0x12345678);
  uint8_t* to = s.memory.TranslateVirtual(s.scratch + 0x2000);
  for (auto _ : state) CopyPackets(to, packets);
}
BENCHMARK(BM_MemcpyOfTheirPackets);

// What bounds the triple: a call that only opens the device (its state check and lock), and a
// draw with nothing changed, which writes its two words and publishes them.
void BM_DeviceCallThatWritesNothing(benchmark::State& state) {
  Setup& s = Library();
  for (auto _ : state) benchmark::DoNotOptimize(orvix::console::GpuGetRenderState(s.device, 44));
}
BENCHMARK(BM_DeviceCallThatWritesNothing);

void BM_DrawWithNothingChanged(benchmark::State& state) {
  Setup& s = Library();
  for (auto _ : state) orvix::console::GpuDrawVertices(s.device, 4, 0, 4);
}
BENCHMARK(BM_DrawWithNothingChanged);

// Three library calls are held to twenty copies of what they write.
constexpr double kGoal = 20;

void ReportRatio() {
  Setup& s = Library();
  std::vector<uint32_t> packets(kPacketWords, 0x12345678);
  uint32_t i = 0;
  const double library = orvix::bench::SecondsPerCall([&] { StateConstantDraw(s, i++); }, 1000, 15);
  uint8_t* to = s.memory.TranslateVirtual(s.scratch + 0x2000);
  const double copy = orvix::bench::SecondsPerCall([&] { CopyPackets(to, packets); }, 1000, 15);
  const double open =
      orvix::bench::SecondsPerCall([&] { (void)orvix::console::GpuGetRenderState(s.device, 44); }, 1000, 15);
  const double bare_draw =
      orvix::bench::SecondsPerCall([&] { orvix::console::GpuDrawVertices(s.device, 4, 0, 4); }, 1000, 15);
  std::printf("\n");
  orvix::bench::PrintAgainstFloor("state, constant and a 4-vertex draw", library, 1, "call triple",
                                  "memcpy of their packets", copy);
  std::printf("of it: a device call that writes nothing %.1f ns (three calls open the device), a draw with nothing "
              "changed %.1f ns\n", open * 1e9, bare_draw * 1e9);
  orvix::bench::ReportGoal("console graphics library: state, constant and draw / memcpy of its packets",
                           library / copy, orvix::bench::Goal::kAtMost, kGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
