/*
 * Checks the project's own movie container: what the writer produces must parse and decode to the
 * same pixels, and damaged bytes must be refused. Refusal comes at two points: Parse rejects bad
 * headers, rates and frame lengths, while broken runs inside a frame show only when DecodeFrame
 * reads them. The last tests cover RgbaToPlanes, which splits a frame into luma, two half-size
 * chroma planes and alpha, against hand-worked values and then a scalar formula.
 */
#include "orvix/video/movie_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/movie_container/movie_writer.h"

namespace orvix::video {
namespace {

TEST(MovieContainerTest, WrittenFramesDecodeAsTheyWere) {
  const MovieInfo info{16, 8, 5, 30, 1};
  const auto bytes = tarn::tools::SyntheticMovie(info);
  std::string error;
  auto movie = MovieContainer::Parse(bytes, &error);
  ASSERT_TRUE(movie.has_value()) << error;
  EXPECT_EQ(movie->info().width, 16u);
  EXPECT_EQ(movie->info().frame_count, 5u);
  std::vector<uint8_t> rgba(16 * 8 * 4);
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(movie->DecodeFrame(i, rgba));
    EXPECT_EQ(rgba, tarn::tools::SyntheticFrame(16, 8, i)) << i;
  }
  // Frames count from 0, so 5 is one past the last.
  EXPECT_FALSE(movie->DecodeFrame(5, rgba));
  // One pixel short of a frame: the decoder must refuse a buffer that it would overrun.
  std::vector<uint8_t> small(rgba.size() - 4);
  EXPECT_FALSE(movie->DecodeFrame(0, small));
}

TEST(MovieContainerTest, BrokenContainersAreRefused) {
  const auto good = tarn::tools::SyntheticMovie({4, 4, 2, 30, 1});
  // Each case overwrites one byte of a good file, so that a refusal can be put down to that field.
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"magic", 0, 'X'},          {"zero width", 4, 0},        {"zero width high", 5, 0},
      {"frame count", 11, 0x40},  {"zero rate", 12, 0},        {"frame length", 23, 0x7F},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    if (c.offset == 5) bytes[4] = 0;
    // The numerator takes four bytes; clearing the other three makes the whole field zero whatever
    // it held.
    if (c.offset == 12) bytes[13] = bytes[14] = bytes[15] = 0;
    bytes[c.offset] = c.value;
    EXPECT_FALSE(MovieContainer::Parse(bytes, nullptr).has_value()) << c.what;
  }
  EXPECT_FALSE(MovieContainer::Parse({good.begin(), good.begin() + 10}, nullptr).has_value());
  EXPECT_FALSE(MovieContainer::Parse({}, nullptr).has_value());
}

TEST(MovieContainerTest, RatesFromAFrameAnHourToAThousandASecondAreRead) {
  struct Case {
    uint32_t numerator, denominator;
    bool read;
  };
  // The limits apply to the quotient, not to its parts: 2/7200 equals 1/3600 and passes,
  // 1000001/1000 is just over 1000 and fails, and 4294967295 over itself is 1 and passes. A check
  // by cross-multiplying needs 64 bits, since 4294967295 × 3600 does not fit in 32.
  const Case cases[] = {
      {30000, 1001, true},   {1000, 1, true},          {4000, 4, true},         {1, 3600, true},
      {2, 7200, true},       {1001, 1, false},         {1000001, 1000, false},  {1, 3601, false},
      {4294967295u, 1, false}, {1, 4294967295u, false}, {4294967295u, 4294967295u, true},
  };
  for (const Case& c : cases) {
    const auto bytes = tarn::tools::SyntheticMovie({4, 4, 2, c.numerator, c.denominator});
    std::string error;
    EXPECT_EQ(MovieContainer::Parse(bytes, &error).has_value(), c.read) << c.numerator << "/" << c.denominator;
    // The shared range check and the parser must agree on every rate.
    EXPECT_EQ(FrameRateInRange(c.numerator, c.denominator), c.read);
    if (!c.read) {
      EXPECT_EQ(error, "frame rate out of range");
    }
  }
}

