// Tiled render textures on the Metal plug-in: the bound EDRAM surfaces and the tiled pass as the
// register file shows them, and what a resolve leaves in the texture's guest memory against a CPU
// reference.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/render_target.h"
#include "game/render/frame_hooks.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_setup.h"
#include "game/render/resources/tiled_render_texture.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/graphics/registers.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace reg = orvix::graphics::reg;
using core::GuestRef;

// Fills bound surfaces with known values by clearing them, resolves them, and compares the
// texture's guest memory and the GPU's copy registers with what the resolve should have left. The
// usual order is to bind a target, wait for the ring, clear, resolve, then wait for the ring and
// for an idle GPU before reading anything back. Where texels are compared, the memory is first
// filled with 0xCD, so a texel the copy missed shows up. The tests share the global device record
// and tiling modes, which the fixture resets for each of them.
constexpr uint32_t kColourId = 5;         // 8_8_8_8, tiled
constexpr uint32_t kDepthId = 20;
constexpr uint32_t kTiledCodeBit = 0x100;
// The four bytes all differ, so channels written in the wrong order would not pass for the right
// colour.
constexpr uint32_t kClearColour = 0xFF3070B0;

class RenderTextureResolveMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(render::DeviceRecordCreate(), 1u);
    ASSERT_TRUE(WaitForRing());
    device_ = GuestRef<DeviceRecord>(*g_device_record_pointer).device;
    *g_tiling_mode = 0;
    *g_requested_tiling_mode = 0;
  }
  void TearDown() override {
    // Only tests that call MakeRecord have a record here; the others release their own textures.
    // The count is set to 1 so that this one release is the last, and it comes while the device
    // record is still in place.
    if (record_ != 0) {
      GuestRef<TextureRecord>(record_).ref_count = 1;
      TextureRecordRelease(record_);
    }
    RenderTargetStackRelease();
    *g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }
  // Shows only what the GPU's command processing has written so far, so wait for the ring before
  // reading a register that a call has just set.
  uint32_t Register(uint32_t index) { return graphics_->register_file()->Read(index); }
  void MakeRecord() {
    // The allocation has the size of the larger tiled record, which starts with a plain texture
    // record. That is why the same address is used as either type below.
    record_ = core::NewLockedZeroed(sizeof(TiledRenderTexture));
    ASSERT_NE(record_, 0u);
    GuestRef<TextureRecord>(record_).render_target = core::NewLockedZeroed(sizeof(RenderTargetRecord));
    TiledRenderTextureSetup(record_, 0, 0, kColourId, kDepthId, 0, 0);
    ASSERT_NE(Tiled().colour_surface, 0u);
    ASSERT_NE(Tiled().base.texture, 0u);
  }
  TiledRenderTexture& Tiled() { return GuestRef<TiledRenderTexture>(record_); }
  const console::GpuTexture& Texture() { return GuestRef<console::GpuTexture>(Tiled().base.texture); }
  // The CPU reaches the texture's memory through the address with 0xA0000000 or-ed in, while the
  // copy register is compared with the address masked by 0x1FFFFFFF, which drops those view bits.
  uint8_t* TextureBytes() { return &GuestRef<uint8_t>(0xA0000000u | Texture().resource.base_address); }
  // The EDRAM bases the plug-in's surface registers hold, in tiles.
  void ExpectBoundAt(uint32_t colour_base, uint32_t depth_base) {
    const reg::RB_COLOR_INFO colour{Register(reg::RB_COLOR_INFO::kRegisterIndex)};
    const reg::RB_DEPTH_INFO depth{Register(reg::RB_DEPTH_INFO::kRegisterIndex)};
    EXPECT_EQ(uint32_t(colour.color_base), colour_base);
    EXPECT_EQ(uint32_t(depth.depth_base), depth_base);
  }

  uint32_t device_ = 0;
  uint32_t record_ = 0;
};

// Reads a 32-bit texel as the game reads it: a big-endian word (the copy swaps its words as the
// texture's fetch does).
uint32_t TexelAt(const uint8_t* bytes, uint32_t x, uint32_t y, uint32_t pitch, bool tiled) {
  // The pitch is in texels. In the linear layout with a pitch of 256, texel (3, 1) is at (256 + 3)
  // * 4 = byte 1036.
  const uint32_t offset = tiled ? orvix::graphics::texture_util::GetTiledOffset2D(x, y, pitch, 2) : (y * pitch + x) * 4;
  return orvix::load_be<uint32_t>(bytes + offset);
}

