// Render-texture set-up: the full and half-size forms by case (sizes, format mapping, depth-only
// targets, sub-textures, the reference count), and everything given back at the last release.
#include "game/render/resources/texture_setup.h"

#include <gtest/gtest.h>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/edram.h"
#include "game/render/gpu_buffer.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target.h"
#include "game/render/resources/texture.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;

// Each case compares the heap, the GPU memory count and the live GPU resources before set-up and
// after the last release, so memory that is allocated once and kept has to exist before the first
// case. `SetUp` sees to that with a throwaway render texture.
class TextureSetupTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    EdramListsReset(record_);
    // The heap's first growth and the EDRAM lists' first blocks are not the tests' to count.
    const uint32_t texture = TextureRecordCreate(0, 0);
    TextureRecordSetup(texture, 64, 64, 5, 20, 0, 0, 0, 0, 0);
    At<TextureRecord>(texture).ref_count = 1;
    TextureRecordRelease(texture);
  }
  // The summary is written to a local of the guest stack frame and not to a heap block, so
  // measuring does not change the figure.
  uint32_t UsedBytes() {
    bridge::GuestStackFrame frame;
    auto summary = frame.Local<core::HeapSummaryRecord>();
    core::HeapSummary(summary.address());
    return summary->used_bytes;
  }
  // Follows the resource record to its surface. The resource must not be 0, which is why the test
  // asserts the colour surface before it calls this.
  uint32_t SurfaceFormat(uint32_t resource) {
    const uint32_t surface = At<GpuResourceRecord>(resource).surface;
    return At<console::GpuSurface>(surface).format;
  }
  uint32_t SurfaceWidth(uint32_t resource) {
    return At<console::GpuSurface>(uint32_t(At<GpuResourceRecord>(resource).surface)).width;
  }
};

