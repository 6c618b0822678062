// The sample title's HUD page drawn by the frame itself: the title's script puts the page on the
// interface owner's main draw layer and writes its caption, the panel pass asks the scene draw for
// the overlay, and the caption's glyphs reach the Metal plug-in every frame and the presented
// picture; with the layer emptied the frames draw no interface at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/render/renderer.h"
#include "game/ui/element_document.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "game/ui/natives/interface_pages.h"
#include "orvix/metal/command_record.h"
#include "orvix/ui/metal/frame_dump.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_flags.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/game/render_metal/reference_image.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_interface.h"

namespace tarn::app::test {
namespace {

// The caption's glyphs: one draw of a quad (two triangles) a glyph of the text the script writes,
// the only draw of that size.
constexpr uint32_t kCaptionVertices = 6 * uint32_t(sizeof(tools::kSampleHudText) - 1);

class SampleHudPageMetalTest : public SampleTitleMetalTest {
 protected:
  // The frames as the main loop runs them; the quad lists that reached the stand-in (the effect's
  // sparks, as many quads as the caption's glyphs in some frames, are drawn otherwise).
  std::vector<render::test::Drawn> RunFrames(uint32_t jobs, uint32_t frames) {
    constexpr std::chrono::microseconds kFramePeriod{16'667};
    orvix::metal::CommandRecorder recorder;
    for (uint32_t frame = 0; frame < frames; ++frame) {
      std::this_thread::sleep_until(next_frame_);
      next_frame_ = std::chrono::steady_clock::now() + kFramePeriod;
      JobRunMain(jobs, 0);
    }
    EXPECT_TRUE(WaitForGpu());
    return render::test::DrawsOf(recorder.Take(), true);  // quad lists
  }
  static size_t CaptionDraws(const std::vector<render::test::Drawn>& draws) {
    return size_t(std::count_if(draws.begin(), draws.end(), [](const render::test::Drawn& d) { return d.count == kCaptionVertices; }));
  }
  // Starts the title and runs spans of frames, before(i) called ahead of span i, with the presenter
  // dumping the last frame of each span at the fixed frame step; the dumped frames, in order.
  std::vector<std::optional<render::test::RgbaImage>> DumpedFrames(const std::vector<uint32_t>& spans,
                                                                    const std::function<void(size_t)>& before) {
    ::tarn_fixed_frame_step.set(1.0 / 60.0);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("sample_hud_frames_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::vector<std::optional<render::test::RgbaImage>> images;
    const uint32_t jobs = Start() != 0 ? orvix::load_shared_be(*g_job_system) : 0u;
    auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
    EXPECT_TRUE(jobs != 0 && presenter != nullptr) << "the title started";
    if (jobs == 0 || presenter == nullptr) return images;
    std::vector<uint64_t> frames;
    std::string chosen;
    uint64_t frame = presenter->guest_output_refresh_count();
    for (const uint32_t span : spans) chosen += std::to_string(frames.emplace_back(frame += span)) + ",";
    orvix::ui::metal::cvars::dump_frames.set(chosen);
    orvix::ui::metal::cvars::dump_frames_dir.set(folder.string());
    for (size_t i = 0; i < spans.size(); ++i) {
      before(i);
      RunFrames(jobs, spans[i]);
    }
    EXPECT_TRUE(presenter->FlushFrameDumps(kFrameDumpFlushBound));
    orvix::ui::metal::cvars::dump_frames.set("");
    orvix::ui::metal::cvars::dump_frames_dir.set("frames");
    ::tarn_fixed_frame_step.set(0.0);
    for (const uint64_t f : frames) images.push_back(render::test::ReadPng(folder / orvix::ui::metal::FrameDumpFileName(f)));
    std::filesystem::remove_all(folder);
    return images;
  }
  std::chrono::steady_clock::time_point next_frame_ = std::chrono::steady_clock::now();
};

TEST_F(SampleHudPageMetalTest, APageOnADrawLayerIsDrawnByEveryFrame) {
  ASSERT_NE(Start(), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  const uint32_t owner = *render::g_element_owner, renderer = *render::g_renderer;
  ASSERT_NE(jobs, 0u);
  ASSERT_NE(owner, 0u);
  ASSERT_NE(renderer, 0u);
  constexpr uint32_t kWarmFrames = 10, kFrames = 20;
  RunFrames(jobs, kWarmFrames);  // the script's start shows the page; the layer's first update lays it out
  const uint32_t main = owner + uint32_t(offsetof(render::ElementOwner, base_draw_layer));
  const render::ElementLayer& layer = core::GuestRef<render::ElementLayer>(main);
  ASSERT_NE(uint32_t(layer.end), uint32_t(layer.begin)) << "the script showed its page";

  const std::vector<render::test::Drawn> draws = RunFrames(jobs, kFrames);
  // The menu's labels of as many letters draw alike.
  EXPECT_EQ(CaptionDraws(draws), SampleInterfaceTextsOfLength(sizeof(tools::kSampleHudText) - 1) * kFrames)
      << "the caption once a frame";
  EXPECT_EQ(core::GuestRef<render::SceneRenderer>(renderer).overlay_request, 0) << "each request drawn and cleared";

  ui::ElementLayerStackPop(main, 1, 0);
  RunFrames(jobs, 2);
  EXPECT_EQ(CaptionDraws(RunFrames(jobs, kFrames)), 0u) << "the page gone, the overlay is no longer asked for";
  EXPECT_EQ(core::GuestRef<render::SceneRenderer>(renderer).overlay_request, 0) << "nothing asked for";
}

// A pixel of the dumped frame that is not the level's sky behind the caption: the sky's colour
// changes from row to row only, so the row's first pixel shows it. The glyphs are blended over it,
// a few steps apart.
bool Lit(const render::test::RgbaImage& image, int32_t x, int32_t y) {
  const uint8_t* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
  const uint8_t* sky = &image.rgba[size_t(y) * image.width * 4];
  int32_t apart = 0;
  for (int c = 0; c < 3; ++c) apart += std::abs(int32_t(p[c]) - int32_t(sky[c]));
  return apart > 3;
}

// The font's coverage of a text laid out from a pen at (0, ascent): each glyph's bitmap out of the
// font's page at its bearing and top, the pen moved by its advance.
struct Coverage {
  int32_t width = 0, height = 0;
  std::vector<float> value;  // 0 to 1, row by row
  float At(int32_t x, int32_t y) const { return value[size_t(y) * size_t(width) + size_t(x)]; }
};
Coverage TextCoverage(const tools::FontFileDesc& font, std::string_view text) {
  int32_t ascent = 0, descent = 0, width = 0;
  for (const char c : text) {
    const tools::FontGlyphDesc& g = font.glyphs.at(font.map.at(uint8_t(c)));
    ascent = std::max(ascent, int32_t(g.top)), descent = std::max(descent, int32_t(g.height) - g.top);
    width += g.advance;
  }
  Coverage out{width, ascent + descent, std::vector<float>(size_t(width) * size_t(ascent + descent), 0.0f)};
  const tools::FontPageDesc& page = font.pages.at(0);
  int32_t pen = 0;
  for (const char c : text) {
    const tools::FontGlyphDesc& g = font.glyphs.at(font.map.at(uint8_t(c)));
    // The texture rectangle takes half a texel of the page's clear border on each side.
    const int32_t u = int32_t(std::lround(g.u_min * page.width + 0.5f)), v = int32_t(std::lround(g.v_min * page.height + 0.5f));
    for (int32_t y = 0; y < g.height; ++y) {
      for (int32_t x = 0; x < g.width; ++x) {
        const int32_t ox = pen + g.left_bearing + x, oy = ascent - g.top + y;
        if (ox < 0 || ox >= out.width) continue;
        out.value[size_t(oy) * size_t(width) + size_t(ox)] += float(page.pixels[size_t(v + y) * page.width + size_t(u + x)]) / 255.0f;
      }
    }
    pen += g.advance;
  }
  return out;
}

// How far a pixel stands from the level's sky behind it (the row's first pixel, as Lit reads it),
// 0 to 1.
double ApartFromSky(const render::test::RgbaImage& image, int32_t x, int32_t y) {
  const uint8_t* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
  const uint8_t* sky = &image.rgba[size_t(y) * image.width * 4];
  int32_t apart = 0;
  for (int c = 0; c < 3; ++c) apart = std::max(apart, std::abs(int32_t(p[c]) - int32_t(sky[c])));
  return apart / 255.0;
}

// How alike the frame's distance from the sky at (left, top) and the coverage are: their
// normalised correlation, 1 when one is the other scaled.
double Likeness(const render::test::RgbaImage& image, const Coverage& c, int32_t left, int32_t top) {
  double sum_i = 0, sum_c = 0, sum_ii = 0, sum_cc = 0, sum_ic = 0;
  const double n = double(c.width) * c.height;
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      const double i = ApartFromSky(image, left + x, top + y), k = c.At(x, y);
      sum_i += i, sum_c += k, sum_ii += i * i, sum_cc += k * k, sum_ic += i * k;
    }
  }
  const double var_i = sum_ii - sum_i * sum_i / n, var_c = sum_cc - sum_c * sum_c / n;
  return var_i > 0 && var_c > 0 ? (sum_ic - sum_i * sum_c / n) / std::sqrt(var_i * var_c) : 0.0;
}

// The caption's glyphs in the frame the presenter dumps are the font's bitmap: somewhere by the
// caption's corner the frame's brightness matches the coverage of the script's text laid out with
// the font's glyphs (letters with their counters and gaps, not filled cells), the pixels the glyphs
// cover whole have the caption's colour, and nothing is lit around the text.
TEST_F(SampleHudPageMetalTest, TheCaptionsGlyphPixelsAreTheFontsBitmap) {
  constexpr uint32_t kFrame = 60;  // past the fade from black
  const std::vector<std::optional<render::test::RgbaImage>> images = DumpedFrames({kFrame}, [](size_t) {});
  ASSERT_EQ(images.size(), 1u);
  const std::optional<render::test::RgbaImage>& image = images[0];
  ASSERT_TRUE(image) << "the frame was dumped";

  const tools::FontFileDesc& font = tools::SampleInterfaceFontDesc();
  const Coverage text = TextCoverage(font, tools::kSampleHudText);
  constexpr int32_t kSearch = 12;  // the layout's pen and baseline lie this near the caption's corner
  ASSERT_GT(int32_t(image->width), tools::kSampleCaptionLeft + kSearch + text.width);
  ASSERT_GT(int32_t(image->height), tools::kSampleCaptionBottom + kSearch);
  double best = -1.0;
  int32_t best_x = 0, best_y = 0;
  for (int32_t y = tools::kSampleCaptionTop - kSearch; y <= tools::kSampleCaptionTop + kSearch; ++y) {
    for (int32_t x = tools::kSampleCaptionLeft - kSearch; x <= tools::kSampleCaptionLeft + kSearch; ++x) {
      if (const double l = Likeness(*image, text, x, y); l > best) best = l, best_x = x, best_y = y;
    }
  }
  EXPECT_GT(best, 0.95) << "the frame's text at " << best_x << ", " << best_y << " against the font's bitmap";

  size_t whole = 0, off_colour = 0, lit_around = 0;
  constexpr int kColourTolerance = 12;
  for (int32_t y = best_y - kSearch; y < best_y + text.height + kSearch; ++y) {
    for (int32_t x = best_x - kSearch; x < best_x + text.width + kSearch; ++x) {
      const bool inside = x >= best_x && x < best_x + text.width && y >= best_y && y < best_y + text.height;
      if (!inside) {
        lit_around += Lit(*image, x, y);
        continue;
      }
      if (text.At(x - best_x, y - best_y) < 1.0f) continue;
      ++whole;
      const uint8_t* p = &image->rgba[(size_t(y) * image->width + size_t(x)) * 4];
      for (int channel = 0; channel < 3; ++channel) {
        off_colour += std::abs(int(p[channel]) - int(tools::kSampleCaptionColour[channel])) > kColourTolerance;
      }
    }
  }
  EXPECT_GT(whole, 100u) << "the glyphs cover pixels whole";
  EXPECT_LE(off_colour, whole / 10) << "of the " << whole << " pixels covered whole, channels off the caption's colour";
  EXPECT_EQ(lit_around, 0u) << "the text stays in its box";
}

// The pixels of a rectangle of the dumped frame that have the marked looks' warm colour: far redder
// than blue, as neither the sky, the grey rows nor the menu's labels are.
size_t WarmPixels(const render::test::RgbaImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  constexpr int32_t kWarm = 80;
  size_t warm = 0;
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      const uint8_t* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
      warm += int32_t(p[0]) - int32_t(p[2]) > kWarm;
    }
  }
  return warm;
}

// The menu as the keys move through it, in the frames the presenter dumps: the list box draws its
// rows through its rows template with the rows' texts; the current control among the buttons and
// the check box shows its focus mark, warm, left of its label, and the others none; the list's
// selected row is warm while the list is the current control, the other rows grey.
TEST_F(SampleHudPageMetalTest, TheCurrentControlsMarkAndTheListsSelectedRowMoveWithTheKeys) {
  struct Step {
    const char* name;
    std::vector<uint32_t> keys;  // before the step's frames
    uint32_t marked;             // the control showing its focus mark, 0 none
    int32_t warm_row;            // -1: none
  };
  const Step steps[] = {
      {"the page shown, the first button current", {}, tools::kSampleInterfaceFirstButtonId, -1},
      {"down to the second button", {kKeyDown}, tools::kSampleInterfaceSecondButtonId, -1},
      {"down into the list, on its selected first row", {kKeyDown}, 0, 0},
      {"down the list", {kKeyDown}, 0, 1},
      {"down its last row and past it, to the check box", {kKeyDown, kKeyDown}, tools::kSampleInterfaceCheckBoxId, -1}};
  constexpr uint32_t kFirstFrames = 60, kStepFrames = 20;  // past the fade from black; the look settled
  std::vector<uint32_t> spans(std::size(steps), kStepFrames);
  spans[0] = kFirstFrames;
  const std::vector<std::optional<render::test::RgbaImage>> images = DumpedFrames(spans, [&](size_t i) {
    for (const uint32_t key : steps[i].keys) PressKey(key);
  });
  ASSERT_EQ(images.size(), std::size(steps));

  const tools::FontFileDesc& font = tools::SampleInterfaceFontDesc();
  constexpr int32_t kPitch = tools::kSampleListRowsTop + tools::kSampleListRowHeight + tools::kSampleListRowSpacing;
  constexpr int32_t kSearch = 12;  // the layout's pen and baseline lie this near the row's corner
  constexpr size_t kWarmRow = 30;  // a warm row's glyphs cover more pixels than this in its colour
  constexpr size_t kWarmMark = 8;  // and the mark's one glyph, a ">", more than this
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].name);
    ASSERT_TRUE(images[i]) << "the frame was dumped";
    const render::test::RgbaImage& image = *images[i];
    for (int32_t row = 0; row < int32_t(std::size(tools::kSampleListRows)); ++row) {
      SCOPED_TRACE(tools::kSampleListRows[row]);
      // The row's text in the font's glyphs by its corner.
      const Coverage text = TextCoverage(font, tools::kSampleListRows[row]);
      const int32_t top = tools::kSampleListRowsTop + row * kPitch;
      double best = -1.0;
      for (int32_t y = std::max(top - kSearch, 0); y <= top + kSearch; ++y) {
        for (int32_t x = tools::kSampleListRowsLeft - kSearch; x <= tools::kSampleListRowsLeft + kSearch; ++x) {
          best = std::max(best, Likeness(image, text, x, y));
        }
      }
      EXPECT_GT(best, 0.9) << "the row's text against the font's bitmap";
      const size_t warm =
          WarmPixels(image, tools::kSampleListRowsLeft, top, tools::kSampleListRowsRight, top + tools::kSampleListRowHeight);
      if (row == steps[i].warm_row) {
        EXPECT_GT(warm, kWarmRow) << "the selected row, warm";
      } else {
        EXPECT_EQ(warm, 0u) << "a row in its normal look";
      }
    }
    for (const tools::SampleMenuRow& control : tools::SampleMenuRows()) {
      if (tools::SampleFocusMarkNodeId(control) == 0) continue;
      SCOPED_TRACE(control.label);
      const size_t warm = WarmPixels(image, tools::kSampleMenuLeft + tools::kSampleFocusMarkLeft, control.top,
                                     tools::kSampleMenuLeft + tools::kSampleFocusMarkRight, control.top + tools::kSampleMenuRowHeight);
      if (control.id == steps[i].marked) {
        EXPECT_GT(warm, kWarmMark) << "the current control's focus mark";
      } else {
        EXPECT_EQ(warm, 0u) << "no mark on a control that is not current";
      }
    }
  }
}

}  // namespace
}  // namespace tarn::app::test
