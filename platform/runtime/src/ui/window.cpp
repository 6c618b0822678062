#include "orvix/ui/window.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>

#include "orvix/cvar.h"
#include "orvix/log.h"
#include "orvix/ui/presenter.h"
#include "orvix/ui/sdl_compat.h"

namespace orvix::ui {
namespace {

ORVIX_FLAG(bool, fullscreen, false, "Display", "Show the game in full screen", cvar::kLifecycleLive);
ORVIX_FLAG(bool, fullscreen_exclusive, false, "Display",
           "Full screen changes the display's mode to the resolution (else it covers the desktop)",
           cvar::kLifecycleLive);
ORVIX_FLAG(std::string, monitor, "0", "Display",
           "Monitor the window opens on: its index, decimal, or hexadecimal with 0x or h", cvar::kLifecycleLive);
ORVIX_FLAG(int32_t, window_width, 1280, "Display", "Width of the window in logical units", cvar::kLifecycleLive);
ORVIX_FLAG(int32_t, window_height, 720, "Display", "Height of the window in logical units", cvar::kLifecycleLive);
ORVIX_FLAG(std::string, resolution, "", "Display",
           "Window size and exclusive full-screen mode as WIDTHxHEIGHT; empty: window_width by window_height",
           cvar::kLifecycleLive);

constexpr uint32_t kDefaultWidth = 1280;
constexpr uint32_t kDefaultHeight = 720;
constexpr int64_t kMaxSide = 16384;
// Paints that the UI asks for come at most this often unless presenting waits for the display.
constexpr std::chrono::milliseconds kMinPaintInterval{16};

std::optional<std::pair<uint32_t, uint32_t>> ParseResolution(std::string_view text) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  uint32_t width = 0;
  uint32_t height = 0;
  const std::string_view w = text.substr(0, x);
  const std::string_view h = text.substr(x + 1);
  if (std::from_chars(w.data(), w.data() + w.size(), width).ptr != w.data() + w.size() || w.empty()) {
    return std::nullopt;
  }
  if (std::from_chars(h.data(), h.data() + h.size(), height).ptr != h.data() + h.size() || h.empty()) {
    return std::nullopt;
  }
  if (!width || !height || width > kMaxSide || height > kMaxSide) return std::nullopt;
  return std::pair{width, height};
}

VirtualKey MapKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<VirtualKey>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<VirtualKey>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) {
    return static_cast<VirtualKey>(static_cast<uint16_t>(VirtualKey::kF1) + (key - SDLK_F1));
  }
  switch (key) {
    case SDLK_UP: return VirtualKey::kUp;
    case SDLK_DOWN: return VirtualKey::kDown;
    case SDLK_LEFT: return VirtualKey::kLeft;
    case SDLK_RIGHT: return VirtualKey::kRight;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VirtualKey::kReturn;
    case SDLK_ESCAPE: return VirtualKey::kEscape;
    case SDLK_TAB: return VirtualKey::kTab;
    case SDLK_SPACE: return VirtualKey::kSpace;
    case SDLK_BACKSPACE: return VirtualKey::kBackspace;
    case SDLK_INSERT: return VirtualKey::kInsert;
    case SDLK_DELETE: return VirtualKey::kDelete;
    case SDLK_HOME: return VirtualKey::kHome;
    case SDLK_END: return VirtualKey::kEnd;
    case SDLK_PAGEUP: return VirtualKey::kPageUp;
    case SDLK_PAGEDOWN: return VirtualKey::kPageDown;
    case SDLK_BACKQUOTE: return VirtualKey::kBacktick;
    case SDLK_MINUS: return VirtualKey::kMinus;
    case SDLK_EQUALS: return VirtualKey::kEquals;
    case SDLK_LEFTBRACKET: return VirtualKey::kLeftBracket;
    case SDLK_RIGHTBRACKET: return VirtualKey::kRightBracket;
    case SDLK_BACKSLASH: return VirtualKey::kBackslash;
    case SDLK_SEMICOLON: return VirtualKey::kSemicolon;
    case SDLK_QUOTE: return VirtualKey::kQuote;
    case SDLK_COMMA: return VirtualKey::kComma;
    case SDLK_PERIOD: return VirtualKey::kPeriod;
    case SDLK_SLASH: return VirtualKey::kSlash;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VirtualKey::kShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VirtualKey::kControl;
    case SDLK_LALT:
    case SDLK_RALT: return VirtualKey::kAlt;
    case SDLK_LGUI:
    case SDLK_RGUI: return VirtualKey::kSuper;
    default: return VirtualKey::kNone;
  }
}

