// The presenter base: puts the emulated console's picture (the guest output) and the UI drawers'
// pictures into a window's surface. A GPU back end derives from it and fills the eight virtual
// operations; the base owns the three-slot guest-output mailbox, the list of UI drawers, the
// surface connection and the paint requests.
//
// Mailbox: the GPU side refreshes a slot that is neither the newest finished one nor the one the
// last paint read, so that a paint never reads a slot while it is being written and always finds
// the newest finished picture.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "orvix/ui/surface.h"

namespace orvix::ui {

class Presenter;

// What the UI drawers of one paint draw into; a back end derives its own with its encoder.
class UIDrawContext {
 public:
  UIDrawContext(Presenter& presenter, uint32_t render_target_width, uint32_t render_target_height)
      : presenter_(presenter), render_target_width_(render_target_width), render_target_height_(render_target_height) {}
  virtual ~UIDrawContext() = default;

  Presenter& presenter() const { return presenter_; }
  uint32_t render_target_width() const { return render_target_width_; }
  uint32_t render_target_height() const { return render_target_height_; }

 private:
  Presenter& presenter_;
  uint32_t render_target_width_;
  uint32_t render_target_height_;
};

// Something drawn over the guest output in every paint (the dialog layer).
class UIDrawer {
 public:
  virtual ~UIDrawer() = default;
  // UI thread, inside a paint.
  virtual void Draw(UIDrawContext& context) = 0;
};

class Presenter {
 public:
  static constexpr uint32_t kGuestOutputMailboxSize = 3;
  static constexpr uint32_t kNoMailboxIndex = 0xFFFFFFFF;

  // Called when the host GPU is lost: (whether this presenter's work caused it, whether the call
  // comes from the UI thread).
  using HostGpuLossCallback = std::function<void(bool is_responsible, bool from_ui_thread)>;

  struct GuestOutputProperties {
    uint32_t frontbuffer_width = 0;  // the picture in pixels
    uint32_t frontbuffer_height = 0;
    uint32_t screen_width = 0;  // the display the guest draws for: gives the aspect ratio
    uint32_t screen_height = 0;
    bool is_8bpc = false;  // the picture carries no more than 8 bits per channel
    bool IsActive() const { return frontbuffer_width && frontbuffer_height && screen_width && screen_height; }
  };

  // How the guest output is to be painted, from the settings at the time of the paint.
  struct GuestOutputPaintConfig {
    bool dither = false;  // dither a picture finer than 8 bits per channel down to the target
  };

  enum class GuestOutputPaintEffect : uint32_t {
    kBilinear = 0,
    kBilinearDither = 1,
  };
  struct GuestOutputPaintStep {
    GuestOutputPaintEffect effect = GuestOutputPaintEffect::kBilinear;
    uint32_t width = 0;  // the step's output size in pixels
    uint32_t height = 0;
  };
  // The steps from the guest output to the target; the last one writes the output rectangle at
  // (output_x, output_y) of the target. No step: nothing to draw.
  struct GuestOutputPaintFlow {
    static constexpr uint32_t kMaxSteps = 1;  // the base scales in one step
    uint32_t step_count = 0;
    std::array<GuestOutputPaintStep, kMaxSteps> steps{};
    int32_t output_x = 0;
    int32_t output_y = 0;
  };

  // What a refresher writes the guest output through; a back end derives its own with the
  // slot's texture.
  class GuestOutputRefreshContext {
   public:
    explicit GuestOutputRefreshContext(bool& is_8bpc_out) : is_8bpc_out_(is_8bpc_out) {}
    virtual ~GuestOutputRefreshContext() = default;
    // The refresher sets it when the picture carries no more than 8 bits per channel.
    bool& is_8bpc_out_ref() { return is_8bpc_out_; }

   private:
    bool& is_8bpc_out_;
  };
  using GuestOutputRefresher = std::function<bool(GuestOutputRefreshContext& context)>;

  enum class SurfacePaintConnectResult : uint32_t {
    kSuccess = 1,
    kFailure = 2,
  };
  enum class PaintResult : uint32_t {
    kPresented = 0,
    kNotPresented = 2,
  };

  explicit Presenter(HostGpuLossCallback host_gpu_loss_callback);
  virtual ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // The surface kinds this presenter paints on, as bits (1 << Surface::Kind).
  virtual uint32_t GetSupportedSurfaceTypes() const = 0;
  // The newest guest output as RGBA8; false when there is none.
  virtual bool CaptureGuestOutput(RawImage& image) = 0;

