/*
 * Draws the launcher's screen with Dear ImGui in software and turns clicks, keys, drops and close
 * requests into launcher calls. The dialog layer calls the panel's OnDraw, which reads the
 * launcher's state afresh and draws hero, panel, chooser and alert in that order; the presenter
 * then hands the painted picture to the surface. What is open is the launcher's state, and the
 * ImGui popups are made to follow it. Presenter, drawers, textures and panel refer to one another
 * without owning, so teardown has to undo the construction in a fixed order.
 */
#include "launcher/launcher_window.h"

#include <imgui.h>

#include "launcher/pictures.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace tarn::launcher {

namespace {

namespace fs = std::filesystem;

constexpr float kWidth = kWindowWidth;
constexpr float kHeight = kWindowHeight;
constexpr float kHeroHeight = kWidth * 0.625f;
constexpr float kPanelInset = 22;
// The panel overlaps the foot of the hero by 40: the hero is 760 * 0.625 = 475 high, so the panel
// runs from 435 to 580 - 20 = 560.
constexpr float kPanelTop = kHeroHeight - 40;
constexpr float kPanelBottomInset = 20;
constexpr float kPlayWidth = 145;
constexpr float kTitleWidth = 456;
constexpr float kTitleHeight = 247;
constexpr size_t kDialogOrder = 0;

const ImVec4 kBackground(0.035f, 0.09f, 0.11f, 1);
const ImVec4 kAccent(0.47f, 0.90f, 0.87f, 1);
const ImVec4 kPanelFill(0.045f, 0.1f, 0.12f, 1);
const ImVec4 kPlayColor(0.1f, 0.58f, 0.6f, 1);

constexpr const char* kSansFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSansBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kMonoBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
// Latin-1 and the ellipsis of the button and status texts.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0};

// Null when the file is not there, so that the caller can fall back; ImGui itself may assert on a
// missing font file. The atlas keeps the glyph ranges by pointer until it is built, so they must
// outlive this call.
ImFont* AddFont(ImFontAtlas* atlas, const char* file, float size) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return nullptr;
  return atlas->AddFontFromFileTTF(file, size, nullptr, kGlyphRanges);
}

// The alpha given here replaces the colour's own fourth component instead of scaling it.
ImU32 Color(const ImVec4& color, float alpha = 1) { return ImGui::GetColorU32(ImVec4(color.x, color.y, color.z, alpha)); }

// `width` by `height` scaled proportionally to fit the box at `origin` of `box`, centred.
void DrawFitted(ImDrawList* list, orvix::ui::ImmediateTexture* texture, ImVec2 origin, ImVec2 box) {
  // Also keeps a side of zero out of the divisions below.
  if (!texture || !texture->width() || !texture->height()) return;
  // The smaller ratio wins, so that neither side leaves the box: 1520 by 1000 in 760 by 475 takes
  // min(0.5, 0.475), giving 722 by 475 with 19 free on the left and right.
  const float scale = std::min(box.x / float(texture->width()), box.y / float(texture->height()));
  const ImVec2 size(float(texture->width()) * scale, float(texture->height()) * scale);
  const ImVec2 start(origin.x + (box.x - size.x) / 2, origin.y + (box.y - size.y) / 2);
  list->AddImage(static_cast<ImTextureID>(texture), start, ImVec2(start.x + size.x, start.y + size.y));
}

// Null when the bundle lacks the file or it cannot be decoded; the window then draws without that
// picture.
std::unique_ptr<orvix::ui::ImmediateTexture> LoadTexture(orvix::ui::ImmediateDrawer& drawer,
                                                         const std::optional<fs::path>& file) {
  if (!file) return nullptr;
  const std::optional<Picture> picture = loadPicture(*file);
  if (!picture) return nullptr;
  return drawer.CreateTexture(picture->width, picture->height, orvix::ui::ImmediateTextureFilter::kLinear, false,
                              picture->pixels.data());
}

// An unset or relative HOME gives the root, so the chooser starts from an absolute path.
std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home == '/' ? fs::path(home) : fs::path("/");
}

}  // namespace

orvix::ui::Presenter::SurfacePaintConnectResult SoftwarePresenter::ConnectOrReconnectPaintingToSurfaceFromUIThread(
    orvix::ui::Surface& surface, uint32_t width, uint32_t height, bool, bool& is_vsync_implicit_out) {
  // Painting needs ShowImage of this surface class, so a surface of another kind is refused. The
  // pointer is borrowed and is cleared again on disconnection.
  surface_ = dynamic_cast<orvix::ui::MacNSViewSurface*>(&surface);
  if (!surface_) return SurfacePaintConnectResult::kFailure;
  width_ = width;
  height_ = height;
  is_vsync_implicit_out = false;
  return SurfacePaintConnectResult::kSuccess;
}

