// A title's movie files through FFmpeg: movies written by libavcodec's lossless encoder decode to
// their frames within the 4:2:0 round trip's error, in order and out of it, and files the demuxer
// refuses, cut short, with a codec not taken or out of the bounds are refused with a reason.
#include "orvix/video/ffmpeg_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvix/video/movie_source.h"
#include "tools/movie_container/ffmpeg_writer.h"
#include "tools/movie_container/movie_writer.h"

namespace orvix::video {
namespace {

// Flat 2 × 2 blocks, so that the chroma halving loses nothing but rounding; every block and
// frame differs.
std::vector<uint8_t> BlockFrame(uint32_t width, uint32_t height, uint32_t index, bool alpha) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      const uint32_t bx = x / 2, by = y / 2;
      p[0] = uint8_t(32 + bx * 24);
      p[1] = uint8_t(40 + by * 30 + index * 12);
      p[2] = uint8_t(200 - index * 20);
      p[3] = alpha ? uint8_t(bx * 60) : 255;
    }
  }
  return rgba;
}

std::vector<std::vector<uint8_t>> BlockFrames(const MovieInfo& info) {
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t i = 0; i < info.frame_count; ++i) frames.push_back(BlockFrame(info.width, info.height, i, info.alpha));
  return frames;
}

// The largest difference of any byte.
int MaxError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = a.size() == b.size() ? 0 : 256;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Two conversions through limited-range 4:2:0 and the chroma filter at block edges.
constexpr int kTolerance = 6;

TEST(FfmpegMovieTest, FramesDecodeInAndOutOfOrderWithinTolerance) {
  const MovieInfo written{16, 8, 6, 30, 1};
  const auto frames = BlockFrames(written);
  const auto bytes = tarn::tools::EncodeNutMovie(written, frames);
  ASSERT_FALSE(bytes.empty());
  std::string error;
  auto movie = OpenMovieSource(bytes, &error);
  ASSERT_NE(movie, nullptr) << error;
  const MovieInfo& info = movie->info();
  EXPECT_EQ(info.width, 16u);
  EXPECT_EQ(info.height, 8u);
  EXPECT_EQ(info.frame_count, 6u);
  EXPECT_EQ(info.rate_numerator, 30u);
  EXPECT_EQ(info.rate_denominator, 1u);
  EXPECT_FALSE(info.alpha);
  EXPECT_EQ(movie->size(), bytes.size());
  std::vector<uint8_t> rgba(16 * 8 * 4);
  for (const uint32_t i : {0u, 1u, 2u, 3u, 4u, 5u, 2u, 0u, 5u, 5u, 1u}) {
    ASSERT_TRUE(movie->DecodeFrame(i, rgba)) << i;
    EXPECT_LE(MaxError(rgba, frames[i]), kTolerance) << "frame " << i;
  }
  // Frames lie in the file in order, within it.
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_LE(movie->FrameStart(i), movie->FrameEnd(i));
    EXPECT_LE(movie->FrameEnd(i), bytes.size());
    if (i > 0) {
      EXPECT_GE(movie->FrameStart(i), movie->FrameEnd(i - 1));
    }
  }
  EXPECT_FALSE(movie->DecodeFrame(6, rgba));
  std::vector<uint8_t> small(rgba.size() - 4);
  EXPECT_FALSE(movie->DecodeFrame(0, small));
  // Refusals leave the decoder able to go on.
  ASSERT_TRUE(movie->DecodeFrame(3, rgba));
  EXPECT_LE(MaxError(rgba, frames[3]), kTolerance);
}

TEST(FfmpegMovieTest, AnAlphaPlaneIsDecoded) {
  const MovieInfo written{8, 4, 2, 25, 1, true};
  const auto frames = BlockFrames(written);
  auto movie = OpenFfmpegMovie(tarn::tools::EncodeNutMovie(written, frames), nullptr);
  ASSERT_NE(movie, nullptr);
  EXPECT_TRUE(movie->info().alpha);
  std::vector<uint8_t> rgba(8 * 4 * 4);
  ASSERT_TRUE(movie->DecodeFrame(1, rgba));
  EXPECT_LE(MaxError(rgba, frames[1]), kTolerance);
  EXPECT_EQ(rgba[3], 0);
  EXPECT_NEAR(rgba[(3 * 8 + 7) * 4 + 3], 180, kTolerance);
}

TEST(FfmpegMovieTest, FilesThatAreNoMovieOrOutOfBoundsAreRefused) {
  const MovieInfo small{8, 8, 4, 30, 1};
  const auto good = tarn::tools::EncodeNutMovie(small, BlockFrames(small));
  const auto parsed = OpenFfmpegMovie(good, nullptr);
  ASSERT_NE(parsed, nullptr);
  const uint32_t first_frame = parsed->FrameStart(0);
  const auto raw = tarn::tools::EncodeNutMovie(small, BlockFrames(small), "rawvideo");
  ASSERT_FALSE(raw.empty());
  const MovieInfo wide{kMaxDimension + 2, 2, 1, 30, 1};
  const MovieInfo fast{8, 8, 2, kMaxFramesPerSecond + 1, 1};
  std::vector<uint8_t> garbage = good;
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"garbage", garbage},
      {"header only", {good.begin(), good.begin() + 16}},
      {"cut in the header", {good.begin(), good.begin() + first_frame / 2}},
      {"cut before the first frame", {good.begin(), good.begin() + first_frame}},
      {"codec not taken", raw},
      {"too wide", tarn::tools::EncodeNutMovie(wide, BlockFrames(wide))},
      {"too fast", tarn::tools::EncodeNutMovie(fast, BlockFrames(fast))},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(OpenFfmpegMovie(c.bytes, &error), nullptr) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// A stream format counts no frames: a file cut inside its last frame opens, and that frame is
// refused when decoded (its checksum fails) rather than shown; the others still decode after it.
TEST(FfmpegMovieTest, AFrameCutShortDoesNotDecode) {
  const MovieInfo written{8, 8, 4, 30, 1};
  const auto frames = BlockFrames(written);
  const auto good = tarn::tools::EncodeNutMovie(written, frames);
  std::string error;
  auto whole = OpenFfmpegMovie(good, &error);
  ASSERT_NE(whole, nullptr) << error;
  // Cut halfway into the last frame.
  const uint32_t cut = (whole->FrameStart(3) + whole->FrameEnd(3)) / 2;
  auto movie = OpenFfmpegMovie({good.begin(), good.begin() + cut}, &error);
  ASSERT_NE(movie, nullptr) << error;
  ASSERT_EQ(movie->info().frame_count, 4u);
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(movie->DecodeFrame(i, rgba)) << i;
  EXPECT_FALSE(movie->DecodeFrame(3, rgba));
  ASSERT_TRUE(movie->DecodeFrame(1, rgba));
  EXPECT_LE(MaxError(rgba, frames[1]), kTolerance);
}

TEST(FfmpegMovieTest, TheProjectsContainerIsStillReadAsItself) {
  const MovieInfo info{4, 4, 2, 30, 1};
  auto movie = OpenMovieSource(tarn::tools::SyntheticMovie(info), nullptr);
  ASSERT_NE(movie, nullptr);
  std::vector<uint8_t> rgba(4 * 4 * 4);
  ASSERT_TRUE(movie->DecodeFrame(1, rgba));
  EXPECT_EQ(rgba, tarn::tools::SyntheticFrame(4, 4, 1));
  std::string error;
  EXPECT_EQ(OpenMovieSource({'T', 'M', 'V', '1', 0}, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace orvix::video
