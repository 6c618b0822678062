/*
 * Checks the GPU and Metal settings through the flag registry, looking them up by name and
 * comparing them as text. The first test holds category, type, default and lifecycle against a
 * table, the second tries values against a range and a list of allowed words, and the third shows
 * when the debug-marker setting is read. Flag values belong to the process, not to one test, so a
 * test that changes a flag puts its default back; the first test compares current values with
 * defaults and would fail on a leftover.
 */
#include "orvix/graphics/flags.h"

#include <gtest/gtest.h>

#include "orvix/cvar.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics {
namespace {

using cvar::FlagType;

TEST(GpuFlagsTest, EverySettingWithItsCategoryTypeDefaultAndLifecycle) {
  struct Case {
    const char* name;
    const char* category;
    FlagType type;
    const char* default_text;
    uint32_t lifecycle;
  };
  const Case cases[] = {
      {"gpu_allow_invalid_fetch_constants", "GPU", FlagType::kBool, "false", 0},
      {"native_2x_msaa", "GPU", FlagType::kBool, "true", 0},
      {"depth_float24_round", "GPU", FlagType::kBool, "false", 0},
      {"depth_float24_convert_in_pixel_shader", "GPU", FlagType::kBool, "false", 0},
      {"depth_transfer_not_equal_test", "GPU", FlagType::kBool, "true", 0},
      {"gamma_render_target_as_unorm16", "GPU", FlagType::kBool, "true", 1},
      {"use_fuzzy_alpha_epsilon", "GPU", FlagType::kBool, "false", 0},
      {"gpu_debug_markers", "GPU", FlagType::kBool, "false", 0},
      {"swap_post_effect", "GPU", FlagType::kString, "none", 2},
      {"store_shaders", "GPU", FlagType::kBool, "true", 0},
      {"vsync", "GPU", FlagType::kBool, "true", 0},
      {"clear_memory_page_state", "GPU", FlagType::kBool, "true", 1},
      {"occlusion_query_enable", "GPU", FlagType::kBool, "true", 1},
      {"readback_resolve", "GPU", FlagType::kString, "none", 1},
      {"readback_resolve_half_pixel_offset", "GPU", FlagType::kBool, "false", 1},
      {"readback_memexport", "GPU", FlagType::kBool, "true", 1},
      {"readback_memexport_fast", "GPU", FlagType::kBool, "true", 1},
      {"query_occlusion_fake_sample_count", "GPU", FlagType::kInt32, "1000", 1},
      {"async_shader_compilation", "GPU", FlagType::kBool, "true", 1},
      {"metal_shader_disk_cache", "Metal", FlagType::kBool, "true", 0},
      {"metal_pipeline_binary_archive", "Metal", FlagType::kBool, "true", 0},
      {"metal_pipeline_disk_cache", "Metal", FlagType::kBool, "true", 0},
      {"metal_draw_ring_count", "Metal", FlagType::kInt32, "128", 0},
      {"metal_use_heaps", "Metal", FlagType::kBool, "true", 0},
      {"metal_shared_memory_zero_copy", "Metal", FlagType::kBool, "true", 0},
      {"metal_heap_min_bytes", "Metal", FlagType::kInt32, "33554432", 0},
      {"metal_texture_cache_use_private", "Metal", FlagType::kBool, "true", 0},
      {"metal_texture_upload_via_blit", "Metal", FlagType::kBool, "true", 0},
      {"submit_on_primary_buffer_end", "GPU", FlagType::kBool, "true", 0},
  };
  // Ties the table to a fixed length, so adding or dropping a row without changing this number
  // stops the build.
  static_assert(std::size(cases) == 29, "the thirtieth, dump_shaders, is shader analysis's");
  for (const Case& c : cases) {
    const std::optional<cvar::FlagInfo> info = cvar::GetFlagInfo(c.name);
    // Fatal rather than EXPECT, because the lines below dereference info. The first unregistered
    // name therefore ends the loop.
    ASSERT_TRUE(info.has_value()) << c.name;
    EXPECT_EQ(info->category, c.category) << c.name;
    EXPECT_EQ(info->type, c.type) << c.name;
    EXPECT_EQ(info->default_text, c.default_text) << c.name;
    EXPECT_EQ(info->lifecycle, c.lifecycle) << c.name;
    // Reads the current value, not the registered default, so it holds just while nothing in the
    // process has changed the flag.
    EXPECT_EQ(cvar::GetFlagByName(c.name), c.default_text) << c.name;
    EXPECT_FALSE(info->help.empty()) << c.name;
  }
}

TEST(GpuFlagsTest, AllowedValuesAndRanges) {
  const auto swap = cvar::GetFlagInfo("swap_post_effect");
  EXPECT_EQ(swap->allowed, (std::vector<std::string>{"none", "fxaa", "fxaa_extreme"}));
  const auto readback = cvar::GetFlagInfo("readback_resolve");
  EXPECT_EQ(readback->allowed, (std::vector<std::string>{"none", "fast", "some", "full"}));
  EXPECT_EQ(readback->help,
            "Controls CPU readback of render-to-texture resolve results.\n"
            " none: Disable readback (default)\n"
            " fast: Read previous frame (delayed, copy every frame)\n"
            " some: Read previous frame (delayed, copy on cache miss)\n"
            " full: Immediate sync readback (accurate but stalls)");
  const auto samples = cvar::GetFlagInfo("query_occlusion_fake_sample_count");
  // The range is optional and the next line dereferences it, so a flag without one has to stop the
  // test here.
  ASSERT_TRUE(samples->range);
  EXPECT_EQ(*samples->range, std::make_pair(1.0, 100000.0));

  // readback_resolve is left alone: whether the user set it matters (command processor tests).
  test::LogCapture log;  // refusals are logged
  struct Case {
    const char* name;
    const char* text;
    bool accepted;
  };
  // Both ends of the range belong to it: 1 and 100000 are taken, while 0 and 100001, one step
  // outside, are refused. FXAA is taken although the allowed list spells it in lower case.
  const Case cases[] = {
      {"query_occlusion_fake_sample_count", "0", false},
      {"query_occlusion_fake_sample_count", "100001", false},
      {"query_occlusion_fake_sample_count", "100000", true},
      {"query_occlusion_fake_sample_count", "1", true},
      {"swap_post_effect", "FXAA", true},
      {"swap_post_effect", "sharpen", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cvar::SetFlagByName(c.name, c.text), c.accepted) << c.name << " = " << c.text;
  }
  // The rows run in order and 1 is the last number accepted, so that is what remains. Moving the
  // row for 100000 below it would change the expected value.
  EXPECT_EQ(cvars::query_occlusion_fake_sample_count.get(), 1);
  cvar::SetFlagByName("query_occlusion_fake_sample_count", "1000");
  cvar::SetFlagByName("swap_post_effect", "none");
}

TEST(GpuFlagsTest, DebugMarkersAreWorkedOutOnceAndKept) {
  // Off, and no capture layer in the test process.
  EXPECT_FALSE(IsGpuDebugMarkersEnabled());
  // Turning the flag on after the first call makes the difference visible: a function that read
  // the flag afresh would now return true. The first call above must therefore come while the flag
  // is still off.
  cvars::gpu_debug_markers.set(true);
  EXPECT_FALSE(IsGpuDebugMarkersEnabled()) << "not asked again";
  cvars::gpu_debug_markers.set(false);
}

}  // namespace
}  // namespace orvix::graphics
