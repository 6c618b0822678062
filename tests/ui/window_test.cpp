#include "orvix/ui/window.h"

#include <string>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/ui/sdl_compat.h"
#include "tests/support/log_capture.h"
#include "tests/ui/support/sdl_fixture.h"
#include "tests/ui/support/test_graphics_system.h"

namespace orvix::test {
namespace {

class RecordingListener final : public ui::WindowListener, public ui::WindowInputListener {
 public:
  void OnOpened(ui::UISetupEvent&) override { events.push_back("opened"); }
  void OnClosing(ui::UIEvent&) override { events.push_back("closing"); }
  bool OnCloseRequested(ui::UIEvent&) override {
    events.push_back("close requested");
    return allow_close;
  }
  void OnResize(ui::UISetupEvent&) override { events.push_back("resize"); }
  void OnKeyDown(ui::KeyEvent& event) override {
    keys.push_back(name + ":" + ui::KeyChordName(event.chord()));
    if (handle_keys) event.set_handled(true);
  }

  std::string name;
  bool allow_close = true;
  bool handle_keys = false;
  std::vector<std::string> events;
  std::vector<std::string> keys;
};

class WindowTest : public SdlTest {
 protected:
  void SetUp() override {
    SdlTest::SetUp();
    window_ = ui::Window::Create(*context_, "window test");
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    window_.reset();
    SdlTest::TearDown();
  }

  void PushWindowEvent(uint8_t kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    event.window.windowID = window_->sdl_window_id();
    SDL_PushEvent(&event);
  }
  void PushKey(SDL_Keycode key, uint16_t mod, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = window_->sdl_window_id();
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat;
    SDL_PushEvent(&event);
  }

  std::unique_ptr<ui::Window> window_;
};

TEST_F(WindowTest, OpensAtTheConfiguredSizeAndTellsItsListeners) {
  RecordingListener listener;
  window_->AddListener(&listener);
  EXPECT_FALSE(window_->IsOpen());
  EXPECT_EQ(window_->GetActualPhysicalWidth(), 0u);
  ASSERT_TRUE(window_->Open());
  EXPECT_TRUE(window_->IsOpen());
  EXPECT_EQ(window_->GetActualPhysicalWidth(), 1280u);
  EXPECT_EQ(window_->GetActualPhysicalHeight(), 720u);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"opened", "resize"}));
  window_->RemoveListener(&listener);
}

TEST_F(WindowTest, ACloseRequestClosesOnlyWhenEveryListenerAgrees) {
  RecordingListener first;
  RecordingListener second;
  second.allow_close = false;
  window_->AddListener(&first);
  window_->AddListener(&second);
  ASSERT_TRUE(window_->Open());
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  Pump();
  EXPECT_TRUE(window_->IsOpen());
  EXPECT_EQ(second.events.back(), "close requested");

  second.allow_close = true;
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  Pump();
  EXPECT_FALSE(window_->IsOpen());
  EXPECT_EQ(first.events.back(), "closing");
  window_->RemoveListener(&first);
  window_->RemoveListener(&second);
}

TEST_F(WindowTest, KeysGoToInputListenersByPriorityUntilOneHandlesThem) {
  RecordingListener low;
  low.name = "low";
  RecordingListener high;
  high.name = "high";
  window_->AddInputListener(&low, 0);
  window_->AddInputListener(&high, 64);
  ASSERT_TRUE(window_->Open());
  PushKey(SDLK_F3, KMOD_NONE);
  PushKey(SDLK_UP, KMOD_LSHIFT);
  PushKey(SDLK_BACKQUOTE, KMOD_NONE);
  Pump();
  EXPECT_EQ(high.keys, (std::vector<std::string>{"high:F3", "high:Shift+Up", "high:Backtick"}));
  EXPECT_EQ(low.keys, (std::vector<std::string>{"low:F3", "low:Shift+Up", "low:Backtick"}));

  high.handle_keys = true;
  PushKey(SDLK_F4, KMOD_NONE);
  Pump();
  EXPECT_EQ(high.keys.back(), "high:F4");
  EXPECT_EQ(low.keys.back(), "low:Backtick");
  window_->RemoveInputListener(&low);
  window_->RemoveInputListener(&high);
}

struct SizeCase {
  const char* width;
  const char* height;
  const char* resolution;
  uint32_t expected_width;
  uint32_t expected_height;
  size_t warnings;  // one per side that was replaced
};

TEST(WindowSize, TheConfiguredLogicalSizeFollowsTheSettings) {
  const SizeCase cases[] = {
      {"1280", "720", "", 1280, 720, 0},
      {"1920", "1080", "", 1920, 1080, 0},
      {"1920", "1080", "2560x1440", 2560, 1440, 0},
      {"1920", "1080", "2560X1440", 2560, 1440, 0},
      {"1920", "1080", "2560x", 1920, 1080, 0},     // not a resolution
      {"1920", "1080", "0x1440", 1920, 1080, 0},    // not a resolution
      {"0", "-5", "", 1280, 720, 2},                // sides below 1: the defaults
      {"100000", "200", "", 16384, 200, 1},         // the largest side
      {"2147483647", "16384", "", 16384, 16384, 1},
  };
  for (const SizeCase& c : cases) {
    ASSERT_TRUE(cvar::SetFlagByName("window_width", c.width));
    ASSERT_TRUE(cvar::SetFlagByName("window_height", c.height));
    ASSERT_TRUE(cvar::SetFlagByName("resolution", c.resolution));
    uint32_t width = 0;
    uint32_t height = 0;
    test::LogCapture log;
    ui::Window::ResolveConfiguredLogicalSize(width, height);
    EXPECT_EQ(width, c.expected_width) << c.width << " " << c.height << " '" << c.resolution << "'";
    EXPECT_EQ(height, c.expected_height) << c.width << " " << c.height << " '" << c.resolution << "'";
    size_t warnings = 0;
    for (const std::string& line : log.lines()) warnings += line.starts_with("warning") && line.find("Window: window_") != std::string::npos;
    EXPECT_EQ(warnings, c.warnings) << c.width << " " << c.height;
  }
  cvar::SetFlagByName("window_width", "1280");
  cvar::SetFlagByName("window_height", "720");
  cvar::SetFlagByName("resolution", "");
}

TEST_F(WindowTest, AMonitorTheSystemLacksMeansTheFirst) {
  ASSERT_TRUE(window_->Open());
  window_->SetMonitor(5);
  EXPECT_EQ(window_->monitor(), 0);
  window_->SetMonitor(-1);
  EXPECT_EQ(window_->monitor(), 0);
}

TEST_F(WindowTest, APresenterIsConnectedWhileTheWindowIsOpenAndPaintsOnRequest) {
  auto log = std::make_shared<CallLog>();
  TestPresenter presenter(log, [](bool, bool) {});
  window_->SetPresenter(&presenter);
  EXPECT_FALSE(presenter.is_surface_connected());
  ASSERT_TRUE(window_->Open());
  EXPECT_TRUE(presenter.is_surface_connected());
  Pump();
  EXPECT_GE(presenter.paint_count(), 1);
  const ui::RawImage picture = presenter.last_paint();
  EXPECT_EQ(picture.width, 1280u);
  EXPECT_EQ(picture.height, 720u);
  window_->Close();
  EXPECT_FALSE(presenter.is_surface_connected());
  EXPECT_EQ(log->calls(), (std::vector<std::string>{"connect 1280x720", "disconnect"}));
  window_->SetPresenter(nullptr);
}

}  // namespace
}  // namespace orvix::test
