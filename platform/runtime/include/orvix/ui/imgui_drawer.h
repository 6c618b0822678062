// The dialog layer: a Dear ImGui context per window, drawn through an immediate drawer in each
// paint of the window's presenter, fed by the window's keys, text and mouse. Dialogs register with
// it and draw once per frame. UI thread only, except where said.
#pragma once

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "orvix/ui/immediate_drawer.h"
#include "orvix/ui/presenter.h"
#include "orvix/ui/window.h"

namespace orvix::ui {

class ImGuiDialog;

// The runtime's own style values of the dialogs, beside ImGui's.
struct Style {
  float toast_seconds = 5.0f;             // how long an achievement toast stays
  float overlay_background_alpha = 0.85f;  // background of the overlays over the game
};

class ImGuiDrawer final : public UIDrawer, public WindowInputListener {
 public:
  using FontsCallback = std::function<void(ImFontAtlas* atlas)>;
  using StyleCallback = std::function<void(ImGuiStyle& style, Style& ui_style)>;

  // z_order is the drawer's order among the presenter's UI drawers and its priority among the
  // window's input listeners. The callbacks may add fonts and change the style once, at creation.
  ImGuiDrawer(Window* window, size_t z_order, FontsCallback fonts = {}, StyleCallback style = {});
  ~ImGuiDrawer() override;
  ImGuiDrawer(const ImGuiDrawer&) = delete;
  ImGuiDrawer& operator=(const ImGuiDrawer&) = delete;

  // The presenter whose paints draw the layer; null stops drawing.
  void SetPresenter(Presenter* presenter);
  // The drawer the layer draws through; null stops drawing.
  void SetImmediateDrawer(ImmediateDrawer* immediate_drawer);
  Presenter* presenter() const { return presenter_; }
  ImmediateDrawer* immediate_drawer() const { return immediate_drawer_; }
  Window* window() const { return window_; }

  // The layer's ImGui IO, with its context made current.
  ImGuiIO& GetIO();
  const Style& style() const { return style_; }

  void AddDialog(ImGuiDialog* dialog);
  void RemoveDialog(ImGuiDialog* dialog);
  bool has_dialogs() const { return !dialogs_.empty(); }

  // Whether the last frame wanted the keyboard or the mouse for itself; any thread.
  bool wants_input() const { return wants_input_.load(std::memory_order_acquire); }
  // f(wants) is called after a frame in which wants_input changed.
  void SetInputCaptureCallback(std::function<void(bool wants)> f) { input_capture_callback_ = std::move(f); }

  void Draw(UIDrawContext& context) override;

  void OnKeyDown(KeyEvent& event) override;
  void OnKeyUp(KeyEvent& event) override;
  void OnTextInput(TextInputEvent& event) override;
  void OnMouseDown(MouseEvent& event) override;
  void OnMouseUp(MouseEvent& event) override;
  void OnMouseMove(MouseEvent& event) override;
  void OnMouseWheel(MouseEvent& event) override;

 private:
  class ContextScope;

  void EnsureFontTexture();
  void RenderDrawData(ImDrawData* data, UIDrawContext& context);
  void SetKey(const KeyEvent& event, bool down);
  float Scale() const;
  void PublishInputCapture(bool wants);

  Window* window_;
  const size_t z_order_;
  ImGuiContext* context_ = nullptr;
  Style style_;
  Presenter* presenter_ = nullptr;
  ImmediateDrawer* immediate_drawer_ = nullptr;
  std::unique_ptr<ImmediateTexture> font_texture_;
  std::vector<ImGuiDialog*> dialogs_;
  std::chrono::steady_clock::time_point last_frame_{};
  std::atomic<bool> wants_input_{false};
  std::function<void(bool)> input_capture_callback_;
};

// A dialog of the layer: registers with the drawer while it lives, drawn once per frame.
class ImGuiDialog {
 public:
  virtual ~ImGuiDialog();
  ImGuiDialog(const ImGuiDialog&) = delete;
  ImGuiDialog& operator=(const ImGuiDialog&) = delete;

  ImGuiDrawer* imgui_drawer() const { return imgui_drawer_; }
  // Within the layer's frame, with its context current.
  virtual void OnDraw(ImGuiIO& io) = 0;

 protected:
  explicit ImGuiDialog(ImGuiDrawer* imgui_drawer);

 private:
  ImGuiDrawer* imgui_drawer_;
};

}  // namespace orvix::ui
