#include "orvix/ui/imgui_drawer.h"

#include <algorithm>
#include <cstddef>

#include "orvix/log.h"

namespace orvix::ui {
namespace {

static_assert(sizeof(ImDrawIdx) == 2, "the immediate drawer takes 16-bit indices");
static_assert(sizeof(ImDrawVert) == sizeof(ImmediateVertex) && offsetof(ImDrawVert, pos) == 0 &&
                  offsetof(ImDrawVert, uv) == 8 && offsetof(ImDrawVert, col) == 16,
              "ImGui's vertices are the immediate drawer's");

// ImGui 1.86 reads named keys from io.KeysDown at these slots: the window's key codes.
void MapKeys(ImGuiIO& io) {
  auto map = [&](ImGuiKey key, VirtualKey virtual_key) { io.KeyMap[key] = static_cast<int>(virtual_key); };
  map(ImGuiKey_Tab, VirtualKey::kTab);
  map(ImGuiKey_LeftArrow, VirtualKey::kLeft);
  map(ImGuiKey_RightArrow, VirtualKey::kRight);
  map(ImGuiKey_UpArrow, VirtualKey::kUp);
  map(ImGuiKey_DownArrow, VirtualKey::kDown);
  map(ImGuiKey_PageUp, VirtualKey::kPageUp);
  map(ImGuiKey_PageDown, VirtualKey::kPageDown);
  map(ImGuiKey_Home, VirtualKey::kHome);
  map(ImGuiKey_End, VirtualKey::kEnd);
  map(ImGuiKey_Insert, VirtualKey::kInsert);
  map(ImGuiKey_Delete, VirtualKey::kDelete);
  map(ImGuiKey_Backspace, VirtualKey::kBackspace);
  map(ImGuiKey_Space, VirtualKey::kSpace);
  map(ImGuiKey_Enter, VirtualKey::kReturn);
  map(ImGuiKey_Escape, VirtualKey::kEscape);
  map(ImGuiKey_KeyPadEnter, VirtualKey::kReturn);
  map(ImGuiKey_A, VirtualKey::kA);
  map(ImGuiKey_C, VirtualKey::kC);
  map(ImGuiKey_V, VirtualKey::kV);
  map(ImGuiKey_X, VirtualKey::kX);
  map(ImGuiKey_Y, VirtualKey::kY);
  map(ImGuiKey_Z, VirtualKey::kZ);
}

int MouseButtonIndex(MouseEvent::Button button) {
  switch (button) {
    case MouseEvent::Button::kLeft: return 0;
    case MouseEvent::Button::kRight: return 1;
    case MouseEvent::Button::kMiddle: return 2;
    default: return -1;
  }
}

}  // namespace

// Makes the drawer's context current for a scope and puts the previous one back.
class ImGuiDrawer::ContextScope {
 public:
  explicit ContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ImGuiContext* previous_;
};

ImGuiDrawer::ImGuiDrawer(Window* window, size_t z_order, FontsCallback fonts, StyleCallback style)
    : window_(window), z_order_(z_order) {
  IMGUI_CHECKVERSION();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the layer keeps no file of window positions
  io.LogFilename = nullptr;
  io.BackendPlatformName = "orvix_window";
  io.BackendRendererName = "orvix_immediate_drawer";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  MapKeys(io);
  ImGui::StyleColorsDark();
  if (fonts) fonts(io.Fonts);
  if (style) style(ImGui::GetStyle(), style_);
  ImGui::SetCurrentContext(previous);
  if (window_) window_->AddInputListener(this, static_cast<int32_t>(z_order_));
}

ImGuiDrawer::~ImGuiDrawer() {
  SetPresenter(nullptr);
  if (window_) window_->RemoveInputListener(this);
  {
    ContextScope scope(context_);
    font_texture_.reset();
  }
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::DestroyContext(context_);
  if (previous != context_) ImGui::SetCurrentContext(previous);
}

void ImGuiDrawer::SetPresenter(Presenter* presenter) {
  if (presenter == presenter_) return;
  if (presenter_) presenter_->RemoveUIDrawerFromUIThread(this);
  presenter_ = presenter;
  if (presenter_) presenter_->AddUIDrawerFromUIThread(this, z_order_);
}

void ImGuiDrawer::SetImmediateDrawer(ImmediateDrawer* immediate_drawer) {
  if (immediate_drawer == immediate_drawer_) return;
  // The font texture belongs to the drawer that made it.
  font_texture_.reset();
  ContextScope scope(context_);
  ImGui::GetIO().Fonts->SetTexID(nullptr);
  immediate_drawer_ = immediate_drawer;
}

ImGuiIO& ImGuiDrawer::GetIO() {
  ImGui::SetCurrentContext(context_);
  return ImGui::GetIO();
}

void ImGuiDrawer::AddDialog(ImGuiDialog* dialog) {
  if (!dialog || std::find(dialogs_.begin(), dialogs_.end(), dialog) != dialogs_.end()) return;
  dialogs_.push_back(dialog);
  if (presenter_) presenter_->RequestPaint();
}

void ImGuiDrawer::RemoveDialog(ImGuiDialog* dialog) {
  std::erase(dialogs_, dialog);
  if (presenter_) presenter_->RequestPaint();
}

float ImGuiDrawer::Scale() const {
  const float dpi = window_ ? window_->GetDpi() : 0.0f;
  return dpi > 0 ? dpi / Window::kReferenceDpi : 1.0f;
}

void ImGuiDrawer::EnsureFontTexture() {
  if (font_texture_ || !immediate_drawer_) return;
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  font_texture_ = immediate_drawer_->CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                   ImmediateTextureFilter::kLinear, true, pixels);
  if (!font_texture_) ORVIX_LOG_ERROR(log::core(), "Dialogs: the font texture ({}x{}) could not be made", width, height);
  io.Fonts->SetTexID(font_texture_.get());
}

