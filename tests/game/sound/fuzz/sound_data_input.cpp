/*
 * Writes the input as a sound data file or a bank file, runs the engine's load and shutdown over
 * it and compares the engine heap's byte count before and after. Loads finish in steps, so both
 * runs alternate file service and loader work until nothing is pending or the step limit is
 * reached. Locks, file index, directory and file layer are set up before the baseline is read, so
 * what they hold is not counted against the run.
 */
#include "tests/game/sound/fuzz/sound_data_input.h"

#include <string>
#include <thread>
#include <vector>

#include "game/sound/api_a/sound_files.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_data_file.h"
#include "game/sound/core/sound_groups.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_manager_settings.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::test {
namespace {

// Bank files arrive through the file layer, served between steps.
constexpr uint32_t kStepLimit = 20000;

uint32_t GuestText(const std::string& text) {
  const uint32_t at = orvix::console::GuestMalloc(uint32_t(text.size() + 1));
  if (at != 0) orvix::test::WriteGuestName(*orvix::memory::Memory::active(), at, text);
  return at;
}

void RunDataFile() {
  // A file that the load turns down gets no shutdown call, so the caller's heap comparison also
  // tells whether the refused load gave back what it took.
  if (sound::SoundDataFileLoad(GuestText("fuzz")) != 1) return;
  const uint32_t slot = orvix::console::GuestMalloc(4);
  const sound::SoundBankSystemState& s = *sound::g_sound_bank_state;
  // At most eight groups are requested, however many the state counts, which bounds the work of
  // one run.
  for (int32_t i = 0; i < s.group_count && i < 8; ++i) {
    sound::SoundBankSetRequestLoad(s.group_table + uint32_t(i) * uint32_t(sizeof(sound::SoundGroup)), 0);
  }
  for (uint32_t i = 0; i < kStepLimit && sound::SoundLoaderBusy() != 0; ++i) {
    // Files are served before the loader's step so that the step can use what has just arrived;
    // the yield gives other threads the processor.
    sound::SoundAsyncFileService();
    sound::SoundLoaderRun(sound::kSoundZero);
    std::this_thread::yield();
  }
  for (const uint32_t id : {0u, 1u, 7u, 0x10000005u, 0xFFFFFFFFu}) sound::SoundModeDispatchChecked(slot, id);
  sound::SoundEngineDataShutdown();
  // Stopped here only if the data shutdown left the bank system running.
  if (sound::g_sound_bank_state->started != 0) sound::SoundBankSystemShutdown();
}

void RunBank() {
  if (sound::SoundBankSystemStart() != 1) return;
  const uint32_t bank = sound::SoundBankRequestLoad(GuestText("fz"), 0);
  // Running out of steps is not a failure: the shutdown below then meets a bank that is still
  // loading.
  for (uint32_t i = 0; i < kStepLimit && sound::SoundBankLoadProgress(bank) == sound::kSoundStatusPending; ++i) {
    sound::SoundAsyncFileService();
    sound::SoundLoaderPump();
    std::this_thread::yield();
  }
  sound::SoundBankSystemShutdown();
}

}  // namespace

std::string SoundDataInputRun(const uint8_t* data, size_t size) {
  if (size == 0 || size > kSoundDataInputLimit) return {};
  orvix::test::GameFolder folder;
  GuestProgram program("sound_data_fuzz", GuestProgram::kDefaultStackSize, GuestProgram::Kernel::kStarted);
  const bool bank = (data[0] & 1) != 0;
  folder.Write(bank ? "sound/fz.bn4" : "sound/fuzz.sd4", std::vector<uint8_t>(data + 1, data + size));
  // A whole bank that the data file's groups may name.
  folder.Write("sound/amb.bn4", tools::WriteSoundBank(tools::SoundBankOf({1, 7, 9}, {tools::WriteSoundPlainNode(2, 8)})));
  *sound::g_sound_heap_bytes = 0;
  sound::SoundLocksCreate();
  sound::SoundUnlockB();
  sound::SoundUnlockA();
  sound::g_sound_settings->enabled = 1;
  sound::SoundFileIndexInit();
  sound::SoundDirectorySet(GuestText("game:\\sound\\"));
  if (sound::SoundFileSystemStart(8000) != 1) return "the file layer did not start";
  const uint32_t baseline = *sound::g_sound_heap_bytes;
  if (bank) {
    RunBank();
  } else {
    RunDataFile();
  }
  // Read before the slots are closed and the locks destroyed, so it is compared with the baseline
  // while the same set-up still stands.
  const uint32_t left = *sound::g_sound_heap_bytes;
  for (int32_t i = 0; i < int32_t(sound::kSoundFileSlotCount); ++i) sound::SoundFileSlotClose(i);
  sound::SoundLocksDestroy();
  if (left != baseline) return "the engine heap holds " + std::to_string(left - baseline) + " bytes after the run";
  return {};
}

}  // namespace tarn::test