orvix::ui::Presenter::PaintResult SoftwarePresenter::PaintAndPresentImpl(bool execute_ui_drawers) {
  if (!surface_ || !width_ || !height_) return PaintResult::kNotPresented;
  orvix::ui::RawImage picture;
  picture.Resize(width_, height_);
  if (execute_ui_drawers) {
    orvix::ui::SoftwareUIDrawContext context(*this, picture);
    ExecuteUIDrawersFromUIThread(context);
  }
  // Shown before the move below, which leaves the local picture without its pixels.
  surface_->ShowImage(picture);
  lastPaint_ = std::move(picture);
  return PaintResult::kPresented;
}

// The window's content, drawn once per frame of the dialog layer.
class LauncherWindow::Panel final : public orvix::ui::ImGuiDialog {
 public:
  // Fonts and pictures are held by reference, so the panel must be gone before the window's
  // members are.
  Panel(orvix::ui::ImGuiDrawer* drawer, Launcher& launcher, const LauncherWindow::Fonts& fonts,
        const LauncherWindow::Pictures& pictures)
      : ImGuiDialog(drawer), launcher_(launcher), fonts_(fonts), pictures_(pictures), chooser_(HomeFolder()) {}

  void OnDraw(ImGuiIO& io) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kBackground);
    ImGui::Begin("TARN Recomp", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // The window took them at Begin; the chooser and the alerts keep the usual padding.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    DrawHero();
    DrawPanel();
    DrawChooser();
    DrawAlert();
    ImGui::End();
  }

 private:
  // Shapes and pictures go to the draw list in screen coordinates, hence the added origin; text
  // uses the cursor, which counts from the window's corner.
  void DrawHero() {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 end(origin.x + kWidth, origin.y + kHeroHeight);
    DrawFitted(list, pictures_.background.get(), origin, ImVec2(kWidth, kHeroHeight));
    // The shade over the picture: darker to the left, and towards the panel at the bottom.
    list->AddRectFilledMultiColor(origin, end, Color({0, 0, 0, 1}, 0.68f), Color({0, 0, 0, 1}, 0.05f),
                                  Color({0, 0, 0, 1}, 0.05f), Color({0, 0, 0, 1}, 0.68f));
    const ImVec4 floor(0.025f, 0.055f, 0.065f, 1);
    // The corner colours run clockwise from the top left, so this shade is clear at the top and
    // 0.9 opaque at the bottom.
    list->AddRectFilledMultiColor(origin, end, Color(floor, 0), Color(floor, 0), Color(floor, 0.9f),
                                  Color(floor, 0.9f));

    ImGui::PushFont(fonts_.label);
    ImGui::SetCursorPos(ImVec2(28, 24));
    ImGui::TextColored(kAccent, "TARN / RECOMP");
    const std::string version = launcher_.versionLine();
    // Right-aligned by its measured width, so the label font must already be pushed: a text 100
    // wide starts at 760 - 28 - 100 = 632.
    ImGui::SetCursorPos(ImVec2(kWidth - 28 - ImGui::CalcTextSize(version.c_str()).x, 24));
    ImGui::TextColored(ImVec4(1, 1, 1, 0.72f), "%s", version.c_str());
    ImGui::PopFont();

    if (pictures_.title) {
      // The box is centred on a height of 220, as is the text drawn below when the picture is
      // absent.
      DrawFitted(list, pictures_.title.get(), ImVec2(origin.x + 45, origin.y + 220 - kTitleHeight / 2),
                 ImVec2(kTitleWidth, kTitleHeight));
      return;
    }
    ImGui::PushFont(fonts_.title);
    const char* title = "DUSKLINE\nIRONVALE";
    const float height = ImGui::CalcTextSize(title).y;
    ImGui::SetCursorPos(ImVec2(45, 220 - height / 2));
    ImGui::TextColored(kAccent, "%s", title);
    ImGui::PopFont();
  }

  void DrawPanel() {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 start(origin.x + kPanelInset, origin.y + kPanelTop);
    const ImVec2 end(origin.x + kWidth - kPanelInset, origin.y + kHeight - kPanelBottomInset);
    list->AddRectFilled(start, end, Color(kPanelFill), 12);
    list->AddRect(start, end, Color(kAccent, 0.26f), 12, 0, 1);

    // Content starts at 22 + 18 = 40 and is 760 - 80 = 680 wide, the same margin on both sides.
    const float left = kPanelInset + 18;
    const float width = kWidth - 2 * left;
    ImGui::SetCursorPos(ImVec2(left, kPanelTop + 17));
    // The group makes each new line start at this x; without it the lines after the first would
    // fall back to the window's left edge.
    ImGui::BeginGroup();
    ImGui::PushFont(fonts_.label);
    ImGui::TextColored(kAccent, "INSTALACIÓN");
    ImGui::PopFont();
    ImGui::PushFont(fonts_.status);
    ImGui::PushTextWrapPos(left + width);
    ImGui::TextUnformatted(launcher_.status().c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, kAccent);
    // ImGui takes a fraction, so a progress of 50 becomes 0.5; the empty overlay text suppresses
    // its default percentage.
    ImGui::ProgressBar(static_cast<float>(launcher_.progress() / 100), ImVec2(width, 6), "");
    ImGui::PopStyleColor();

    ImGui::BeginDisabled(!launcher_.chooseEnabled());
    if (ImGui::Button("Seleccionar ISO o carpeta…")) {
      launcher_.selectMedia();
      // Asked again because the launcher decides whether a selection starts. The chooser is opened
      // at the folder it already stands in, so browsing resumes there.
      if (launcher_.choosing()) chooser_.open(chooser_.folder());
    }
    ImGui::EndDisabled();
    ImGui::SameLine(0, 12);
    ImGui::BeginDisabled(!launcher_.playEnabled());
    ImGui::PushStyleColor(ImGuiCol_Button, kPlayColor);
    if (ImGui::Button("Play Game", ImVec2(kPlayWidth, 0))) launcher_.launchGame();
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    ImGui::EndGroup();
  }

  void DrawChooser() {
    constexpr const char* kTitle = "Selecciona tu ISO de TARN o la carpeta extraída";
    if (!launcher_.choosing()) return;
    // The launcher's choosing flag is the authority: should ImGui have closed the popup by itself,
    // it is opened again while the flag holds.
    if (!ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
    ImGui::SetNextWindowSize(ImVec2(kWidth - 80, kHeight - 80));
    ImGui::SetNextWindowPos(ImVec2(40, 40));
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) return;
    ImGui::TextUnformatted(chooser_.folder().c_str());
    if (ImGui::Button("..")) chooser_.up();
    // A negative height means up to that distance from the bottom, here one and a half button rows
    // for the two buttons.
    ImGui::BeginChild("entries", ImVec2(0, -ImGui::GetFrameHeightWithSpacing() * 1.5f), true);
    std::optional<fs::path> chosen;
    for (size_t i = 0; i < chooser_.entries().size(); ++i) {
      const ChooserEntry& entry = chooser_.entries()[i];
      const std::string label = entry.name + (entry.folder ? "/" : "");
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(label.c_str(), chooser_.selected() == i, ImGuiSelectableFlags_AllowDoubleClick)) {
        chooser_.select(i);
        // Activating an entry can change the list being walked. The loop therefore reads the size
        // afresh on each pass, and the entry reference is not used after this point.
        if (ImGui::IsMouseDoubleClicked(0)) chosen = chooser_.activate(i);
      }
      ImGui::PopID();
      if (chosen || chooser_.entries().empty()) break;
    }
    ImGui::EndChild();
    // Without a choice the popup stays open, since it closes only on a chosen path or a cancel.
    if (ImGui::Button("Preparar")) chosen = chooser_.choice();
    ImGui::SameLine();
    const bool cancelled = ImGui::Button("Cancelar");
    if (chosen || cancelled) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // The launcher is called after EndPopup, so its state changes outside the popup's begin and
    // end pair. A choice takes precedence over a cancel.
    if (chosen) {
      launcher_.chooseMedia(*chosen);
    } else if (cancelled) {
      launcher_.cancelSelection();
    }
  }

  void DrawAlert() {
    const Alert* alert = launcher_.alert();
    if (!alert) return;
    // Each alert is a popup of its own, so that one shown after another opens afresh.
    if (alert != shownAlert_) {
      shownAlert_ = alert;
      ++alertNumber_;
    }
    // ImGui shows the part before ### as the title and derives the identity from the rest, so two
    // alerts with the same message still differ by their number.
    const std::string id = alert->message + "###alert" + std::to_string(alertNumber_);
    if (!ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
    ImGui::SetNextWindowPos(ImVec2(kWidth / 2, kHeight / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(320, 0), ImVec2(kWidth - 80, kHeight - 80));
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
      return;
    }
    ImGui::PushTextWrapPos(kWidth - 120);
    if (!alert->informative.empty()) ImGui::TextUnformatted(alert->informative.c_str());
    ImGui::PopTextWrapPos();
    std::optional<size_t> answer;
    // With no buttons given, the single OK answers with index 0.
    const std::vector<std::string> buttons = alert->buttons.empty() ? std::vector<std::string>{"OK"} : alert->buttons;
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      if (ImGui::Button(buttons[i].c_str())) answer = i;
    }
    if (answer) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (answer) {
      // Forgotten before answering, because the next alert may lie at the same address and would
      // otherwise pass for this one and keep its number. The old alert pointer is not read after
      // the answer.
      shownAlert_ = nullptr;
      launcher_.answerAlert(*answer);
    }
  }

  Launcher& launcher_;
  const LauncherWindow::Fonts& fonts_;
  const LauncherWindow::Pictures& pictures_;
  FileChooser chooser_;
  const Alert* shownAlert_ = nullptr;
  uint64_t alertNumber_ = 0;
};

