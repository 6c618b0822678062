/*
 * Drives a window through real SDL events and through its surface, then looks at what listeners
 * recorded and which pixels the window shows. Events and handed-over pictures wait until Pump runs
 * the message loop, so the tests act, pump and then check. The picture tests follow buffers by
 * address and holds by weak pointer to see who owns them after each hand-over. Listeners and
 * presenters live on a test's stack while the window lasts until TearDown, so they are detached
 * before the test ends.
 */
#include "orvix/ui/window.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/ui/sdl_compat.h"
#include "tests/support/log_capture.h"
#include "tests/ui/support/sdl_fixture.h"
#include "tests/ui/support/test_graphics_system.h"

namespace orvix::test {
namespace {

// Writes down what the window reports, in order, and answers as the test sets it. Key entries
// carry the listener's name, for example "high:F3", which tells apart two listeners on one window.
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
    // Marking the event handled is what keeps it from listeners of lower priority.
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
    // The window was created from the context, so it goes before the base class destroys that.
    window_.reset();
    SdlTest::TearDown();
  }

  // Queues the event without delivering it; nothing reaches the window before Pump. SDL copies the
  // event, so the local may go out of scope.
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
  // The physical size stays 0 until the window opens; the configured size appears only then.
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
  // This being the last entry shows that no "closing" followed the refusal.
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
  // Neither listener handles these three keys, so both receive all of them. This alone does not
  // show who came first.
  EXPECT_EQ(high.keys, (std::vector<std::string>{"high:F3", "high:Shift+Up", "high:Backtick"}));
  EXPECT_EQ(low.keys, (std::vector<std::string>{"low:F3", "low:Shift+Up", "low:Backtick"}));

  high.handle_keys = true;
  PushKey(SDLK_F4, KMOD_NONE);
  Pump();
  EXPECT_EQ(high.keys.back(), "high:F4");
  // The last key is still the one from before F4: the listener at priority 64 took F4 and the one
  // at 0 never saw it.
  EXPECT_EQ(low.keys.back(), "low:Backtick");
  window_->RemoveInputListener(&low);
  window_->RemoveInputListener(&high);
}

// The settings are text because the flags are set by name from strings.
struct SizeCase {
  const char* width;
  const char* height;
  const char* resolution;
  uint32_t expected_width;
  uint32_t expected_height;
  size_t warnings;  // one per side that was replaced
};

TEST(WindowSize, TheConfiguredLogicalSizeFollowsTheSettings) {
  // A valid resolution overrides both sides, and an invalid one is ignored without a counted
  // warning. Sides are then replaced one by one: "0" and "-5" give 1280 and 720 with two warnings,
  // while 100000 by 200 gives 16384 by 200 with one.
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
    // A new capture for each case keeps its warnings apart from those of the case before.
    test::LogCapture log;
    ui::Window::ResolveConfiguredLogicalSize(width, height);
    EXPECT_EQ(width, c.expected_width) << c.width << " " << c.height << " '" << c.resolution << "'";
    EXPECT_EQ(height, c.expected_height) << c.width << " " << c.height << " '" << c.resolution << "'";
    size_t warnings = 0;
    // The condition adds 1 for each matching line and 0 for the others.
    for (const std::string& line : log.lines()) warnings += line.starts_with("warning") && line.find("Window: window_") != std::string::npos;
    EXPECT_EQ(warnings, c.warnings) << c.width << " " << c.height;
  }
  // The flags outlive this test, and others here expect a window of 1280 by 720.
  cvar::SetFlagByName("window_width", "1280");
  cvar::SetFlagByName("window_height", "720");
  cvar::SetFlagByName("resolution", "");
}

TEST_F(WindowTest, AMonitorTheSystemLacksMeansTheFirst) {
  ASSERT_TRUE(window_->Open());
  // Assumes a machine with fewer than six displays; -1 below is out of range on any.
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
  // A lower bound, since the number of paints in one pump is not fixed.
  EXPECT_GE(presenter.paint_count(), 1);
  const ui::RawImage picture = presenter.last_paint();
  EXPECT_EQ(picture.width, 1280u);
  EXPECT_EQ(picture.height, 720u);
  window_->Close();
  EXPECT_FALSE(presenter.is_surface_connected());
  // Comparing the whole log also rules out a second connect while the window was open.
  EXPECT_EQ(log->calls(), (std::vector<std::string>{"connect 1280x720", "disconnect"}));
  // Detaches the presenter before it is destroyed at the end of this test, ahead of the window.
  window_->SetPresenter(nullptr);
}

