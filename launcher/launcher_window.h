// The launcher's one fixed-size window: the hero picture with the title, the version line and the
// installation panel with its status, progress bar and two buttons, the disc chooser and the
// alerts, drawn with the runtime's window and dialog layer in software.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "launcher/file_chooser.h"
#include "launcher/launcher.h"
#include "orvix/ui/imgui_drawer.h"
#include "orvix/ui/presenter.h"
#include "orvix/ui/software_immediate_drawer.h"
#include "orvix/ui/window.h"

namespace tarn::launcher {

inline constexpr uint32_t kWindowWidth = 760;
inline constexpr uint32_t kWindowHeight = 580;

// Paints the window's dialog layer into a picture in host memory and shows it in the window.
class SoftwarePresenter final : public orvix::ui::Presenter {
 public:
  SoftwarePresenter() : Presenter([](bool, bool) {}) {}
  uint32_t GetSupportedSurfaceTypes() const override { return 1u << orvix::ui::Surface::kKindMacNSView; }
  bool CaptureGuestOutput(orvix::ui::RawImage&) override { return false; }
  // The last picture painted.
  const orvix::ui::RawImage& lastPaint() const { return lastPaint_; }

 protected:
  SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(orvix::ui::Surface& surface,
                                                                             uint32_t width, uint32_t height,
                                                                             bool was_paintable,
                                                                             bool& is_vsync_implicit_out) override;
  void DisconnectPaintingFromSurfaceFromUIThreadImpl() override { surface_ = nullptr; }
  bool RefreshGuestOutputImpl(uint32_t, uint32_t, uint32_t, GuestOutputRefresher, bool&) override { return false; }
  PaintResult PaintAndPresentImpl(bool execute_ui_drawers) override;

 private:
  orvix::ui::MacNSViewSurface* surface_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  orvix::ui::RawImage lastPaint_;
};

class LauncherWindow final : public orvix::ui::WindowListener, public orvix::ui::WindowInputListener {
 public:
  LauncherWindow(orvix::ui::WindowedAppContext& context, Launcher& launcher);
  ~LauncherWindow() override;

  // Opens the window centred and brings it forward; false when the window system refused.
  bool open();
  const SoftwarePresenter& presenter() const { return presenter_; }

  bool OnCloseRequested(orvix::ui::UIEvent& event) override;
  void OnFileDropped(orvix::ui::FileDropEvent& event) override;
  void OnKeyDown(orvix::ui::KeyEvent& event) override;

 private:
  class Panel;
  struct Fonts {
    ImFont* status = nullptr;  // also the layer's default
    ImFont* label = nullptr;
    ImFont* title = nullptr;
  };

  // The bundle's pictures, when it has them.
  struct Pictures {
    std::unique_ptr<orvix::ui::ImmediateTexture> background;
    std::unique_ptr<orvix::ui::ImmediateTexture> title;
  };

  Launcher& launcher_;
  Fonts fonts_;
  Pictures pictures_;
  std::unique_ptr<orvix::ui::Window> window_;
  SoftwarePresenter presenter_;
  orvix::ui::SoftwareImmediateDrawer drawer_;
  std::unique_ptr<orvix::ui::ImGuiDrawer> imgui_;
  std::unique_ptr<Panel> panel_;
};

}  // namespace tarn::launcher
