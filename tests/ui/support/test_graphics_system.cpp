/*
 * Fills pictures in host memory with one colour per mailbox slot, where a real backend would draw
 * guest output. SetupPresentation makes the provider and, through it, the presenter; one CallLog
 * is handed down to both, so their entries form a single sequence. A refresh gives its slot a
 * colour, and a later paint or capture consumes a slot and spreads that colour over the picture.
 * Painting also needs a connected surface, while a capture does not.
 */
#include "tests/ui/support/test_graphics_system.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "orvix/ui/windowed_app_context.h"

namespace orvix::test {

// Matches whole entries, arguments included: "connect" does not find "connect 1280x720".
bool CallLog::Contains(const std::string& call) const {
  std::lock_guard lock(mutex_);
  return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
}

TestPresenter::TestPresenter(std::shared_ptr<CallLog> log, HostGpuLossCallback callback)
    : Presenter(std::move(callback)), log_(std::move(log)) {}

bool TestPresenter::CaptureGuestOutput(ui::RawImage& image) {
  uint32_t index = kNoMailboxIndex;
  GuestOutputProperties properties;
  // The lock stays in scope until the picture is filled, as the slot's colour is read for each
  // pixel.
  auto lock = ConsumeGuestOutput(index, &properties, nullptr);
  if (index == kNoMailboxIndex) return false;
  image.Resize(properties.frontbuffer_width, properties.frontbuffer_height);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) std::memcpy(image.DataRow(y) + x * 4, &slot_colors_[index], 4);
  }
  return true;
}

ui::RawImage TestPresenter::last_paint() const {
  std::lock_guard lock(paint_mutex_);
  return last_paint_;
}

ui::Presenter::SurfacePaintConnectResult TestPresenter::ConnectOrReconnectPaintingToSurfaceFromUIThread(
    ui::Surface& surface, uint32_t width, uint32_t height, bool, bool& is_vsync_implicit_out) {
  surface_ = dynamic_cast<ui::MacNSViewSurface*>(&surface);
  // The cast gives null for another kind of surface, and paints then return kNotPresented.
  if (!surface_) return SurfacePaintConnectResult::kFailure;
  width_ = width;
  height_ = height;
  is_vsync_implicit_out = false;
  log_->Add(fmt::format("connect {}x{}", width, height));
  return SurfacePaintConnectResult::kSuccess;
}

void TestPresenter::DisconnectPaintingFromSurfaceFromUIThreadImpl() {
  surface_ = nullptr;
  log_->Add("disconnect");
}

bool TestPresenter::RefreshGuestOutputImpl(uint32_t mailbox_index, uint32_t, uint32_t, GuestOutputRefresher refresher,
                                           bool& is_8bpc_out) {
  if (mailbox_index >= kGuestOutputMailboxSize) return false;
  // Recorded before the refresher runs, so a refresher that returns false still counts here, while
  // its slot keeps the earlier colour.
  last_refreshed_slot_ = mailbox_index;
  GuestOutputRefreshContext context(is_8bpc_out);
  if (!refresher(context)) return false;
  // The colour tells slots apart: slot 0 gets 0xFF000040 and slot 1 gets 0xFF000080. A slot never
  // refreshed stays 0.
  slot_colors_[mailbox_index] = 0xFF000000u | (mailbox_index + 1) * 0x40;
  return true;
}