TEST(MovieContainerTest, RunsThatMissOrOverrunTheFrameDoNotDecode) {
  auto bytes = tarn::tools::SyntheticMovie({4, 4, 1, 30, 1});
  auto movie = MovieContainer::Parse(bytes, nullptr);
  ASSERT_TRUE(movie);
  // The first run's length byte, right behind the frame length that ends at byte 23.
  const size_t first_run = 24;
  std::vector<uint8_t> rgba(4 * 4 * 4);
  // The frame has 16 pixels: a run of 0 covers none of them and one of 255 goes past the end.
  // Parse still succeeds, as it does not look into the runs.
  for (const uint8_t run : {uint8_t(0), uint8_t(255)}) {
    auto broken = bytes;
    broken[first_run] = run;
    auto m = MovieContainer::Parse(broken, nullptr);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->DecodeFrame(0, rgba)) << int(run);
  }
  EXPECT_TRUE(movie->DecodeFrame(0, rgba));
}

TEST(MovieContainerTest, TheSecondFormCarriesTheAlphaPlaneAndTheSoundTracks) {
  MovieInfo info{6, 3, 2, 25, 1};
  info.alpha = true;
  info.sound_tracks = 3;
  const auto bytes = tarn::tools::SyntheticMovie(info);
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TMV2");
  auto movie = MovieContainer::Parse(bytes, nullptr);
  ASSERT_TRUE(movie);
  EXPECT_TRUE(movie->info().alpha);
  EXPECT_EQ(movie->info().sound_tracks, 3u);
  std::vector<uint8_t> rgba(6 * 3 * 4);
  ASSERT_TRUE(movie->DecodeFrame(1, rgba));
  EXPECT_EQ(rgba, tarn::tools::SyntheticFrame(6, 3, 1, true));
  // The last frame ends exactly where the file does.
  EXPECT_EQ(movie->FrameEnd(1), bytes.size());
  const auto plain = tarn::tools::SyntheticMovie({6, 3, 2, 25, 1});
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), "TMV1") << "the first form while it says all";
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  } cases[] = {{"unknown flag", 20, 0x3}, {"nine tracks", 22, 9}};
  for (const Case& c : cases) {
    auto broken = bytes;
    broken[c.offset] = c.value;
    std::string error;
    EXPECT_FALSE(MovieContainer::Parse(broken, &error)) << c.what;
  }
  // Cut just before byte 22, where the number of sound tracks is stored.
  EXPECT_FALSE(MovieContainer::Parse({bytes.begin(), bytes.begin() + 22}, nullptr)) << "a short second header";
}

TEST(MovieContainerTest, PlanesTakeTheLumaAndTheMeanChromaOfEachTwoByTwo) {
  // A 3 x 3 frame: the odd last column and row pair with themselves.
  const uint8_t white[4] = {255, 255, 255, 40}, red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 0};
  // Rows are white white red, white white red, blue blue blue. The chroma blocks are therefore
  // pure white, red, blue and blue.
  const uint8_t* pixels[9] = {white, white, red, white, white, red, blue, blue, blue};
  std::vector<uint8_t> rgba;
  for (const uint8_t* p : pixels) rgba.insert(rgba.end(), p, p + 4);
  // Pitches wider than the planes: the padding stays as it was.
  std::vector<uint8_t> y(3 * 8, 0xEE), cr(2 * 4, 0xEE), cb(2 * 4, 0xEE), a(3 * 8, 0xEE);
  RgbaToPlanes(rgba, 3, 3, {{y.data(), 8}, {cr.data(), 4}, {cb.data(), 4}, {a.data(), 8}});
  EXPECT_EQ(y[0], 255);
  // (77 × 255 + 128) >> 8 = 77; blue has weight 29 and gives 29 the same way.
  EXPECT_EQ(y[2], 77) << "red";
  EXPECT_EQ(y[16], 29) << "blue";
  EXPECT_EQ(y[3], 0xEE);
  EXPECT_EQ(a[0], 40);
  EXPECT_EQ(a[2], 255);
  EXPECT_EQ(cr[0], 128) << "white has no colour";
  EXPECT_EQ(cb[0], 128);
  // Red gives 128 + 128 = 256, which has to be clamped to 255 or it would wrap to 0.
  EXPECT_EQ(cr[1], 255) << "the red column alone";
  EXPECT_EQ(cb[1], 85);
  // Index 4 is the second chroma row, as the pitch is 4. (−21 × 255 + 128) >> 8 rounds down to
  // −21, and −21 + 128 = 107.
  EXPECT_EQ(cr[4], 107) << "the blue row alone";
  EXPECT_EQ(cb[4], 255);
  EXPECT_EQ(cr[2], 0xEE);
  std::vector<uint8_t> only_y(3 * 3, 0);
  // Planes without a pointer are left out, so luma can be had alone.
  RgbaToPlanes(rgba, 3, 3, {{only_y.data(), 3}, {}, {}, {}});
  EXPECT_EQ(only_y[8], 29);
  RgbaToPlanes(std::span(rgba).first(8), 3, 3, {{only_y.data(), 3}, {}, {}, {}});  // a frame of the wrong size
  EXPECT_EQ(only_y[8], 29);
}

