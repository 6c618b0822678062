// The graphics library's cost per call against writing its words plainly into a ring: a state, a
// constant register and a four-vertex draw, into a ring that a stand-in GPU empties at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <vector>

#include "support/ratio.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xthread.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/mmio_handler.h"
#include "orvix/system/graphics_system.h"

namespace {

using orvix::console::CommandRingParameters;

constexpr uint32_t kRegisterWindow = 0x7FC80000;
constexpr uint32_t kRegisterWindowSize = 0x20000;
constexpr uint32_t kWritePointerRegister = 0x01C5;
constexpr uint32_t kRingWords = 0x40000 / 4;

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
  uint32_t read_back() const { return read_back_; }

 private:
  orvix::memory::Memory& memory_;
  uint32_t read_back_ = 0;
};

struct Setup {
  orvix::memory::Memory memory;
  InstantGpu gpu{memory};
  std::unique_ptr<orvix::kernel::KernelState> kernel;  // for the guest thread that owns the device
  uint32_t scratch = 0;
  uint32_t device = 0;
  uint32_t read_back = 0;  // physical
  uint8_t* ring = nullptr;  // the library's ring
  uint32_t plain_ring = 0;  // the anchor's ring, of the library's ring's size

  Setup() {
    if (!memory.Initialize()) std::abort();
    kernel = std::make_unique<orvix::kernel::KernelState>(&memory);
    orvix::runtime::MMIOHandler::global_handler()->RegisterRange(kRegisterWindow, kRegisterWindowSize, &gpu,
                                                                 &InstantGpu::Load, &InstantGpu::Store);
    orvix::console::GpuUseGraphicsSystem(&gpu);
    scratch = orvix::console::GuestPhysicalAlloc(0x10000, 0xFFFFFFFF, 0, 0);
    if (scratch == 0 || orvix::console::GpuCreateDevice(0, 1, 0, 1, 0, scratch) != 0) std::abort();
    device = orvix::load_be<uint32_t>(memory.TranslateVirtual(scratch));
    auto& p = *memory.At<CommandRingParameters>(scratch + 0x100);
    p.primary_size = kRingWords * 4;
    p.primary = orvix::console::GuestPhysicalAlloc(kRingWords * 4, 0xFFFFFFFF, 0, 0x404);
    if (orvix::console::GpuConfigureCommandRing(device, scratch + 0x100) != 0) std::abort();
    read_back = gpu.read_back();
    ring = memory.TranslateVirtual(p.primary);
    plain_ring = orvix::console::GuestPhysicalAlloc(kRingWords * 4, 0xFFFFFFFF, 0, 0x404);
    if (read_back == 0 || plain_ring == 0) std::abort();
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

// The anchor: the words the triple sends (a register write, a constant group, a draw) stored
// big-endian in one run at a write pointer that goes round a ring of the library's size (starting
// again at the ring's start where they would not fit before its end), and the pointer published
// with a release store, as the library's ring does; no checks, no look-ups.
struct PlainRing {
  uint8_t* words = nullptr;  // guest memory beside the library's ring, found once
  uint32_t size = 0;  // in words
  uint32_t write = 0;
  std::atomic<uint32_t> published{0};

  // Out of line, as the library's calls are.
  __attribute__((noinline)) void Write(const std::vector<uint32_t>& packets) {
    const uint32_t count = uint32_t(packets.size());
    if (count > size - write) write = 0;
    uint8_t* out = words + write * 4;
    for (uint32_t word : packets) {
      orvix::store_be<uint32_t>(out, word);
      out += 4;
    }
    write += count;
    published.store(write, std::memory_order_release);
    benchmark::ClobberMemory();
  }
};

// The words a triple adds to the library's ring, found by the read pointer that the stand-in GPU
// writes back at once: a triple after one of other values, which sends every pending register.
std::vector<uint32_t> WordsOfATriple(Setup& s) {
  const auto read_back = [&] { return orvix::load_be<uint32_t>(s.memory.TranslatePhysical(s.read_back)); };
  StateConstantDraw(s, 1);
  const uint32_t before = read_back();
  StateConstantDraw(s, 2);
  std::vector<uint32_t> words((read_back() - before) & (kRingWords - 1));
  for (uint32_t k = 0; k < words.size(); ++k) {
    words[k] = orvix::load_be<uint32_t>(s.ring + ((before + k) & (kRingWords - 1)) * 4);
  }
  return words;
}

PlainRing& Plain(Setup& s) {
  static PlainRing* ring = [&] {
    auto* r = new PlainRing;
    r->words = s.memory.TranslateVirtual(s.plain_ring);
    r->size = kRingWords;
    return r;
  }();
  return *ring;
}

void BM_LibraryStateConstantDraw(benchmark::State& state) {
  Setup& s = Library();
  uint32_t i = 0;
  for (auto _ : state) StateConstantDraw(s, i++);
}
BENCHMARK(BM_LibraryStateConstantDraw);

void BM_TheirWordsIntoAPlainRing(benchmark::State& state) {
  Setup& s = Library();
  const std::vector<uint32_t> packets = WordsOfATriple(s);
  PlainRing& ring = Plain(s);
  for (auto _ : state) ring.Write(packets);
  state.counters["words"] = double(packets.size());
}
BENCHMARK(BM_TheirWordsIntoAPlainRing);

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

// The same triple from a guest thread that owns the device, as the game's render thread calls:
// its calls run without the library's lock.
void ReportOwnersCalls(Setup& s, int calls, int rounds) {
  PlainRing& ring = Plain(s);
  const std::vector<uint32_t> packets = WordsOfATriple(s);
  orvix::bench::AlternatedTiming t{};
  uint64_t unlocked = 0;
  orvix::kernel::object_ref<orvix::kernel::XThread> owner(
      new orvix::kernel::XHostThread(s.kernel.get(), 0x100000, 0, [&] {
        orvix::console::GpuAcquireThreadOwnership(s.device);
        const uint64_t before = orvix::console::GpuCallsWithoutLock();
        uint32_t i = 5;
        t = orvix::bench::TimeAlternated(
            [&] {
              for (int k = 0; k < calls; ++k) StateConstantDraw(s, i++);
            },
            [&] {
              for (int k = 0; k < calls; ++k) ring.Write(packets);
            },
            rounds);
        unlocked = orvix::console::GpuCallsWithoutLock() - before;
        orvix::console::GpuReleaseThreadOwnership(s.device);
        return 0;
      }));
  if (owner->Create() != 0 || owner->Wait(std::chrono::seconds(120)) != 0) std::abort();
  std::printf("as the device's owner: the triple %.1f ns, %.1fx their words written plainly (%llu of its calls "
              "without the library's lock)\n",
              t.first_median / calls * 1e9, t.first_median / t.second_median, (unsigned long long)unlocked);
}

// Three library calls are held to twenty plain writes of their words.
constexpr double kGoal = 20;

void ReportRatio() {
  Setup& s = Library();
  constexpr int kCalls = 1000;
  constexpr int kRounds = 41;
  const std::vector<uint32_t> packets = WordsOfATriple(s);
  uint32_t i = 3;
  PlainRing& ring = Plain(s);
  // The plain ring must hold the words the library's ring takes for the same triple.
  ring.Write(packets);
  const std::vector<uint32_t> library = WordsOfATriple(s);
  uint64_t differing = library.size() != packets.size() ? std::max(library.size(), packets.size()) : 0;
  for (uint32_t k = 0; k < std::min(library.size(), packets.size()); ++k) {
    differing += orvix::load_be<uint32_t>(ring.words + (ring.write - packets.size() + k) * 4) != library[k];
  }
  orvix::bench::RequireSameResult("console_graphics_bench", "ring words of a triple", differing);
  const auto t = orvix::bench::TimeAlternated(
      [&] {
        for (int k = 0; k < kCalls; ++k) StateConstantDraw(s, i++);
      },
      [&] {
        for (int k = 0; k < kCalls; ++k) ring.Write(packets);
      },
      kRounds);
  const auto parts = orvix::bench::TimeAlternated(
      [&] {
        for (int k = 0; k < kCalls; ++k) benchmark::DoNotOptimize(orvix::console::GpuGetRenderState(s.device, 44));
      },
      [&] {
        for (int k = 0; k < kCalls; ++k) orvix::console::GpuDrawVertices(s.device, 4, 0, 4);
      },
      kRounds);
  std::printf("\n");
  orvix::bench::PrintAgainstFloor("state, constant and a 4-vertex draw", t.first_median / kCalls, 1, "call triple",
                                  "their words written plainly into a ring", t.second_median / kCalls);
  std::printf("a triple writes %zu words; of it: a device call that writes nothing %.1f ns (three calls open the "
              "device), a draw with nothing changed %.1f ns (medians of %d rounds)\n",
              packets.size(), parts.first_median / kCalls * 1e9, parts.second_median / kCalls * 1e9, kRounds);
  orvix::bench::ReportGoal("console graphics library: state, constant and draw / their words into a plain ring",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kGoal);
  ReportOwnersCalls(s, kCalls, kRounds);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
