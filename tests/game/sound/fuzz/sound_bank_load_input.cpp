#include "tests/game/sound/fuzz/sound_bank_load_input.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/sound/sound_bank_files.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::test {
namespace {

using core::GuestRef;
using sound::SoundBankDescriptor;
using sound::SoundBankLoader;

constexpr uint32_t kStepLimit = 50000;
constexpr std::chrono::seconds kLoadBound{30};

// The engine, its file layer and one loader, unloader and bank "fz" for one run.
class Run {
 public:
  explicit Run(uint32_t keep) {
    *sound::g_sound_heap_bytes = 0;
    *sound::g_sound_output_bytes = 0;
    sound::SoundLocksCreate();
    sound::SoundUnlockB();
    sound::SoundUnlockA();
    SoundBankFilesIn("game:\\sound\\");
    started_ = sound::SoundFileSystemStart(8000) == 1;
    heap_ = *sound::g_sound_heap_bytes;
    loader_ = sound::SoundHeapAlloc(sizeof(SoundBankLoader));
    unloader_ = sound::SoundHeapAlloc(sizeof(sound::SoundBankUnloader));
    bank_ = sound::SoundHeapAlloc(sizeof(SoundBankDescriptor));
    if (!ok()) return;
    sound::SoundBankLoaderCreate(loader_);
    sound::SoundBankUnloaderInit(unloader_);
    sound::SoundMemFill(bank_, 0, sizeof(SoundBankDescriptor));
    B().name[0] = 'f';
    B().name[1] = 'z';
    B().keep_copies = keep;
  }
  ~Run() { sound::SoundLocksDestroy(); }
  bool ok() const { return started_ && loader_ != 0 && unloader_ != 0 && bank_ != 0; }
  SoundBankDescriptor& B() { return GuestRef<SoundBankDescriptor>(bank_); }
  SoundBankLoader& L() { return GuestRef<SoundBankLoader>(loader_); }
  void Start() { sound::SoundStreamRequestStart(loader_, bank_); }
  // One step with the file layer served; the poll's answer.
  uint32_t Step() {
    sound::SoundAsyncFileService();
    sound::SoundBankLoadStep(loader_);
    const uint32_t r = sound::SoundStreamRequestPoll(loader_);
    if (r == sound::kSoundLoaderRunning) std::this_thread::yield();
    return r;
  }
  // Bounded by time as well as steps: the file thread's reads, which the steps wait for, can lag
  // 50,000 yields on a loaded machine.
  uint32_t LoadToEnd() {
    const auto deadline = std::chrono::steady_clock::now() + kLoadBound;
    uint32_t r = sound::SoundStreamRequestPoll(loader_);
    for (uint32_t i = 0; r == sound::kSoundLoaderRunning && (i < kStepLimit || std::chrono::steady_clock::now() < deadline);
         ++i) {
      r = Step();
    }
    return r;
  }
  std::string Unload() {
    sound::SoundBankUnloaderStart(unloader_, bank_);
    for (uint32_t i = 0; i < kStepLimit; ++i) {
      sound::SoundBankReleaseStep(unloader_);
      if (sound::SoundBankReleasePoll(unloader_) == 2) return {};
    }
    return "the unload did not end";
  }
  void Shutdown() { sound::SoundBankLoaderShutdown(loader_); }
  // As the bank system's unload asks it: only of a loader that still has the bank assigned. A load
  // that has finished dropped it, and its bank is the unloader's to release.
  void MarkIdle() {
    if (sound::SoundStreamRequestSource(loader_) != 0) sound::SoundStreamRequestMarkIdle(loader_);
  }
  // A load that finished and was not polled yet: a shutdown now keeps the bank it loaded.
  bool LoadedUnpolled() { return L().done == 0 && L().state == sound::kSoundLoadLoaded; }
  // What a failed load leaves to the bank goes, then the records; the counters must be back.
  std::string Finish() {
    Shutdown();
    SoundBankDescriptor& b = B();
    if (b.header != 0 || b.nodes != 0 || b.blocks != 0 || b.blob != 0) return "the bank kept what its load made";
    for (orvix::be<uint32_t>* word : {&b.definitions, &b.node_records_copy, &b.blocks_copy, &b.blob_copy}) {
      sound::SoundHeapFree(*word);
      *word = 0;
    }
    if (b.definitions_copy != 0) sound::SoundHeapFree(b.definitions_copy - 4);
    sound::SoundHeapFree(bank_);
    sound::SoundHeapFree(loader_);
    sound::SoundHeapFree(unloader_);
    for (int32_t i = 0; i < int32_t(sound::kSoundFileSlotCount); ++i) sound::SoundFileSlotClose(i);
    if (*sound::g_sound_heap_bytes != heap_) {
      return "the engine heap holds " + std::to_string(*sound::g_sound_heap_bytes - heap_) + " bytes more";
    }
    if (*sound::g_sound_output_bytes != 0) return "physical memory is still held";
    return {};
  }