// Texels of width x height that differ from colour, and the first of them.
uint32_t WrongTexels(const uint8_t* bytes, uint32_t width, uint32_t height, uint32_t pitch, bool tiled, uint32_t colour,
                     uint32_t& first) {
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t texel = TexelAt(bytes, x, y, pitch, tiled);
      // The count goes up only for a texel that differs, and the first such texel is kept. With
      // none wrong, first keeps the caller's value.
      if (texel != colour && wrong++ == 0) first = texel;
    }
  }
  return wrong;
}

TEST_F(RenderTextureResolveMetalTest, ALayerDrawnBetweenBeginAndEndIsResolvedIntoItsTexture) {
  const uint32_t table = core::NewLockedZeroed(sizeof(RenderLayerTable));
  ASSERT_NE(table, 0u);
  *g_layer_table = table;
  // Despite its name, the call is used here to make a layer in the empty table; it returns the
  // layer's index, or kNoLayer.
  const uint8_t layer = RenderLayerTableResize(table, 256, 128, kColourId, 0, 0, 0, 0, 0);
  ASSERT_NE(layer, kNoLayer);
  const uint32_t record = GuestRef<orvix::be<uint32_t>>(GuestRef<RenderLayerTable>(table).layers.data + 4u * layer);
  const TextureRecord& l = GuestRef<TextureRecord>(record);
  const RenderTargetRecord& target = GuestRef<RenderTargetRecord>(l.render_target);
  ASSERT_NE(target.colour_surface, 0u);
  const GpuResourceRecord& surface = GuestRef<GpuResourceRecord>(target.colour_surface);
  const console::GpuTextureHeader& header = GuestRef<console::GpuTextureHeader>(l.texture);
  // The header is checked before its address and size are used, since the memset below writes
  // straight through them.
  ASSERT_EQ(header.magic, console::kGpuTextureHeaderMagic) << "a colour texture with its own memory";
  uint8_t* bytes = &GuestRef<uint8_t>(0xA0000000u | header.base_address);
  std::memset(bytes, 0xCD, header.size);

  ASSERT_EQ(RenderLayerBegin(0, layer), 1u);
  ASSERT_TRUE(WaitForRing());
  EXPECT_EQ(uint32_t(reg::RB_COLOR_INFO{Register(reg::RB_COLOR_INFO::kRegisterIndex)}.color_base),
            uint32_t(surface.edram_base))
      << "the layer's surface is bound";
  // The clear does the drawing: it fills the layer's bound surface with one colour, so every texel
  // of the resolved texture has a known value.
  ASSERT_EQ(console::GpuClear(device_, 0, 0, console::kGpuClearTarget, kClearColour, 1.0f, 0, 0), console::kGpuOk);
  // Ending the layer both resolves its surface into the texture and hands the target back to the
  // screen; the checks below cover the two halves.
  RenderLayerEnd(table);
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());
  EXPECT_EQ(Register(reg::RB_COPY_DEST_BASE), header.base_address & 0x1FFFFFFFu) << "into the layer's texture";
  EXPECT_EQ(GuestRef<DeviceRecord>(*g_device_record_pointer).render_target_count, 1u) << "the screen's again";
  uint32_t first = 0;
  EXPECT_EQ(WrongTexels(bytes, 256, 128, 256, (header.format & kTiledCodeBit) != 0, kClearColour, first), 0u)
      << std::hex << "the first wrong texel is " << first;
  RenderLayerTableFree(table);
  *g_layer_table = 0;
}

