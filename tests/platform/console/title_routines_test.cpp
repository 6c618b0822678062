// The console routines of the game entry: the command line, upper-casing, the shared trivial
// routines, the audio set-up and the launch of another program, which ends the title.
#include "orvix/console/title_routines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "orvix/console/heaps.h"
#include "orvix/console/notifications.h"
#include "orvix/console/string_routines.h"
#include "orvix/cvar.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/xam.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::console {
namespace {

using namespace std::chrono_literals;

// Runs the game entry's console routines against a kernel state built afresh for each test, with
// their texts placed in one committed scratch area. Launch results are read back from the XAM
// module, which keeps the path, flags and launch data. A launch is tried both on a kernel thread,
// where it ends the thread and the title, and on the test's host thread, where it only stores its
// request and returns.
constexpr PPCImageInfo kImage{ppc::kCodeBase, ppc::kCodeSize, ppc::kImageBase, ppc::kImageSize, nullptr, 0, nullptr};
constexpr uint32_t kScratch = 0x40000000;

// The entry is registered as a plain function pointer and can capture nothing, so the path goes in
// and the outcome comes out through globals. They are atomic because the test and the kernel
// thread both use them.
std::atomic<uint32_t> g_launch_path{0};
std::atomic<bool> g_returned{false};

// Sets the flag only if the launch comes back, so a flag still false after the thread has ended
// shows that it did not.
void LaunchingEntry(PPCContext&, uint8_t*) {
  GuestLaunchImage(g_launch_path, 0);
  g_returned = true;
}

class TitleRoutinesTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kScratch, 0x10000);
    kernel_ = std::make_unique<kernel::KernelState>(&memory());
    g_returned = false;
  }
  void TearDown() override {
    kernel_.reset();
    // The setting outlives the fixture, so it is emptied to keep one test's command line from
    // reaching the next.
    cvar::SetFlagByName("title_command_line", "");
  }
  // Writes the terminator too, since the loop runs through text.size(), and returns the address so
  // that a call can stand directly as an argument.
  uint32_t Text(uint32_t address, const std::string& text) {
    for (size_t i = 0; i <= text.size(); ++i) *memory().At<uint8_t>(address + uint32_t(i)) = uint8_t(text.c_str()[i]);
    return address;
  }
  // Has no length limit, so the memory at the address must hold a zero byte.
  std::string Read(uint32_t address) {
    std::string s;
    while (const uint8_t c = *memory().At<uint8_t>(address + uint32_t(s.size()))) s.push_back(char(c));
    return s;
  }
  kernel::XamModule& Xam() {
    return *dynamic_cast<kernel::XamModule*>(kernel_->GetKernelModule(kernel::XamModule::kName).get());
  }
  std::unique_ptr<kernel::KernelState> kernel_;
};

TEST_F(TitleRoutinesTest, StruprUpperCasesOnlyTheLettersAToZ) {
  // The byte 0xE9 is a letter in some code pages but must pass through unchanged, as must digits
  // and punctuation; the z after it shows that conversion goes on past it.
  const uint32_t text = Text(kScratch, "game:\\Brumo_final-1.xex \xe9z");
  EXPECT_EQ(GuestStrupr(text), text);
  EXPECT_EQ(Read(text), "GAME:\\BRUMO_FINAL-1.XEX \xe9Z");
}

TEST_F(TitleRoutinesTest, TheCommandLineIsTheSettingsTextOrNone) {
  cvar::SetFlagByName("title_command_line", "");
  EXPECT_EQ(GuestGetCommandLine(), 0u);
  // The earlier answer of 0 must not stick: a text set afterwards is still picked up.
  cvar::SetFlagByName("title_command_line", "-archive level2 -start 7");
  const uint32_t line = GuestGetCommandLine();
  ASSERT_NE(line, 0u);
  EXPECT_EQ(Read(line), "-archive level2 -start 7");
  EXPECT_EQ(GuestGetCommandLine(), line) << "loaded once";
}

