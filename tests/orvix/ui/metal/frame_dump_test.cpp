// The frame dump: its schedule's text, and the front buffers of chosen refreshes written as PNG
// files by the presenter's refresh.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "orvix/ui/metal/frame_dump.h"
#include "orvix/ui/metal/metal_presenter_capture.h"
#include "orvix/ui/metal/metal_presenter_flags.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace orvix::ui::metal::test {
namespace {

TEST(FrameDumpScheduleTest, TextsAndTheFramesTheyChoose) {
  struct Case {
    const char* text;
    std::vector<uint64_t> chosen;
    std::vector<uint64_t> passed_over;
  };
  const Case cases[] = {
      {"", {}, {1, 300}},
      {"300", {300, 600, 3000}, {1, 299, 301}},
      {" 1 ", {1, 2, 3}, {0}},
      {"60,120", {60, 120}, {0, 1, 61, 180}},
      {"120, 60 ,60", {60, 120}, {240}},
      {"60,", {60}, {120}},
      {"18446744073709551615", {18446744073709551615ull}, {1}},
  };
  for (const Case& c : cases) {
    const std::optional<FrameDumpSchedule> schedule = ParseFrameDumpSchedule(c.text);
    ASSERT_TRUE(schedule) << c.text;
    for (uint64_t frame : c.chosen) EXPECT_TRUE(schedule->Chooses(frame)) << c.text << ": " << frame;
    for (uint64_t frame : c.passed_over) EXPECT_FALSE(schedule->Chooses(frame)) << c.text << ": " << frame;
  }
  for (const char* refused : {"0", "-300", "every 300", "60,,120", ",", ",60", "60,0", "0x10", "1.5",
                              "18446744073709551616", "60;120"}) {
    EXPECT_FALSE(ParseFrameDumpSchedule(refused)) << refused;
  }
  std::string long_list;
  for (size_t i = 1; i <= FrameDumpSchedule::kMaxListedFrames + 1; ++i) long_list += std::to_string(i) + ",";
  EXPECT_FALSE(ParseFrameDumpSchedule(long_list)) << "a list is bounded";
}

class FrameDumpTest : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("frame_dump_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    presenter_ = NewPresenter();
  }
  void TearDown() override {
    cvars::dump_frames.set("");
    cvars::dump_frames_dir.set("frames");
    presenter_.reset();
    std::filesystem::remove_all(folder_);
    PresenterTest::TearDown();
  }
  struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
  };
  static std::optional<Png> ReadPng(const std::filesystem::path& path) {
    Png png;
    int components = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &png.width, &png.height, &components, 4);
    if (!pixels) return std::nullopt;
    png.rgba.assign(pixels, pixels + size_t(png.width) * png.height * 4);
    stbi_image_free(pixels);
    return png;
  }

  std::filesystem::path folder_;
  std::unique_ptr<PresenterUnderTest> presenter_;
};

// Refreshes 1 to 4 with "2,4" into a folder that does not exist yet: the folder is made, frames 2
// and 4 are written, each the front buffer of its refresh, and the last equals the capture.
TEST_F(FrameDumpTest, ChosenRefreshesAreWrittenAsTheirFrontBuffers) {
  cvars::dump_frames.set("2,4");
  cvars::dump_frames_dir.set((folder_ / "made").string());
  constexpr uint32_t kWidth = 3, kHeight = 2;
  for (uint32_t frame = 1; frame <= 4; ++frame) {
    std::vector<uint32_t> texels(kWidth * kHeight);
    for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | (frame * 40) << 16 | (i * 30) << 8 | i;
    Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, kWidth, kHeight, texels);
    ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), kWidth, kHeight));
  }
  const std::filesystem::path made = folder_ / "made";
  EXPECT_FALSE(std::filesystem::exists(made / "frame_000001.png"));
  EXPECT_FALSE(std::filesystem::exists(made / "frame_000003.png"));
  const std::optional<Png> second = ReadPng(made / "frame_000002.png");
  const std::optional<Png> fourth = ReadPng(made / "frame_000004.png");
  ASSERT_TRUE(second && fourth);
  EXPECT_EQ(fourth->width, int(kWidth));
  EXPECT_EQ(fourth->height, int(kHeight));
  EXPECT_EQ(second->rgba[0], 0) << "frame 2's own picture";
  EXPECT_EQ(second->rgba[2], 80);
  EXPECT_EQ(fourth->rgba[2], 160);

  RawImage captured;
  ASSERT_TRUE(presenter_->CaptureGuestOutput(captured));
  ASSERT_EQ(captured.data.size(), fourth->rgba.size());
  EXPECT_EQ(captured.data, fourth->rgba) << "the dump is the presenter's last texture";
}

// A folder that cannot be made is reported once, however many frames are chosen, and the
// refreshes still succeed.
TEST_F(FrameDumpTest, AnUnusableFolderIsReportedOnce) {
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / "file") << "in the way";
  cvars::dump_frames.set("1");
  cvars::dump_frames_dir.set((folder_ / "file" / "frames").string());
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  EXPECT_EQ(CountLogged("Frame dump: cannot make the folder"), 1u);
}

TEST_F(FrameDumpTest, AScheduleThatCannotBeReadDumpsNothing) {
  cvars::dump_frames.set("every 2");
  cvars::dump_frames_dir.set(folder_.string());
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  EXPECT_EQ(CountLogged("dump_frames \"every 2\" is neither"), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

}  // namespace
}  // namespace orvix::ui::metal::test