ui::Presenter::PaintResult TestPresenter::PaintAndPresentImpl(bool execute_ui_drawers) {
  // Leaving here keeps last_paint_ and paint_count_ as they were.
  if (!surface_ || !width_ || !height_) return PaintResult::kNotPresented;
  ui::RawImage picture;
  picture.Resize(width_, height_);
  uint32_t index = kNoMailboxIndex;
  GuestOutputProperties properties;
  GuestOutputPaintConfig config;
  {
    // The inner block releases the consumed slot before the UI drawers and the surface run.
    auto lock = ConsumeGuestOutput(index, &properties, &config);
    if (index != kNoMailboxIndex) {
      const GuestOutputPaintFlow flow = GetGuestOutputPaintFlow(properties, width_, height_, width_, height_, config);
      if (flow.step_count) {
        // With a solid colour the intermediate steps make no difference, so just the last step's
        // size is filled, at the flow's output position.
        const ui::Presenter::GuestOutputPaintStep& step = flow.steps[flow.step_count - 1];
        for (uint32_t y = 0; y < step.height; ++y) {
          for (uint32_t x = 0; x < step.width; ++x) {
            std::memcpy(picture.DataRow(y + uint32_t(flow.output_y)) + (x + uint32_t(flow.output_x)) * 4,
                        &slot_colors_[index], 4);
          }
        }
      }
    }
  }
  if (execute_ui_drawers) {
    ui::SoftwareUIDrawContext context(*this, picture);
    ExecuteUIDrawersFromUIThread(context);
  }
  // Shown before it is stored, because the move below takes the picture's contents away.
  surface_->ShowImage(picture);
  {
    std::lock_guard lock(paint_mutex_);
    last_paint_ = std::move(picture);
  }
  // Counted after last_paint_ is stored, so a reader who sees the new count finds this picture or
  // a later one.
  ++paint_count_;
  return PaintResult::kPresented;
}

std::unique_ptr<ui::Presenter> TestProvider::CreatePresenter(ui::Presenter::HostGpuLossCallback callback) {
  log_->Add("create presenter");
  return std::make_unique<TestPresenter>(log_, std::move(callback));
}

std::unique_ptr<ui::ImmediateDrawer> TestProvider::CreateImmediateDrawer() {
  log_->Add("create immediate drawer");
  return std::make_unique<ui::SoftwareImmediateDrawer>();
}

TestGraphicsSystem::TestGraphicsSystem(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

TestGraphicsSystem::~TestGraphicsSystem() = default;

uint32_t TestGraphicsSystem::SetupPresentation(ui::WindowedAppContext* app_context) {
  log_->Add("SetupPresentation");
  app_context_ = app_context;
  provider_ = std::make_unique<TestProvider>(log_);
  // Run on the UI thread when there is an app context. The call is synchronous, so presenter_ is
  // set by the time the result below is chosen.
  auto create = [this] { presenter_ = provider_->CreatePresenter([](bool, bool) {}); };
  if (app_context_) {
    app_context_->CallInUIThreadSynchronous(create);
  } else {
    create();
  }
  return presenter_ ? 0 : 0xC0000001;
}

uint32_t TestGraphicsSystem::SetupGuestGpu(runtime::FunctionDispatcher*, kernel::KernelState*) {
  log_->Add("SetupGuestGpu");
  return 0;
}

void TestGraphicsSystem::SetInterruptCallback(uint32_t callback, uint32_t user_data) {
  log_->Add(fmt::format("SetInterruptCallback {:08X} {:08X}", callback, user_data));
}

void TestGraphicsSystem::InitializeRingBuffer(uint32_t guest_address, uint32_t size_log2) {
  log_->Add(fmt::format("InitializeRingBuffer {:08X} {}", guest_address, size_log2));
}

void TestGraphicsSystem::EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_log2) {
  log_->Add(fmt::format("EnableReadPointerWriteBack {:08X} {}", guest_address, block_size_log2));
}

void TestGraphicsSystem::InitializeShaderStorage(const std::filesystem::path& cache_root, uint32_t title_id,
                                                 bool blocking) {
  // Logs just the last part of the path, which keeps the entry independent of where a test puts
  // its temporary folder.
  log_->Add(fmt::format("InitializeShaderStorage {} {:08X} {}", cache_root.filename().string(), title_id, blocking));
}

void TestGraphicsSystem::Shutdown() {
  log_->Add("Shutdown");
  // The presenter is destroyed on the UI thread it was made on. The plain reset after it covers a
  // setup without an app context and otherwise finds nothing left.
  if (presenter_ && app_context_) app_context_->CallInUIThreadSynchronous([this] { presenter_.reset(); });
  presenter_.reset();
}

void TestGraphicsSystem::ClearCaches() { log_->Add("ClearCaches"); }

void TestGraphicsSystem::InvalidateGpuMemory() { log_->Add("InvalidateGpuMemory"); }

}  // namespace orvix::test
