// The front end's late start-up over a real engine and a tool-written project in the game folder:
// the defaults without a configuration or with its folder texts unflagged, the configuration's
// own folders, a missing folder, a project that does not load, a folder text that does not end,
// and an engine that does not start; each leaves the enable and started bytes as the lifecycle
// says. The effect chain is made once the project is loaded.
#include "game/sound/sound_startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/core/heap.h"
#include "game/core/locale.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_data_file.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_package_loader.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_folder.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::sound {
namespace {

class SoundStartupTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    SoundLockStaticInit();
    core::LocaleStaticInit();
    *g_sound_heap_bytes = 0;
    SoundOutputDeviceSetFaults({});
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    ASSERT_NE(manager_, 0u);
    *g_sound_manager = manager_;
  }
  void TearDown() override {
    SoundLoaderStop();
    SoundOutputDeviceSetFaults({});
    if (*g_sound_engine_started != 0) {
      SoundEngineDataShutdown();
      SoundMgrStop();
      *g_sound_engine_started = 0;
    }
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    *g_sound_manager = 0;
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  SoundManager& M() { return At<SoundManager>(manager_); }
  // A project of the tool beside its folder: root/name.sd4 and root/name/.
  void Project(const std::string& root, const std::string& name) {
    tools::SoundDataDesc d;
    d.mode = "resident";
    game_.Write(root + name + ".sd4", tools::WriteSoundDataFile(d));
    game_.Write(root + name + "/readme", {0});
  }
  // A configuration record's head: flags and the two folder texts.
  uint32_t Configuration(uint8_t flags, const std::string& root, const std::string& folder) {
    const uint32_t k = orvix::console::GuestMalloc(sizeof(SoundConfigHead));
    SoundConfigHead& h = At<SoundConfigHead>(k);
    std::memset(&h, 0, sizeof h);
    h.flags = flags;
    std::memcpy(h.data_root, root.data(), std::min(root.size(), sizeof h.data_root));
    std::memcpy(h.sound_folder, folder.data(), std::min(folder.size(), sizeof h.sound_folder));
    return k;
  }
  std::string DataDirectory() { return *g_sound_data_directory; }

  orvix::test::GameFolder game_;
  uint32_t manager_ = 0;
};

TEST_F(SoundStartupTest, TheDefaultsServeWithoutAConfigurationOrWithItsTextsUnflagged) {
  Project("sound/", "game");
  for (const bool with_record : {false, true}) {
    SCOPED_TRACE(with_record);
    const uint32_t k = with_record ? Configuration(0x01, "elsewhere\\", "other") : 0;
    ASSERT_EQ(SoundFrontEndStartup(manager_, k), 1u);
    EXPECT_EQ(M().enabled, 1u);
    EXPECT_EQ(M().started, 1u);
    EXPECT_EQ(*g_sound_engine_started, 1u);
    EXPECT_EQ(DataDirectory(), "game:\\sound\\");
    EXPECT_STREQ(M().folder, "game");
    EXPECT_EQ(M().script_mute, 1u);
    EXPECT_EQ(M().system_mute, 1u);
    EXPECT_NE((*g_sound_language_name)[0], 0) << "a language folder was chosen";
    EXPECT_EQ(M().effect_chain_created, 1u);
    EXPECT_NE(M().effect_chain, 0u);
    EXPECT_EQ(M().bus_count + M().channel_count + M().category_count, 0) << "no configuration applied";
    // Down again for the second round, as the shutdown will take it.
    SoundEngineDataShutdown();
    SoundMgrStop();
    *g_sound_engine_started = 0;
    SoundLocksDestroy();
    M() = SoundManager{};
  }
}

TEST_F(SoundStartupTest, AFlaggedConfigurationNamesTheRootAndTheFolder) {
  Project("alt/", "proj");
  ASSERT_EQ(SoundFrontEndStartup(manager_, Configuration(kSoundConfigFolderTexts, "alt\\", "proj")), 1u);
  EXPECT_EQ(DataDirectory(), "game:\\alt\\");
  EXPECT_STREQ(M().folder, "proj");
  EXPECT_EQ(M().started, 1u);
}

TEST_F(SoundStartupTest, AMissingFolderOrProjectOrAnUnendedTextLeavesTheManagerEnabledButNotStarted) {
  struct Case {
    const char* what;
    bool folder, project;
    std::string name;
  };
  const Case cases[] = {{"no folder", false, true, "nofolder"},
                        {"no project", true, false, "noproject"},
                        {"an unended folder text", true, true, std::string(kSoundConfigTextBytes, 'f')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.name.substr(0, 16);
    if (c.project) game_.Write("sound/" + file + ".sd4", tools::WriteSoundDataFile(tools::SoundDataDesc{.mode = "resident"}));
    if (c.folder) game_.Write("sound/" + file + "/readme", {0});
    EXPECT_EQ(SoundFrontEndStartup(manager_, Configuration(kSoundConfigFolderTexts, "sound\\", c.name)), 0u);
    EXPECT_EQ(M().enabled, 1u);
    EXPECT_EQ(M().started, 0u);
    EXPECT_EQ(M().effect_chain_created, 0u);
    SoundEngineDataShutdown();
    SoundMgrStop();
    *g_sound_engine_started = 0;
    SoundLocksDestroy();
    M() = SoundManager{};
  }
}

TEST_F(SoundStartupTest, AnEngineThatDoesNotStartDisablesTheManager) {
  Project("sound/", "game");
  SoundOutputDeviceSetFaults({.refuse_create = true});
  EXPECT_EQ(SoundFrontEndStartup(manager_, 0), 0u);
  EXPECT_EQ(M().enabled, 0u);
  EXPECT_EQ(M().started, 0u);
  EXPECT_EQ(*g_sound_engine_started, 0u);
  EXPECT_EQ(g_sound_lock_state->mutex_a, 0u) << "the engine's locks are taken down again";
  EXPECT_EQ(g_sound_lock_state->mutex_b, 0u);
  SoundOutputDeviceSetFaults({});
  EXPECT_EQ(SoundFrontEndStartup(manager_, 0), 1u) << "nothing of the failed start is left over";
}

}  // namespace
}  // namespace tarn::sound