TEST(MovieContainerTest, WidePlanesMatchThePixelByPixelConversion) {
  // Wide enough for the vector loops and their remainders, odd in both extents.
  constexpr uint32_t kW = 37, kH = 5;
  std::vector<uint8_t> rgba(kW * kH * 4);
  uint32_t seed = 7;
  for (uint8_t& b : rgba) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after a short period.
    // The fixed seed gives the same frame on every run.
    b = uint8_t(seed >> 24);
  }
  auto at = [&](uint32_t x, uint32_t y, uint32_t c) { return int32_t(rgba[(y * kW + x) * 4 + c]); };
  auto clamp = [](int32_t v) { return std::clamp(v, 0, 255); };
  // Chroma extents round up: (37 + 1) / 2 = 19 and (5 + 1) / 2 = 3.
  std::vector<uint8_t> y(kW * kH), cr(19 * 3), cb(19 * 3), a(kW * kH);
  RgbaToPlanes(rgba, kW, kH, {{y.data(), kW}, {cr.data(), 19}, {cb.data(), 19}, {a.data(), kW}});
  for (uint32_t py = 0; py < kH; ++py) {
    for (uint32_t px = 0; px < kW; ++px) {
      // The weights add up to 256, so white stays 255; the 128 rounds to nearest.
      ASSERT_EQ(y[py * kW + px], (77 * at(px, py, 0) + 150 * at(px, py, 1) + 29 * at(px, py, 2) + 128) >> 8) << px;
      ASSERT_EQ(a[py * kW + px], at(px, py, 3));
    }
  }
  for (uint32_t cy = 0; cy < 3; ++cy) {
    for (uint32_t cx = 0; cx < 19; ++cx) {
      // In the last column 2 × 18 + 1 = 37 lies outside and becomes 36, so the odd column is
      // paired with itself; rows work alike.
      const uint32_t x1 = std::min(2 * cx + 1, kW - 1), y1 = std::min(2 * cy + 1, kH - 1);
      int32_t m[3];
      for (uint32_t c = 0; c < 3; ++c) m[c] = (at(2 * cx, 2 * cy, c) + at(x1, 2 * cy, c) + at(2 * cx, y1, c) + at(x1, y1, c) + 2) >> 2;
      // The weights add up to 0, so any grey gives exactly 128. The sum can be negative, and the
      // shift then rounds down, which a vector version has to match.
      ASSERT_EQ(cr[cy * 19 + cx], clamp(((128 * m[0] - 107 * m[1] - 21 * m[2] + 128) >> 8) + 128)) << cx << "," << cy;
      ASSERT_EQ(cb[cy * 19 + cx], clamp(((-43 * m[0] - 85 * m[1] + 128 * m[2] + 128) >> 8) + 128)) << cx << "," << cy;
    }
  }
}

}  // namespace
}  // namespace orvix::video
