/*
 * Puts the input bytes into a game folder as a package file, starts the engine's sound file layer
 * over it and drives the directory loader or the bank section loader. In both entry points the
 * folder and the guest program are declared before the Run, so the Run's destructor takes the
 * locks down while guest memory still exists. A refused load is an ordinary outcome; a non-empty
 * string reports a broken expectation. Runs that get through their own checks end in Finish, which
 * compares the engine heap with the level noted at setup.
 */
#include "tests/game/sound/fuzz/sound_package_input.h"

#include <cstddef>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_bank_sections.h"
#include "game/sound/manager/sound_package_directory.h"
#include "game/sound/manager/sound_package_records.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/sound/sound_bank_files.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"
#include "tools/sound_data/sound_package_writer.h"

namespace tarn::test {
namespace {

using core::GuestRef;

// The engine's locks, its file layer and an empty registry for one run.
class Run {
 public:
  Run() {
    *sound::g_sound_heap_bytes = 0;
    sound::SoundLocksCreate();
    sound::SoundUnlockB();
    sound::SoundUnlockA();
    SoundBankFilesIn("game:\\sound\\");
    started_ = sound::SoundFileSystemStart(8000) == 1;
    sound::SoundBankRegistryInit();
    name_ = sound::SoundHeapAlloc(64);
    // Read after the name buffer is allocated, so the baseline includes it. Finish therefore has
    // to compare the counter before it frees that buffer.
    heap_ = *sound::g_sound_heap_bytes;
  }
  ~Run() { sound::SoundLocksDestroy(); }
  bool ok() const { return started_ && name_ != 0; }
  // Returns the same guest buffer on each call, so a new name overwrites the previous one. At most
  // 63 characters are copied and byte 63 is not written: a text needs 62 characters or fewer to
  // bring its terminator along.
  uint32_t Name(const char* text) {
    for (uint32_t i = 0; i < 63; ++i) {
      GuestRef<char>(name_ + i) = text[i];
      if (text[i] == 0) break;
    }
    return name_;
  }
  std::string Finish() {
    // The results are ignored, because a directory may already be unloaded or may never have been
    // loaded.
    sound::SoundPackageDirUnload(0);
    sound::SoundPackageDirUnload(1);
    sound::SoundBankRegistry& r = sound::SoundBankRegistryGet();
    for (const sound::SoundBankSlot* slot : {&r.global_slot, &r.level_slot}) {
      for (const sound::SoundBankHalf& h : slot->halves) {
        if (h.bank_id != sound::kSoundNoBank || h.header != 0 || h.nodes != 0) return "a half is not empty";
      }
    }
    for (int32_t i = 0; i < int32_t(sound::kSoundFileSlotCount); ++i) sound::SoundFileSlotClose(i);
    if (*sound::g_sound_heap_bytes != heap_) {
      return "the engine heap holds " + std::to_string(*sound::g_sound_heap_bytes - heap_) + " bytes more";
    }
    sound::SoundHeapFree(name_);
    return {};
  }