LauncherWindow::LauncherWindow(orvix::ui::WindowedAppContext& context, Launcher& launcher)
    : launcher_(launcher), window_(orvix::ui::Window::Create(context, "TARN Recomp")) {
  // Without a window the remaining members stay empty; open then returns false and the destructor
  // skips what was never made.
  if (!window_) return;
  window_->SetDesiredLogicalSize(kWindowWidth, kWindowHeight);
  window_->SetResizable(false);
  window_->AddListener(this);
  // One below kDialogOrder, the order given to the dialog layer.
  window_->AddInputListener(this, -1);
  imgui_ = std::make_unique<orvix::ui::ImGuiDrawer>(
      window_.get(), kDialogOrder,
      [&fonts = fonts_](ImFontAtlas* atlas) {
        // The status font comes first because the other two fall back to it, and it falls back to
        // ImGui's built-in font. On a system without the DejaVu files all three are thus the same
        // font, never null.
        fonts.status = AddFont(atlas, kSansFont, 16);
        if (!fonts.status) fonts.status = atlas->AddFontDefault();
        fonts.label = AddFont(atlas, kMonoBoldFont, 11);
        if (!fonts.label) fonts.label = fonts.status;
        fonts.title = AddFont(atlas, kSansBoldFont, 36);
        if (!fonts.title) fonts.title = fonts.status;
      },
      [](ImGuiStyle& style, orvix::ui::Style&) {
        style.FrameRounding = 6;
        style.FramePadding = ImVec2(14, 8);
        style.Colors[ImGuiCol_PopupBg] = kPanelFill;
        style.Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.5f);
      });
  imgui_->SetImmediateDrawer(&drawer_);
  imgui_->SetPresenter(&presenter_);
  drawer_.SetPresenter(&presenter_);
  const Bundle& bundle = launcher_.setup().bundle;
  // Textures are made by the drawer, so this waits until the drawer has its presenter.
  pictures_.background = LoadTexture(drawer_, bundle.resource("LauncherBackground", "webp"));
  pictures_.title = LoadTexture(drawer_, bundle.resource("LauncherTitle", "png"));
  panel_ = std::make_unique<Panel>(imgui_.get(), launcher_, fonts_, pictures_);
  // Last, so that painting through the window finds the panel and its pictures in place.
  window_->SetPresenter(&presenter_);
}

