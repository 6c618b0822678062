// Any bytes as the game's data archive, run as AppRun runs the game: the start-up (the directory,
// the controller and start data records, the world and every record it names through the
// registry, their deferred calls and the class loaders, the world's first update), a few passes
// of the loop, whose scripts, animation and draws read what the records left, and the shutdown.
// A damaged archive must be refused with lines, never end in a wild access, a heap in pieces or a
// wait without end.
//
// Each input gets a fresh guest address space, kernel, game folder and GPU, so that a finding is
// the input's own and not what an earlier one left.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/initializer_table.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/script/script_vm.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_manager_stop.h"
#include "game/sound/sound_package_loader.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/kernel/video_mode.h"
#include "orvix/log.h"
#include "tests/support/game_clock_start.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"
#include "tests/support/heap_walker.h"
#include "tests/support/instant_gpu.h"
#include "tools/data_archive/sample_archive.h"

namespace tarn::app {
namespace {

// Far above the sample archive; a longer input only slows the run down.
constexpr size_t kArchiveLimit = 1 << 20;
// Enough for every script thread to tick and every frame job to run on the world's objects.
constexpr uint32_t kPasses = 8;
constexpr char kArchiveName[] = "game:\\Brumo.big";

uint32_t Zeroed(uint32_t size) {
  const uint32_t block = orvix::console::GuestMalloc(size);
  if (block != 0) orvix::console::GuestMemset(block, 0, size);
  return block;
}

// The program's state before its main: the image's globals, xstart's initialisers, a running game
// clock, the video mode and a GPU that reads the ring at once.
class StartupState {
 public:
  explicit StartupState(std::span<const uint8_t> archive) {
    folder_.Write("Brumo.big", std::vector<uint8_t>(archive.begin(), archive.end()));
    folder_.Write(tools::kSampleMoviePath, Movie());
    orvix::memory::Memory& memory = program_.memory();
    if (!memory.Commit(kAppObject.address() & ~0xFFFFu, 0x10000) ||
        !memory.Commit(script::kGameSingleton.address() & ~0xFFFFu, 0x10000)) {
      program_.Fail("no room for the image's globals");
    }
    for (const auto initializer : StartupInitializers()) initializer();
    ClockStart();
    orvix::kernel::SetVideoMode({});
    gpu_ = std::make_unique<orvix::test::InstantGpu>(memory);
  }
  ~StartupState() {
    sound::SoundLoaderStop();
    if (*sound::g_sound_manager != 0) sound::SoundManagerStop(0);
    gpu_.reset();
    orvix::kernel::SetVideoMode({});
  }
  StartupState(const StartupState&) = delete;
  StartupState& operator=(const StartupState&) = delete;

  // A zeroed application object naming the archive, as GameMain makes it from the command line.
  uint32_t NewApp() {
    const uint32_t app = Zeroed(sizeof(AppObject));
    if (app == 0) program_.Fail("no room for the application object");
    char* name = core::GuestRef<AppObject>(app).archive_name;
    for (size_t i = 0; i < sizeof(kArchiveName); ++i) name[i] = kArchiveName[i];
    *kAppObject = app;
    return app;
  }

 private:
  static const std::vector<uint8_t>& Movie() {
    static const std::vector<uint8_t> movie = tools::SampleMovie();
    return movie;
  }
  void ClockStart() {
    const uint32_t rate = Zeroed(sizeof(core::ClockRate));
    const uint32_t clock = Zeroed(sizeof(core::GameClock));
    if (rate == 0 || clock == 0) program_.Fail("no game clock");
    tarn::test::GameClockStartNow(rate, clock);
  }

  orvix::test::GameFolder folder_;  // outlives the kernel, whose threads may still hold its files
  test::GuestProgram program_{"archive_startup_fuzz", test::GuestProgram::kDefaultStackSize,
                              test::GuestProgram::Kernel::kStarted};
  std::unique_ptr<orvix::test::InstantGpu> gpu_;
};

// Guest memory carries no sanitizer: a record written over a heap block shows only here. The
// lock keeps the loader and job threads, which may still allocate, out of the walk.
void HeapCheck() {
  const core::HeapLockScope lock;
  if (const testing::AssertionResult heap = tarn::test::CheckHeapInvariants(); !heap) {
    std::fprintf(stderr, "archive_startup_fuzz: the game heap is damaged after %u passes: %s\n", kPasses,
                 heap.message());
    std::abort();
  }
}

}  // namespace
}  // namespace tarn::app

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn::app;
  if (size > kArchiveLimit) return 0;
  orvix::RepeatedLine::RestartAll();  // each input's lines count from their first
  StartupState state(std::span(data, size));
  const uint32_t app = state.NewApp();
  *tarn::core::g_gc_root_callback = TARN_GUEST_ADDRESS(HeapRelocateRootsHook);
  AppStartup(app);
  for (uint32_t pass = 0; pass < kPasses; ++pass) AppRunPass(app);
  HeapCheck();
  AppShutdown(app);
  return 0;
}
