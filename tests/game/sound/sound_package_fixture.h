// Fixture of the package table and its loader: a started sound engine whose group table holds
// one group of no banks per package name the tests use (so loads and unloads end on the next
// engine step), a started and enabled manager in the global, a game clock whose rate says whether
// a main-thread SoundDataLoad spends its budget at once or never, and the game folder.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/locale.h"
#include "game/sound/core/sound_groups.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_package_loader.h"
#include "game/sound/sound_packages.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_folder.h"

namespace tarn::sound {
// Of core/sound_banks.h, whose request record shares its name with the front end's.
uint32_t SoundBankSystemStart();
uint32_t SoundBankSystemShutdown();
}  // namespace tarn::sound

namespace tarn::sound::test {

class SoundPackageTest : public tarn::test::GuestKernelTest {
 protected:
  // Ticks per second. NaN: every pass spends the budget, however little the counter moved (a tiny
  // rate would not do: the clock subtracts the counter as floats, and two close reads can be equal).
  static constexpr float kClockAtOnce = std::numeric_limits<float>::quiet_NaN();
  static constexpr float kClockNever = 1.0e30f;   // the budget is never spent

  void SetUp() override {
    GuestKernelTest::SetUp();
    SoundLockStaticInit();
    SoundPackageNamesStaticInit();
    core::LocaleStaticInit();
    *g_sound_heap_bytes = 0;
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SetDataDirectory("game:\\sound\\");
    ASSERT_EQ(SoundBankSystemStart(), 1u);
    std::vector<std::string> groups = {"amb", "sfx", "vox", "mus", "ui", "fx", ""};
    for (uint8_t g = 1; g <= kSoundPackageGroupCount; ++g) groups.push_back(&At<char>(SoundPackageGroupName(g)));
    for (const char* base : g_sound_package_names->base) groups.push_back(base);
    InstallGroups(groups);
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    ASSERT_NE(manager_, 0u);
    *g_sound_manager = manager_;
    M().started = 1;
    M().enabled = 1;
    // Outside the game heap: collections do not move the clock.
    rate_ = orvix::console::GuestMalloc(sizeof(core::ClockRate));
    const uint32_t clock = orvix::console::GuestMalloc(sizeof(core::GameClock));
    At<core::ClockRate>(rate_) = core::ClockRate{};
    At<core::GameClock>(clock) = core::GameClock{};
    At<core::GameClock>(clock).rate = rate_;
    *core::g_game_clock = clock;
    SetClock(kClockNever);
  }
  void TearDown() override {
    SoundLoaderStop();
    *g_sound_manager = 0;
    *core::g_game_clock = 0;
    if (g_sound_bank_state->started != 0) SoundBankSystemShutdown();
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }

  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  SoundManager& M() { return At<SoundManager>(manager_); }
  uint32_t Text(const std::string& text) {
    const uint32_t at = orvix::console::GuestMalloc(uint32_t(text.size() + 1));
    orvix::test::WriteGuestName(memory(), at, text);
    return at;
  }
  void SetClock(float rate) { At<core::ClockRate>(rate_).rate = rate; }
  void SetDataDirectory(const std::string& directory) {
    ASSERT_LT(directory.size(), kSoundDataDirectoryBytes);
    for (uint32_t i = 0; i <= directory.size(); ++i) (*g_sound_data_directory)[i] = directory.c_str()[i];
  }
  // The engine's group of that name, 0 when it has none.
  uint32_t Group(const std::string& name) { return SoundGroupFind(Text(name)); }
  uint32_t GroupState(const std::string& name) { return At<SoundGroup>(Group(name)).state; }
  // The slot holding name, -1 when none does.
  int Slot(const std::string& name) {
    for (uint32_t k = 0; k < kSoundNameSlotCount; ++k) {
      if (M().names[k][0] != 0 && name == M().names[k]) return int(k);
    }
    return -1;
  }

  orvix::test::GameFolder game_;
  uint32_t manager_ = 0;
  uint32_t rate_ = 0;

 private:
  void InstallGroups(const std::vector<std::string>& names) {
    uint32_t listed = 0;
    const uint32_t entries = orvix::console::GuestMalloc(uint32_t(sizeof(SoundGroup) * names.size()));
    for (const std::string& name : names) {
      if (name.empty()) continue;
      SoundGroup& g = At<SoundGroup>(entries + uint32_t(sizeof(SoundGroup)) * listed++);
      g = SoundGroup{};
      name.copy(g.name, sizeof(g.name) - 1);
    }
    const uint32_t pair = orvix::console::GuestMalloc(8);
    At<be<uint32_t>>(pair) = entries;
    At<be<int32_t>>(pair + 4) = int32_t(listed);
    SoundGroupTableInstall(pair);
    ASSERT_EQ(g_sound_bank_state->loader_state, kSoundLoaderGroups);
  }
};

}  // namespace tarn::sound::test
