/*
 * Passes guest pictures from their producer to the painter through a mailbox of slots, and manages
 * the surface, UI drawers and paint requests around it. RefreshGuestOutput fills an unused slot,
 * publishes it and asks for a paint; ConsumeGuestOutput hands out the newest slot together with
 * the mailbox lock. The surface state and the drawer list have no lock and belong to the UI
 * thread. Backend work is left to the Impl methods and the connect call.
 */
#include "orvix/ui/presenter.h"

#include <algorithm>

#include "orvix/cvar.h"
#include "orvix/log.h"

namespace orvix::ui {
namespace {

ORVIX_FLAG(bool, present_dither, true, "Display",
           "Dither a guest picture finer than 8 bits per channel when it is shown", cvar::kLifecycleLive);

}  // namespace

Presenter::Presenter(HostGpuLossCallback host_gpu_loss_callback)
    : host_gpu_loss_callback_(std::move(host_gpu_loss_callback)) {}

Presenter::~Presenter() = default;

void Presenter::SetSurfaceFromUIThread(Surface* surface, uint32_t width, uint32_t height) {
  // A different surface drops the old connection while surface_ still names the old one. The same
  // surface keeps its connection, so the connect call below can treat this as a reconnect.
  if (surface != surface_) DisconnectFromUIThread();
  surface_ = surface;
  surface_width_ = width;
  surface_height_ = height;
  if (!surface_) return;
  // The kind is a bit index into the mask: kind 2 is tested as 1 << 2 = 4. A new surface of an
  // unsupported kind stays stored but unconnected, so PaintFromUIThread returns false.
  if (!(GetSupportedSurfaceTypes() & (uint32_t{1} << surface_->kind()))) {
    ORVIX_LOG_ERROR(log::core(), "Presenter: surface kind {} is not supported", surface_->kind());
    return;
  }
  bool vsync_implicit = false;
  const bool was_paintable = surface_connected_;
  surface_connected_ = ConnectOrReconnectPaintingToSurfaceFromUIThread(*surface_, width, height, was_paintable,
                                                                       vsync_implicit) ==
                       SurfacePaintConnectResult::kSuccess;
  // A failed connection must not leave a vsync flag behind, whatever the call wrote to it.
  vsync_implicit_ = surface_connected_ && vsync_implicit;
  if (surface_connected_) RequestPaint();
}

void Presenter::OnSurfaceResizeFromUIThread(uint32_t width, uint32_t height) {
  if (!surface_ || (width == surface_width_ && height == surface_height_)) return;
  SetSurfaceFromUIThread(surface_, width, height);
}

void Presenter::DisconnectFromUIThread() {
  // Makes repeated calls harmless: the backend is told once for each connection.
  if (!surface_connected_) return;
  DisconnectPaintingFromSurfaceFromUIThreadImpl();
  surface_connected_ = false;
  vsync_implicit_ = false;
}

bool Presenter::PaintFromUIThread() {
  if (!surface_connected_) return false;
  return PaintAndPresentImpl(!ui_drawers_.empty()) == PaintResult::kPresented;
}

void Presenter::SetPaintRequestCallback(std::function<void()> f) {
  std::lock_guard lock(paint_request_mutex_);
  paint_request_ = std::move(f);
}

void Presenter::RequestPaint() {
  std::lock_guard lock(paint_request_mutex_);
  // The callback runs under the lock, so once another thread's SetPaintRequestCallback has
  // returned, the old callback is no longer running. A slow callback holds up other threads that
  // request a paint.
  if (paint_request_) paint_request_();
}

void Presenter::AddUIDrawerFromUIThread(UIDrawer* drawer, size_t z_order) {
  if (!drawer) return;
  // Removing first keeps a drawer in the list once; adding it again moves it to the new z_order.
  RemoveUIDrawerFromUIThread(drawer);
  // The new entry goes after those of equal order, so they draw in the order they were added.
  // Among orders 0, 1, 1, 2 a new 1 lands at index 3.
  auto position = std::upper_bound(ui_drawers_.begin(), ui_drawers_.end(), z_order,
                                   [](size_t order, const DrawerEntry& entry) { return order < entry.z_order; });
  ui_drawers_.insert(position, {drawer, z_order});
  RequestPaint();
}

void Presenter::RemoveUIDrawerFromUIThread(UIDrawer* drawer) {
  std::erase_if(ui_drawers_, [drawer](const DrawerEntry& entry) { return entry.drawer == drawer; });
}

void Presenter::ExecuteUIDrawersFromUIThread(UIDrawContext& context) {
  if (executing_ui_drawers_) return;  // a drawer that paints again draws nothing twice
  executing_ui_drawers_ = true;
  // A copy: a drawer may add or remove drawers while it draws.
  const std::vector<DrawerEntry> drawers = ui_drawers_;
  for (const DrawerEntry& entry : drawers) {
    // A drawer removed earlier in this pass may already be destroyed, so the live list is checked
    // before its pointer is used. One added during the pass waits for the next.
    const bool still_added = std::any_of(ui_drawers_.begin(), ui_drawers_.end(),
                                         [&](const DrawerEntry& e) { return e.drawer == entry.drawer; });
    if (still_added) entry.drawer->Draw(context);
  }
  executing_ui_drawers_ = false;
}

bool Presenter::RefreshGuestOutput(uint32_t frontbuffer_width, uint32_t frontbuffer_height, uint32_t screen_width,
                                   uint32_t screen_height, GuestOutputRefresher refresher) {
  // Held for the whole refresh, so two producers cannot pick the same slot.
  std::lock_guard refresh_lock(refresh_mutex_);
  int32_t slot = kNoSlot;
  {
    std::lock_guard lock(mailbox_mutex_);
    for (int32_t candidate = 0; candidate < int32_t{kGuestOutputMailboxSize}; ++candidate) {
      // Skips the published picture and the one the painter may still be using. With newest 0 and
      // last consumed 1, slot 2 is taken. At most two slots are excluded, so the mailbox needs
      // three or more.
      if (candidate != newest_slot_ && candidate != last_consumed_slot_) {
        slot = candidate;
        break;
      }
    }
  }
  bool is_8bpc = false;
  // Runs without the mailbox lock so that painting can go on meanwhile. A consumer can only move
  // on to newest_slot_, so the chosen slot stays private until published. On failure nothing is
  // published and the previous picture remains the newest.
  if (!RefreshGuestOutputImpl(static_cast<uint32_t>(slot), frontbuffer_width, frontbuffer_height,
                              std::move(refresher), is_8bpc)) {
    return false;
  }
  {
    std::lock_guard lock(mailbox_mutex_);
    // Stored under the same lock as the index, so a consumer never pairs a new slot with old
    // sizes.
    slot_properties_[slot] = {frontbuffer_width, frontbuffer_height, screen_width, screen_height, is_8bpc};
    newest_slot_ = slot;
  }
  RequestPaint();
  return true;
}

std::unique_lock<std::mutex> Presenter::ConsumeGuestOutput(uint32_t& mailbox_index, GuestOutputProperties* properties,
                                                           GuestOutputPaintConfig* config) {
  std::unique_lock lock(mailbox_mutex_);
  mailbox_index = kNoMailboxIndex;
  if (newest_slot_ != kNoSlot) {
    // Reserves the slot beyond the life of the returned lock: refreshes avoid it until a later
    // call consumes a newer one.
    last_consumed_slot_ = newest_slot_;
    mailbox_index = static_cast<uint32_t>(newest_slot_);
    if (properties) *properties = slot_properties_[newest_slot_];
  }
  if (config) config->dither = present_dither.get();
  return lock;
}

Presenter::GuestOutputPaintFlow Presenter::GetGuestOutputPaintFlow(const GuestOutputProperties& properties,
                                                                    uint32_t target_width, uint32_t target_height,
                                                                    uint32_t max_width, uint32_t max_height,
                                                                    const GuestOutputPaintConfig& config) {
  GuestOutputPaintFlow flow;
  const uint64_t fit_width = std::min(target_width, max_width);
  const uint64_t fit_height = std::min(target_height, max_height);
  if (!properties.IsActive() || !fit_width || !fit_height) return flow;
  const uint64_t aspect_width = properties.screen_width;
  const uint64_t aspect_height = properties.screen_height;
  uint64_t width = fit_width;
  uint64_t height = fit_height;
  // Compares the aspect ratios by cross-multiplying in 64 bits, avoiding division. A 1280x720
  // screen in 1920x1200 compares 1382400 with 1536000, so the full width is kept and the height
  // becomes 1080.
  if (fit_width * aspect_height > fit_height * aspect_width) {
    // Adding half the divisor rounds to the nearest pixel, and the minimum of 1 keeps a very thin
    // picture from vanishing.
    width = std::max<uint64_t>(1, (fit_height * aspect_width + aspect_height / 2) / aspect_height);
  } else {
    height = std::max<uint64_t>(1, (fit_width * aspect_height + aspect_width / 2) / aspect_width);
  }
  flow.step_count = 1;
  flow.steps[0].effect = config.dither && !properties.is_8bpc ? GuestOutputPaintEffect::kBilinearDither
                                                               : GuestOutputPaintEffect::kBilinear;
  flow.steps[0].width = static_cast<uint32_t>(width);
  flow.steps[0].height = static_cast<uint32_t>(height);
  // Centres in the whole target, not in the maximum size; 1080 lines in 1200 start at y 60. The
  // picture never exceeds the target, so the unsigned subtraction cannot wrap.
  flow.output_x = static_cast<int32_t>((target_width - width) / 2);
  flow.output_y = static_cast<int32_t>((target_height - height) / 2);
  return flow;
}

}  // namespace orvix::ui
