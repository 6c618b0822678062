// The loader thread beside main-thread package loading and engine callbacks that hold mutex A
// (no deadlock, every wait bounded, stopped in time), and the language folder's choice with its
// fallbacks over the game folder's sound data root.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/heap_collector.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/sound_startup.h"
#include "game/sound/sound_listener.h"
#include "orvix/console/files.h"
#include "orvix/console/threads.h"
#include "tests/game/sound/sound_package_fixture.h"

namespace tarn::sound {

// The loader tests drive loads and releases from the test thread while the loader thread and, in
// one test, an engine thread run beside them. Progress is read from the pass counter and from the
// two atomics here, by polling with a deadline, so a stuck thread fails a check instead of hanging
// the run. The language tests start no thread: they lay out folders under the sound root, call the
// chooser and read the name buffer it fills.
std::atomic<bool> g_loader_test_callbacks_stop{false};
std::atomic<uint32_t> g_loader_test_callbacks{0};

// An engine thread: its listener callbacks run with mutex A held.
uint32_t SoundLoaderTestEngineThread(uint32_t) {
  // Ends the thread even when a failed assertion leaves the test before the stop flag is set.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!g_loader_test_callbacks_stop.load() && std::chrono::steady_clock::now() < deadline) {
    SoundLockAScope lock;
    // A lock not obtained goes back to the loop condition, so the stop flag and deadline still
    // apply.
    if (!lock) continue;
    bridge::GuestStackFrame frame;
    auto out = frame.Local<be<float>[3]>();
    SoundListenerGetPosition(0, out.address());
    // Counted after the call returns, so the count stands for finished callbacks, not attempts.
    g_loader_test_callbacks.fetch_add(1);
  }
  return 0;
}
TARN_GUEST_FUNCTION(SoundLoaderTestEngineThread);

// The collector's root hook of these tests: the game layer's roots, the sound manager among them.
void SoundLoaderTestRoots() { GameRelocateRoots(); }
TARN_GUEST_FUNCTION(SoundLoaderTestRoots);

namespace test {
namespace {

using SoundPackageLoaderTest = SoundPackageTest;

// The condition is tested before the clock, so one that already holds returns true without
// sleeping; false means ten seconds passed.
template <typename Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(SoundPackageLoaderTest, TheLoaderThreadRunsBesideMainThreadLoadsAndEngineCallbacksAndStopsInTime) {
  // Both globals outlive a test. A stop flag left true by an earlier run would end the engine
  // thread at once, so the reset comes before the thread is created.
  g_loader_test_callbacks_stop = false;
  g_loader_test_callbacks = 0;
  SoundLoaderStart();
  SoundLoaderStart();  // one thread only
  const uint64_t before = SoundLoaderPasses();
  ASSERT_TRUE(WaitFor([&] { return SoundLoaderPasses() > before + 2; }));
  const uint32_t engine =
      orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundLoaderTestEngineThread), 0, 0, 0);
  ASSERT_NE(engine, 0u);
  for (int round = 0; round < 50; ++round) {
    const std::string name = round % 2 == 0 ? "amb" : "sfx";
    SoundPackageAddRef(manager_, Text(name));
    // Stops as soon as nothing is pending; the cap of 100 calls turns a stalled load into a failed
    // assertion below.
    for (int i = 0; i < 100 && M().pending_load != 0; ++i) SoundDataLoad(0, 0);
    SoundPackageRelease(manager_, Text(name));
    // The release may leave work pending too, and it is drained before the next round asks for the
    // other name.
    for (int i = 0; i < 100 && M().pending_load != 0; ++i) SoundDataLoad(0, 0);
    ASSERT_EQ(M().pending_load, 0u) << round;
  }
  EXPECT_EQ(Slot("amb"), -1);
  // Waited for, since the fifty rounds can finish before the engine thread has won the mutex
  // eleven times.
  EXPECT_TRUE(WaitFor([] { return g_loader_test_callbacks.load() > 10; }));
  g_loader_test_callbacks_stop = true;
  EXPECT_EQ(orvix::console::GuestWaitForSingleObject(engine, 10000), orvix::console::kWaitObject0);
  orvix::console::GuestCloseHandle(engine);
  EXPECT_TRUE(SoundLoaderStop());
  const uint64_t stopped = SoundLoaderPasses();
  // Four pass periods, long enough for a thread still running to show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * kSoundLoaderPassMs));
  EXPECT_EQ(SoundLoaderPasses(), stopped) << "no pass after the stop";
  EXPECT_TRUE(SoundLoaderStop()) << "a second stop finds nothing to stop";
}