// Looks at the clear bits of the copy control register and the copy's destination, not at texels,
// for each mix of the two arguments with and without a depth texture.
TEST_F(RenderTextureResolveMetalTest, TheEndOfAPassClearsAsItsBytesAsk) {
  const uint32_t texture = TextureRecordCreate(0, 0);
  ASSERT_NE(texture, 0u);
  TextureRecordSetup(texture, 128, 64, kColourId, kDepthId, 0, 0, 0, 0, 0);
  const TextureRecord& t = GuestRef<TextureRecord>(texture);
  ASSERT_NE(GuestRef<RenderTargetRecord>(t.render_target).colour_surface, 0u);
  const uint32_t dest = GuestRef<console::GpuTextureHeader>(t.texture).base_address & 0x1FFFFFFFu;
  RenderTargetSet(*g_device_record_pointer, t.render_target, 0);
  // The colour_only byte changes its effect with a depth texture: with clear and colour_only both
  // 1, the colour alone is cleared without one, and the depth alone with one.
  struct Case {
    const char* name;
    uint8_t clear, colour_only;
    bool depth_texture;
    bool colour_cleared, depth_cleared;
  } cases[] = {
      {"no clear", 0, 0, false, false, false},
      {"all clears", 1, 0, false, true, true},
      {"the colour only", 1, 1, false, true, false},
      {"with a depth texture, no clear", 0, 0, true, false, false},
      {"with a depth texture, depth cleared", 1, 1, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestRef<TextureRecord>(texture).depth_texture = c.depth_texture ? texture : 0u;  // only its presence is read
    RenderTextureResolve(texture, c.clear, 0, c.colour_only);
    // The registers keep their values from case to case, so each round has to wait for its own
    // resolve or it would read the previous one's bits.
    ASSERT_TRUE(WaitForRing());
    ASSERT_TRUE(WaitForGpuIdle());
    const reg::RB_COPY_CONTROL control{Register(reg::RB_COPY_CONTROL::kRegisterIndex)};
    EXPECT_EQ(bool(control.color_clear_enable), c.colour_cleared);
    EXPECT_EQ(bool(control.depth_clear_enable), c.depth_cleared);
    EXPECT_EQ(Register(reg::RB_COPY_DEST_BASE), dest) << "into the record's texture";
  }
  // The record named itself as its depth texture in some cases; that link must be gone before the
  // record is released.
  GuestRef<TextureRecord>(texture).depth_texture = 0u;
  RenderTargetRestore();
  GuestRef<TextureRecord>(texture).ref_count = 1;
  TextureRecordRelease(texture);
}

TEST_F(RenderTextureResolveMetalTest, AnUntiledPassResolvesTheWholeSurfaceIntoTheTexture) {
  MakeRecord();
  const console::GpuSurface& colour = GuestRef<console::GpuSurface>(Tiled().colour_surface);
  SetupRenderTarget(record_, 0);
  ASSERT_TRUE(WaitForRing());
  // The colour surface starts at EDRAM tile 0 and the depth surface follows right after it, so the
  // depth base equals the colour surface's size in tiles.
  ExpectBoundAt(0, colour.edram_tiles);
  EXPECT_EQ(GuestRef<DeviceRecord>(*g_device_record_pointer).word576, 0u) << "no tiled pass";

  const console::GpuTexture& t = Texture();
  const uint32_t width = t.width, height = t.height;
  ASSERT_EQ(width, 1280u);
  ASSERT_EQ(height, 720u);
  std::memset(TextureBytes(), 0xCD, t.resource.size);
  ASSERT_EQ(console::GpuClear(device_, 0, 0, console::kGpuClearTarget, kClearColour, 1.0f, 0, 0), console::kGpuOk);
  // The second argument asks for a clear along with the copy; the texture must still receive the
  // colour from before that clear.
  RenderTextureResolve(record_, 1, 0, 0);
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());
  EXPECT_EQ(Register(reg::RB_COPY_DEST_BASE), t.resource.base_address & 0x1FFFFFFFu) << "into the colour texture";

  // The CPU reference: the cleared colour at every texel of the texture's layout.
  uint32_t first = 0;
  EXPECT_EQ(WrongTexels(TextureBytes(), width, height, width, (t.resource.format & kTiledCodeBit) != 0, kClearColour,
                        first),
            0u)
      << std::hex << "the first wrong texel is " << first;
}

TEST_F(RenderTextureResolveMetalTest, ATiledPassBindsTheModesSurfacesAndEndsItsPredication) {
  *g_requested_tiling_mode = 1;
  MakeRecord();  // built for mode 0: the binding rebuilds it
  SetupRenderTarget(record_, 0);
  ASSERT_TRUE(WaitForRing());
  // Taken only after the binding, which rebuilds the record for the requested mode; a reference
  // from before could point at a surface that has been replaced.
  const console::GpuSurface& colour = GuestRef<console::GpuSurface>(Tiled().colour_surface);
  EXPECT_EQ(Tiled().tiling_mode, 1u);
  // The full picture has 720 lines, so a surface of 384 lines covers it in two tiles (2 * 384 =
  // 768).
  EXPECT_EQ(colour.height, 384u);
  EXPECT_EQ(colour.multisample, 1u);
  ExpectBoundAt(0, colour.edram_tiles);
  const reg::RB_SURFACE_INFO surface{Register(reg::RB_SURFACE_INFO::kRegisterIndex)};
  EXPECT_EQ(uint32_t(surface.surface_pitch), 1280u);
  EXPECT_EQ(GuestRef<DeviceRecord>(*g_device_record_pointer).word576, 2u);

  // Predication selects one tile at a time, and the end of the pass selects every bin again.
  auto bins = [this] { return uint64_t(Register(reg::CP_BIN_MASK_HI)) << 32 | Register(reg::CP_BIN_MASK_LO); };
  // 3 << 2 is 0xC, bits 2 and 3: each tile has a pair of bins, and this is the second pair.
  ASSERT_EQ(console::GpuSetPredication(device_, 3u << 2), console::kGpuOk);
  ASSERT_TRUE(WaitForRing());
  EXPECT_EQ(bins(), 0xCu) << "tile 1";
  // Has to lift the predication set above: a mask left at 0xC would make later predicated drawing
  // skip the other bins.
  TiledTextureResolve(record_, 0, 0, 0);
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());
  EXPECT_EQ(bins(), console::kGpuAllTileBins);
  EXPECT_EQ(GuestRef<DeviceRecord>(*g_device_record_pointer).word576, 0u);
  const reg::RB_COPY_CONTROL control{Register(reg::RB_COPY_CONTROL::kRegisterIndex)};
  EXPECT_FALSE(bool(control.color_clear_enable)) << "the last step only ends the tiling";
}