uint8_t MapModifiers(uint16_t mod) {
  uint8_t modifiers = kModifierNone;
  if (mod & KMOD_SHIFT) modifiers |= kModifierShift;
  if (mod & KMOD_CTRL) modifiers |= kModifierControl;
  if (mod & KMOD_ALT) modifiers |= kModifierAlt;
  if (mod & KMOD_GUI) modifiers |= kModifierSuper;
  return modifiers;
}

MouseEvent::Button MapButton(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return MouseEvent::Button::kLeft;
    case SDL_BUTTON_RIGHT: return MouseEvent::Button::kRight;
    case SDL_BUTTON_MIDDLE: return MouseEvent::Button::kMiddle;
    default: return MouseEvent::Button::kNone;
  }
}

}  // namespace

class Window::ViewSurface final : public MacNSViewSurface {
 public:
  explicit ViewSurface(Window& window) : window_(window) {}

  void ShowImage(const RawImage& image) override {
    if (!Showable(image)) return;
    bool posted;
    {
      std::lock_guard lock(mutex_);
      posted = has_pending_;
      pending_ = image;  // keeps the buffer's capacity: no allocation once sizes settle
      has_pending_ = true;
    }
    if (!posted) PostShow();
  }
  void HandOverImage(RawImage& image) override {
    if (!Showable(image)) return;
    bool posted;
    {
      std::lock_guard lock(mutex_);
      posted = has_pending_;
      std::swap(pending_, image);
      // A superseded picture's buffer goes straight back; otherwise the one the UI thread returned.
      if (!posted) std::swap(image, spare_);
      image.Release();
      has_pending_ = true;
    }
    if (!posted) PostShow();
  }
  uint32_t width() const override { return window_.GetActualPhysicalWidth(); }
  uint32_t height() const override { return window_.GetActualPhysicalHeight(); }

 private:
  static bool Showable(const RawImage& image) {
    return image.width && image.height && image.stride >= size_t{image.width} * 4 &&
           image.ByteCount() >= image.stride * (image.height - 1) + size_t{image.width} * 4;
  }
  void PostShow() {
    std::weak_ptr<LiveToken> live = window_.live_;
    window_.app_context_.CallInUIThreadDeferred([this, live] {
      if (!live.expired()) ShowPending();
    });
  }

  void ShowPending() {
    {
      std::lock_guard lock(mutex_);
      if (!has_pending_) return;
      std::swap(shown_, pending_);
      has_pending_ = false;
    }
    Blit(shown_);
    // Its bytes are in the window now: a held image goes back to its owner.
    shown_.Release();
    std::lock_guard lock(mutex_);
    // Given back for the next hand-over, unless one is still waiting there.
    if (spare_.data.empty()) std::swap(spare_, shown_);
  }

  void Blit(RawImage& picture) {
    SDL_Window* sdl_window = window_.sdl_window_;
    if (!sdl_window) return;
    SDL_Surface* target = SDL_GetWindowSurface(sdl_window);
    if (!target) {
      ORVIX_LOG_WARN(log::core(), "Window: no surface to show a picture on: {}", SDL_GetError());
      return;
    }
    // A blit only reads its source.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(picture.Bytes()), static_cast<int>(picture.width), static_cast<int>(picture.height), 32,
        static_cast<int>(picture.stride),
        picture.order == RawImage::Order::kBgra ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_RGBA32);
    if (!source) return;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    if (source->w == target->w && source->h == target->h) {
      SDL_BlitSurface(source, nullptr, target, nullptr);
    } else {
      SDL_BlitScaled(source, nullptr, target, nullptr);
    }
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(sdl_window);
  }

  Window& window_;
  std::mutex mutex_;
  // Three buffers go round: the producer's, pending_ and (on the UI thread) shown_, with spare_
  // holding the one given back. All but shown_ are guarded by mutex_.
  bool has_pending_ = false;
  RawImage pending_;  // the newest picture not shown yet, when has_pending_
  RawImage spare_;
  RawImage shown_;    // UI thread only
};

std::unique_ptr<Window> Window::Create(WindowedAppContext& app_context, std::string_view title) {
  if (!dynamic_cast<SDLWindowedAppContext*>(&app_context)) {
    ORVIX_LOG_ERROR(log::core(), "Window: the windowed-app context is not SDL's");
    return nullptr;
  }
  return std::unique_ptr<Window>(new Window(app_context, title));
}