  // Window side, UI thread. A null surface disconnects. A surface of a kind the presenter does
  // not support stays unconnected.
  void SetSurfaceFromUIThread(Surface* surface, uint32_t width, uint32_t height);
  void OnSurfaceResizeFromUIThread(uint32_t width, uint32_t height);
  bool is_surface_connected() const { return surface_connected_; }
  // True when presenting waits for the display by itself, so that paints need no pacing.
  bool is_vsync_implicit() const { return vsync_implicit_; }
  // Paints the guest output and the UI drawers; true when a picture was presented.
  bool PaintFromUIThread();
  // f is called, from any thread, when the presenter wants a paint (a new guest output, the UI
  // asking for its next frame).
  void SetPaintRequestCallback(std::function<void()> f);
  void RequestPaint();

  // UI drawers run in ascending z_order (equal orders in the order they were added).
  void AddUIDrawerFromUIThread(UIDrawer* drawer, size_t z_order);
  void RemoveUIDrawerFromUIThread(UIDrawer* drawer);
  bool has_ui_drawers() const { return !ui_drawers_.empty(); }
  void ExecuteUIDrawersFromUIThread(UIDrawContext& context);

  // GPU side: makes a new guest output of the front buffer's size through refresher, which the
  // back end runs on the slot it prepared. False when the refresh failed; the previous guest
  // output stays the newest.
  bool RefreshGuestOutput(uint32_t frontbuffer_width, uint32_t frontbuffer_height, uint32_t screen_width,
                          uint32_t screen_height, GuestOutputRefresher refresher);

  // Readers: the lock on the mailbox, which the caller holds while it reads the slot;
  // mailbox_index is the newest guest output's slot, or kNoMailboxIndex when there is none.
  std::unique_lock<std::mutex> ConsumeGuestOutput(uint32_t& mailbox_index, GuestOutputProperties* properties,
                                                  GuestOutputPaintConfig* config);
  // Letterboxes the guest output's aspect ratio into the target (at most max_width by
  // max_height), centred.
  static GuestOutputPaintFlow GetGuestOutputPaintFlow(const GuestOutputProperties& properties, uint32_t target_width,
                                                      uint32_t target_height, uint32_t max_width, uint32_t max_height,
                                                      const GuestOutputPaintConfig& config);

 protected:
  virtual SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(Surface& surface, uint32_t width,
                                                                                     uint32_t height,
                                                                                     bool was_paintable,
                                                                                     bool& is_vsync_implicit_out) = 0;
  virtual void DisconnectPaintingFromSurfaceFromUIThreadImpl() = 0;
  virtual bool RefreshGuestOutputImpl(uint32_t mailbox_index, uint32_t frontbuffer_width,
                                      uint32_t frontbuffer_height, GuestOutputRefresher refresher,
                                      bool& is_8bpc_out) = 0;
  virtual PaintResult PaintAndPresentImpl(bool execute_ui_drawers) = 0;

  const HostGpuLossCallback& host_gpu_loss_callback() const { return host_gpu_loss_callback_; }

 private:
  struct DrawerEntry {
    UIDrawer* drawer;
    size_t z_order;
  };
  static constexpr int32_t kNoSlot = -1;

  void DisconnectFromUIThread();

  const HostGpuLossCallback host_gpu_loss_callback_;

  // UI thread.
  Surface* surface_ = nullptr;
  uint32_t surface_width_ = 0;
  uint32_t surface_height_ = 0;
  bool surface_connected_ = false;
  bool vsync_implicit_ = false;
  std::vector<DrawerEntry> ui_drawers_;
  bool executing_ui_drawers_ = false;

  std::mutex paint_request_mutex_;
  std::function<void()> paint_request_;

  // One refresh at a time; it does not hold mailbox_mutex_ while the back end writes the slot.
  std::mutex refresh_mutex_;
  std::mutex mailbox_mutex_;
  int32_t newest_slot_ = kNoSlot;       // guarded by mailbox_mutex_
  int32_t last_consumed_slot_ = kNoSlot;  // guarded by mailbox_mutex_
  std::array<GuestOutputProperties, kGuestOutputMailboxSize> slot_properties_{};  // guarded by mailbox_mutex_
};

// The GPU back end's factory of presenters and immediate drawers.
class ImmediateDrawer;
class GraphicsProvider {
 public:
  virtual ~GraphicsProvider() = default;
  // Null on failure.
  virtual std::unique_ptr<Presenter> CreatePresenter(Presenter::HostGpuLossCallback host_gpu_loss_callback) = 0;
  virtual std::unique_ptr<ImmediateDrawer> CreateImmediateDrawer() = 0;
};

}  // namespace orvix::ui