void ImGuiDrawer::PublishInputCapture(bool wants) {
  if (wants_input_.exchange(wants, std::memory_order_acq_rel) != wants && input_capture_callback_) {
    input_capture_callback_(wants);
  }
}

void ImGuiDrawer::Draw(UIDrawContext& context) {
  if (dialogs_.empty() || !immediate_drawer_) {
    PublishInputCapture(false);
    return;
  }
  ContextScope scope(context_);
  EnsureFontTexture();
  ImGuiIO& io = ImGui::GetIO();
  const float scale = Scale();
  io.DisplaySize = ImVec2(float(context.render_target_width()) / scale, float(context.render_target_height()) / scale);
  io.DisplayFramebufferScale = ImVec2(scale, scale);
  const auto now = std::chrono::steady_clock::now();
  const float delta = last_frame_ == std::chrono::steady_clock::time_point{}
                          ? 1.0f / 60.0f
                          : std::chrono::duration<float>(now - last_frame_).count();
  io.DeltaTime = std::max(delta, 1.0e-4f);
  last_frame_ = now;

  ImGui::NewFrame();
  for (ImGuiDialog* dialog : std::vector(dialogs_)) {
    // A dialog drawn earlier in this frame may have removed another.
    if (std::find(dialogs_.begin(), dialogs_.end(), dialog) != dialogs_.end()) dialog->OnDraw(io);
  }
  ImGui::Render();
  RenderDrawData(ImGui::GetDrawData(), context);
  PublishInputCapture(io.WantCaptureKeyboard || io.WantCaptureMouse);
  // Visible dialogs animate and follow the mouse: keep painting while anything is drawn.
  if (presenter_ && ImGui::GetDrawData()->TotalVtxCount > 0) presenter_->RequestPaint();
}