Window::Window(WindowedAppContext& app_context, std::string_view title)
    : app_context_(app_context), title_(title), surface_(std::make_unique<ViewSurface>(*this)) {
  ResolveConfiguredLogicalSize(desired_width_, desired_height_);
}

Window::~Window() {
  SetPresenter(nullptr);
  Destroy();
}

WindowedAppContext& Window::app_context() const { return app_context_; }

void Window::SetTitle(std::string_view title) {
  title_ = title;
  if (sdl_window_) SDL_SetWindowTitle(sdl_window_, title_.c_str());
}

void Window::AddListener(WindowListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void Window::RemoveListener(WindowListener* listener) { std::erase(listeners_, listener); }

void Window::AddInputListener(WindowInputListener* listener, int32_t priority) {
  if (!listener) return;
  RemoveInputListener(listener);
  auto position = std::upper_bound(
      input_listeners_.begin(), input_listeners_.end(), priority,
      [](int32_t p, const InputListenerEntry& entry) { return p > entry.priority; });
  input_listeners_.insert(position, {listener, priority});
}

void Window::RemoveInputListener(WindowInputListener* listener) {
  std::erase_if(input_listeners_, [listener](const InputListenerEntry& e) { return e.listener == listener; });
}

uint32_t Window::sdl_window_id() const { return sdl_window_id_; }

bool Window::Open() {
  if (sdl_window_) return true;
  const int displays = SDL_GetNumVideoDisplays();
  const int display = monitor_ >= 0 && monitor_ < displays ? monitor_ : 0;
  uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (resizable_) flags |= SDL_WINDOW_RESIZABLE;
  if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  sdl_window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                 SDL_WINDOWPOS_CENTERED_DISPLAY(display), static_cast<int>(desired_width_),
                                 static_cast<int>(desired_height_), flags);
  if (!sdl_window_) {
    ORVIX_LOG_ERROR(log::core(), "Window: SDL_CreateWindow failed: {}", SDL_GetError());
    return false;
  }
  sdl_window_id_ = SDL_GetWindowID(sdl_window_);
  auto& sdl_context = static_cast<SDLWindowedAppContext&>(app_context_);
  sdl_context.AddWindowEventHandler(sdl_window_id_, [this](const SDL_Event& event) { HandleEvent(event); });
  has_focus_ = (SDL_GetWindowFlags(sdl_window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
  if (fullscreen_) ApplyFullscreen();
  UpdateDpi();
  UISetupEvent opened(this, true);
  for (WindowListener* listener : std::vector(listeners_)) listener->OnOpened(opened);
  UISetupEvent resized(this, true);
  for (WindowListener* listener : std::vector(listeners_)) listener->OnResize(resized);
  if (presenter_) presenter_->SetSurfaceFromUIThread(surface_.get(), GetActualPhysicalWidth(), GetActualPhysicalHeight());
  return true;
}

void Window::Close() {
  if (!sdl_window_) return;
  UIEvent closing(this);
  for (WindowListener* listener : std::vector(listeners_)) listener->OnClosing(closing);
  Destroy();
}

void Window::Destroy() {
  if (!sdl_window_) return;
  if (presenter_) presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
  static_cast<SDLWindowedAppContext&>(app_context_).RemoveWindowEventHandler(sdl_window_id_);
  SDL_DestroyWindow(sdl_window_);
  sdl_window_ = nullptr;
  sdl_window_id_ = 0;
  has_focus_ = false;
}

void Window::SetResizable(bool resizable) {
  resizable_ = resizable;
  if (sdl_window_) SDL_SetWindowResizable(sdl_window_, resizable ? SDL_TRUE : SDL_FALSE);
}

void Window::SetFullscreen(bool fullscreen) {
  if (fullscreen == fullscreen_) return;
  fullscreen_ = fullscreen;
  ApplyFullscreen();
}

void Window::RefreshFullscreen() {
  if (fullscreen_) ApplyFullscreen();
}

void Window::ApplyFullscreen() {
  if (!sdl_window_) return;
  if (!fullscreen_) {
    SDL_SetWindowFullscreen(sdl_window_, 0);
    SDL_SetWindowSize(sdl_window_, static_cast<int>(desired_width_), static_cast<int>(desired_height_));
    return;
  }
  uint32_t flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (fullscreen_exclusive.get()) {
    flags = SDL_WINDOW_FULLSCREEN;
    if (auto size = ParseResolution(resolution.get())) {
      SDL_DisplayMode wanted{};
      wanted.w = static_cast<int>(size->first);
      wanted.h = static_cast<int>(size->second);
      SDL_DisplayMode closest{};
      const int display = std::max(0, SDL_GetWindowDisplayIndex(sdl_window_));
      if (SDL_GetClosestDisplayMode(display, &wanted, &closest)) SDL_SetWindowDisplayMode(sdl_window_, &closest);
    } else {
      SDL_SetWindowDisplayMode(sdl_window_, nullptr);
    }
  }
  if (SDL_SetWindowFullscreen(sdl_window_, flags) != 0) {
    ORVIX_LOG_WARN(log::core(), "Window: full screen failed: {}", SDL_GetError());
  }
}

void Window::SetMonitor(int32_t index) {
  const int displays = SDL_GetNumVideoDisplays();
  if (index < 0 || index >= displays) {
    ORVIX_LOG_DEBUG(log::core(), "Window: there is no monitor {} ({} found); using 0", index, displays);
    index = 0;
  }
  monitor_ = index;
  if (!sdl_window_ || SDL_GetWindowDisplayIndex(sdl_window_) == index) return;
  if (fullscreen_) SDL_SetWindowFullscreen(sdl_window_, 0);
  SDL_SetWindowPosition(sdl_window_, SDL_WINDOWPOS_CENTERED_DISPLAY(index), SDL_WINDOWPOS_CENTERED_DISPLAY(index));
  if (fullscreen_) ApplyFullscreen();
}

void Window::ResolveConfiguredLogicalSize(uint32_t& width, uint32_t& height) {
  if (auto size = ParseResolution(resolution.get())) {
    width = size->first;
    height = size->second;
    return;
  }
  auto side = [](const auto& setting, uint32_t fallback) {
    const int64_t value = setting.get();
    if (value < 1) {
      ORVIX_LOG_WARN(log::core(), "Window: {} {} is below 1; using {}", setting.name(), value, fallback);
      return fallback;
    }
    if (value > kMaxSide) {
      ORVIX_LOG_WARN(log::core(), "Window: {} {} is larger than {}; using {}", setting.name(), value, kMaxSide,
                     kMaxSide);
      return static_cast<uint32_t>(kMaxSide);
    }
    return static_cast<uint32_t>(value);
  };
  width = side(window_width, kDefaultWidth);
  height = side(window_height, kDefaultHeight);
}

void Window::SetDesiredLogicalSize(uint32_t width, uint32_t height) {
  desired_width_ = std::clamp<uint32_t>(width, 1, kMaxSide);
  desired_height_ = std::clamp<uint32_t>(height, 1, kMaxSide);
  if (sdl_window_ && !fullscreen_) {
    SDL_SetWindowSize(sdl_window_, static_cast<int>(desired_width_), static_cast<int>(desired_height_));
  }
}

uint32_t Window::GetActualPhysicalWidth() const {
  if (!sdl_window_) return 0;
  int width = 0;
  SDL_GetWindowSizeInPixels(sdl_window_, &width, nullptr);
  return static_cast<uint32_t>(std::max(width, 0));
}

uint32_t Window::GetActualPhysicalHeight() const {
  if (!sdl_window_) return 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(sdl_window_, nullptr, &height);
  return static_cast<uint32_t>(std::max(height, 0));
}

void Window::UpdateDpi() {
  float dpi = 0;
  const int display = sdl_window_ ? SDL_GetWindowDisplayIndex(sdl_window_) : -1;
  if (display < 0 || SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0 || !(dpi > 0)) dpi = 0;
  dpi_ = dpi;
}

void Window::SetPresenter(Presenter* presenter) {
  if (presenter == presenter_) return;
  if (presenter_) {
    presenter_->SetPaintRequestCallback(nullptr);
    presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
  }
  presenter_ = presenter;
  if (!presenter_) return;
  presenter_->SetPaintRequestCallback([this] { RequestPaint(); });
  if (sdl_window_) {
    presenter_->SetSurfaceFromUIThread(surface_.get(), GetActualPhysicalWidth(), GetActualPhysicalHeight());
  }
}

MacNSViewSurface& Window::surface() { return *surface_; }

void Window::RequestPaint() {
  if (paint_pending_.exchange(true)) return;
  std::weak_ptr<LiveToken> live = live_;
  const bool posted = app_context_.CallInUIThreadDeferred([this, live] {
    if (live.expired()) return;
    paint_pending_ = false;
    Paint();
  });
  if (!posted) paint_pending_ = false;
}

void Window::Paint() {
  if (!presenter_ || !sdl_window_ || minimized_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!presenter_->is_vsync_implicit() && now - last_paint_ < kMinPaintInterval) {
    if (!paint_timer_pending_) {
      paint_timer_pending_ = true;
      std::weak_ptr<LiveToken> live = live_;
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kMinPaintInterval - (now - last_paint_));
      static_cast<SDLWindowedAppContext&>(app_context_).CallInUIThreadAfter(wait, [this, live] {
        if (live.expired()) return;
        paint_timer_pending_ = false;
        RequestPaint();
      });
    }
    return;
  }
  presenter_->PaintFromUIThread();
  // From the end of the paint: a paint slower than the interval still leaves time for events.
  last_paint_ = std::chrono::steady_clock::now();
}

template <typename Event, typename Method>
void Window::DispatchInput(Event& event, Method method) {
  for (const InputListenerEntry& entry : std::vector(input_listeners_)) {
    (entry.listener->*method)(event);
    if (event.is_handled()) break;
  }
}

void Window::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      KeyEvent key(this, MapKey(event.key.keysym.sym), MapModifiers(event.key.keysym.mod), event.key.repeat != 0);
      if (key.key() == VirtualKey::kNone) break;
      DispatchInput(key, event.type == SDL_KEYDOWN ? &WindowInputListener::OnKeyDown : &WindowInputListener::OnKeyUp);
      break;
    }
    case SDL_TEXTINPUT: {
      TextInputEvent text(this, event.text.text);
      DispatchInput(text, &WindowInputListener::OnTextInput);
      break;
    }
    case SDL_MOUSEMOTION: {
      MouseEvent mouse(this, MouseEvent::Button::kNone, event.motion.x, event.motion.y);
      DispatchInput(mouse, &WindowInputListener::OnMouseMove);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      MouseEvent mouse(this, MapButton(event.button.button), event.button.x, event.button.y);
      DispatchInput(mouse, event.type == SDL_MOUSEBUTTONDOWN ? &WindowInputListener::OnMouseDown
                                                             : &WindowInputListener::OnMouseUp);
      break;
    }
    case SDL_DROPFILE: {
      if (!event.drop.file) break;
      FileDropEvent drop(this, event.drop.file);
      for (WindowListener* listener : std::vector(listeners_)) listener->OnFileDropped(drop);
      break;
    }
    case SDL_MOUSEWHEEL: {
      int x = 0;
      int y = 0;
      SDL_GetMouseState(&x, &y);
      MouseEvent mouse(this, MouseEvent::Button::kNone, x, y, event.wheel.preciseX, event.wheel.preciseY);
      DispatchInput(mouse, &WindowInputListener::OnMouseWheel);
      break;
    }
    default:
      break;
  }
}

