/*
 * Builds a sound package around the input's group block, writes it to a game folder and drives the
 * bank system over it. The run object sets up locks, file layer and registry and records the
 * engine heap level; its finishing step shuts everything down and compares slots, heap and
 * physical memory with that start. A bank that fails to load is accepted, but the same checks
 * still follow.
 */
#include "tests/game/sound/fuzz/sound_group_block_input.h"

#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_bank_by_name.h"
#include "game/sound/manager/sound_bank_system.h"
#include "game/sound/manager/sound_group_data.h"
#include "game/sound/manager/sound_package_directory.h"
#include "game/sound/manager/sound_package_records.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/sound/sound_bank_files.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"
#include "tools/sound_data/sound_data_writer.h"
#include "tools/sound_data/sound_group_writer.h"
#include "tools/sound_data/sound_package_writer.h"

namespace tarn::test {
namespace {

// Ids in the second node array carry this bit, so its entry 1 is 0x20000001.
constexpr uint32_t kSecondBits = 0x20000000u;
constexpr char kBankName[] = "Level1";

// The package with Level1 holding the group block as it stands, its sample data at a fixed place.
std::vector<uint8_t> Package(uint32_t group_count, const uint8_t* block, size_t block_size) {
  tools::SoundPackageDesc p;
  tools::SoundPackageBankDesc bank;
  bank.name = kBankName;
  bank.bank_id = 20;
  tools::SoundSectionDesc& s = bank.section;
  s.definitions = {tools::WriteSoundPackageDefinition(0, 3)};
  s.first_nodes = {tools::WriteSoundPlainNode(0, 8)};
  for (uint32_t i = 1; i <= 3; ++i) s.second_nodes.push_back(tools::WriteSoundSampleNode(kSecondBits | i));
  s.second_nodes.push_back(tools::WriteSoundPlainNode(kSecondBits | 4, 8));
  s.blob.assign(16, 0x40);
  s.group_count = group_count;
  s.group_block.assign(block, block + block_size);
  p.banks.push_back(bank);
  // Zero padding moves the samples to their fixed offset: a tail at 0x7F00 gets 0x100 zero bytes
  // first. A block that pushes the tail past that offset gives an empty package, and the caller
  // drops the input.
  const uint32_t tail = tools::SoundPackageTailOffset(p);
  if (tail > kSoundGroupFuzzSampleAt) return {};
  p.tail.assign(kSoundGroupFuzzSampleAt - tail, 0);
  for (uint32_t i = 0; i < kSoundGroupFuzzSampleBytes; ++i) p.tail.push_back(uint8_t(i * 13));
  return tools::WriteSoundPackage(p);
}

// The engine's locks, file layer and bank registry for one run.
class Run {
 public:
  // The byte counters are globals, so they are zeroed before anything is allocated, or an earlier
  // run's values would enter the comparison.
  explicit Run(uint32_t secondary) {
    *sound::g_sound_heap_bytes = 0;
    *sound::g_sound_output_bytes = 0;
    sound::SoundLocksCreate();
    sound::SoundUnlockB();
    sound::SoundUnlockA();
    SoundBankFilesIn("game:\\sound\\");
    started_ = sound::SoundFileSystemStart(8000) == 1;
    sound::SoundBankRegistryInit();
    sound::g_sound_settings->enabled = 1;
    sound::SoundSettingsSetS13(secondary);
    // The size includes the terminator, so 7 bytes are copied.
    name_ = sound::SoundHeapAlloc(sizeof(kBankName));
    for (uint32_t i = 0; name_ != 0 && i < sizeof(kBankName); ++i) core::GuestRef<char>(name_ + i) = kBankName[i];
    // Taken after the name is allocated: the name belongs to the baseline and must be freed after
    // the comparison.
    heap_ = *sound::g_sound_heap_bytes;
  }
  ~Run() { sound::SoundLocksDestroy(); }
  bool ok() const { return started_ && name_ != 0; }
  uint32_t name() const { return name_; }

  // The bank is released and the system shut down before the halves are read, and the file slots
  // are closed before the heap is compared. The first mismatch found is returned.
  std::string Finish() {
    sound::SoundLevelBankRelease();
    sound::SoundMode1Shutdown();
    sound::SoundBankRegistry& r = sound::SoundBankRegistryGet();
    for (const sound::SoundBankSlot* slot : {&r.global_slot, &r.level_slot}) {
      for (const sound::SoundBankHalf& h : slot->halves) {
        if (h.header != 0 || h.nodes != 0 || h.resident_items != 0 || h.current_items != 0) {
          return "a half kept what its loads made";
        }
        if (h.resident_loaded != 0 || h.current_group != sound::kSoundNoBank) return "a half still holds a group";
      }
    }
    for (int32_t i = 0; i < int32_t(sound::kSoundFileSlotCount); ++i) sound::SoundFileSlotClose(i);
    if (*sound::g_sound_heap_bytes != heap_) {
      return "the engine heap holds " + std::to_string(*sound::g_sound_heap_bytes - heap_) + " bytes more";
    }
    if (*sound::g_sound_output_bytes != 0) return "physical memory is still held";
    sound::SoundHeapFree(name_);
    return {};
  }

 private:
  bool started_ = false;
  uint32_t name_ = 0, heap_ = 0;
};

}  // namespace

std::string SoundGroupBlockInputRun(const uint8_t* data, size_t size) {
  // The two leading bytes are required, while a block of no bytes is accepted.
  if (size < 2 || size > kSoundGroupBlockInputLimit) return {};
  const std::vector<uint8_t> package = Package(data[1], data + 2, size - 2);
  if (package.empty()) return {};
  orvix::test::GameFolder folder;
  GuestProgram program("sound_group_block_fuzz", GuestProgram::kDefaultStackSize, GuestProgram::Kernel::kStarted);
  // Both files hold the same bytes, so the option bit does not change the contents that are
  // loaded.
  folder.Write("sound/" + tools::SoundPackageFileName(0), package);
  folder.Write("sound/" + tools::SoundPackageFileName(1), package);
  Run run(data[0] & 1);
  if (!run.ok()) return "the engine did not start";
  if (sound::SoundBankLoadByName(run.name(), 0, 0, 0, 0) != 0) {
    // Every group id the records can name with few bits, twice over, from the input's choice on.
    const int32_t first = int32_t((data[0] >> 1) & 7);
    // The ids run from -1 to 7. With a first value of 7 the order is 6, 7, -1, 0 and on to 5, then
    // the same nine again.
    for (int32_t n = 0; n < 18; ++n) sound::SoundGroupSwitch((first + n) % 9 - 1);
  }
  return run.Finish();
}

}  // namespace tarn::test
