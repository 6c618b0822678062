// A top-level window of the UI thread, over SDL 2. It reports its events to listeners, shows the
// pictures of its presenter through its view surface, and follows the display settings
// (fullscreen, fullscreen_exclusive, monitor, window_width, window_height, resolution) when its
// owner applies them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/ui/surface.h"
#include "orvix/ui/ui_event.h"
#include "orvix/ui/windowed_app_context.h"

struct SDL_Window;

namespace orvix::ui {

class Presenter;

class WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual void OnOpened(UISetupEvent&) {}
  // The window is closing; it is gone when the call returns.
  virtual void OnClosing(UIEvent&) {}
  // The user asks to close the window: every listener is asked; one false keeps it open.
  virtual bool OnCloseRequested(UIEvent&) { return true; }
  virtual void OnResize(UISetupEvent&) {}
  virtual void OnDpiChanged(UISetupEvent&) {}
  virtual void OnGotFocus(UISetupEvent&) {}
  virtual void OnLostFocus(UISetupEvent&) {}
  virtual void OnMinimized(UIEvent&) {}
  virtual void OnRestored(UIEvent&) {}
  virtual void OnFileDropped(FileDropEvent&) {}
};

// Keys, text and the mouse; listeners are called by descending priority until one handles the
// event.
class WindowInputListener {
 public:
  virtual ~WindowInputListener() = default;
  virtual void OnKeyDown(KeyEvent&) {}
  virtual void OnKeyUp(KeyEvent&) {}
  virtual void OnTextInput(TextInputEvent&) {}
  virtual void OnMouseDown(MouseEvent&) {}
  virtual void OnMouseUp(MouseEvent&) {}
  virtual void OnMouseMove(MouseEvent&) {}
  virtual void OnMouseWheel(MouseEvent&) {}
};

class Window {
 public:
  // The DPI at which one logical unit is one physical pixel.
  static constexpr float kReferenceDpi = 96.0f;

  // Null (logged) when app_context is not the SDL context. The window is not open yet.
  static std::unique_ptr<Window> Create(WindowedAppContext& app_context, std::string_view title);
  // Tears the window down without telling the listeners: remove them first.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowedAppContext& app_context() const;
  const std::string& title() const { return title_; }
  void SetTitle(std::string_view title);

  void AddListener(WindowListener* listener);
  void RemoveListener(WindowListener* listener);
  void AddInputListener(WindowInputListener* listener, int32_t priority);
  void RemoveInputListener(WindowInputListener* listener);

  // Creates the system window at the desired size on the chosen monitor; false (logged) on
  // failure. Listeners get OnOpened, then OnResize.
  bool Open();
  bool IsOpen() const { return sdl_window_ != nullptr; }
  // Closes it as the user's close request would once granted: OnClosing, then the window goes.
  void Close();
  bool HasFocus() const { return has_focus_; }
  bool IsMinimized() const { return minimized_; }
  // The SDL window id, 0 while not open.
  uint32_t sdl_window_id() const;

  // Whether the user may resize the window; true unless set otherwise.
  void SetResizable(bool resizable);

  void SetFullscreen(bool fullscreen);
  bool IsFullscreen() const { return fullscreen_; }
  // Applies fullscreen_exclusive and resolution again while in full screen.
  void RefreshFullscreen();
  // Moves the window (or its full screen) to monitor index; an index the system lacks means 0.
  void SetMonitor(int32_t index);
  int32_t monitor() const { return monitor_; }
  // The logical size the settings ask for: resolution when it names one (WIDTHxHEIGHT), else
  // window_width by window_height; each side within 1 to 16384, 1280 by 720 for sides below 1.
  static void ResolveConfiguredLogicalSize(uint32_t& width, uint32_t& height);
  void SetDesiredLogicalSize(uint32_t width, uint32_t height);
  uint32_t desired_logical_width() const { return desired_width_; }
  uint32_t desired_logical_height() const { return desired_height_; }
  // Physical pixels of the open window; 0 while not open.
  uint32_t GetActualPhysicalWidth() const;
  uint32_t GetActualPhysicalHeight() const;
  // DPI of the window's display, 0 when the system does not tell.
  float GetDpi() const { return dpi_; }

  // The presenter that paints the window; null stops painting. The window does not own it.
  void SetPresenter(Presenter* presenter);
  Presenter* presenter() const { return presenter_; }
  // The window's view; valid while the window lives.
  MacNSViewSurface& surface();
  // Schedules a paint on the UI thread; any thread, coalesced.
  void RequestPaint();

 private:
  class ViewSurface;
  struct LiveToken {};
  struct InputListenerEntry {
    WindowInputListener* listener;
    int32_t priority;
  };

  Window(WindowedAppContext& app_context, std::string_view title);
  void HandleEvent(const SDL_Event& event);
  void HandleWindowEvent(const SDL_Event& event);
  void ApplyFullscreen();
  void Paint();
  void Destroy();
  void UpdateDpi();
  template <typename Event, typename Method>
  void DispatchInput(Event& event, Method method);

  WindowedAppContext& app_context_;
  std::string title_;
  SDL_Window* sdl_window_ = nullptr;
  uint32_t sdl_window_id_ = 0;
  std::vector<WindowListener*> listeners_;
  std::vector<InputListenerEntry> input_listeners_;
  std::unique_ptr<ViewSurface> surface_;
  Presenter* presenter_ = nullptr;

  bool has_focus_ = false;
  bool minimized_ = false;
  bool fullscreen_ = false;
  bool resizable_ = true;
  int32_t monitor_ = 0;
  uint32_t desired_width_ = 1280;
  uint32_t desired_height_ = 720;
  float dpi_ = 0;

  std::atomic<bool> paint_pending_{false};
  bool paint_timer_pending_ = false;
  std::chrono::steady_clock::time_point last_paint_{};
  // Posted functions hold it weakly, so that one that runs after the window is gone does nothing.
  std::shared_ptr<LiveToken> live_ = std::make_shared<LiveToken>();
};

}  // namespace orvix::ui