void Window::HandleWindowEvent(const SDL_Event& event) {
  const std::vector<WindowListener*> listeners = listeners_;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE: {
      UIEvent request(this);
      bool close = true;
      for (WindowListener* listener : listeners) close = listener->OnCloseRequested(request) && close;
      if (close) Close();
      break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      if (presenter_) presenter_->OnSurfaceResizeFromUIThread(GetActualPhysicalWidth(), GetActualPhysicalHeight());
      UISetupEvent resized(this);
      for (WindowListener* listener : listeners) listener->OnResize(resized);
      RequestPaint();
      break;
    }
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
      const float before = dpi_;
      UpdateDpi();
      if (dpi_ != before) {
        UISetupEvent changed(this);
        for (WindowListener* listener : listeners) listener->OnDpiChanged(changed);
      }
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
      has_focus_ = true;
      UISetupEvent focus(this);
      for (WindowListener* listener : listeners) listener->OnGotFocus(focus);
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      has_focus_ = false;
      UISetupEvent focus(this);
      for (WindowListener* listener : listeners) listener->OnLostFocus(focus);
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED: {
      minimized_ = true;
      UIEvent minimized(this);
      for (WindowListener* listener : listeners) listener->OnMinimized(minimized);
      break;
    }
    case SDL_WINDOWEVENT_RESTORED: {
      minimized_ = false;
      UIEvent restored(this);
      for (WindowListener* listener : listeners) listener->OnRestored(restored);
      RequestPaint();
      break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
      RequestPaint();
      break;
    default:
      break;
  }
}

}  // namespace orvix::ui