// A picture of one colour (red = tag), filled into whatever buffer the view handed back.
void FillPicture(ui::RawImage& picture, uint8_t tag) {
  picture.width = 1280;
  picture.height = 720;
  picture.stride = size_t{1280} * 4;
  // Resizing a buffer that already has 5120 * 720 = 3686400 bytes keeps its memory, so the address
  // checks in the tests can follow it. An empty buffer gets new memory here.
  picture.data.resize(picture.stride * 720);
  for (size_t i = 0; i < picture.data.size(); i += 4) {
    picture.data[i] = tag;
    picture.data[i + 1] = 0x40;
    picture.data[i + 2] = 0x80;
    picture.data[i + 3] = 0xFF;
  }
}

// The red of the window's pixels at its corners and middle; -1 when they differ (a torn picture),
// -4 when they agree but are no picture of FillPicture's (nothing shown yet).
int ShownTag(uint32_t window_id) {
  SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(window_id));
  // -2 means that the window has no surface or that it could not be locked.
  if (!surface || SDL_LockSurface(surface) != 0) return -2;
  // Points at the top, middle and bottom, so a picture replaced partway down shows two colours.
  const int points[][2] = {{0, 0}, {surface->w - 1, 0}, {surface->w / 2, surface->h / 2},
                           {0, surface->h - 1}, {surface->w - 1, surface->h - 1}};
  std::vector<std::array<uint8_t, 3>> colors;
  for (const auto& point : points) {
    // Rows are found by pitch because a surface may pad them beyond width times pixel size.
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + size_t(point[1]) * surface->pitch;
    // Zeroed first, since a pixel of fewer than four bytes fills just part of it.
    uint32_t pixel = 0;
    std::memcpy(&pixel, row + size_t(point[0]) * surface->format->BytesPerPixel,
                surface->format->BytesPerPixel);
    uint8_t r, g, b, a;
    // SDL translates from the window's own pixel format, which frees the result from its channel
    // order.
    SDL_GetRGBA(pixel, surface->format, &r, &g, &b, &a);
    colors.push_back({r, g, b});
  }
  SDL_UnlockSurface(surface);
  for (const auto& color : colors) {
    if (color != colors[0]) return -1;
  }
  // Green 0x40 and blue 0x80 mark a picture of FillPicture's; a blank black window fails this and
  // gives -4.
  return colors[0][1] == 0x40 && colors[0][2] == 0x80 ? colors[0][0] : -4;
}

TEST_F(WindowTest, AHandedOverPictureIsShownAndAnEarlierBufferComesBack) {
  ASSERT_TRUE(window_->Open());
  Pump();
  ui::RawImage picture;
  FillPicture(picture, 0x11);
  // Kept to compare addresses later, never to read through.
  const uint8_t* first = picture.data.data();
  window_->surface().HandOverImage(picture);
  // Nothing was waiting and nothing was given back yet: the caller gets an empty buffer.
  EXPECT_TRUE(picture.data.empty());
  Pump();
  EXPECT_EQ(ShownTag(window_->sdl_window_id()), 0x11);

  // Two hand-overs before the UI thread runs: the newer is shown, the older's buffer comes back.
  FillPicture(picture, 0x22);
  const uint8_t* second = picture.data.data();
  window_->surface().HandOverImage(picture);
  EXPECT_EQ(picture.data.data(), first);  // the shown picture's buffer, given back
  FillPicture(picture, 0x33);
  window_->surface().HandOverImage(picture);
  EXPECT_EQ(picture.data.data(), second);
  Pump();
  EXPECT_EQ(ShownTag(window_->sdl_window_id()), 0x33);

  // A picture in blue-green-red order shows the same colours.
  FillPicture(picture, 0x55);
  // The bytes 55 40 80 FF become 80 40 55 FF. Had the window ignored the order, it would show red
  // 0x80 and blue 0x55, and ShownTag would return -4.
  for (size_t i = 0; i < picture.data.size(); i += 4) std::swap(picture.data[i], picture.data[i + 2]);
  picture.order = ui::RawImage::Order::kBgra;
  window_->surface().HandOverImage(picture);
  Pump();
  EXPECT_EQ(ShownTag(window_->sdl_window_id()), 0x55);

  // A picture that could not be read whole is refused and stays with the caller.
  ui::RawImage short_picture;
  FillPicture(short_picture, 0x44);
  short_picture.data.resize(short_picture.data.size() - 1);
  window_->surface().HandOverImage(short_picture);
  // The unchanged size shows that the buffer was not exchanged for another one.
  EXPECT_EQ(short_picture.data.size(), size_t{1280} * 4 * 720 - 1);
  Pump();
  EXPECT_EQ(ShownTag(window_->sdl_window_id()), 0x55);
  window_->Close();
}

