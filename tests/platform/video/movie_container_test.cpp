#include "orvix/video/movie_container.h"

#include <gtest/gtest.h>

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
  EXPECT_FALSE(movie->DecodeFrame(5, rgba));
  std::vector<uint8_t> small(rgba.size() - 4);
  EXPECT_FALSE(movie->DecodeFrame(0, small));
}

TEST(MovieContainerTest, BrokenContainersAreRefused) {
  const auto good = tarn::tools::SyntheticMovie({4, 4, 2, 30, 1});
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
    if (c.offset == 12) bytes[13] = bytes[14] = bytes[15] = 0;
    bytes[c.offset] = c.value;
    EXPECT_FALSE(MovieContainer::Parse(bytes, nullptr).has_value()) << c.what;
  }
  EXPECT_FALSE(MovieContainer::Parse({good.begin(), good.begin() + 10}, nullptr).has_value());
  EXPECT_FALSE(MovieContainer::Parse({}, nullptr).has_value());
}

TEST(MovieContainerTest, RunsThatMissOrOverrunTheFrameDoNotDecode) {
  auto bytes = tarn::tools::SyntheticMovie({4, 4, 1, 30, 1});
  auto movie = MovieContainer::Parse(bytes, nullptr);
  ASSERT_TRUE(movie);
  const size_t first_run = 24;
  std::vector<uint8_t> rgba(4 * 4 * 4);
  for (const uint8_t run : {uint8_t(0), uint8_t(255)}) {
    auto broken = bytes;
    broken[first_run] = run;
    auto m = MovieContainer::Parse(broken, nullptr);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->DecodeFrame(0, rgba)) << int(run);
  }
  EXPECT_TRUE(movie->DecodeFrame(0, rgba));
}

}  // namespace
}  // namespace orvix::video