void ImGuiDrawer::RenderDrawData(ImDrawData* data, UIDrawContext& context) {
  if (!data || data->CmdListsCount == 0) return;
  const ImVec2 origin = data->DisplayPos;
  immediate_drawer_->Begin(context, data->DisplaySize.x, data->DisplaySize.y);
  for (int list_index = 0; list_index < data->CmdListsCount; ++list_index) {
    const ImDrawList* list = data->CmdLists[list_index];
    ImmediateDrawBatch batch;
    batch.vertices = reinterpret_cast<const ImmediateVertex*>(list->VtxBuffer.Data);
    batch.vertex_count = list->VtxBuffer.Size;
    batch.indices = list->IdxBuffer.Data;
    batch.index_count = list->IdxBuffer.Size;
    immediate_drawer_->BeginDrawBatch(batch);
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.UserCallback) {
        if (command.UserCallback != ImDrawCallback_ResetRenderState) command.UserCallback(list, &command);
        continue;
      }
      ImmediateDraw draw;
      draw.primitive_type = ImmediatePrimitiveType::kTriangles;
      draw.count = static_cast<int32_t>(command.ElemCount);
      draw.index_offset = static_cast<int32_t>(command.IdxOffset);
      draw.base_vertex = static_cast<int32_t>(command.VtxOffset);
      draw.texture = static_cast<ImmediateTexture*>(command.GetTexID());
      draw.scissor = true;
      draw.scissor_left = command.ClipRect.x - origin.x;
      draw.scissor_top = command.ClipRect.y - origin.y;
      draw.scissor_width = command.ClipRect.z - command.ClipRect.x;
      draw.scissor_height = command.ClipRect.w - command.ClipRect.y;
      immediate_drawer_->Draw(draw);
    }
    immediate_drawer_->EndDrawBatch();
  }
  immediate_drawer_->End();
}

void ImGuiDrawer::SetKey(const KeyEvent& event, bool down) {
  ContextScope scope(context_);
  ImGuiIO& io = ImGui::GetIO();
  const auto slot = static_cast<size_t>(event.key());
  if (slot < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[slot] = down;
  io.KeyShift = event.modifiers() & kModifierShift;
  io.KeyCtrl = event.modifiers() & kModifierControl;
  io.KeyAlt = event.modifiers() & kModifierAlt;
  io.KeySuper = event.modifiers() & kModifierSuper;
  // A key that is itself a modifier is down while its event says so.
  switch (event.key()) {
    case VirtualKey::kShift: io.KeyShift = down; break;
    case VirtualKey::kControl: io.KeyCtrl = down; break;
    case VirtualKey::kAlt: io.KeyAlt = down; break;
    case VirtualKey::kSuper: io.KeySuper = down; break;
    default: break;
  }
}

// Key events are not marked handled: key binds still see them while a dialog has the keyboard.
void ImGuiDrawer::OnKeyDown(KeyEvent& event) { SetKey(event, true); }
void ImGuiDrawer::OnKeyUp(KeyEvent& event) { SetKey(event, false); }

void ImGuiDrawer::OnTextInput(TextInputEvent& event) {
  ContextScope scope(context_);
  ImGui::GetIO().AddInputCharactersUTF8(event.text().c_str());
}

void ImGuiDrawer::OnMouseDown(MouseEvent& event) {
  ContextScope scope(context_);
  ImGuiIO& io = ImGui::GetIO();
  const float scale = Scale();
  io.MousePos = ImVec2(float(event.x()) / scale, float(event.y()) / scale);
  if (const int button = MouseButtonIndex(event.button()); button >= 0) io.MouseDown[button] = true;
  if (io.WantCaptureMouse) event.set_handled(true);
}

void ImGuiDrawer::OnMouseUp(MouseEvent& event) {
  ContextScope scope(context_);
  ImGuiIO& io = ImGui::GetIO();
  if (const int button = MouseButtonIndex(event.button()); button >= 0) io.MouseDown[button] = false;
  if (io.WantCaptureMouse) event.set_handled(true);
}

void ImGuiDrawer::OnMouseMove(MouseEvent& event) {
  ContextScope scope(context_);
  const float scale = Scale();
  ImGui::GetIO().MousePos = ImVec2(float(event.x()) / scale, float(event.y()) / scale);
}

void ImGuiDrawer::OnMouseWheel(MouseEvent& event) {
  ContextScope scope(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.MouseWheel += event.scroll_y();
  io.MouseWheelH += event.scroll_x();
  if (io.WantCaptureMouse) event.set_handled(true);
}

ImGuiDialog::ImGuiDialog(ImGuiDrawer* imgui_drawer) : imgui_drawer_(imgui_drawer) {
  if (imgui_drawer_) imgui_drawer_->AddDialog(this);
}

ImGuiDialog::~ImGuiDialog() {
  if (imgui_drawer_) imgui_drawer_->RemoveDialog(this);
}

}  // namespace orvix::ui