// A shadow texture's depth is drawn a quarter at a time over its half-size surfaces, each resolved
// into its own quarter of the depth texture: four depths cleared one after another land each in its
// quarter (a copy that took every quarter to the corner would leave the other three as they were).
TEST_F(RenderTextureResolveMetalTest, EachQuarterOfAShadowTextureIsResolvedIntoItsOwnPlace) {
  constexpr uint32_t kEdge = 256, kHalf = kEdge / 2;
  const uint32_t texture = TextureRecordCreate(0, 0);
  ASSERT_NE(texture, 0u);
  TextureRecordSetupTarget(texture, kEdge, kEdge, kColourId, 0, 1, 1, 1);
  const TextureRecord& t = GuestRef<TextureRecord>(texture);
  ASSERT_NE(uint32_t(t.depth_texture), 0u);
  // The depth texture is a texture record of its own, so its GPU texture is reached through two
  // guest addresses.
  const console::GpuTexture& depth = GuestRef<console::GpuTexture>(GuestRef<TextureRecord>(t.depth_texture).texture);
  ASSERT_EQ(uint32_t(depth.width), kEdge);
  const bool tiled = (depth.resource.format & kTiledCodeBit) != 0;
  ASSERT_TRUE(tiled) << "the depth texture is tiled, so a quarter starts at whole tiles";
  uint8_t* bytes = &GuestRef<uint8_t>(0xA0000000u | depth.resource.base_address);
  std::memset(bytes, 0xCD, depth.resource.size);

  RenderTargetSet(*g_device_record_pointer, t.render_target, 0);
  for (uint32_t quarter = 0; quarter < 4; ++quarter) {
    // The depths are 0.125, 0.25, 0.375 and 0.5: all different, and all exact in binary.
    const float value = float(quarter + 1) / 8.0f;
    // The four quarters share one depth surface, so each clear wipes out the depth before it. The
    // resolve has to come between two clears for a quarter to keep its own value.
    ASSERT_EQ(console::GpuClear(device_, 0, 0, console::kGpuClearZBuffer, 0, value, 0, 0), console::kGpuOk);
    RenderTextureResolveQuadrant(texture, quarter);
  }
  // One wait after the loop is enough, because the clears and resolves are carried out in the
  // order they were queued.
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());
  RenderTargetRestore();

  std::set<uint32_t> values;
  for (uint32_t quarter = 0; quarter < 4; ++quarter) {
    SCOPED_TRACE(quarter);
    // Bit 0 of the quarter picks the column and bit 1 the row: quarter 2 starts at (0, 128) and
    // quarter 3 at (128, 128).
    const uint32_t x0 = (quarter & 1) * kHalf, y0 = (quarter >> 1) * kHalf;
    // The expected value is read from the quarter's own first texel, so the test needs no
    // knowledge of how the depth format encodes 0.125 and the rest.
    const uint32_t value = TexelAt(bytes, x0, y0, kEdge, tiled);
    EXPECT_NE(value, 0xCDCDCDCDu) << "the quarter was written";
    uint32_t wrong = 0, first = 0;
    for (uint32_t y = y0; y < y0 + kHalf; ++y) {
      for (uint32_t x = x0; x < x0 + kHalf; ++x) {
        const uint32_t texel = TexelAt(bytes, x, y, kEdge, tiled);
        if (texel != value && wrong++ == 0) first = texel;
      }
    }
    EXPECT_EQ(wrong, 0u) << std::hex << "the whole quarter holds its depth " << value << ", not " << first;
    values.insert(value);
  }
  // A set drops duplicates, so two quarters holding the same depth would leave fewer than four
  // values even if each quarter were uniform.
  EXPECT_EQ(values.size(), 4u) << "each quarter holds the depth cleared before its own resolve";
  GuestRef<TextureRecord>(texture).ref_count = 1;
  TextureRecordRelease(texture);
}

}  // namespace
}  // namespace tarn::render