 private:
  bool started_ = false;
  uint32_t heap_ = 0, name_ = 0;
};

}  // namespace

std::string SoundPackageDirInputRun(const uint8_t* data, size_t size) {
  if (size == 0 || size > kSoundPackageInputLimit) return {};
  orvix::test::GameFolder folder;
  GuestProgram program("sound_package_dir_fuzz", GuestProgram::kDefaultStackSize, GuestProgram::Kernel::kStarted);
  folder.Write("sound/" + tools::SoundPackageFileName(0), std::vector<uint8_t>(data, data + size));
  Run run;
  if (!run.ok()) return "the engine did not start";
  const uint32_t pair = sound::SoundPackageDirLoad(0);
  if (pair != 0) {
    const sound::SoundPackageDirectory& d = sound::SoundBankRegistryGet().primary_directory;
    if (d.count != 0 && d.entries == 0) return "entries counted without an array";
    // Loading a directory that is already loaded must give the same address again, not build a
    // second copy.
    if (sound::SoundPackageDirLoad(0) != pair) return "a second load moved the directory";
    // Whether a name is found depends on the input, so the results are dropped; the point is to
    // make the search walk the entries, for an empty name too.
    for (const char* name : {"a", "level", "global", ""}) sound::SoundBankDirFind(run.Name(name), 0);
    if (sound::SoundPackageDirUnload(0) != 1) return "the unload was refused";
  } else if (sound::SoundBankRegistryGet().directory_loaded(0) != 0) {
    return "a refused directory is marked loaded";
  }
  return run.Finish();
}

std::string SoundPackageSectionInputRun(const uint8_t* data, size_t size) {
  if (size == 0 || size > kSoundPackageInputLimit) return {};
  orvix::test::GameFolder folder;
  GuestProgram program("sound_package_section_fuzz", GuestProgram::kDefaultStackSize, GuestProgram::Kernel::kStarted);
  // A selector of 6 (binary 110) gives package 0, the global slot and a keeping unload.
  const uint32_t package = data[0] & 1, global = (data[0] >> 1) & 1, keep = (data[0] >> 2) & 1;
  // One entry whose section is the input's bytes, read as they stand.
  std::vector<uint8_t> file;
  // Appends a word with its high byte first, as the big-endian guest reads it: 7 becomes 00 00 00
  // 07.
  const auto put = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(v >> shift));
  };
  const uint32_t offset = tools::kSoundPackageHeaderBytes + tools::kSoundPackageEntryBytes;
  put(tools::kSoundPackageVersion);
  put(tools::kSoundPackageHeaderBytes);
  put(1);
  put(global);
  // This bank id comes back in half.bank_id after a load, where it is compared with 7.
  put(7);
  put(offset);
  put(uint32_t(size - 1));
  // Zero-fills the rest of the entry up to the section's offset, which also ends the one-letter
  // name set next.
  file.resize(offset, 0);
  // The name follows the entry's four words, hence 16. It is stored in lower case and looked up as
  // "F", so the lookup has to ignore case.
  file[tools::kSoundPackageHeaderBytes + 16] = 'f';
  file.insert(file.end(), data + 1, data + size);
  folder.Write("sound/" + tools::SoundPackageFileName(package), file);
  Run run;
  if (!run.ok()) return "the engine did not start";
  const uint32_t entry = sound::SoundBankDirFind(run.Name("F"), package);
  if (entry == 0) return "the entry was not found";
  sound::SoundBankHalf& half =
      sound::SoundBankRegistryGet().slot(global != 0 ? sound::kSoundBankSlotGlobal : sound::kSoundBankSlotLevel)
          .halves[package];
  // A refused section must leave nothing behind, which Finish checks.
  if (sound::SoundBankHalfLoad(entry, package, 0, 0) == 0) return run.Finish();
  if (half.bank_id != 7) return "a loaded half has another bank id";
  if (keep != 0) {
    if (sound::SoundBankHalfUnload(entry, package, 1) != 1) return "the keeping unload was refused";
    const uint32_t header = half.header;
    // The block is released through the kept header while its address can still be read there.
    sound::SoundHeapFreeAndClear(header + uint32_t(offsetof(sound::SoundBankHeader, first_nodes)));
    // The half lets go of the header, and the local variable is now its owner until the second
    // load takes it as an argument.
    half.header = 0;
    if (sound::SoundBankHalfLoad(entry, package, header, uint32_t(size - 1)) == 0) {
      // A failed reuse leaves the kept header to its owner, without blocks.
      const sound::SoundBankHeader& h = GuestRef<sound::SoundBankHeader>(header);
      if (h.definitions != 0 || h.second_block != 0 || h.group_block != 0) return "a failed reuse kept blocks";
      sound::SoundHeapFree(header);
      half.header = 0;
      return run.Finish();
    }
  }
  // Has to come before the final unload, which releases the header that holds this block's
  // address.
  sound::SoundHeapFreeAndClear(half.header + uint32_t(offsetof(sound::SoundBankHeader, first_nodes)));
  if (sound::SoundBankHalfUnload(entry, package, 0) != 1) return "the unload was refused";
  return run.Finish();
}

}  // namespace tarn::test