 private:
  bool started_ = false;
  uint32_t heap_ = 0, loader_ = 0, unloader_ = 0, bank_ = 0;
};

}  // namespace

std::string SoundBankFileInputRun(const uint8_t* data, size_t size) {
  if (size == 0 || size > kSoundBankLoadInputLimit) return {};
  orvix::test::GameFolder folder;
  GuestProgram program("sound_bank_file_fuzz", GuestProgram::kDefaultStackSize, GuestProgram::Kernel::kStarted);
  folder.Write("sound/fz.bn4", std::vector<uint8_t>(data + 1, data + size));
  Run run(data[0] & 1);
  if (!run.ok()) return "the engine did not start";
  run.Start();
  const uint32_t r = run.LoadToEnd();
  if (r == sound::kSoundLoaderRunning) return "the load did not end";
  if (r == sound::kSoundLoaderDone) {
    if (const std::string why = run.Unload(); !why.empty()) return why;
  }
  return run.Finish();
}

std::string SoundBankStatesInputRun(const uint8_t* data, size_t size) {
  if (size < 6 || size > kSoundBankLoadInputLimit) return {};
  orvix::test::GameFolder folder;
  GuestProgram program("sound_bank_states_fuzz", GuestProgram::kDefaultStackSize, GuestProgram::Kernel::kStarted);
  tools::SoundBankDesc desc;
  for (uint32_t i = 0; i < data[0] % 5; ++i) desc.definition_ids.push_back(10 + i);
  for (uint32_t i = 0; i < data[1] % 5; ++i) desc.nodes.push_back(tools::WriteSoundPlainNode(100 + i, 8));
  const uint32_t sizes[] = {0, 1, 0x7FFF, 0x8000, 0x8001, 0x10001};
  for (uint32_t i = 0; i < data[2] % 4; ++i) {
    const uint8_t pick = data[3 + i % 2];
    desc.blocks.push_back({uint32_t(pick >> 4) % 4, std::vector<uint8_t>(sizes[pick % 6], uint8_t(i))});
  }
  desc.blob.assign(data[5] % 64, 0x5A);
  folder.Write("sound/fz.bn4", tools::WriteSoundBank(desc));
  Run run(data[0] >> 7);
  if (!run.ok()) return "the engine did not start";
  run.Start();
  // The bank requests mark a loaded bank; a later start of it then ends at once.
  const auto note = [&](uint32_t r) {
    if (r == sound::kSoundLoaderDone) run.B().loaded = 1;
  };
  for (size_t i = 6; i < size; ++i) {
    switch (data[i] % 8) {
      case 5: run.MarkIdle(); break;
      case 6:
        if (run.LoadedUnpolled()) run.B().loaded = 1;
        run.Shutdown();
        if (run.L().done != 0) run.Start();
        break;
      case 7:
        if (run.L().done == 0) break;
        if (run.B().loaded != 0) {
          if (const std::string why = run.Unload(); !why.empty()) return why;
        }
        run.Start();
        break;
      default: note(run.Step()); break;
    }
  }
  if (run.L().done == 0) {
    const uint32_t r = run.LoadToEnd();
    if (r == sound::kSoundLoaderRunning) return "the load did not end";
    note(r);
  }
  if (run.B().loaded != 0) {
    if (const std::string why = run.Unload(); !why.empty()) return why;
  }
  return run.Finish();
}

}  // namespace tarn::test