TEST_F(TitleRoutinesTest, TrivialRoutinesAndSetUpCalls) {
  GuestEmptyFunction();
  EXPECT_EQ(GuestReturnZero(), 0u);
  EXPECT_EQ(GuestReturnOne(), 1u);
  EXPECT_EQ(GuestReturnMinusOne(), -1);
  EXPECT_EQ(GuestReturnFloatConst(), kGuestFloatConst);
  EXPECT_NE(MovieSoundOutputSelect(0x82001000, 0), 0u);
  EXPECT_EQ(MovieSoundOutputRoutine(), 0x82001000u);
}

TEST_F(TitleRoutinesTest, LaunchingStoresPathFlagsAndLaunchDataAndEndsTheTitle) {
  runtime::FunctionTable table;
  ASSERT_TRUE(table.Initialize(memory(), kImage));
  table.RegisterFunction(ppc::kCodeBase, &LaunchingEntry);
  Text(kScratch + 0x100, "hand over");
  // The length 9 covers the characters of the text without its terminator, so the stored data must
  // be exactly those nine bytes.
  ASSERT_EQ(XamLoaderSetLaunchData(kScratch + 0x100, 9), 0u);
  g_launch_path = Text(kScratch, "game:\\default.xex");
  kernel::object_ref<kernel::XThread> thread(kernel_->CreateThread({ppc::kCodeBase, 0, 0, 0}));
  ASSERT_TRUE(thread);
  ASSERT_EQ(thread->Wait(5s), kernel::kStatusSuccess);
  EXPECT_FALSE(g_returned) << "the launch does not return";
  EXPECT_EQ(thread->exit_code(), 0u);
  EXPECT_TRUE(kernel_->is_terminating());
  EXPECT_EQ(Xam().launch_path(), "game:\\default.xex");
  EXPECT_EQ(Xam().launch_flags(), 0u);
  EXPECT_TRUE(Xam().has_launch_data());
  EXPECT_EQ(Xam().launch_data(), (std::vector<uint8_t>{'h', 'a', 'n', 'd', ' ', 'o', 'v', 'e', 'r'}));
}

TEST_F(TitleRoutinesTest, SystemNamesBecomeFlagsAndBadPathsAreRefused) {
  struct Case {
    const char* path;
    const char* stored;
    uint32_t flags;
  };
  // The cases share one kernel state, so each launch has to replace both path and flags; the plain
  // path comes last and must bring the flags back to 0.
  for (const Case& c : {Case{"system:\\menu", "", kLaunchSystemMenu}, Case{"system:\\settings", "", kLaunchSystemSettings},
                        Case{"game:\\other.xex", "game:\\other.xex", 0}}) {
    SCOPED_TRACE(c.path);
    test::LogCapture log;
    GuestLaunchImage(Text(kScratch, c.path), 0);  // on a host thread: stores and returns
    EXPECT_EQ(Xam().launch_path(), c.stored);
    EXPECT_EQ(Xam().launch_flags(), c.flags);
    EXPECT_FALSE(kernel_->is_terminating());
  }
  // A known path stored beforehand shows whether any of the three refused launches below overwrote
  // it.
  Xam().set_launch_path("kept");
  test::LogCapture log;
  XamLoaderLaunchTitle(0, 0);
  XamLoaderLaunchTitle(Text(kScratch, std::string(kLaunchPathMax + 1, 'a')), 0);
  // A text that runs into memory that is not there.
  const uint32_t edge = kScratch + 0x10000 - 3;
  // The three letters fill 0x4000FFFD to 0x4000FFFF, the end of the scratch area, so a search for
  // the terminator runs out of committed memory.
  for (uint32_t i = 0; i < 3; ++i) *memory().At<uint8_t>(edge + i) = 'a';
  XamLoaderLaunchTitle(edge, 0);
  EXPECT_EQ(Xam().launch_path(), "kept");
  EXPECT_EQ(log.lines().size(), 3u);
}

}  // namespace
}  // namespace orvix::console
