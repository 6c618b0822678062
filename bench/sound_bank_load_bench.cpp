// Loading a 4 MB bank file through the bank loader (the stream and the file layer, the two 32 KB
// staging slots and the block copies, one node a step) against a memcpy of the same bytes in
// guest memory: the loader's cost per byte as a ratio to the copy's. The unload after each load
// is timed with it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/runtime/runtime.h"
#include "support/pattern_file.h"
#include "support/ratio.h"
#include "tests/game/sound/sound_bank_files.h"
#include "tests/support/guest_program.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::sound {
namespace {

constexpr uint32_t kBankBytes = 4u << 20;
constexpr uint32_t kStepLimit = 1u << 22;

struct Setup {
  test::GuestProgram program{"sound bank load bench", test::GuestProgram::kDefaultStackSize,
                             test::GuestProgram::Kernel::kStarted};
  std::filesystem::path folder;
  std::unique_ptr<orvix::Runtime> runtime;
  uint32_t loader = 0, unloader = 0, bank = 0, source = 0, target = 0;

  Setup() {
    folder = bench::BenchFolderMake("tarn-sound-bank-bench");
    if (folder.empty()) program.Fail("no folder for the bank file");
    // Mostly block contents, in the sizes a bank's sample data comes in, and a few of each table.
    tools::SoundBankDesc desc;
    for (uint32_t i = 0; i < 64; ++i) desc.definition_ids.push_back(10 + 2 * i);
    for (uint32_t i = 0; i < 64; ++i) desc.nodes.push_back(tools::WriteSoundPlainNode(100 + i, 8));
    desc.blob.assign(0x4000, 0x5A);
    uint32_t left = kBankBytes - 28 - 64 * 104 - 64 * 112 - 0x4000;
    for (uint32_t i = 0; left > 8; ++i) {
      const uint32_t size = std::min(left - 8, 0x40000u + 0x1111u * (i % 4));
      desc.blocks.push_back({i % 2 == 0 ? 1u : 0u, std::vector<uint8_t>(size, uint8_t(i))});
      left -= size + 8;
    }
    const std::vector<uint8_t> bytes = tools::WriteSoundBank(desc);
    std::ofstream(folder / "bank.bn4", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              std::streamsize(bytes.size()));
    runtime = std::make_unique<orvix::Runtime>(folder, folder, folder, folder, folder);
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    if (SoundFileSystemStart(kSoundAsyncChunkBytes / 2) != 1) program.Fail("the file layer did not start");
    test::SoundBankFilesIn("game:\\");
    loader = SoundHeapAlloc(sizeof(SoundBankLoader));
    unloader = SoundHeapAlloc(sizeof(SoundBankUnloader));
    bank = SoundHeapAlloc(sizeof(SoundBankDescriptor));
    source = orvix::console::GuestMalloc(kBankBytes);
    target = orvix::console::GuestMalloc(kBankBytes);
    if (loader == 0 || unloader == 0 || bank == 0 || source == 0 || target == 0) std::abort();
    SoundBankLoaderCreate(loader);
    SoundBankUnloaderInit(unloader);
    SoundMemFill(bank, 0, sizeof(SoundBankDescriptor));
    const char name[] = "bank";
    for (uint32_t i = 0; i < sizeof(name); ++i) core::GuestRef<SoundBankDescriptor>(bank).name[i] = name[i];
    SoundMemFill(source, 0x33, kBankBytes);
  }
  ~Setup() { std::filesystem::remove_all(folder); }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// One load of the bank to its end and its release.
void LoadAndRelease(Setup& s) {
  SoundStreamRequestStart(s.loader, s.bank);
  uint32_t result = kSoundLoaderRunning;
  for (uint32_t i = 0; i < kStepLimit && result == kSoundLoaderRunning; ++i) {
    SoundAsyncFileService();
    SoundBankLoadStep(s.loader);
    result = SoundStreamRequestPoll(s.loader);
  }
  if (result != kSoundLoaderDone) std::abort();
  SoundBankUnloaderStart(s.unloader, s.bank);
  for (uint32_t i = 0; i < kStepLimit && SoundBankReleasePoll(s.unloader) != 2; ++i) SoundBankReleaseStep(s.unloader);
}

void CopyBank(Setup& s) { orvix::console::GuestMemcpy(s.target, s.source, kBankBytes); }

void BM_BankLoad4MB(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) LoadAndRelease(s);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBankBytes);
}
BENCHMARK(BM_BankLoad4MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy4MB(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    CopyBank(s);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBankBytes);
}
BENCHMARK(BM_Memcpy4MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void Report() {
  Setup& s = Shared();
  // Rounds of a few milliseconds: a round's first call, after the other side has run, finds the caches cold.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { LoadAndRelease(s); }, 2, [&] { CopyBank(s); }, 30);
  const double load = timed.first, copy = timed.second;
  orvix::bench::PrintAgainstFloor("4 MB bank loaded and released", load, 0, nullptr, "memcpy of its bytes", copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("sound bank of 4 MB loaded and released, time over a memcpy of its bytes", load / copy,
                            orvix::bench::Goal::kAtMost, 48.0);
}

}  // namespace
}  // namespace tarn::sound

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::sound::Report); }