LauncherWindow::~LauncherWindow() {
  // The panel goes first: it is a dialog of the ImGui drawer and refers to the fonts and pictures.
  panel_.reset();
  pictures_ = {};  // made by the drawer, gone before it
  if (imgui_) {
    imgui_->SetPresenter(nullptr);
    imgui_->SetImmediateDrawer(nullptr);
  }
  imgui_.reset();
  if (window_) {
    // Members are destroyed in reverse order of declaration, so the presenter dies before the
    // window; the window must let go of it here. The listeners are removed for the same reason, as
    // this object is going away.
    window_->SetPresenter(nullptr);
    window_->RemoveInputListener(this);
    window_->RemoveListener(this);
  }
}

bool LauncherWindow::open() { return window_ && window_->Open(); }

bool LauncherWindow::OnCloseRequested(orvix::ui::UIEvent&) {
  // Closing the window quits, as far as quitting is allowed; the window goes with the loop.
  launcher_.requestQuit();
  return false;
}

void LauncherWindow::OnFileDropped(orvix::ui::FileDropEvent& event) { launcher_.dropMedia(event.path()); }

void LauncherWindow::OnKeyDown(orvix::ui::KeyEvent& event) {
  // Return acts as the Play button, but not beneath an alert or the chooser, where it would start
  // the game behind a modal popup.
  if (event.key() != orvix::ui::VirtualKey::kReturn || launcher_.alert() || launcher_.choosing()) return;
  if (launcher_.playEnabled()) launcher_.launchGame();
}

}  // namespace tarn::launcher
