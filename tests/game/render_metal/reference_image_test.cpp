// The reference-image comparison on small images: the tolerance per channel, the bound on
// differing pixels, sizes that differ, and the difference image of a failure.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/game/render_metal/reference_image.h"

namespace tarn::render::test {
namespace {

// A 3x2 grey image; the shade of pixel i is 40 i.
RgbaImage Greys() {
  // The largest shade is 40 * 5 = 200, so the bytes do not wrap, and changes of 3 either way to
  // pixels 1 and 4 do not either.
  RgbaImage image{3, 2, {}};
  for (uint8_t i = 0; i < 6; ++i) image.rgba.insert(image.rgba.end(), {uint8_t(40 * i), uint8_t(40 * i), uint8_t(40 * i), 255});
  return image;
}

// Gives each test an empty folder for its files and removes it afterwards. The process id in the
// name keeps test processes running at the same time apart.
class ReferenceImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("reference_image_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path Difference() const { return folder_ / "difference.png"; }

  std::filesystem::path folder_;
};

TEST_F(ReferenceImageTest, TheToleranceAndTheBoundOnDifferingPixels) {
  struct Case {
    const char* what;
    // Two pixels change in every case but the first, so bounds of 0, 1 and 2 fall below and at the
    // count.
    int change;        // added to the green of pixels 1 and 4
    ImageTolerance tolerance;
    size_t differing;
    bool matches;
  };
  const Case cases[] = {
      {"the same image", 0, {0, 0}, 0, true},
      {"within the channel tolerance", 2, {2, 0}, 0, true},
      {"one past it, none may differ", 3, {2, 0}, 2, false},
      {"one past it, two may differ", 3, {2, 2}, 2, true},
      {"one past it, one may differ", -3, {2, 1}, 2, false},
  };
  for (const Case& c : cases) {
    // A failing case leaves its image behind; without this the next case, which expects none,
    // would find it.
    std::filesystem::remove(Difference());
    RgbaImage actual = Greys();
    for (size_t pixel : {1, 4}) actual.rgba[pixel * 4 + 1] = uint8_t(actual.rgba[pixel * 4 + 1] + c.change);
    const ImageComparison result = CompareWithReference(actual, Greys(), c.tolerance, Difference());
    EXPECT_TRUE(result.sizes_match) << c.what;
    EXPECT_EQ(result.differing_pixels, c.differing) << c.what;
    // Holds for the change of 2 as well, which counts no pixel as differing.
    EXPECT_EQ(result.largest_difference, std::abs(c.change)) << c.what;
    EXPECT_EQ(result.matches, c.matches) << c.what << ": " << result.summary;
    EXPECT_EQ(std::filesystem::exists(Difference()), !c.matches) << c.what << ": a difference image only on failure";
  }
}

// The difference image shows where: the differing pixels red, the others the reference dimmed.
TEST_F(ReferenceImageTest, TheDifferenceImageMarksTheDifferingPixels) {
  RgbaImage actual = Greys();
  // Byte 19 is the alpha of pixel 4, going from 255 to 0 while its colours stay equal.
  actual.rgba[4 * 4 + 3] = 0;  // alpha counts too
  // The empty braces take the default tolerance: 2 a channel, and no pixel may differ.
  const ImageComparison result = CompareWithReference(actual, Greys(), {}, Difference());
  ASSERT_FALSE(result.matches);
  EXPECT_NE(result.summary.find(Difference().string()), std::string::npos) << result.summary;
  const std::optional<RgbaImage> difference = ReadPng(Difference());
  // Stops the test here, since the lines below dereference the optional.
  ASSERT_TRUE(difference);
  ASSERT_EQ(difference->width, 3u);
  ASSERT_EQ(difference->height, 2u);
  for (size_t pixel = 0; pixel < 6; ++pixel) {
    const uint8_t* d = &difference->rgba[pixel * 4];
    if (pixel == 4) {
      EXPECT_EQ((std::array{d[0], d[1], d[2], d[3]}), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    } else {
      // The three equal channels sum to 120 * pixel, and a twelfth of that is 10 * pixel: pixel 5
      // has shade 200 and comes out as 50.
      EXPECT_EQ(d[0], uint8_t(40 * pixel / 4)) << pixel;
      EXPECT_EQ(d[0], d[1]);
      EXPECT_EQ(d[3], 255);
    }
  }
}

TEST_F(ReferenceImageTest, ImagesOfOtherSizesNeverMatch) {
  RgbaImage wider = Greys();
  // Both shapes take 24 bytes, so only the comparison of width and height can tell them apart.
  wider.width = 2, wider.height = 3;  // the same bytes, another shape
  RgbaImage short_data = Greys();
  // Two pixels of data under an unchanged 3x2 size, which only the byte count reveals.
  short_data.rgba.resize(8);
  for (const RgbaImage& actual : {wider, short_data}) {
    // This tolerance would accept any pixel values, so a mismatch can come only from the sizes.
    const ImageComparison result = CompareWithReference(actual, Greys(), {255, 100}, Difference());
    EXPECT_FALSE(result.sizes_match);
    EXPECT_FALSE(result.matches) << result.summary;
  }
  EXPECT_FALSE(std::filesystem::exists(Difference()));
}

TEST_F(ReferenceImageTest, OnlyPngFilesAreRead) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // ReadPng opens the file.
  std::ofstream(folder_ / "text.png") << "not a picture";
  EXPECT_FALSE(ReadPng(folder_ / "text.png"));
  EXPECT_FALSE(ReadPng(folder_ / "missing.png"));
}

}  // namespace
}  // namespace tarn::render::test
