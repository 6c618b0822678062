/*
 * Boots a Runtime over a temporary game folder, with a native function standing in for the title's
 * entry point. The full path is Setup, LoadXexImage, PrepareModuleLaunch and then Resume on the
 * thread that comes back; Setup and a successful image load each work once per Runtime. Further
 * tests cover guest path mapping, the host's user folder and the achievement callbacks.
 */
#include "orvix/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>

#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/status.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/thread_state.h"
#include "orvix/system/filesystem.h"
#include "tests/ui/support/test_graphics_system.h"
#include "tests/ui/support/title_fixture.h"

namespace orvix::test {
namespace {

// The entry runs on the title's thread while the test reads from its own, hence the atomics. They
// are globals because the mapping table takes a plain function, which cannot capture the fixture.
std::atomic<int> entry_runs{0};
std::atomic<uint32_t> entry_first_word{0};

// Reads the image's first word through the guest memory base, which proves the image is mapped
// where guest code looks for it. The value left in r3 becomes the thread's exit code.
void TestEntry(PPCContext& ctx, uint8_t* base) {
  ++entry_runs;
  entry_first_word = load_be<uint32_t>(base + ppc::kImageBase);
  ctx.r3.u64 = 42;
}

const FuncMappingEntry kMappings[] = {{kTestEntryPoint, TestEntry}, {0, nullptr}};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is global and would otherwise carry over from an earlier test.
    entry_runs = 0;
    runtime_ = std::make_unique<Runtime>(folder_.path() / "game", folder_.path() / "user", "", folder_.path() / "cache",
                                         "");
  }

  uint32_t Setup(RuntimeConfig config = {}) { return runtime_->Setup(TestImageInfo(kMappings), std::move(config)); }

  // Declared before the runtime so that it is destroyed after it; the folder must exist as long as
  // the runtime may use its files.
  TemporaryFolder folder_;
  std::unique_ptr<Runtime> runtime_;
};

TEST_F(RuntimeTest, SetupTakesTheGraphicsSystemAndMakesTheDevices) {
  auto graphics = std::make_unique<TestGraphicsSystem>();
  // The log is shared and fetched before the graphics system is moved away, so it can still be
  // read once the runtime has destroyed that system.
  const std::shared_ptr<CallLog> log = graphics->log();
  int input_factory_calls = 0;
  int kernel_init_calls = 0;
  RuntimeConfig config;
  config.graphics_system = std::move(graphics);
  config.input_factory = [&](bool with_window) -> std::unique_ptr<system::IInputSystem> {
    ++input_factory_calls;
    EXPECT_FALSE(with_window);
    // A factory that returns null is no error: Setup still succeeds and the runtime has no input
    // system.
    return nullptr;
  };
  config.kernel_init = [&](Runtime* runtime, kernel::KernelState* kernel_state) {
    ++kernel_init_calls;
    EXPECT_EQ(runtime, runtime_.get());
    EXPECT_EQ(kernel_state, system::kernel_state());
  };
  ASSERT_EQ(Setup(std::move(config)), kernel::kStatusSuccess);
  EXPECT_TRUE(runtime_->memory());
  EXPECT_TRUE(runtime_->kernel_state());
  EXPECT_EQ(runtime_->graphics_system()->name(), "TestGraphicsSystem");
  EXPECT_EQ(log->calls(), std::vector<std::string>{"SetupGuestGpu"});
  EXPECT_EQ(input_factory_calls, 1);
  EXPECT_EQ(kernel_init_calls, 1);
  EXPECT_EQ(runtime_->input_system(), nullptr);
  EXPECT_EQ(Setup(), kernel::kStatusUnsuccessful);  // once only
  // Destroying the runtime is what shuts the graphics system down.
  runtime_.reset();
  EXPECT_TRUE(log->Contains("Shutdown"));
}

TEST_F(RuntimeTest, TheImageLoadsAtItsBaseAndTheMainThreadRunsItsEntry) {
  WriteTestImage(folder_.path() / "game" / "Brumo_Final_Xenon.exe");
  ASSERT_EQ(Setup(), kernel::kStatusSuccess);
  EXPECT_FALSE(runtime_->PrepareModuleLaunch());  // no image yet
  // The console's names do not keep case.
  ASSERT_EQ(runtime_->LoadXexImage("game:\\BRUMO_final_xenon.EXE"), kernel::kStatusSuccess);
  EXPECT_EQ(runtime_->kernel_state()->title_id(), kTestTitleId);
  EXPECT_EQ(runtime_->memory()->TranslateVirtual(ppc::kImageBase)[0], TestImageData()[0]);
  // Checks the last four bytes of the image range, so the range must be accessible right up to its
  // end.
  EXPECT_TRUE(runtime_->memory()->IsAccessible(ppc::kImageBase + ppc::kImageSize - 4, 4));

  kernel::object_ref<kernel::XThread> thread = runtime_->PrepareModuleLaunch();
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->is_main_thread());
  EXPECT_EQ(thread->exit_code(), kernel::XThread::kStillActive);
  EXPECT_EQ(entry_runs, 0);  // created suspended
  thread->Resume();
  // Once Wait returns the entry has finished, so the counter, exit code and first word below are
  // final.
  EXPECT_EQ(thread->Wait(), kernel::kStatusSuccess);
  EXPECT_EQ(entry_runs, 1);
  EXPECT_EQ(thread->exit_code(), 42u);
  EXPECT_EQ(entry_first_word, load_be<uint32_t>(TestImageData().data()));
  EXPECT_EQ(runtime_->LoadXexImage("game:\\Brumo_Final_Xenon.exe"), kernel::kStatusUnsuccessful);  // once only
}

