/*
 * Checks the look and the controls of the dialogs: which font files are accepted, how font and
 * style follow the window height, and how controller buttons turn into dialog keys. The font tests
 * write whole, damaged or specially built files, choose each through a setting, and then let Dear
 * ImGui build the atlas, since a bad font would do its harm there. Tests that need a Dear ImGui
 * context make their own with ImGuiContextScope, and ScopedSetting undoes their changes to
 * settings. The pad tests feed button masks to PadKeys, or read a scripted controller through the
 * kernel's input system.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "autopilot.h"
#include "font_file.h"
#include "tests/port/font_builder.h"
#include "orvix/cvar.h"
#include "orvix/input/input_system.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/xam.h"
#include "orvix/ui/imgui_compat.h"
#include "tests/port/probe_test_support.h"
#include "tests/support/guest_memory_fixture.h"
#include "ui_pad.h"
#include "ui_style.h"

namespace tarn::ui {
namespace {

using test::LogCapture;
namespace imgui = orvix::ui::imgui;

// A Dear ImGui context of its own, current while it lives, with the named keys mapped as the
// dialog layer maps them.
class ImGuiContextScope {
 public:
  // previous_ has to be read first, as CreateContext may make the new context current when there
  // is none. Members are initialised in the order they are declared, so previous_ must stay
  // declared before context_.
  ImGuiContextScope() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Each named key is mapped to its own number, so KeysDown can be indexed by the key's place in
    // the list.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  }
  ~ImGuiContextScope() {
    ImGui::DestroyContext(context_);
    // The earlier context may be null, which leaves none current, as before.
    ImGui::SetCurrentContext(previous_);
  }
  ImGuiIO& io() { return ImGui::GetIO(); }
  // The dialog layer's key constants start at kKeyTab and KeyMap starts at 0, so the difference is
  // the index. This holds only while both list the keys in the same order.
  bool KeyDown(int named_key) { return io().KeysDown[io().KeyMap[named_key - imgui::kKeyTab]]; }

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_;
};

class ScopedSetting {
 public:
  // The value to go back to comes from the caller and is not read from the setting, so it has to
  // be the one later tests expect.
  ScopedSetting(std::string name, const std::string& value, std::string restore)
      : name_(std::move(name)), restore_(std::move(restore)) {
    orvix::cvar::SetFlagByName(name_, value);
  }
  ~ScopedSetting() { orvix::cvar::SetFlagByName(name_, restore_); }

 private:
  std::string name_;
  std::string restore_;
};

TEST(TarnDialogFont, FontSizeTextMustBeAFiniteNumber) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // A leading space is accepted, but anything after the number is not. "1e999" is well formed yet
  // overflows to infinity, so it is refused like "inf" and "nan".
  const Case cases[] = {
      {"24", 24.0},  {" 24", 24.0},           {"0", 0.0},        {"-3", -3.0},     {"12.5", 12.5},
      {"24px", {}},  {"24 ", {}},             {"", {}},          {"nan", {}},      {"inf", {}},
      {"-inf", {}},  {"1e999", {}},           {"NAN(1)", {}},    {"px", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseFontSize(c.text), c.value);
  }
  ScopedSetting keep("tarn_ui_font_size", "24", "24");
  EXPECT_FALSE(orvix::cvar::SetFlagByName("tarn_ui_font_size", "inf"));
  // The refused text left 24 in place. A set value prints with six decimals, while default_text
  // below keeps the text as registered.
  EXPECT_EQ(orvix::cvar::GetFlagByName("tarn_ui_font_size"), "24.000000");
  const std::optional<orvix::cvar::FlagInfo> info = orvix::cvar::GetFlagInfo("tarn_ui_font_size");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->type, orvix::cvar::FlagType::kDouble);
  EXPECT_EQ(info->default_text, "24");
  EXPECT_EQ(info->category, "TARN");
}

// A font whose glyph for 'A' is a chain of `levels` composites down to a triangle.
std::string CompositeChain(uint32_t levels) {
  // Glyph 0 is empty, glyph i refers to glyph i + 1, and the triangle comes last. With levels = 2
  // that makes glyph 1 -> 2 -> 3, where 3 is the triangle.
  std::vector<std::string> glyphs = {""};
  for (uint16_t glyph = 1; glyph <= levels; ++glyph) glyphs.push_back(test::CompositeGlyph({uint16_t(glyph + 1)}));
  glyphs.push_back(test::TriangleGlyph());
  return test::BuildFont(glyphs);
}

TEST(TarnDialogFont, AnUnusableFontFileKeepsTheDefaultFontAndTheAtlasBuilds) {
  const std::string font = test::ReadFile(kDefaultDialogFont);
  // The damaged files below are cut from this font, so without it those cases would test nothing.
  ASSERT_FALSE(font.empty()) << "the dialog font " << kDefaultDialogFont << " is missing";
  test::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  // A collection whose first font lies past its end.
  const std::string collection("ttcf\0\1\0\0\0\0\0\1\0\0\x10\0", 16);
  // A plain open of a FIFO for reading blocks until something writes to it, so code that opened
  // the path without checking its kind would hang here.
  const std::filesystem::path fifo = dir.path() / "fifo.ttf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path huge = write("huge.ttf", "");
  // One byte over the limit, the smallest size that has to be refused.
  std::filesystem::resize_file(huge, kFontFileLimit + 1);  // sparse: nothing is read of it
  const std::string triangle = test::TriangleGlyph();
  const auto triangle_size = uint32_t(triangle.size());
  // That is 1056 parts, which must be refused; the test of accepted fonts below uses 31 + 31 * 31
  // = 992.
  const std::vector<uint16_t> fan_of_twos(32, 2), fan_of_threes(32, 3);  // 32 + 32 * 32 parts
  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* reason = "";  // where the rasteriser would fail on its own
  };
  // A TrueType file opens with a 12-byte header and 16-byte table records, so 12 + 16 * 4 keeps
  // four records and no table data. The last argument of BuildFont gives the glyph offsets: {0, 0,
  // size, size / 2} leaves glyph 0 empty and makes glyph 2 end before its start, and {0, 0, size +
  // 4} lets glyph 1 run four bytes past the data.
  const Case cases[] = {
      {"empty", write("empty.ttf", "")},
      {"text", write("text.ttf", "This is not a font.\n")},
      {"the header only", write("header.ttf", font.substr(0, 12))},
      {"the table directory only", write("directory.ttf", font.substr(0, 12 + 16 * 4))},
      {"half", write("half.ttf", font.substr(0, font.size() / 2))},
      {"all but the last byte", write("short.ttf", font.substr(0, font.size() - 1))},
      {"a collection cut short", write("collection.ttc", collection)},
      {"a folder", dir.path()},
      {"a FIFO", fifo},
      {"too large", huge},
      {"a composite glyph that contains itself", write("self.ttf", test::BuildFont({"", test::CompositeGlyph({1})})),
       "a composite glyph contains itself"},
      {"composite glyphs that contain each other",
       write("cycle.ttf", test::BuildFont({"", test::CompositeGlyph({2}), test::CompositeGlyph({3, 1}), triangle})),
       "a composite glyph contains itself"},
      {"composite glyphs nested too deep", write("deep.ttf", CompositeChain(kCompositeDepthLimit + 1)),
       "its composite glyphs nest too deep"},
      {"a composite glyph of too many parts",
       write("parts.ttf", test::BuildFont({"", test::CompositeGlyph(fan_of_twos), test::CompositeGlyph(fan_of_threes),
                                           triangle})),
       "a composite glyph has too many parts"},
      {"a composite glyph whose last part says more follow",
       write("more.ttf", test::BuildFont({"", test::CompositeGlyph({2}, test::kOffsetsInWords | test::kMoreComponents),
                                          triangle})),
       "a composite glyph is cut off"},
      {"a composite glyph that places its part by matching points",
       write("points.ttf", test::BuildFont({"", test::CompositeGlyph({2}, test::kArgumentsInWords), triangle})),
       "a composite glyph places a part by matching points"},
      {"a glyph shorter than its header", write("header_cut.ttf", test::BuildFont({"", triangle.substr(0, 8)})),
       "a glyph is cut off"},
      {"a glyph that ends before it starts",
       write("backwards.ttf", test::BuildFont({"", triangle, triangle}, {0, 0, triangle_size, triangle_size / 2})),
       "its glyph index is out of order"},
      {"a glyph past its table", write("past.ttf", test::BuildFont({"", triangle}, {0, 0, triangle_size + 4})),
       "a glyph lies past its table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case brings an empty atlas, so a font left over from one case cannot
    // hide a failure in the next.
    ImGuiContextScope scope;
    ScopedSetting chosen("tarn_ui_font", c.path.string(), "");
    LogCapture log;
    AddFonts(scope.io().Fonts);
    EXPECT_EQ(scope.io().Fonts->Fonts.Size, 0);
    const std::vector<std::string> lines = log.Lines("TARN: ");
    ASSERT_EQ(lines.size(), 2u);
    // Where the case names no reason, the compared text stops after "cannot be used: ", so
    // whatever reason follows is accepted.
    EXPECT_TRUE(lines[0].starts_with("TARN: dialog font " + c.path.string() + " cannot be used: " + c.reason))
        << lines[0];
    EXPECT_EQ(lines[1], "TARN: no system font found; dialogs keep the SDK's 10 px font");
    // A refused font must leave nothing half added: the rasteriser would meet it in this call.
    EXPECT_TRUE(scope.io().Fonts->Build());
  }
  // The same font whole, under another name, is taken and rasterised.
  ImGuiContextScope scope;
  // The counterpart to the cases above: written by the same helper and chosen in the same way, the
  // undamaged bytes are accepted, so the refusals come from the damage.
  ScopedSetting chosen("tarn_ui_font", write("whole.ttf", font).string(), "");
  AddFonts(scope.io().Fonts);
  ASSERT_EQ(scope.io().Fonts->Fonts.Size, 1);
  ASSERT_TRUE(scope.io().Fonts->Build());
  // FindGlyphNoFallback returns null for a missing glyph instead of the substitute, so this shows
  // that the requested range goes beyond Latin-1.
  EXPECT_NE(scope.io().Fonts->Fonts[0]->FindGlyphNoFallback(U'\u0141'), nullptr);  // Latin Extended-A
}

TEST(TarnDialogFont, CompositeGlyphsWithinTheLimitsAreTakenAndRasterised) {
  test::TempDir dir;
  const std::string triangle = test::TriangleGlyph();
  const std::vector<uint16_t> fan_of_twos(31, 2), fan_of_threes(31, 3);  // 31 + 31 * 31 parts
  // In the shared case glyph 3 is reached twice, directly and through glyph 2, without a cycle; a
  // check that refused every glyph seen before would be wrong. In the last case the font has
  // glyphs 0 to 2, so part 7 does not exist, and part 2 alone still gives a visible shape.
  const std::pair<const char*, std::string> fonts[] = {
      {"a triangle", test::BuildFont({"", triangle})},
      {"composites nested as deep as allowed", CompositeChain(kCompositeDepthLimit)},
      {"a composite of nearly as many parts as allowed",
       test::BuildFont({"", test::CompositeGlyph(fan_of_twos), test::CompositeGlyph(fan_of_threes), triangle})},
      {"a part shared by two composites", test::BuildFont({"", test::CompositeGlyph({3, 2}), test::CompositeGlyph({3}), triangle})},
      {"a part past the glyph count", test::BuildFont({"", test::CompositeGlyph({2, 7}), triangle})},
  };
  for (const auto& [name, bytes] : fonts) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = dir.path() / "font.ttf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before AddFonts reads it. All cases reuse one path, hence the truncation.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ImGuiContextScope scope;
    ScopedSetting chosen("tarn_ui_font", path.string(), "");
    LogCapture log;
    AddFonts(scope.io().Fonts);
    // The message is evaluated only if the check fails, when the log should hold the reason for
    // the refusal.
    ASSERT_EQ(scope.io().Fonts->Fonts.Size, 1) << log.Lines("TARN: ").front();
    ASSERT_TRUE(scope.io().Fonts->Build());
    const ImFontGlyph* glyph = scope.io().Fonts->Fonts[0]->FindGlyphNoFallback(test::kFirstMappedCharacter);
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(glyph->Visible);
  }
}

TEST(TarnDialogFont, TheFontAndStyleFollowTheWindowHeight) {
  ImGuiContextScope scope;
  ImGuiIO& io = scope.io();
  {
    // Size 0: no font, no style scaling, nothing follows the window.
    ScopedSetting off("tarn_ui_font_size", "0", "24");
    const float padding = ImGui::GetStyle().WindowPadding.x;
    AddFonts(io.Fonts);
    ScaleStyle(ImGui::GetStyle());
    EXPECT_EQ(io.Fonts->Fonts.Size, 0);
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, padding);
    // With a font size of 24 this height would give a scale of 1440 / 720 = 2; with size 0 even
    // that changes nothing.
    io.DisplaySize = ImVec2(1280, 1440);
    ApplyWindowScale(io);
    EXPECT_EQ(io.FontGlobalScale, 1.0f);
    EXPECT_EQ(LastWindowScale(), 0.0f);
  }
  {
    ScopedSetting missing("tarn_ui_font", "/nonexistent/font.ttf", "");
    LogCapture log;
    AddFonts(io.Fonts);
    EXPECT_EQ(io.Fonts->Fonts.Size, 0);
    // One line and not two: a path that does not exist is passed over without a "cannot be used"
    // line.
    EXPECT_EQ(log.Lines("TARN: "),
              (std::vector<std::string>{"TARN: no system font found; dialogs keep the SDK's 10 px font"}));
  }
  LogCapture log;
  // Both settings are back at their defaults here, and the calls above added nothing to this
  // atlas, so the default font becomes its first.
  AddFonts(io.Fonts);
  ASSERT_EQ(io.Fonts->Fonts.Size, 1) << "the dialog font " << kDefaultDialogFont << " is missing";
  EXPECT_EQ(io.FontDefault, io.Fonts->Fonts[0]);
  // Rasterised at three times the nominal 24 px and shrunk through FontGlobalScale, so the text
  // stays sharp in larger windows: scale 2 needs 48 px and still shrinks.
  EXPECT_EQ(io.Fonts->ConfigData[0].SizePixels, 72.0f);
  EXPECT_EQ(io.Fonts->ConfigData[0].OversampleH, 2);
  EXPECT_EQ(io.Fonts->ConfigData[0].OversampleV, 2);
  EXPECT_EQ(log.Lines("TARN: "),
            (std::vector<std::string>{std::string("TARN: dialog font ") + kDefaultDialogFont + " at 24 px per 720 window pixels"}));
  const float default_padding = ImGui::GetStyle().WindowPadding.x;
  ScaleStyle(ImGui::GetStyle());
  const float base_padding = ImGui::GetStyle().WindowPadding.x;
  // Dear ImGui's default padding of 8 becomes floor(8 * 24 / 13) = floor(14.77) = 14.
  EXPECT_FLOAT_EQ(base_padding, std::floor(default_padding * 24.0f / 13.0f));

  struct Case {
    float height;
    float scale;
  };
  // The scale is height / 720 but never below 0.5: 100 / 720 would be 0.14. The order goes down
  // and up again because each scale has to start from the base style: a padding of 14 becomes 7,
  // then 28, then 21. Scaling the current values instead would multiply the factors and add up
  // rounding.
  const Case cases[] = {{720, 1.0f}, {360, 0.5f}, {100, 0.5f}, {1440, 2.0f}, {1080, 1.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    io.DisplaySize = ImVec2(1000, c.height);
    ApplyWindowScale(io);
    EXPECT_FLOAT_EQ(io.FontGlobalScale, c.scale * 24.0f / 72.0f);
    EXPECT_EQ(LastWindowScale(), c.scale);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, std::floor(base_padding * c.scale));
  }
  // The same height again: the style is not scaled a second time.
  ImGui::GetStyle().WindowPadding.x = 1234;
  ApplyWindowScale(io);
  EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 1234);
  // No display yet: nothing changes.
  io.DisplaySize = ImVec2(0, 0);
  io.FontGlobalScale = 7;
  ApplyWindowScale(io);
  EXPECT_EQ(io.FontGlobalScale, 7);
}

TEST(TarnPadBridge, ButtonsBecomeDialogKeysAndAClosedDialogReleasesThem) {
  ImGuiContextScope scope;
  ImGuiIO& io = scope.io();
  PadKeys keys;
  using namespace orvix::input;
  LogCapture log;
  spdlog::logger* core = orvix::GetLoggerRaw(orvix::log::core());
  ASSERT_TRUE(core);
  const spdlog::level::level_enum level = core->level();
  // The "controller to dialog keys" lines are read back from the log, so the logger must let debug
  // lines through. The old level is put back after the last update.
  core->set_level(spdlog::level::debug);
  // A held while a message box opens: Enter pressed at once.
  keys.Update(io, uint16_t{kButtonA});
  EXPECT_TRUE(scope.KeyDown(imgui::kKeyEnter));
  EXPECT_FALSE(ImGui::GetCurrentContext()->NavDisableHighlight);
  keys.Update(io, uint16_t{kButtonA | kButtonDpadDown | kButtonDpadRight});
  EXPECT_TRUE(scope.KeyDown(imgui::kKeyDownArrow));
  EXPECT_TRUE(scope.KeyDown(imgui::kKeyRightArrow));
  keys.Update(io, uint16_t{0});
  EXPECT_FALSE(scope.KeyDown(imgui::kKeyEnter));
  EXPECT_FALSE(scope.KeyDown(imgui::kKeyDownArrow));
  // B held when the box closes: Escape released in the next frame.
  keys.Update(io, uint16_t{kButtonB | kButtonDpadUp | kButtonDpadLeft | kButtonX});
  EXPECT_TRUE(scope.KeyDown(imgui::kKeyEscape));
  EXPECT_TRUE(scope.KeyDown(imgui::kKeyUpArrow));
  EXPECT_TRUE(scope.KeyDown(imgui::kKeyLeftArrow));
  // No value means that no dialog reads the pad, unlike 0, which means that no button is held.
  // Both release the keys. previous() goes back to 0, so a button still held when the next box
  // opens counts as newly pressed.
  keys.Update(io, std::nullopt);
  EXPECT_FALSE(scope.KeyDown(imgui::kKeyEscape));
  EXPECT_FALSE(scope.KeyDown(imgui::kKeyUpArrow));
  EXPECT_EQ(keys.previous(), 0);
  // A release alone does not show the cursor.
  ImGui::GetCurrentContext()->NavDisableHighlight = true;
  keys.Update(io, uint16_t{kButtonA});
  // Set again because the press just before cleared it; otherwise the release could not be judged
  // on its own.
  ImGui::GetCurrentContext()->NavDisableHighlight = true;
  keys.Update(io, uint16_t{0});
  EXPECT_TRUE(ImGui::GetCurrentContext()->NavDisableHighlight);
  core->set_level(level);
  // Seven updates log three lines, one for each change from nothing held to something held; adding
  // two directions to a held A logs none. The numbers are the button mask in hexadecimal: 6005 is
  // B, X, up and left together.
  EXPECT_EQ(log.Lines("TARN: controller"),
            (std::vector<std::string>{"TARN: controller to dialog keys 1000", "TARN: controller to dialog keys 6005",
                                      "TARN: controller to dialog keys 1000"}));
}

class TarnPadBridgeInput : public orvix::test::GuestMemoryTest {};

TEST_F(TarnPadBridgeInput, PlayerOnesButtonsAreReadOnlyWhileASystemDialogShows) {
  EXPECT_FALSE(DialogButtons());  // no kernel
  orvix::kernel::KernelState kernel(&memory());
  orvix::input::InputSystem input;
  kernel.set_input_system(&input);
  std::istringstream script("0 A+UP hold 1000");
  input.AddDriver(std::make_unique<autopilot::AutopilotDriver>(*autopilot::ParseScript(script)));
  // The title's input is held back while a dialog shows; the dialogs read past it.
  input.SetActiveCallback([] { return false; });
  // Kernel, input system and a pressed pad are all present now, so only the missing dialog can
  // explain the empty result.
  EXPECT_FALSE(DialogButtons());
  {
    orvix::kernel::xam::SystemDialogScope dialog;
    EXPECT_TRUE(orvix::kernel::xam::vnXamIsUIActive());
    EXPECT_EQ(DialogButtons(), uint16_t(orvix::input::kButtonA | orvix::input::kButtonDpadUp));
  }
  EXPECT_FALSE(orvix::kernel::xam::vnXamIsUIActive());
  EXPECT_FALSE(DialogButtons());
  // input is declared after kernel and so is destroyed first; without this the kernel would be
  // left with a pointer to a dead object.
  kernel.set_input_system(nullptr);
}

TEST(TarnPadBridge, TheBridgeNeedsADrawerAndTurnsOnKeyboardNavigation) {
  EXPECT_FALSE(CreatePadBridge(nullptr));
  orvix::ui::ImGuiDrawer drawer(nullptr, 0);
  std::unique_ptr<orvix::ui::ImGuiDialog> bridge = CreatePadBridge(&drawer);
  ASSERT_TRUE(bridge);
  EXPECT_TRUE(drawer.GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
  EXPECT_TRUE(drawer.has_dialogs());
  // The bridge is listed in the drawer as a dialog while it lives and takes itself out when
  // destroyed, so it has to go before the drawer does.
  bridge.reset();
  EXPECT_FALSE(drawer.has_dialogs());
  // A flag shared by the whole program; the pair of calls below leaves it false again for other
  // tests.
  EXPECT_FALSE(press_start_visible);
  TarnPressStartShown();
  EXPECT_TRUE(press_start_visible);
  TarnPressStartHidden();
  EXPECT_FALSE(press_start_visible);
}

}  // namespace
}  // namespace tarn::ui