// Collections while the loader thread runs: the manager moves down over a freed block, its table
// intact, and the main thread's loads go on from its new place.
TEST_F(SoundPackageLoaderTest, CollectionsMoveTheManagerWhileTheLoaderThreadRuns) {
  *core::g_gc_root_callback = TARN_GUEST_ADDRESS(SoundLoaderTestRoots);
  // This reference is never released, so the name must still be in slot 0 after every collection
  // below.
  SoundPackageAddRef(manager_, Text("amb"));
  SoundDataLoad(0, 0);
  ASSERT_EQ(M().name_states[0], kSoundPackageResident);
  SoundLoaderStart();
  const uint64_t before = SoundLoaderPasses();
  ASSERT_TRUE(WaitFor([&] { return SoundLoaderPasses() > before + 1; }));
  {
    // What a collection holds first: no loader pass runs (so no pass reads the manager) meanwhile.
    orvix::console::RtlEnterCriticalSection(core::GcWorkerLock(kSoundLoaderLockIndex));
    // Lets a pass already under way be counted before the reading that the longer wait is compared
    // with.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kSoundLoaderPassMs));
    const uint64_t held = SoundLoaderPasses();
    std::this_thread::sleep_for(std::chrono::milliseconds(6 * kSoundLoaderPassMs));
    EXPECT_EQ(SoundLoaderPasses(), held);
    orvix::console::RtlLeaveCriticalSection(core::GcWorkerLock(kSoundLoaderLockIndex));
  }
  for (int round = 0; round < 8; ++round) {
    // A block below a copy of the manager, freed so that the copy slides down over it.
    const uint32_t filler = core::NewLockedZeroed(0x4000);
    const uint32_t copy = core::NewLockedZeroed(sizeof(SoundManager));
    ASSERT_NE(copy, 0u);
    {
      // Copy and switch share one lock scope, so no other holder of the lock can change the old
      // manager between them.
      SoundLockScope lock;
      At<SoundManager>(copy) = M();
      *g_sound_manager = copy;
    }
    core::HeapFreeLocked(manager_);
    core::HeapFreeLocked(filler);
    core::GcCollect();
    {
      // The collection moved the block, so the address in copy is stale. The fixture's own pointer
      // is no root and must be read again from the global before M() is used.
      SoundLockScope lock;
      manager_ = *g_sound_manager;
    }
    EXPECT_LT(manager_, copy) << round << ": moved down";
    EXPECT_STREQ(M().names[0], "amb");
    const std::string name = round % 2 == 0 ? "sfx" : "vox";
    SoundPackageAddRef(manager_, Text(name));
    for (int i = 0; i < 100 && M().pending_load != 0; ++i) SoundDataLoad(0, 0);
    EXPECT_EQ(M().name_states[Slot(name)], kSoundPackageResident) << round;
  }
  const uint64_t passes = SoundLoaderPasses();
  EXPECT_TRUE(WaitFor([&] { return SoundLoaderPasses() > passes; })) << "the thread still runs";
  EXPECT_TRUE(SoundLoaderStop());
  *core::g_gc_root_callback = 0;
}

// Folder names come from the game's own language table, indexed by language id, so the tests hold
// no spelling of their own.
class SoundLanguageTest : public SoundPackageTest {
 protected:
  std::string NameOf(uint32_t language) { return core::g_locale_texts->language_names[language]; }
  void Folder(uint32_t language) { std::filesystem::create_directories(game_.path() / "sound" / NameOf(language)); }
  void PlainFile(uint32_t language) { game_.Write("sound/" + NameOf(language), {1, 2, 3}); }
  std::string Chosen() { return *g_sound_language_name; }
};

TEST_F(SoundLanguageTest, TheConsoleLanguageFolderIsChosenElseTheFallbacksInOrder) {
  // Example: console 9 with folders 7 and 5 finds neither 9 nor 1, then tries 2, 3, 4 and takes 5,
  // whatever order the folders were made in.
  struct Case {
    const char* name;
    uint32_t console;
    std::vector<uint32_t> folders, files;
    uint32_t chosen;
  } cases[] = {
      {"the console's own", 3, {1, 3}, {}, 3},
      {"language 1 next", 3, {5, 1}, {}, 1},
      {"then 2 to 9 in order", 9, {7, 5}, {}, 5},
      {"the console's id is skipped", 1, {2}, {}, 2},
      {"a plain file is no folder", 4, {6}, {4}, 6},
      {"language 1 when none exists", 9, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, folder 3 of the first case would win the second, whose console language is
    // also 3.
    std::filesystem::remove_all(game_.path() / "sound");
    for (const uint32_t l : c.folders) Folder(l);
    for (const uint32_t l : c.files) PlainFile(l);
    *core::g_console_language_cache = int32_t(c.console);
    (*g_sound_language_name)[0] = 0;
    EXPECT_EQ(SoundLocalizedLoad(manager_), g_sound_language_name.address());
    EXPECT_EQ(Chosen(), NameOf(c.chosen));
  }
  Folder(3);
  *core::g_console_language_cache = 3;
  // Folder 3 exists and matches the console now, but the buffer still holds language 1 from the
  // last case and was not cleared.
  SoundLocalizedLoad(manager_);
  EXPECT_EQ(Chosen(), NameOf(1)) << "chosen once: a filled buffer is kept";
}

TEST_F(SoundLanguageTest, PathsAndNamesThatDoNotFitAreRefused) {
  Folder(1);
  EXPECT_EQ(SoundLanguageFolderExists(Text(NameOf(1))), 1u);
  EXPECT_EQ(SoundLanguageFolderExists(Text("Klingon")), 0u);
  // The root alone is 12 + 240 = 252 characters, before the name is added.
  SetDataDirectory("game:\\sound\\" + std::string(240, 'x'));
  EXPECT_EQ(SoundLanguageFolderExists(Text(NameOf(1))), 0u) << "root and name past 256 bytes";

  SoundLanguageSet(manager_, Text("French"), 0);
  // Exactly as many characters as the buffer has bytes, the shortest name that must fail; the
  // earlier one has to survive.
  SoundLanguageSet(manager_, Text(std::string(kSoundLanguageNameBytes, 'y')), 0);
  EXPECT_EQ(Chosen(), "French") << "a name without room for its terminator is refused";
  SoundLanguageSet(manager_, Text("German"), 1);
  EXPECT_EQ(Chosen(), "German");
  ASSERT_NE(g_sound_data_subdirectory->text, 0u);
  EXPECT_STREQ(&At<char>(g_sound_data_subdirectory->text), "German") << "the engine was told";
}

}  // namespace
}  // namespace test
}  // namespace tarn::sound