TEST_F(RuntimeTest, ImagesThatCannotLoadReportAFailureStatus) {
  ASSERT_EQ(Setup(), kernel::kStatusSuccess);
  EXPECT_TRUE(kernel::StatusFailed(runtime_->LoadXexImage("game:\\missing.exe")));
  std::vector<uint8_t> damaged = runtime::BuildTitleImage(TestImageDescription(), TestImageData());
  // Inverts the last byte and leaves the length alone, so the damage shows only in the contents.
  damaged.back() ^= 0xFF;
  WriteFile(folder_.path() / "game" / "damaged.exe", damaged);
  EXPECT_EQ(runtime_->LoadXexImage("game:\\damaged.exe"), 0xC000007Bu);
  // One byte longer than a header plus a full image.
  std::vector<uint8_t> huge(sizeof(runtime::TitleImageHeader) + ppc::kImageSize + 1);
  WriteFile(folder_.path() / "game" / "huge.exe", huge);
  EXPECT_EQ(runtime_->LoadXexImage("game:\\huge.exe"), 0xC000007Bu);
  EXPECT_FALSE(runtime_->image_loaded());
}

// One guest path and the host path it should become.
struct PathCase {
  const char* guest;
  const char* host;  // relative to the game folder; null: no path
};

TEST_F(RuntimeTest, GuestPathsMapIntoTheGameFolderOnly) {
  std::filesystem::create_directories(folder_.path() / "game" / "Data" / "Maps");
  WriteFile(folder_.path() / "game" / "Data" / "Maps" / "Level1.pak", std::vector<uint8_t>{1});
  // Letter case is ignored for parts that exist, and the result takes their spelling on disk, so
  // data becomes Data. Both game: and d: lead to the game folder. Going down one folder and up two
  // would leave it, so that path gives nothing.
  const PathCase cases[] = {
      {"game:\\data\\maps\\LEVEL1.PAK", "Data/Maps/Level1.pak"},
      {"GAME:/Data/Maps/Level1.pak", "Data/Maps/Level1.pak"},
      {"d:\\x\\y.xex", "x/y.xex"},
      {"D:/DATA/MAPS/LEVEL1.PAK", "Data/Maps/Level1.pak"},
      {"default.xex", nullptr},  // no device
      {"game:\\data\\new\\file.bin", "Data/new/file.bin"},  // missing parts keep their spelling
      {"game:\\..\\secret", nullptr},
      {"game:\\data\\..\\..\\secret", nullptr},
      {"cache:\\shaders", nullptr},
      {"\\Data\\Maps", nullptr},
  };
  for (const PathCase& c : cases) {
    const std::optional<std::filesystem::path> path = runtime_->ResolveGuestPath(c.guest);
    ASSERT_EQ(path.has_value(), c.host != nullptr) << c.guest;
    if (path) {
      EXPECT_EQ(*path, folder_.path() / "game" / c.host) << c.guest;
    }
  }
}

TEST(Filesystem, TheUserFolderFollowsXdg) {
  const char* home = std::getenv("HOME");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string saved_home = home ? home : "";
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(filesystem::GetUserFolder(), std::filesystem::path("/srv/data"));
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/player", 1);
  EXPECT_EQ(filesystem::GetUserFolder(), std::filesystem::path("/home/player/.local/share"));
  // The environment belongs to the whole process, so HOME is put back for later tests.
  setenv("HOME", saved_home.c_str(), 1);
  EXPECT_TRUE(std::filesystem::exists(filesystem::GetExecutableFolder() / "ui_tests"));
}

}  // namespace
}  // namespace orvix::test

namespace orvix::test {
namespace {

TEST(AchievementManager, UnlockingTellsTheCallbacksOnceUntilTheyUnregister) {
  kernel::AchievementManager manager;
  manager.SetAchievements({{1, "One", "", 5, false}, {2, "Two", "", 10, false}});
  std::vector<uint32_t> seen;
  const uint64_t id = manager.RegisterNotificationCallback(
      [&](const kernel::AchievementEvent& event) { seen.push_back(event.achievement.id); });
  EXPECT_NE(id, 0u);
  // Unlock returns true only when it changes something: a repeated id and an unknown id both give
  // false and call nobody.
  EXPECT_TRUE(manager.Unlock(2));
  EXPECT_FALSE(manager.Unlock(2));
  EXPECT_FALSE(manager.Unlock(9));
  EXPECT_EQ(seen, std::vector<uint32_t>{2});
  EXPECT_TRUE(manager.achievements()[1].unlocked);
  manager.UnregisterCallback(id);
  // The unlock itself still succeeds without a listener; only the notification is gone.
  EXPECT_TRUE(manager.Unlock(1));
  EXPECT_EQ(seen, std::vector<uint32_t>{2});
}

TEST(AchievementManager, ACallbackMayUnregisterItselfWhileItRuns) {
  kernel::AchievementManager manager;
  manager.SetAchievements({{1, "One", "", 5, false}, {2, "Two", "", 10, false}});
  int calls = 0;
  // Declared ahead of the callback and captured by reference, since the id is known only after
  // registration returns. The callback reads it later, during Unlock.
  uint64_t id = 0;
  id = manager.RegisterNotificationCallback([&](const kernel::AchievementEvent&) {
    ++calls;
    manager.UnregisterCallback(id);
  });
  // The callback list changes while Unlock is still notifying, which must neither hang nor break
  // the call. The second unlock then finds no callback, so the count stays at 1.
  manager.Unlock(1);
  manager.Unlock(2);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orvix::test
