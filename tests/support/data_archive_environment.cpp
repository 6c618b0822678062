/*
 * Builds the guest-side state an archive needs, then moves files from the host into it. The
 * constructor installs the clock before it creates the registries and the name-key table; the
 * destructor closes what the object directory still holds open before the folder and guest memory
 * go. Opening an archive takes a file already written to the game folder, passes its guest path to
 * the start-up load, and then loads the directory.
 */
#include "tests/support/data_archive_environment.h"

#include <vector>

#include "game/core/archive_open.h"
#include "game/core/core_registries.h"
#include "game/core/crc32_table.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "orvix/console/files.h"
#include "orvix/console/heaps.h"

namespace tarn::test {
namespace {

// Ticks per second of the stand-still clock: the counter's real progress is lost in it.
constexpr float kStillRate = 1.0e15f;

}  // namespace

DataArchiveEnvironment::DataArchiveEnvironment(const std::filesystem::path& folder_base) {
  folder_ = std::make_unique<orvix::test::GameFolder>(folder_base);

  const uint32_t rate = orvix::console::GuestMalloc(sizeof(core::ClockRate));
  const uint32_t clock = orvix::console::GuestMalloc(sizeof(core::GameClock));
  if (rate == 0 || clock == 0) program_.Fail("no game clock");
  core::GuestRef<core::ClockRate>(rate) = {};
  core::GuestRef<core::ClockRate>(rate).rate = kStillRate;
  // The clock record holds the guest address of its rate record, not the rate itself, so both
  // blocks must stay allocated.
  core::GameClock& c = core::GuestRef<core::GameClock>(clock);
  c = {};
  c.rate = rate;
  *core::g_game_clock = clock;
  core::CoreRegistriesCreate();
  core::Crc32TableInit();  // the name keys' table, as the core's start-up builds it
}

DataArchiveEnvironment::~DataArchiveEnvironment() {
  // A read still in flight must not land in guest memory after it is gone.
  const uint32_t dir = *core::g_object_directory;
  if (dir != 0 && core::GuestRef<core::IdRegistry>(dir).file_handle != orvix::console::kInvalidHandleValue) {
    orvix::console::GuestCloseHandle(core::GuestRef<core::IdRegistry>(dir).file_handle);
  }
  // The runtime library's descriptors outlive guest memory: give the archive's back.
  if (dir != 0 && core::GuestRef<core::IdRegistry>(dir).startup_descriptor != -1) {
    orvix::console::GuestClose(core::GuestRef<core::IdRegistry>(dir).startup_descriptor);
  }
  folder_.reset();
}

void DataArchiveEnvironment::WriteGameFile(std::string_view name, std::span<const uint8_t> bytes) {
  folder_->Write(std::string(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

uint32_t DataArchiveEnvironment::GuestString(std::string_view text) {
  const uint32_t s = core::NewLocked(uint32_t(text.size() + 1));
  if (s == 0) program_.Fail("no room for a string");
  for (size_t i = 0; i < text.size(); ++i) core::GuestRef<char>(s + uint32_t(i)) = text[i];
  core::GuestRef<char>(s + uint32_t(text.size())) = 0;
  return s;
}

// The directory is loaded only after the start-up load returns nonzero. The path string is not
// freed here.
bool DataArchiveEnvironment::OpenArchive(std::string_view name) {
  const uint32_t path = GuestString("game:\\" + std::string(name));
  if (core::StartupFileLoad(*core::g_object_directory, path, 1) == 0) return false;
  return core::ObjectDirectoryLoad();
}

void DataArchiveEnvironment::AdvanceClock(double seconds) {
  core::GameClock& c = core::GuestRef<core::GameClock>(*core::g_game_clock);
  const uint64_t base = (uint64_t(c.base_high) << 32) | c.base_low;
  // Time moves forward by lowering the 64-bit base: 0.5 s takes about 5e14 ticks off it, and
  // unsigned wrap below zero is harmless. seconds must not be negative, and must stay under about
  // 18,446 for the ticks to fit 64 bits.
  const uint64_t moved = base - uint64_t(seconds * double(kStillRate));
  c.base_high = uint32_t(moved >> 32);
  c.base_low = uint32_t(moved);
}

}  // namespace tarn::test
