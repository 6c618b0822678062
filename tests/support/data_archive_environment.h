// The data archive's users outside a test fixture, for tests, fuzz targets and benchmarks: guest
// memory with the placed globals, the heap's locks, a kernel state and a guest thread on the calling thread, the
// program's registered routines in the indirect-call table, a game clock whose time moves only
// when told to, a game folder of its own, and the core registries created.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

class DataArchiveEnvironment {
 public:
  // Aborts when guest memory, the globals or the game folder cannot be set up. folder_base: where
  // the game folder is made.
  explicit DataArchiveEnvironment(const std::filesystem::path& folder_base = std::filesystem::temp_directory_path());
  ~DataArchiveEnvironment();
  DataArchiveEnvironment(const DataArchiveEnvironment&) = delete;
  DataArchiveEnvironment& operator=(const DataArchiveEnvironment&) = delete;

  orvix::memory::Memory& memory() { return program_.memory(); }
  const std::filesystem::path& game_folder() const { return folder_->path(); }

  // Writes bytes as the game folder's file name.
  void WriteGameFile(std::string_view name, std::span<const uint8_t> bytes);
  // A zero-terminated copy of text in the game heap (freed with the environment's heap).
  uint32_t GuestString(std::string_view text);
  // StartupFileLoad on "game:\<name>", then, when it succeeds, ObjectDirectoryLoad.
  bool OpenArchive(std::string_view name);

  // The game clock stands still (its rate is far above the counter's) until this moves it.
  void AdvanceClock(double seconds);

 private:
  GuestProgram program_{"data archive environment", GuestProgram::kDefaultStackSize, GuestProgram::Kernel::kStarted};
  std::unique_ptr<orvix::test::GameFolder> folder_;
};

}  // namespace tarn::test
