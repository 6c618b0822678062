/*
 * Sets display modes and checks the record the title receives, field by field and then byte by
 * byte, restoring the process-wide mode after each test.
 */
#include "orvix/kernel/video_mode.h"

#include <gtest/gtest.h>

namespace orvix::kernel {
namespace {

TEST(VideoModeTest, QueryFillsTheRecordFromTheDisplayMode) {
  const VideoMode saved = GetVideoMode();
  struct Case {
    VideoMode mode;
    uint32_t widescreen, hi_def;
  };
  // 1280 × 720 and 1920 × 1080 count as both wide and high definition, 640 × 480 (4:3) as neither.
  const Case cases[] = {
      {{1280, 720, 60.0f}, 1, 1},
      {{640, 480, 59.94f}, 0, 0},
      {{1920, 1080, 50.0f}, 1, 1},
  };
  for (const Case& c : cases) {
    SetVideoMode(c.mode);
    X_VIDEO_MODE record;
    // Filled with ones beforehand, so the zero checked below must come from the query.
    record.reserved[2] = 0xFFFFFFFF;
    VdQueryVideoMode(&record);
    EXPECT_EQ(uint32_t(record.display_width), c.mode.display_width);
    EXPECT_EQ(uint32_t(record.display_height), c.mode.display_height);
    EXPECT_EQ(float(record.refresh_rate), c.mode.refresh_rate);
    EXPECT_EQ(uint32_t(record.is_interlaced), 0u);
    EXPECT_EQ(uint32_t(record.is_widescreen), c.widescreen);
    EXPECT_EQ(uint32_t(record.is_hi_def), c.hi_def);
    EXPECT_EQ(uint32_t(record.video_standard), kVideoStandardNtscU);
    EXPECT_EQ(uint32_t(record.reserved[2]), 0u);
  }
  SetVideoMode(saved);
}

TEST(VideoModeTest, TheRecordIsBigEndian) {
  const VideoMode saved = GetVideoMode();
  SetVideoMode({1280, 720, 60.0f});
  X_VIDEO_MODE record;
  VdQueryVideoMode(&record);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  EXPECT_EQ(bytes[2], 0x05);  // 1280 = 0x00000500
  EXPECT_EQ(bytes[3], 0x00);
  // The refresh rate starts at byte 20, its sign and exponent byte first.
  EXPECT_EQ(bytes[20], 0x42);  // 60.0f = 0x42700000
  EXPECT_EQ(bytes[21], 0x70);
  SetVideoMode(saved);
}

}  // namespace
}  // namespace orvix::kernel