TEST_F(TextureSetupTest, RenderTexturesBySetUpCase) {
  // The cases are filled in by position, so a new field has to be added to every row in the same
  // place. The half-size form is passed neither `depth_format` nor `with_extra`; those inputs have
  // no effect in its rows.
  struct Case {
    const char* name;
    bool half;
    uint32_t width, height, format, depth_format;
    uint8_t depth_only, with_extra;
    // Expected:
    uint32_t out_width, out_height;
    bool colour_texture;
    uint8_t texture_format;
    uint32_t surface_code;  // 0: no colour surface looked at
    bool depth_texture, extra_texture;
    uint16_t count;
    uint32_t surface_width;  // 0: a format of no colour surface
  } cases[] = {
      {"a side of 0 is 1", false, 0, 0x10000, 5, 0, 0, 0, 1, 1, true, 5, 0, false, false, 5, 32},
      {"33 is made as 30, its surfaces wide", false, 64, 32, 33, 0, 0, 0, 64, 32, true, 30, 0x1A2201BF, false, false, 5,
       64},
      {"31 stays", false, 64, 32, 31, 0, 0, 0, 64, 32, true, 31, 0, false, false, 5, 0},
      {"depth only, no depth format", false, 96, 40, 5, 0, 1, 0, 96, 40, false, 0, 0, false, false, 5, 96},
      {"depth only with a depth format", false, 96, 40, 5, 20, 1, 0, 96, 40, false, 0, 0, true, false, 5, 96},
      {"with an extra texture", false, 64, 64, 5, 20, 0, 1, 64, 64, true, 5, 0, false, true, 5, 64},
      {"half size", true, 128, 64, 5, 0, 0, 0, 128, 64, true, 5, 0, false, false, 0, 64},
      {"half size, depth only", true, 128, 64, 5, 0, 1, 0, 128, 64, false, 0, 0, true, false, 0, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three baselines are taken before the record is created, so the record itself is part of
    // what must be given back.
    const uint32_t used = UsedBytes();
    const uint32_t gpu_memory = *g_gpu_memory_count;
    const uint32_t live = console::GpuLiveResourceCount();
    const uint32_t texture = TextureRecordCreate(0, 0);
    ASSERT_NE(texture, 0u);
    // A count that neither form would set by itself: the full form leaves it at 5, the half-size
    // form resets it to 0.
    At<TextureRecord>(texture).ref_count = 5;
    if (c.half) {
      TextureRecordSetupHalfSize(texture, c.width, c.height, c.format, 0, 0, 0, c.depth_only);
    } else {
      TextureRecordSetup(texture, c.width, c.height, c.format, c.depth_format, 0, 0, c.depth_only, 0, c.with_extra);
    }
    const TextureRecord& t = At<TextureRecord>(texture);
    EXPECT_EQ(t.ref_count, c.count);
    EXPECT_EQ(t.flags, TextureFlags::kRenderTexture);
    // Sides of 0 and of 0x10000, whose low 16 bits are 0, both come out as 1.
    EXPECT_EQ(t.width, c.out_width);
    EXPECT_EQ(t.height, c.out_height);
    EXPECT_EQ(t.requested_width, c.out_width);
    EXPECT_EQ(t.texture != 0u, c.colour_texture);
    if (c.colour_texture) {
      EXPECT_EQ(t.format, c.texture_format);
    }
    // A depth format alone does not give a depth texture. The row with an extra texture passes 20
    // and has none; in the full form it also takes `depth_only`. The half-size form makes one for
    // `depth_only` even though no depth format is passed.
    EXPECT_EQ(t.depth_texture != 0u, c.depth_texture);
    EXPECT_EQ(t.extra_texture != 0u, c.extra_texture);
    if (t.depth_texture != 0u) {
      const TextureRecord& depth = At<TextureRecord>(t.depth_texture);
      EXPECT_EQ(depth.flags, TextureFlags::kSubTexture);
      // The sub-texture starts with a single reference, the parent's, so the parent's last release
      // takes it along.
      EXPECT_EQ(depth.ref_count, 1);
      EXPECT_EQ(depth.format, c.half ? 20 : c.depth_format);
    }
    if (t.extra_texture != 0u) {
      EXPECT_EQ(At<TextureRecord>(t.extra_texture).format, 20);
    }
    EXPECT_EQ(t.depth_format, c.half ? 20 : c.depth_format);
    EXPECT_EQ(t.saved_depth_surface, 0u);
    const RenderTargetRecord& d = At<RenderTargetRecord>(t.render_target);
    // The viewport keeps the full size even in the half-size form, where a 128 wide texture is
    // drawn through a 64 wide surface.
    EXPECT_EQ(d.viewport_width, c.out_width);
    EXPECT_EQ(d.viewport_height, c.out_height);
    if (c.surface_width != 0) {
      ASSERT_NE(d.colour_surface, 0u);
      // The surface can also be wider than the texture: a width of 1 gets a surface 32 wide.
      EXPECT_EQ(SurfaceWidth(d.colour_surface), c.surface_width);
      if (c.surface_code != 0) {
        EXPECT_EQ(SurfaceFormat(d.colour_surface), c.surface_code);
      }
    } else {
      EXPECT_EQ(d.colour_surface, 0u);
    }
    if (c.half) {
      ASSERT_NE(d.depth_surface, 0u) << "a depth surface of format 20";
    }

    // Set-up left the count at 5 or 0 depending on the form; setting it to 1 makes the next
    // release the last one in both.
    At<TextureRecord>(texture).ref_count = 1;
    TextureRecordRelease(texture);
    EXPECT_EQ(*g_gpu_memory_count, gpu_memory);
    // The live count covers the surfaces and the sub-textures' resources too, so a part the
    // release missed would show here even if the record's own memory was returned.
    EXPECT_EQ(console::GpuLiveResourceCount(), live);
    EXPECT_EQ(UsedBytes(), used) << "the heap is back where it started";
  }
}

}  // namespace
}  // namespace tarn::render