// A picture of held bytes (a presented window image) is shown from them; the window lets the hold
// go once the picture is shown, and hands a superseded one back without it, so the image's owner
// may use it again.
TEST_F(WindowTest, AHeldPictureIsShownAndItsHoldLetGoOnceShownOrSuperseded) {
  ASSERT_TRUE(window_->Open());
  Pump();
  auto held_picture = [](uint8_t tag, std::weak_ptr<const uint8_t>& owner) {
    ui::RawImage image;
    FillPicture(image, tag);
    // Moves the pixels into a shared vector. Once the lambda returns, the image's hold is its one
    // owner, so the weak pointer expires exactly when the last hold is let go.
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(image.data));
    image.data = {};
    // Points at the bytes but shares ownership of the vector, which keeps the whole buffer alive.
    image.held = std::shared_ptr<const uint8_t>(bytes, bytes->data());
    image.held_size = bytes->size();
    owner = image.held;
    return image;
  };
  std::weak_ptr<const uint8_t> first, second, third;
  ui::RawImage picture = held_picture(0x21, first);
  window_->surface().HandOverImage(picture);
  EXPECT_FALSE(picture.held);
  // The window has to own the hold now, because picture no longer does and the bytes are yet to be
  // shown.
  EXPECT_FALSE(first.expired()) << "let go before it was shown";
  Pump();
  EXPECT_EQ(ShownTag(window_->sdl_window_id()), 0x21);
  EXPECT_TRUE(first.expired()) << "a shown picture's hold was kept";

  // The newer of two is shown; the older comes straight back, its hold let go.
  picture = held_picture(0x31, second);
  window_->surface().HandOverImage(picture);
  picture = held_picture(0x41, third);
  window_->surface().HandOverImage(picture);
  EXPECT_FALSE(picture.held);
  // Expires before any pump: the hold is dropped by the hand-over itself, not by the UI thread.
  EXPECT_TRUE(second.expired()) << "a superseded picture's hold was kept";
  Pump();
  EXPECT_EQ(ShownTag(window_->sdl_window_id()), 0x41);
  EXPECT_TRUE(third.expired());

  // Held bytes short of the picture's rows are refused like a short buffer.
  std::weak_ptr<const uint8_t> short_owner;
  ui::RawImage short_picture = held_picture(0x51, short_owner);
  // Just the stated size shrinks while the bytes stay, so the refusal must rest on held_size.
  short_picture.held_size -= 1;
  window_->surface().HandOverImage(short_picture);
  EXPECT_TRUE(short_picture.held);
  Pump();
  EXPECT_EQ(ShownTag(window_->sdl_window_id()), 0x41);
  window_->Close();
}

TEST_F(WindowTest, PicturesHandedOverFromAnotherThreadAreShownWholeWithoutNewBuffers) {
  ASSERT_TRUE(window_->Open());
  Pump();
  // Each frame number is also its colour tag, so this has to stay below 256 to fit a byte.
  constexpr int kFrames = 120;
  std::atomic<bool> done{false};
  // Filled by the producer alone and read here after the join, so it needs no lock.
  std::set<const uint8_t*> buffers;
  std::thread producer([&] {
    ui::RawImage picture;
    for (int frame = 1; frame <= kFrames; ++frame) {
      FillPicture(picture, uint8_t(frame));
      buffers.insert(picture.data.data());
      // Gives back an earlier buffer or an empty one, and the next FillPicture reuses what it
      // gets.
      window_->surface().HandOverImage(picture);
    }
    done = true;
  });
  int torn = 0;
  while (!done) {
    Pump();
    // Only -1 counts as torn; -4 may occur before the first picture is shown.
    if (ShownTag(window_->sdl_window_id()) == -1) ++torn;
  }
  producer.join();
  // The last picture may have been handed over after the loop's final pump, so one more is needed
  // to show it.
  Pump();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(ShownTag(window_->sdl_window_id()), kFrames);
  // The producer's, the pending, the shown and the given-back buffer: never more.
  EXPECT_LE(buffers.size(), 4u);
  window_->Close();
}

}  // namespace
}  // namespace orvix::test
