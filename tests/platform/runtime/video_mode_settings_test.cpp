/*
 * Sets the video mode through its named settings and checks that the title's query reports it and
 * that bad values are refused.
 */
#include <gtest/gtest.h>

#include "orvix/cvar.h"
#include "orvix/kernel/video_mode.h"

namespace orvix::kernel {
namespace {

TEST(VideoModeSettings, TheSettingsSetTheModeTheTitleIsTold) {
  const VideoMode saved = GetVideoMode();
  ASSERT_TRUE(cvar::SetFlagByName("video_mode_width", "2560"));
  ASSERT_TRUE(cvar::SetFlagByName("video_mode_height", "1440"));
  X_VIDEO_MODE mode{};
  VdQueryVideoMode(&mode);
  EXPECT_EQ(uint32_t(mode.display_width), 2560u);
  EXPECT_EQ(uint32_t(mode.display_height), 1440u);
  EXPECT_EQ(cvar::GetFlagByName("video_mode_width"), "2560");
  for (const char* rejected : {"0", "-1", "8193", "wide", ""}) {
    EXPECT_FALSE(cvar::SetFlagByName("video_mode_width", rejected)) << rejected;
  }
  // The refused values left the last accepted width in place.
  EXPECT_EQ(GetVideoMode().display_width, 2560u);
  EXPECT_TRUE(cvar::GetFlagInfo("user_language"));
  // The mode is shared by the process, so it is put back.
  SetVideoMode(saved);
}

}  // namespace
}  // namespace orvix::kernel
