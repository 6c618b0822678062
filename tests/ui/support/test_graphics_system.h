// A graphics system for tests: no GPU emulation, a presenter that paints a solid guest picture
// and the UI drawers into a picture in host memory with the software drawer and shows it in the
// window, and a record of the calls the runtime and the shell made.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvix/system/graphics_system.h"
#include "orvix/ui/immediate_drawer.h"
#include "orvix/ui/presenter.h"
#include "orvix/ui/software_immediate_drawer.h"

namespace orvix::test {

// Calls in the order they came, shared by the system, its provider and presenter.
class CallLog {
 public:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool Contains(const std::string& call) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class TestPresenter final : public ui::Presenter {
 public:
  TestPresenter(std::shared_ptr<CallLog> log, HostGpuLossCallback callback);

  uint32_t GetSupportedSurfaceTypes() const override { return 1u << ui::Surface::kKindMacNSView; }
  bool CaptureGuestOutput(ui::RawImage& image) override;
  // The last picture painted (guest output and UI).
  ui::RawImage last_paint() const;
  int paint_count() const { return paint_count_; }
  // The slot of the last refresh that ran its refresher.
  uint32_t last_refreshed_slot() const { return last_refreshed_slot_; }

 protected:
  SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(ui::Surface& surface, uint32_t width,
                                                                             uint32_t height, bool was_paintable,
                                                                             bool& is_vsync_implicit_out) override;
  void DisconnectPaintingFromSurfaceFromUIThreadImpl() override;
  bool RefreshGuestOutputImpl(uint32_t mailbox_index, uint32_t frontbuffer_width, uint32_t frontbuffer_height,
                              GuestOutputRefresher refresher, bool& is_8bpc_out) override;
  PaintResult PaintAndPresentImpl(bool execute_ui_drawers) override;

 private:
  std::shared_ptr<CallLog> log_;
  ui::MacNSViewSurface* surface_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::array<uint32_t, kGuestOutputMailboxSize> slot_colors_{};
  std::atomic<uint32_t> last_refreshed_slot_{kNoMailboxIndex};
  mutable std::mutex paint_mutex_;
  ui::RawImage last_paint_;
  std::atomic<int> paint_count_{0};
};

class TestProvider final : public ui::GraphicsProvider {
 public:
  explicit TestProvider(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  std::unique_ptr<ui::Presenter> CreatePresenter(ui::Presenter::HostGpuLossCallback callback) override;
  std::unique_ptr<ui::ImmediateDrawer> CreateImmediateDrawer() override;

 private:
  std::shared_ptr<CallLog> log_;
};

class TestGraphicsSystem final : public system::IGraphicsSystem {
 public:
  explicit TestGraphicsSystem(std::shared_ptr<CallLog> log = std::make_shared<CallLog>());
  ~TestGraphicsSystem() override;

  uint32_t SetupPresentation(ui::WindowedAppContext* app_context) override;
  uint32_t SetupGuestGpu(runtime::FunctionDispatcher* dispatcher, kernel::KernelState* kernel_state) override;
  bool has_presentation() const override { return presenter_ != nullptr; }
  ui::GraphicsProvider* provider() const override { return provider_.get(); }
  ui::Presenter* presenter() const override { return presenter_.get(); }
  void SetInterruptCallback(uint32_t callback, uint32_t user_data) override;
  void InitializeRingBuffer(uint32_t guest_address, uint32_t size_log2) override;
  void EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_log2) override;
  void InitializeShaderStorage(const std::filesystem::path& cache_root, uint32_t title_id, bool blocking) override;
  void Shutdown() override;
  std::string name() const override { return "TestGraphicsSystem"; }
  void ClearCaches() override;
  void InvalidateGpuMemory() override;

  const std::shared_ptr<CallLog>& log() const { return log_; }

 private:
  std::shared_ptr<CallLog> log_;
  ui::WindowedAppContext* app_context_ = nullptr;
  std::unique_ptr<ui::GraphicsProvider> provider_;
  std::unique_ptr<ui::Presenter> presenter_;
};

}  // namespace orvix::test
