// The sample title's frames dumped through the frame dump setting while the main loop runs it on the
// Metal plug-in: the files are written by the presenter's own refresh at the swaps, not by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include "game/app/app_entry.h"
#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "game/core/movie_threads.h"
#include "game/render/movie_list_nodes.h"
#include "game/render/movie_object.h"
#include "orvix/console/critical_section.h"
#include "orvix/ui/metal/frame_dump.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_flags.h"
#include "tests/game/render_metal/reference_image.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_interface.h"
#include "tools/data_archive/sample_textures.h"
#include "tools/mesh_stream/sample_scenery.h"

namespace tarn::app::test {
namespace {

using render::test::CompareWithReference;
using render::test::ReadPng;
using render::test::RgbaImage;

struct PixelRect {
  int32_t left, top, right, bottom;  // inclusive
};

// A point of the world as the main camera sees it: across (x), along its look (depth) and up.
std::array<float, 3> CameraSpace(float x, float y, float z) {
  const float d[3] = {x - app::kMainCameraPosition[0], y - app::kMainCameraPosition[1], z - app::kMainCameraPosition[2]};
  const float c = std::cos(app::kMainCameraPitch), s = std::sin(app::kMainCameraPitch);
  return {d[0], c * d[1] - s * d[2], s * d[1] + c * d[2]};
}

// Where a point of the world lands in a frame, in pixels (the view's vertical field of view).
std::array<float, 2> Projected(const RgbaImage& image, float x, float y, float z) {
  const float w = float(image.width), h = float(image.height);
  const float focal = std::tan(tools::kSampleViewFov * 0.5f);
  const std::array<float, 3> v = CameraSpace(x, y, z);
  return {(v[0] / (v[1] * focal * (w / h)) + 1.0f) * 0.5f * w, (1.0f - v[2] / (v[1] * focal)) * 0.5f * h};
}

// The pixels of a frame that a box from (x0, y0, z0), size units along each axis, covers as the main
// camera sees it, widened by a pixel on each side for the rasteriser's pixel centres.
PixelRect ProjectedBox(const RgbaImage& image, float x0, float y0, float z0, float size) {
  float left = float(image.width), right = 0.0f, top = float(image.height), bottom = 0.0f;
  for (uint32_t corner = 0; corner < 8; ++corner) {
    const std::array<float, 2> p = Projected(image, x0 + size * float(corner & 1), y0 + size * float((corner >> 1) & 1),
                                             z0 + size * float((corner >> 2) & 1));
    left = std::min(left, p[0]), right = std::max(right, p[0]), top = std::min(top, p[1]), bottom = std::max(bottom, p[1]);
  }
  constexpr float kEdge = 1.0f;
  return {int32_t(std::floor(left - kEdge)), int32_t(std::floor(top - kEdge)), int32_t(std::ceil(right + kEdge)),
          int32_t(std::ceil(bottom + kEdge))};
}

bool Inside(const PixelRect& r, int32_t x, int32_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// r widened by margin on each side, kept inside the image.
PixelRect Widened(const PixelRect& r, int32_t margin, const RgbaImage& image) {
  return {std::max(r.left - margin, 0), std::max(r.top - margin, 0), std::min(r.right + margin, int32_t(image.width) - 1),
          std::min(r.bottom + margin, int32_t(image.height) - 1)};
}

// The corner view's pixels: the level from above, its movie screen and its sparks among them.
PixelRect CornerView(const RgbaImage& image) {
  const float(&c)[4] = tools::kSampleCornerRect;
  const float w = float(image.width), h = float(image.height);
  return {int32_t(c[0] * w), int32_t(c[1] * h), int32_t((c[0] + c[2]) * w) - 1, int32_t((c[1] + c[3]) * h) - 1};
}

// The effect's sparks rise in a column from the effect object, two units in their second of life
// (some 40 pixels at its distance), a few pixels across.
constexpr float kSparkColumn = 32.0f, kSparkRise = 96.0f, kSparkBelow = 16.0f;
bool InSparksColumn(const RgbaImage& image, uint32_t x, uint32_t y) {
  const std::array<float, 2> at =
      Projected(image, tools::kSampleEffectPosition[0], tools::kSampleEffectPosition[1], tools::kSampleEffectPosition[2]);
  return std::abs(float(x) - at[0]) <= kSparkColumn && float(y) <= at[1] + kSparkBelow && float(y) >= at[1] - kSparkRise;
}
void SparksColumnCopy(const RgbaImage& from, RgbaImage& to) {
  for (uint32_t y = 0; y < to.height; ++y) {
    for (uint32_t x = 0; x < to.width; ++x) {
      if (!InSparksColumn(to, x, y)) continue;
      const size_t at = (size_t(y) * to.width + x) * 4;
      std::copy_n(&from.rgba[at], 4, &to.rgba[at]);
    }
  }
}

class SampleFrameDumpMetalTest : public SampleTitleMetalTest {
 protected:
  void SetUp() override {
    ::tarn_fixed_frame_step.set(1.0 / 60.0);  // the same simulation steps whatever the machine's load
    SampleTitleMetalTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("sample_frame_dump_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override {
    orvix::ui::metal::cvars::dump_frames.set("");
    orvix::ui::metal::cvars::dump_frames_dir.set("frames");
    SampleTitleMetalTest::TearDown();
    ::tarn_fixed_frame_step.set(0.0);
    std::filesystem::remove_all(folder_);
  }
  // Frames one period apart, as the main loop paces them; the clock steps by the fixed step.
  void RunFrames(uint32_t jobs, uint32_t frames) {
    constexpr std::chrono::microseconds kFramePeriod{16'667};
    for (uint32_t frame = 0; frame < frames; ++frame) {
      std::this_thread::sleep_until(next_frame_);
      next_frame_ = std::chrono::steady_clock::now() + kFramePeriod;
      JobRunMain(jobs, 0);
    }
  }

  // Runs the first frame and returns the count of front buffers before it, so that frame n is
  // base + n: the start-up presents once or twice, and its front buffers may reach the presenter
  // after the start-up has returned.
  uint64_t FirstFrameBase(uint32_t jobs, orvix::ui::metal::MetalPresenter& presenter) {
    RunFrames(jobs, 1);
    EXPECT_TRUE(WaitForGpu());
    return presenter.guest_output_refresh_count() - 1;
  }

  // Starts the sample (with or without its movie, on the archive that `archive` makes), runs its
  // frames up to frames[1] with the presenter dumping frames[0] and frames[1] into folder_/frames,
  // and gives the first frame's base.
  void RunAndDumpFrames(bool movie, const uint64_t (&frames)[2], uint64_t& base,
                        const tools::SampleArchiveDesc& archive = {}) {
    ASSERT_NE(StartOn(tools::SampleArchive(archive), movie), 0u);
    const uint32_t jobs = orvix::load_shared_be(*g_job_system);
    ASSERT_NE(jobs, 0u);
    auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
    ASSERT_NE(presenter, nullptr);
    base = FirstFrameBase(jobs, *presenter);
    orvix::ui::metal::cvars::dump_frames.set(std::to_string(base + frames[0]) + "," + std::to_string(base + frames[1]));
    orvix::ui::metal::cvars::dump_frames_dir.set((folder_ / "frames").string());
    RunFrames(jobs, uint32_t(frames[1] - 1));
    ASSERT_TRUE(WaitForGpu());
    ASSERT_TRUE(presenter->FlushFrameDumps(kFrameDumpFlushBound));
  }

  // The frames the presenter dumped into folder_/frames, frame f as base + f; a missing one is a
  // failure and left out.
  template <size_t N>
  std::vector<RgbaImage> ReadDumps(uint64_t base, const uint64_t (&frames)[N]) {
    std::vector<RgbaImage> dumps;
    for (const uint64_t f : frames) {
      std::optional<RgbaImage> dump = ReadPng(folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(base + f));
      if (!dump) {
        ADD_FAILURE() << "frame " << f << " was not dumped";
        continue;
      }
      dumps.push_back(std::move(*dump));
    }
    return dumps;
  }

  // Frame 60 of the sample without its movie, as the presenter dumped it.
  std::optional<RgbaImage> DumpedFrame60(const tools::SampleArchiveDesc& archive = {}) {
    constexpr uint64_t kFrames[] = {30, 60};
    uint64_t base = 0;
    RunAndDumpFrames(false, kFrames, base, archive);
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    return ReadPng(folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(base + kFrames[1]));
  }

  std::filesystem::path folder_;
  std::chrono::steady_clock::time_point next_frame_ = std::chrono::steady_clock::now();
};

// Two frames chosen by number, into a folder that does not exist yet: each is a PNG of the front
// buffer's size, the frames between are not written, and the last one equals the presenter's last
// texture read back.
TEST_F(SampleFrameDumpMetalTest, ChosenFramesAreWrittenAsThePresentersTexture) {
  ASSERT_NE(Start(), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
  ASSERT_NE(presenter, nullptr);
  constexpr uint32_t kWarmFrames = 10;
  constexpr uint32_t kFrames = 20;
  RunFrames(jobs, kWarmFrames);
  ASSERT_TRUE(WaitForGpu());

  const uint64_t base = presenter->guest_output_refresh_count();
  const uint64_t first = base + kFrames / 2, last = base + kFrames;
  orvix::ui::metal::cvars::dump_frames.set(std::to_string(first) + "," + std::to_string(last));
  orvix::ui::metal::cvars::dump_frames_dir.set((folder_ / "frames").string());
  RunFrames(jobs, kFrames);
  ASSERT_TRUE(WaitForGpu());
  ASSERT_EQ(presenter->guest_output_refresh_count(), last) << "one front buffer a frame";
  ASSERT_TRUE(presenter->FlushFrameDumps(kFrameDumpFlushBound)) << "the chosen frames written";

  orvix::ui::RawImage captured;
  ASSERT_TRUE(presenter->CaptureGuestOutput(captured));
  ASSERT_GT(captured.width, 0u);
  size_t written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "frames")) written += entry.is_regular_file();
  EXPECT_EQ(written, 2u) << "only the chosen frames";
  for (const uint64_t frame : {first, last}) {
    const std::optional<RgbaImage> dump = ReadPng(folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(frame));
    ASSERT_TRUE(dump) << "frame " << frame;
    EXPECT_EQ(dump->width, captured.width) << "frame " << frame;
    EXPECT_EQ(dump->height, captured.height) << "frame " << frame;
  }
  const std::optional<RgbaImage> dump = ReadPng(folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(last));
  ASSERT_TRUE(dump);
  const RgbaImage read_back{captured.width, captured.height, captured.data};
  const render::test::ImageComparison comparison =
      CompareWithReference(*dump, read_back, {0, 0}, folder_ / "difference.png");
  EXPECT_TRUE(comparison.matches) << comparison.summary;
}

// The sample title's frames against the references kept beside this file, made by the program's own
// path: the start-up, then the job system's frames one period apart with the clock's fixed step,
// dumped by the presenter's frame dump (counted from the first frame after the start-up). Frame 60 is past the fade from black (a quarter second held,
// half a second faded); by frame 150 the scripted object has moved on. The disc has no movie here:
// a movie's frames follow the real clock, not the fixed step (the next test shows it).
//
// The references are renewed with TARN_RENEW_REFERENCES=1 in the environment: the test then writes
// the frames it dumped over the references and passes. That is right only after a change meant to
// alter the picture (the scene, the sample content, the shaders, the presenter), with the new
// frames checked by eye first; a frame that merely differs is a fault to find, not a reference to
// renew. The tolerance allows the software Vulkan device's rounding at edges, not a moved object.
TEST_F(SampleFrameDumpMetalTest, TheSampleTitlesFramesMatchTheirReferences) {
  constexpr uint64_t kFrames[] = {60, 150};
  uint64_t base = 0;
  ASSERT_NO_FATAL_FAILURE(RunAndDumpFrames(false, kFrames, base));

  const std::filesystem::path references = TARN_SAMPLE_REFERENCES_DIR;
  const char* renew = std::getenv("TARN_RENEW_REFERENCES");
  constexpr render::test::ImageTolerance kTolerance{8, 64};
  for (const uint64_t frame : kFrames) {
    SCOPED_TRACE(frame);
    const std::filesystem::path dumped = folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(base + frame);
    const std::filesystem::path reference = references / ("sample_" + orvix::ui::metal::FrameDumpFileName(frame).string());
    std::optional<RgbaImage> actual = ReadPng(dumped);
    ASSERT_TRUE(actual) << "the frame was dumped";
    if (renew != nullptr && std::string(renew) == "1") {
      std::filesystem::create_directories(references);
      std::filesystem::copy_file(dumped, reference, std::filesystem::copy_options::overwrite_existing);
      continue;
    }
    const std::optional<RgbaImage> expected = ReadPng(reference);
    ASSERT_TRUE(expected) << reference << " is missing";
    ASSERT_EQ(actual->width, expected->width);
    ASSERT_EQ(actual->height, expected->height);
    // The sparks' column is the reference's: from run to run a spark there can be born or retired a
    // frame apart (their random draws share the effect code's sequence with the spawn queue's
    // flush, which takes a script's requests from another job thread), and
    // TheEffectsParticlesRiseFromTheEffectObject checks them on their own.
    SparksColumnCopy(*expected, *actual);
    const std::filesystem::path difference =
        std::filesystem::temp_directory_path() / ("sample_difference_" + std::to_string(frame) + ".png");
    const render::test::ImageComparison comparison = CompareWithReference(*actual, *expected, kTolerance, difference);
    EXPECT_TRUE(comparison.matches) << comparison.summary << "; the difference image is " << difference;
  }
}

// The sample title as `make run` ships it, with the disc's movie playing: the video pass draws its
// frames into the movie's texture before the world view, and nothing it sets may reach the scene.
// Frames 60 and 150 match the references made without the movie everywhere but around the animated
// object, which shows the movie (its frames follow the real clock) and the sparks' column (as in
// the references' own test); the sparks there are as bright as without the movie.
TEST_F(SampleFrameDumpMetalTest, WithTheMoviePlayingTheFramesMatchTheReferencesBesideTheMovie) {
  constexpr uint64_t kFrames[] = {60, 150};
  uint64_t base = 0;
  ASSERT_NO_FATAL_FAILURE(RunAndDumpFrames(true, kFrames, base));

  const std::filesystem::path references = TARN_SAMPLE_REFERENCES_DIR;
  constexpr render::test::ImageTolerance kTolerance{8, 64};
  for (const uint64_t frame : kFrames) {
    SCOPED_TRACE(frame);
    std::optional<RgbaImage> actual =
        ReadPng(folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(base + frame));
    ASSERT_TRUE(actual) << "the frame was dumped";
    const std::optional<RgbaImage> expected =
        ReadPng(references / ("sample_" + orvix::ui::metal::FrameDumpFileName(frame).string()));
    ASSERT_TRUE(expected);
    ASSERT_EQ(actual->width, expected->width);
    ASSERT_EQ(actual->height, expected->height);
    uint32_t bright_sparks = 0;
    constexpr uint8_t kBright = 0xC0;
    // The screen and the turning crate above it lie in a cube as wide as the screen.
    const PixelRect movie =
        Widened(ProjectedBox(*actual, tools::kSampleAnimatedPosition[0], tools::kSampleAnimatedPosition[1],
                             tools::kSampleAnimatedPosition[2], tools::kSampleScreenWidth),
                16, *actual);
    // The corner view shows the screen too.
    const PixelRect corner = CornerView(*actual);
    for (uint32_t y = 0; y < actual->height; ++y) {
      for (uint32_t x = 0; x < actual->width; ++x) {
        const size_t at = (size_t(y) * actual->width + x) * 4;
        if (InSparksColumn(*actual, x, y)) {
          bright_sparks += std::max({actual->rgba[at], actual->rgba[at + 1], actual->rgba[at + 2]}) >= kBright;
        }
        if (Inside(movie, int32_t(x), int32_t(y)) || Inside(corner, int32_t(x), int32_t(y))) {
          std::copy_n(&expected->rgba[at], 4, &actual->rgba[at]);
        }
      }
    }
    EXPECT_GE(bright_sparks, 16u) << "the sparks keep their colours";
    SparksColumnCopy(*expected, *actual);
    const std::filesystem::path difference =
        std::filesystem::temp_directory_path() / ("sample_movie_difference_" + std::to_string(frame) + ".png");
    const render::test::ImageComparison comparison = CompareWithReference(*actual, *expected, kTolerance, difference);
    EXPECT_TRUE(comparison.matches) << comparison.summary << "; the difference image is " << difference;
  }
}

// The point where the ray through pixel (px, py) from the main camera (as Projected sees it) meets
// the plane where coordinate `axis` (0 x, 1 y, 2 z) is `value`. The console's rasteriser takes a
// pixel's sample at its whole coordinates, half a pixel up and left of the pixel's middle.
std::array<float, 3> PixelOnPlane(const RgbaImage& image, uint32_t px, uint32_t py, int axis, float value) {
  const float w = float(image.width), h = float(image.height);
  const float focal = std::tan(tools::kSampleViewFov * 0.5f);
  const float right = (float(px) / w * 2.0f - 1.0f) * focal * (w / h);
  const float up = (1.0f - float(py) / h * 2.0f) * focal;
  // The ray in the world: across, plus the camera's look, plus its up (leaning forward).
  const float c = std::cos(app::kMainCameraPitch), s = std::sin(app::kMainCameraPitch);
  const float ray[3] = {right, c + s * up, -s + c * up};
  const float t = (value - app::kMainCameraPosition[axis]) / ray[axis];
  std::array<float, 3> at{};
  for (int k = 0; k < 3; ++k) at[k] = app::kMainCameraPosition[k] + ray[k] * t;
  return at;
}
std::array<float, 3> PixelOnPlaneY(const RgbaImage& image, uint32_t px, uint32_t py, float plane_y) {
  return PixelOnPlane(image, px, py, 1, plane_y);
}

// The texture's colour at (u, v) as a linear filter over wrapped texels takes it, red, green, blue.
std::array<float, 3> Sampled(tools::SampleTexture texture, const std::vector<uint8_t>& texels, float u, float v) {
  const int32_t kSide = tools::SampleTextureSide(texture);
  const float x = u * kSide - 0.5f, y = v * kSide - 0.5f;
  const auto x0 = int32_t(std::floor(x)), y0 = int32_t(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  std::array<float, 3> out{};
  for (int32_t j = 0; j < 2; ++j) {
    for (int32_t i = 0; i < 2; ++i) {
      const float weight = (i ? fx : 1.0f - fx) * (j ? fy : 1.0f - fy);
      const std::array<uint8_t, 4> t = tools::SampleTexelRgba(texture, texels, uint32_t((x0 + i + kSide) % kSide),
                                                             uint32_t((y0 + j + kSide) % kSide));
      for (int c = 0; c < 3; ++c) out[c] += weight * float(t[c]);
    }
  }
  return out;
}

// The correlation of two series of the same length: 1 when one rises as the other does, 0 for a
// series of one value.
float Correlation(const std::vector<float>& a, const std::vector<float>& b) {
  const auto mean = [](const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0f) / float(v.size()); };
  const float ma = mean(a), mb = mean(b);
  float covariance = 0.0f, va = 0.0f, vb = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) {
    covariance += (a[i] - ma) * (b[i] - mb);
    va += (a[i] - ma) * (a[i] - ma);
    vb += (b[i] - mb) * (b[i] - mb);
  }
  return va > 0.0f && vb > 0.0f ? covariance / std::sqrt(va * vb) : 0.0f;
}

// A face of the first crate by the origin as a frame shows it: every pixel whose sample lies on
// the face (a texel's width from its edges), its brightness (the channels' sum) and the wood
// texture's there, and how many pixels are redder than blue. The front face (y at the crate's
// front) runs its texture coordinates with x and z, the top (z = 1) with x and y.
struct CrateFace {
  std::vector<float> shown, expected;
  uint32_t warm = 0;
};
CrateFace CrateFacePixels(const RgbaImage& image, bool top) {
  const std::vector<uint8_t> wood = tools::SampleTextureTexels(tools::SampleTexture::kWood);
  const tools::SceneryPlacement crate = tools::SampleSceneryPlacements().front();
  const PixelRect box = ProjectedBox(image, crate.x, crate.y, 0.0f, 1.0f);
  const float inside = 1.0f / float(tools::SampleTextureSide(tools::SampleTexture::kWood));
  CrateFace face;
  for (int32_t y = std::max(box.top, 0); y <= box.bottom; ++y) {
    for (int32_t x = std::max(box.left, 0); x <= box.right; ++x) {
      const std::array<float, 3> at = top ? PixelOnPlane(image, uint32_t(x), uint32_t(y), 2, 1.0f)
                                          : PixelOnPlane(image, uint32_t(x), uint32_t(y), 1, crate.y);
      const float u = at[0] - crate.x, v = top ? at[1] - crate.y : at[2];
      if (u < inside || u > 1.0f - inside || v < inside || v > 1.0f - inside) continue;
      const uint8_t* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
      const std::array<float, 3> t = Sampled(tools::SampleTexture::kWood, wood, u, v);
      face.shown.push_back(float(p[0]) + float(p[1]) + float(p[2]));
      face.expected.push_back(t[0] + t[1] + t[2]);
      face.warm += p[0] > p[2] ? 1u : 0u;
    }
  }
  return face;
}

// The crates' planks on the front face of the first crate by the origin: the face's every pixel,
// traced back to the point of the face it shows, against the wood texture sampled there. Lit, the
// pixels keep the texture's pattern: their brightness follows the texture's, and each is redder
// than it is blue, as the planks are. A face without texture coordinates shows one texel and no
// pattern.
TEST_F(SampleFrameDumpMetalTest, TheCratesShowTheTexelsOfTheirPlanks) {
  const std::optional<RgbaImage> image = DumpedFrame60();
  ASSERT_TRUE(image);
  ASSERT_EQ(tools::SampleSceneryPlacements().front().mesh, 0u);
  const CrateFace front = CrateFacePixels(*image, false);
  ASSERT_GE(front.shown.size(), 100u) << "the face's pixels";
  EXPECT_EQ(front.warm, front.shown.size()) << "every pixel redder than blue, as the planks";
  EXPECT_GT(Correlation(front.shown, front.expected), 0.75f) << "the pixels' brightness follows the texture's";
}

// The sun lights every face by how squarely it faces it: it travels mostly down, so the crate's
// top takes more of it than its front does. Each face's brightness over its texture's there: the
// top's is the greater by a tenth and more. Without the sun the two would be alike: both faces
// take the same light cube (the crate's record gives every face one colour) and point light.
TEST_F(SampleFrameDumpMetalTest, TheSunLightsTheCratesTopsMoreThanTheirFronts) {
  const std::optional<RgbaImage> image = DumpedFrame60();
  ASSERT_TRUE(image);
  const auto lit = [](const CrateFace& f) {
    return std::accumulate(f.shown.begin(), f.shown.end(), 0.0f) / std::accumulate(f.expected.begin(), f.expected.end(), 0.0f);
  };
  const CrateFace top = CrateFacePixels(*image, true), front = CrateFacePixels(*image, false);
  ASSERT_GE(top.shown.size(), 20u) << "the top's pixels";
  ASSERT_GE(front.shown.size(), 100u) << "the front's pixels";
  EXPECT_GT(lit(top), 1.1f * lit(front)) << "the top " << lit(top) << ", the front " << lit(front);
}

// The stones, on the right: a quantised mesh (signed 16-bit positions about its box's centre)
// whose draws the vertex shader decodes with the mesh's constant. Each stone's grey pixels lie in
// the rectangle its unit box projects to from the main camera, and every rectangle holds some;
// nothing else around them is grey (a position read as floats, or not decoded, lands elsewhere or
// nowhere).
TEST_F(SampleFrameDumpMetalTest, TheStonesArePaintedWhereTheirBoxesProject) {
  ASSERT_NE(Start(false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
  ASSERT_NE(presenter, nullptr);
  constexpr uint64_t kFrame = 60;
  const uint64_t frame = presenter->guest_output_refresh_count() + kFrame;
  orvix::ui::metal::cvars::dump_frames.set(std::to_string(frame) + ",");
  orvix::ui::metal::cvars::dump_frames_dir.set((folder_ / "frames").string());
  RunFrames(jobs, uint32_t(kFrame));
  ASSERT_TRUE(WaitForGpu());
  ASSERT_TRUE(presenter->FlushFrameDumps(kFrameDumpFlushBound));
  const std::optional<RgbaImage> image = ReadPng(folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(frame));
  ASSERT_TRUE(image);

  std::vector<PixelRect> stones;
  for (const tools::SceneryPlacement& p : tools::SampleSceneryPlacements()) {
    if (p.mesh == 1) stones.push_back(ProjectedBox(*image, p.x, p.y, 0.0f, 1.0f));
  }
  ASSERT_EQ(stones.size(), 3u);
  // A stone's pixel is grey, where the ground's grass and earth, the crates' planks and the sky
  // each lean to a colour.
  const auto painted = [&](int32_t x, int32_t y) {
    const uint8_t* p = &image->rgba[(size_t(y) * image->width + size_t(x)) * 4];
    const int32_t high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
    return high > 16 && (high - low) * 8 <= high;
  };
  // Around the stones: their rectangles' span and a margin as wide as the span.
  PixelRect around = stones[0];
  for (const PixelRect& r : stones) {
    around = {std::min(around.left, r.left), std::min(around.top, r.top), std::max(around.right, r.right),
              std::max(around.bottom, r.bottom)};
  }
  around = Widened(around, std::max(around.right - around.left, around.bottom - around.top), *image);
  std::vector<uint32_t> in_stone(stones.size(), 0);
  uint32_t stray = 0;
  for (int32_t y = around.top; y <= around.bottom; ++y) {
    for (int32_t x = around.left; x <= around.right; ++x) {
      if (!painted(x, y)) continue;
      bool any = false;
      for (size_t s = 0; s < stones.size(); ++s) {
        if (Inside(stones[s], x, y)) ++in_stone[s], any = true;
      }
      stray += any ? 0u : 1u;
    }
  }
  for (size_t s = 0; s < stones.size(); ++s) {
    EXPECT_GT(in_stone[s], 0u) << "stone " << s << " from x " << stones[s].left << " to " << stones[s].right << ", y "
                               << stones[s].top << " to " << stones[s].bottom;
  }
  EXPECT_EQ(stray, 0u) << "painted pixels by the stones but outside their boxes";
}

// The effect object's particles in the presented frames, as the main loop draws them: sparks that
// rise from the object, white-hot as nothing else of the scene is (they add up over the sample
// material's colour). The object stands straight ahead of the camera, which shares its x, below the
// picture's middle; its sparks rise about two units in their second of life, a column a few pixels
// across. The disc has no movie here, as for the references.
TEST_F(SampleFrameDumpMetalTest, TheEffectsParticlesRiseFromTheEffectObject) {
  ASSERT_NE(Start(false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
  ASSERT_NE(presenter, nullptr);
  constexpr uint64_t kFrame = 90;  // past the fade from black and the first particles' life
  const uint64_t base = FirstFrameBase(jobs, *presenter);
  orvix::ui::metal::cvars::dump_frames.set(std::to_string(base + kFrame) + ",");
  orvix::ui::metal::cvars::dump_frames_dir.set((folder_ / "frames").string());
  RunFrames(jobs, uint32_t(kFrame - 1));
  ASSERT_TRUE(WaitForGpu());
  ASSERT_TRUE(presenter->FlushFrameDumps(kFrameDumpFlushBound));
  const std::optional<RgbaImage> frame = ReadPng(folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(base + kFrame));
  ASSERT_TRUE(frame);

  // White-hot: the sky, the ground and the lit crates and stones each keep a channel far below it.
  constexpr uint8_t kBright = 0xC0;
  // The interface's caption, menu and list rows are as bright: their box (with room for the glyphs'
  // edges) is left out.
  const int16_t menu_bottom = int16_t(tools::SampleMenuRows().back().top + tools::kSampleMenuRowHeight);
  constexpr int32_t kRowsBottom = tools::kSampleListRowsTop + int32_t(std::size(tools::kSampleListRows)) *
                                                                  (tools::kSampleListRowsTop + tools::kSampleListRowHeight +
                                                                   tools::kSampleListRowSpacing);
  const PixelRect kCaption{tools::kSampleCaptionLeft - 8, std::min<int32_t>(tools::kSampleCaptionTop, tools::kSampleListRowsTop) - 8,
                           std::max({tools::kSampleCaptionRight, tools::kSampleMenuRight, tools::kSampleListRowsRight}) + 8,
                           std::max<int32_t>(menu_bottom, kRowsBottom) + 8};
  // The corner view shows the sparks again, from above.
  const PixelRect corner = CornerView(*frame);
  uint32_t bright = 0, left = frame->width, right = 0, top = frame->height, bottom = 0;
  for (uint32_t y = 0; y < frame->height; ++y) {
    for (uint32_t x = 0; x < frame->width; ++x) {
      if (Inside(kCaption, int32_t(x), int32_t(y)) || Inside(corner, int32_t(x), int32_t(y))) continue;
      const uint8_t* p = &frame->rgba[(size_t(y) * frame->width + x) * 4];
      if (std::min({p[0], p[1], p[2]}) < kBright) continue;
      ++bright;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(bright, 16u) << "the sparks are drawn";  // a spark's quad is about 9 x 12 pixels
  EXPECT_LT(right - left, 24u) << "one column, from x " << left << " to " << right;
  EXPECT_LT(bottom - top, 48u) << "from y " << top << " to " << bottom;
  const std::array<float, 2> at = Projected(*frame, tools::kSampleEffectPosition[0], tools::kSampleEffectPosition[1],
                                            tools::kSampleEffectPosition[2]);
  EXPECT_LE(float(left), at[0] + 4.0f) << "at the object";
  EXPECT_GE(float(right), at[0] - 4.0f);
  EXPECT_LT(float(top), at[1]) << "rising from the object, at y " << at[1];
  EXPECT_GT(float(bottom), at[1] - 16.0f);
}

// The corner view in the presented frames: the camera object's script made a view in the screen's
// top right corner and queued its map pass and its draw, which the world's pass list keeps over the
// world. The corner shows the level from above, its ground where the main view shows the sky at
// those rows, and it changes with the level (the scripted crate moves on, the walker walks) between
// two frames, where the main view's sky beside it stays as it was.
TEST_F(SampleFrameDumpMetalTest, TheCornerViewShowsTheLevelFromAboveAsItChanges) {
  constexpr uint64_t kFrames[] = {60, 150};
  uint64_t base = 0;
  ASSERT_NO_FATAL_FAILURE(RunAndDumpFrames(false, kFrames, base));
  const std::vector<RgbaImage> dumps = ReadDumps(base, kFrames);
  ASSERT_EQ(dumps.size(), std::size(kFrames));
  const RgbaImage& first = dumps[0];
  const PixelRect corner = Widened(CornerView(first), -1, first);  // clear of the rasteriser's edges
  // Beside it, at its upper half's rows (above the horizon): the main view's sky, left of the corner
  // and right of the list's rows.
  const PixelRect beside{tools::kSampleListRowsRight + 16, corner.top, corner.left - 8, (corner.top + corner.bottom) / 2};
  ASSERT_LT(beside.left, beside.right);
  const auto sky = [](const uint8_t* p) { return p[2] > p[0] && p[2] > p[1]; };
  const auto count = [&](const RgbaImage& image, const PixelRect& r, auto&& test) {
    uint32_t n = 0, all = 0;
    for (int32_t y = r.top; y <= r.bottom; ++y) {
      for (int32_t x = r.left; x <= r.right; ++x, ++all) n += test(x, y, &image.rgba[(size_t(y) * image.width + size_t(x)) * 4]) ? 1u : 0u;
    }
    return std::pair{n, all};
  };
  for (const RgbaImage& d : dumps) {
    const auto [sky_in_corner, in_corner] = count(d, corner, [&](int32_t, int32_t, const uint8_t* p) { return sky(p); });
    EXPECT_LT(sky_in_corner * 20, in_corner) << "the corner shows the ground, not the sky";
    const auto [sky_beside, all_beside] = count(d, beside, [&](int32_t, int32_t, const uint8_t* p) { return sky(p); });
    EXPECT_EQ(sky_beside, all_beside) << "beside it the main view's sky";
  }
  const auto changed = [&](int32_t x, int32_t y, const uint8_t* p) {
    return std::memcmp(p, &first.rgba[(size_t(y) * first.width + size_t(x)) * 4], 4) != 0;
  };
  EXPECT_GE(count(dumps[1], corner, changed).first, 64u) << "the level moved in the corner";
  EXPECT_EQ(count(dumps[1], beside, changed).first, 0u) << "the sky beside it did not";
}

// The animated object's pose in the presented frames: its clip, played again and again, turns the
// crate on its skeleton's second node (the crate on the first stands), so dumps a few frames apart
// differ around the object. The disc has no movie here.
TEST_F(SampleFrameDumpMetalTest, TheAnimatedObjectsCrateTurnsWithItsClip) {
  ASSERT_NE(Start(false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
  ASSERT_NE(presenter, nullptr);
  // Past the clip's first second: a clip played once would hold its last pose by then.
  constexpr uint64_t kFrames[] = {150, 157, 164};
  const uint64_t base = FirstFrameBase(jobs, *presenter);
  std::string list;
  for (const uint64_t f : kFrames) list += std::to_string(base + f) + ",";
  orvix::ui::metal::cvars::dump_frames.set(list);
  orvix::ui::metal::cvars::dump_frames_dir.set((folder_ / "frames").string());
  RunFrames(jobs, uint32_t(kFrames[2] - 1));
  ASSERT_TRUE(WaitForGpu());
  ASSERT_TRUE(presenter->FlushFrameDumps(kFrameDumpFlushBound));
  const std::vector<RgbaImage> dumps = ReadDumps(base, kFrames);
  ASSERT_EQ(dumps.size(), std::size(kFrames));
  const RgbaImage& first = dumps[0];
  // Where the object stands, with room for its pose around its box.
  const PixelRect window =
      Widened(ProjectedBox(first, tools::kSampleAnimatedPosition[0], tools::kSampleAnimatedPosition[1],
                           tools::kSampleAnimatedPosition[2], 1.0f),
              32, first);
  uint32_t changed = 0;
  for (uint32_t y = uint32_t(window.top); y <= uint32_t(window.bottom); ++y) {
    for (uint32_t x = uint32_t(window.left); x <= uint32_t(window.right); ++x) {
      const size_t at = (size_t(y) * first.width + x) * 4;
      bool differs = false;
      for (const RgbaImage& d : dumps) differs = differs || std::memcmp(&d.rgba[at], &first.rgba[at], 4) != 0;
      changed += differs ? 1u : 0u;
    }
  }
  EXPECT_GE(changed, 32u) << "the turning crate changes the picture around the object";
}

// The walker's legs in the presented frames, drawn through the generated programs with their skin
// palette: where the walker stands once it has arrived, its legs swing with its clip, so the
// pixels about its feet change from dump to dump; each changed pixel is lit in both dumps (a leg
// drawn by a stale node matrix lands nowhere, or black).
TEST_F(SampleFrameDumpMetalTest, TheWalkersLegsSwingLitWhereItArrived) {
  // Past the walk's 120 steps; a quarter of the clip apart, a leg forward in one and under the
  // hips in the other.
  constexpr uint64_t kFrames[] = {170, 177};
  uint64_t base = 0;
  RunAndDumpFrames(false, kFrames, base);
  if (HasFatalFailure()) return;
  const std::vector<RgbaImage> dumps = ReadDumps(base, kFrames);
  ASSERT_EQ(dumps.size(), std::size(kFrames));
  const float reach = tools::kSampleWalkerLegLength;  // the legs' swing stays within their length
  const PixelRect legs = ProjectedBox(dumps[0], tools::kSampleAgentGoal[0] - reach * 0.5f,
                                      tools::kSampleAgentGoal[1] - reach * 0.5f, 0.0f, reach);
  const auto lit = [](const RgbaImage& image, size_t at) {
    return std::max({image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]}) > 24;
  };
  uint32_t changed = 0, dark = 0;
  for (int32_t y = legs.top; y <= legs.bottom; ++y) {
    for (int32_t x = legs.left; x <= legs.right; ++x) {
      const size_t at = (size_t(y) * dumps[0].width + size_t(x)) * 4;
      if (std::memcmp(&dumps[0].rgba[at], &dumps[1].rgba[at], 4) == 0) continue;
      ++changed;
      dark += lit(dumps[0], at) && lit(dumps[1], at) ? 0u : 1u;
    }
  }
  EXPECT_GE(changed, 32u) << "the legs swing about the walker's feet, x " << legs.left << " to " << legs.right
                          << ", y " << legs.top << " to " << legs.bottom;
  EXPECT_EQ(dark, 0u) << "of " << changed << " changed pixels";
}

// The animated object's movie in the presented frames: once the movie threads have put the movie's
// texture into the stage of the object's own material, the frames the presenter dumps show it
// where the object is drawn: around the object, the pixels that change from dump to dump, as the
// movie's frames go by, lie in one small patch. Elsewhere the scripted object moves on.
TEST_F(SampleFrameDumpMetalTest, TheAnimatedObjectShowsItsMovieAsItsFramesGoBy) {
  ASSERT_NE(Start(), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
  ASSERT_NE(presenter, nullptr);
  // Whether a listed movie's bound slot shows its texture, read under the movie list's lock.
  const auto bound = [this] {
    const uint32_t lock = core::g_movie_list_lock.address();
    orvix::console::RtlEnterCriticalSection(lock);
    bool shows = false;
    uint32_t walked = 0;
    for (uint32_t node = At<core::MovieThreadContext>(*core::g_movie_context).slots; node != 0 && ++walked < 64;
         node = At<core::MovieSlot>(node).next) {
      const core::MovieSlot& n = At<core::MovieSlot>(node);
      if (n.movie == 0u || n.scene_object == 0u) continue;
      const render::MaterialRecord* level = render::MovieBoundLevel(n.scene_object, n.scene_level);
      const render::TextureSlot* slot = level != nullptr ? render::MovieBoundSlot(*level, n.material_slot) : nullptr;
      shows = shows || (slot != nullptr && slot->fallback == At<render::MovieObject>(n.movie).texture);
    }
    orvix::console::RtlLeaveCriticalSection(lock);
    return shows;
  };
  constexpr uint32_t kMostFrames = 600;
  uint32_t ran = 0;
  for (; ran < kMostFrames && !bound(); ran += 10) RunFrames(jobs, 10);
  ASSERT_TRUE(bound()) << "no movie shown on a material after " << ran << " frames";
  RunFrames(jobs, 10);  // the frames drawn while the binding was made are past

  // Eight dumps two frames apart: about half a second of the movie at 30 frames a second.
  constexpr uint32_t kDumps = 8, kApart = 2;
  const uint64_t base = presenter->guest_output_refresh_count();
  std::string list;
  for (uint32_t d = 1; d <= kDumps; ++d) list += std::to_string(base + d * kApart) + (d < kDumps ? "," : "");
  orvix::ui::metal::cvars::dump_frames.set(list);
  orvix::ui::metal::cvars::dump_frames_dir.set((folder_ / "frames").string());
  RunFrames(jobs, kDumps * kApart);
  ASSERT_TRUE(WaitForGpu());
  ASSERT_TRUE(presenter->FlushFrameDumps(kFrameDumpFlushBound));
  std::vector<RgbaImage> dumps;
  for (uint32_t d = 1; d <= kDumps; ++d) {
    std::optional<RgbaImage> dump = ReadPng(folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(base + d * kApart));
    ASSERT_TRUE(dump) << "dump " << d;
    dumps.push_back(std::move(*dump));
  }

  const RgbaImage& first = dumps[0];
  const auto pixel = [](const RgbaImage& image, uint32_t x, uint32_t y) {
    uint32_t p;
    std::memcpy(&p, &image.rgba[(size_t(y) * image.width + x) * 4], sizeof(p));
    return p;
  };
  // Where the object stands: its screen and the turning crate above it, with room around them.
  constexpr int32_t kAround = 16;
  const PixelRect window =
      Widened(ProjectedBox(first, tools::kSampleAnimatedPosition[0], tools::kSampleAnimatedPosition[1],
                           tools::kSampleAnimatedPosition[2], tools::kSampleScreenWidth),
              kAround, first);
  uint32_t changed = 0, left = first.width, right = 0, top = first.height, bottom = 0;
  for (uint32_t y = uint32_t(window.top); y <= uint32_t(window.bottom); ++y) {
    for (uint32_t x = uint32_t(window.left); x <= uint32_t(window.right); ++x) {
      bool differs = false;
      for (const RgbaImage& d : dumps) differs = differs || pixel(d, x, y) != pixel(first, x, y);
      if (!differs) continue;
      ++changed;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  ASSERT_GT(changed, 0u) << "the movie's frames change the picture";
  // The object's screen is about 100 pixels across at its distance; what is around it holds still.
  constexpr uint32_t kPatch = 160;
  EXPECT_LT(right - left, kPatch) << "from x " << left << " to " << right;
  EXPECT_LT(bottom - top, kPatch) << "from y " << top << " to " << bottom;
  // The object's two parts both change: the movie's screen, the lower, and the crate that turns with
  // the clip above it. The screen is the band of changed rows at the bottom of the patch.
  const auto row_changed = [&](uint32_t y) {
    for (uint32_t x = left; x <= right; ++x) {
      for (const RgbaImage& d : dumps) {
        if (pixel(d, x, y) != pixel(first, x, y)) return true;
      }
    }
    return false;
  };
  uint32_t band_top = bottom;
  while (band_top > top && row_changed(band_top - 1)) --band_top;
  uint32_t band_left = right, band_right = left;
  for (uint32_t y = band_top; y <= bottom; ++y) {
    for (uint32_t x = left; x <= right; ++x) {
      bool differs = false;
      for (const RgbaImage& d : dumps) differs = differs || pixel(d, x, y) != pixel(first, x, y);
      if (differs) band_left = std::min(band_left, x), band_right = std::max(band_right, x);
    }
  }
  // The screen's middle shows several of the movie's frames.
  std::set<uint32_t> colours;
  for (const RgbaImage& d : dumps) colours.insert(pixel(d, (band_left + band_right) / 2, (band_top + bottom) / 2));
  EXPECT_GE(colours.size(), 3u) << "colours at the screen's middle, x " << band_left << " to " << band_right
                                << ", y " << band_top << " to " << bottom;

  // The movie's frames lie on the screen by its texture coordinates: each frame's gradient runs
  // from its first row, at the screen's top, to its last, at the bottom, so the brightness of the
  // screen's pixels follows the row of the frame that each shows (the bar's column aside).
  const float ax = tools::kSampleAnimatedPosition[0], ay = tools::kSampleAnimatedPosition[1];
  const float az = tools::kSampleAnimatedPosition[2] + tools::kSampleScreenLift;
  std::vector<float> shown, row;
  std::array<std::vector<float>, 3> channels;
  for (uint32_t y = uint32_t(window.top); y <= uint32_t(window.bottom); ++y) {
    for (uint32_t x = uint32_t(window.left); x <= uint32_t(window.right); ++x) {
      const std::array<float, 3> at = PixelOnPlaneY(first, x, y, ay);
      const float u = (at[0] - ax) / tools::kSampleScreenWidth, v = 1.0f - (at[2] - az) / tools::kSampleScreenHeight;
      constexpr float kInside = 0.05f;
      if (u < kInside || u > 1.0f - kInside || v < kInside || v > 1.0f - kInside) continue;
      const uint8_t* p = &first.rgba[(size_t(y) * first.width + x) * 4];
      shown.push_back(float(p[0]) + float(p[1]) + float(p[2]));
      row.push_back(v);
      for (uint32_t c = 0; c < 3; ++c) channels[c].push_back(float(p[c]));
    }
  }
  ASSERT_GE(shown.size(), 100u) << "the screen's pixels";
  EXPECT_GT(Correlation(shown, row), 0.8f) << "the frame's rows run down the screen";
  // The frame's colours, lit: its red runs from 0 at the first row to 255 at the last, its green
  // (16 a frame) and its blue (64) are the same over the frame. So on the screen red follows the
  // row, and green and blue hold still (the bar's column and the filtered rows aside).
  const auto spread = [](const std::vector<float>& v) {
    std::vector<float> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() * 95 / 100] - sorted[sorted.size() * 5 / 100];
  };
  EXPECT_GT(Correlation(channels[0], row), 0.9f) << "the frame's red gradient is the screen's red";
  EXPECT_GT(spread(channels[0]), 60.0f) << "red runs down the screen";
  EXPECT_LE(spread(channels[1]), 6.0f) << "green is the frame's constant green";
  EXPECT_LE(spread(channels[2]), 6.0f) << "blue is the frame's constant blue";
}

// Whether the way from p toward the sun (against its travel) meets the box from (x0, y0, 0), size
// units a side.
bool SunBlockedBy(const std::array<float, 3>& p, float x0, float y0, float size) {
  const float(&d)[3] = tools::kSampleSunDirection;
  const float lo[3] = {x0, y0, 0.0f}, hi[3] = {x0 + size, y0 + size, size};
  float near = 0.0f, far = 1e9f;
  for (int k = 0; k < 3; ++k) {
    const float step = -d[k];  // toward the sun
    if (std::abs(step) < 1e-6f) {
      if (p[k] < lo[k] || p[k] > hi[k]) return false;
      continue;
    }
    float t0 = (lo[k] - p[k]) / step, t1 = (hi[k] - p[k]) / step;
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0), far = std::min(far, t1);
  }
  return near <= far;
}

// The sun casting: the scenery's boxes cast their shadows on the ground through the shadow pass's
// cascades and the ground's pixel program's look-up of the shadow map. Around the first crate,
// each ground pixel that no box covers is traced back to the ground and divided by the ground
// texture's brightness there: those whose way to the sun a box blocks are the darker by a fifth
// and more than those beside them. A map that kept the farthest caster, a look-up in the wrong
// quarter or depth, or none, leaves the two alike.
TEST_F(SampleFrameDumpMetalTest, TheSunsCastersDarkenTheGroundWhereTheirShadowsFall) {
  tools::SampleArchiveDesc casting;
  casting.sun_casts = true;
  const std::optional<RgbaImage> image = DumpedFrame60(casting);
  ASSERT_TRUE(image);
  const std::vector<uint8_t> ground = tools::SampleTextureTexels(tools::SampleTexture::kGround);
  const float per_unit = tools::kSampleGroundTiles / (2.0f * tools::kSampleGroundMeshHalfSize);
  const std::vector<tools::SceneryPlacement> placements = tools::SampleSceneryPlacements();
  std::vector<PixelRect> covered;
  for (const tools::SceneryPlacement& p : placements)
    covered.push_back(ProjectedBox(*image, p.x, p.y, 0.0f, 1.0f));
  const PixelRect corner = CornerView(*image);
  double sum[2] = {}, count[2] = {};
  for (uint32_t y = 0; y < image->height; ++y) {
    for (uint32_t x = 0; x < image->width; ++x) {
      if (Inside(corner, int32_t(x), int32_t(y)) || InSparksColumn(*image, x, y)) continue;
      if (std::any_of(covered.begin(), covered.end(), [&](const PixelRect& r) { return Inside(r, int32_t(x), int32_t(y)); }))
        continue;
      const std::array<float, 3> at = PixelOnPlane(*image, x, y, 2, 0.0f);
      const bool near_a_box = std::any_of(placements.begin(), placements.end(), [&](const tools::SceneryPlacement& p) {
        return std::abs(at[0] - p.x - 0.5f) <= 2.5f && std::abs(at[1] - p.y - 0.5f) <= 2.5f;
      });
      if (!near_a_box) continue;
      const std::array<float, 3> t = Sampled(tools::SampleTexture::kGround, ground, at[0] * per_unit, at[1] * per_unit);
      const uint8_t* c = &image->rgba[(size_t(y) * image->width + x) * 4];
      const bool shadowed = std::any_of(placements.begin(), placements.end(), [&](const tools::SceneryPlacement& p) {
        return SunBlockedBy(at, p.x, p.y, 1.0f);
      });
      sum[shadowed] += (double(c[0]) + c[1] + c[2]) / std::max(1.0, double(t[0]) + t[1] + t[2]);
      count[shadowed] += 1.0;
    }
  }
  ASSERT_GE(count[1], 50.0) << "ground pixels in the boxes' shadows";
  ASSERT_GE(count[0], 500.0) << "ground pixels beside them";
  const double in = sum[1] / count[1], out = sum[0] / count[0];
  EXPECT_LT(in, 0.8 * out) << "in the shadow " << in << ", beside it " << out;
}

}  // namespace
}  // namespace tarn::app::test
