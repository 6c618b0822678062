/*
 * Places one input as the only save package in a fresh game folder, then drives the list refresh
 * and the load over it, each in its direct and its polled form. A load may refuse the bytes, but
 * the refresh must still finish and list the package. A run fails when the two load forms
 * disagree, the manager is not idle after them, heap use has changed or the heap's structure is
 * damaged. Content storage is reset before the work, so an earlier run that returned early leaves
 * nothing behind in it.
 */
#include "tests/game/save/fuzz/save_file_input.h"

#include <filesystem>
#include <fstream>

#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/save/save_manager.h"
#include "game/save/save_operations.h"
#include "game/script/script_globals.h"
#include "orvix/console/content.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"
#include "tests/support/heap_walker.h"

namespace tarn::test {
namespace {

uint32_t UsedBytes(uint32_t summary) {
  core::HeapSummary(summary);
  return core::GuestRef<core::HeapSummaryRecord>(summary).used_bytes;
}

}  // namespace

std::string SaveFileInputRun(const uint8_t* data, size_t size) {
  if (size > kSaveFileInputLimit) return {};
  orvix::test::GameFolder folder;
  GuestProgram program("save_file_fuzz", GuestProgram::kDefaultStackSize, GuestProgram::Kernel::kStarted);
  orvix::console::ContentResetForTesting();
  const std::filesystem::path package = folder.path() / "user/content/user0/00000001/fuzz";
  std::filesystem::create_directories(package);
  std::ofstream(package / "fuzz.sav", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));

  save::SaveManagerCreate();
  const uint32_t manager = *save::g_save_manager;
  *script::g_script_globals = script::ScriptGlobalsCreate();
  *app::kCurrentWorld = core::NewLockedZeroed(sizeof(app::WorldRecord));
  const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  if (manager == 0 || *script::g_script_globals == 0 || *app::kCurrentWorld == 0 || summary == 0) return "no heap";
  *save::g_active_user_index = 0;
  save::Manager(manager).device_id = orvix::console::kContentDeviceHardDrive;

  // One list entry stays between the runs; its words are what the heap holds beyond the start.
  if (save::SaveListRefresh(manager) != save::kSaveDone) return "the refresh failed";
  if (save::SaveListCount(manager) != 1) return "the package is not listed";
  // The summary record is already allocated here, so it counts in both measurements and the final
  // comparison needs no allowance for it.
  const uint32_t used = UsedBytes(summary);
  // Gives up after 100 steps. The result is then still "in progress", which the callers treat as
  // not done, so a step that never finishes cannot hang the run.
  auto poll = [](auto step) {
    int32_t result = save::kSaveInProgress;
    for (int i = 0; i < 100 && result == save::kSaveInProgress; ++i) result = step();
    return result;
  };
  if (poll([&] { return save::SaveListRefreshStep(manager); }) != save::kSaveDone) return "the polled refresh failed";
  // The values 0 to 3 cover every combination of the two low flag bits.
  for (int32_t flags = 0; flags < 4; ++flags) {
    const int32_t a = save::SaveLoad(manager, 0, 0, 0, flags);
    const int32_t b = poll([&] { return save::SaveLoadStep(manager, 0, 0, 0, flags); });
    // Only done against not done is compared; two refusals may carry different codes.
    if ((a == save::kSaveDone) != (b == save::kSaveDone)) return "the two loads disagree";
    if (save::Manager(manager).state != save::kStateIdle) return "a load left its state";
  }
  // A load sizes the entry's words to the file's count, as the refresh did.
  if (save::SaveListRefresh(manager) != save::kSaveDone) return "the second refresh failed";
  if (UsedBytes(summary) != used) return "the readers did not give back all they took";
  if (const ::testing::AssertionResult heap = CheckHeapInvariants(); !heap) return heap.message();
  orvix::console::ContentResetForTesting();
  return {};
}

}  // namespace tarn::test
