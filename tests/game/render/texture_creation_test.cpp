// Textures that follow a surface and six-face textures: their formats, sizes and counted bytes.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "game/render/pixel_formats.h"
#include "game/render/texture_gpu.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;

// Creates textures from a surface or with six faces, then compares the byte count written to guest
// memory and the description of level 0 with a table. The fixture keeps one surface for all cases,
// and single guest blocks for the size and the description, which each call overwrites. Every
// table case first puts a wrong value in the size word, then creates, compares and releases, so no
// case leans on the one before.
constexpr uint32_t kSurfaceCode = 0x28280186;  // engine id 4
constexpr uint32_t kCubeCode = 0x282800B7;     // engine id 31

class TextureCreationTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function. Without this test the lines
    // below would go on with a device that was not set up.
    if (HasFatalFailure()) return;
    size_ = Zeroed(4);
    desc_ = Zeroed(sizeof(console::GpuSurfaceDesc));
    parameters_ = Zeroed(sizeof(console::GpuSurfaceParameters));
    // The surface is 128 x 64, a size that no case asks for. A texture that took the surface's
    // size along with its format would fail the width and height comparisons.
    surface_ = console::GpuCreateSurface(128, 64, kSurfaceCode, 0, parameters_);
    ASSERT_NE(surface_, 0u);
  }
  void TearDown() override {
    // The surface is given back before the base fixture takes down the device it was made on.
    console::GpuResourceDecRef(surface_);
    RenderDeviceTest::TearDown();
  }
  uint32_t Size() { return At<orvix::be<uint32_t>>(size_); }
  // The created texture's level description: format, width and height.
  const console::GpuSurfaceDesc& Level(uint32_t texture, uint32_t level) {
    // The returned reference points into the shared desc_ block, so the next call changes what an
    // earlier reference shows. Finish with one level before asking for another.
    EXPECT_EQ(console::GpuTextureGetLevelDesc(texture, level, desc_), console::kGpuOk);
    return At<console::GpuSurfaceDesc>(desc_);
  }
  // Puts a zeroed capability record in the device record with only the cube power-of-two flag set.
  // It has to be in place before CubeTextureCreate runs.
  void AskForPowerOfTwoCubes() {
    Record().capability_record = Zeroed(sizeof(console::GpuDeviceCaps));
    At<console::GpuDeviceCaps>(Record().capability_record).texture_caps = console::kGpuTextureCapsCubePow2;
  }

  uint32_t size_ = 0, desc_ = 0, parameters_ = 0, surface_ = 0;
};

TEST_F(TextureCreationTest, SurfaceTexturesTakeTheGivenFormatOrTheSurfacesOwn) {
  using Create = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  struct Case {
    const char* name;
    Create create;
    bool with_surface;
    uint32_t format, width, height;
    uint32_t code;  // 0: nothing is made
    // The count is plain width times height times texel size, without tile rounding: 100 x 20 at
    // four bytes is 8000.
    uint32_t bytes;
  } cases[] = {
      {"the given format", SurfaceTextureCreate, true, 5, 64, 32, 0x18280186, 64 * 32 * 4},
      {"the surface's format", SurfaceTextureCreate, true, 0, 100, 20, kSurfaceCode, 100 * 20 * 4},
      {"a 64-bit format", SurfaceTextureCreate, true, 33, 16, 16, 0x1A20015A, 16 * 16 * 8},
      {"without the mode's check, format 33 takes its 32-bit form", SurfaceTextureCreateB, true, 33, 16, 16,
       0x1A2201BF, 16 * 16 * 4},
      {"B keeps every other format", SurfaceTextureCreateB, false, 5, 8, 8, 0x18280186, 8 * 8 * 4},
      {"no surface and no format", SurfaceTextureCreate, false, 0, 16, 16, 0, 0},
      {"nor for B", SurfaceTextureCreateB, false, 0, 16, 16, 0, 0},
      {"an id without a code", SurfaceTextureCreate, true, 13, 16, 16, 0, 0},
      {"a size the library refuses", SurfaceTextureCreateB, true, 5, 0, 16, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a value that no case expects proves that a refused creation writes 0 itself
    // instead of leaving the word alone.
    At<orvix::be<uint32_t>>(size_) = 0xDEADu;
    const uint32_t surface = c.with_surface ? surface_ : 0;
    const uint32_t texture = c.create(record_, size_, surface, c.width, c.height, 1, 0, c.format);
    EXPECT_EQ(Size(), c.bytes);
    if (c.code == 0) {
      EXPECT_EQ(texture, 0u);
      continue;
    }
    ASSERT_NE(texture, 0u);
    const console::GpuSurfaceDesc& level = Level(texture, 0);
    EXPECT_EQ(level.format, c.code);
    EXPECT_EQ(level.width, c.width);
    EXPECT_EQ(level.height, c.height);
    // A remaining count of 0 shows that the caller held the only reference to the new texture.
    EXPECT_EQ(console::GpuResourceDecRef(texture), 0u);
  }
}

// With format 0 and a surface given, the two functions must agree; they part only where a format
// such as 33 is asked for.
TEST_F(TextureCreationTest, BothFormsKeepTheSurfacesFormat) {
  const uint32_t a = SurfaceTextureCreate(record_, size_, surface_, 16, 16, 1, 0, 0);
  const uint32_t b = SurfaceTextureCreateB(record_, size_, surface_, 16, 16, 1, 0, 0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(Level(a, 0).format, kSurfaceCode);
  EXPECT_EQ(Level(b, 0).format, kSurfaceCode);
  console::GpuResourceDecRef(a);
  console::GpuResourceDecRef(b);
}

// The bytes are the sum of the levels' areas times four bytes times six faces. For an edge of 64
// and three levels that is (4096 + 1024 + 256) x 24 = 129024.
TEST_F(TextureCreationTest, CubeTexturesCountSixFacesOfEveryLevel) {
  struct Case {
    const char* name;
    bool powers_of_two;
    uint32_t edge, levels;
    uint32_t made_edge, made_levels;  // 0: nothing is made
    uint32_t bytes;
  } cases[] = {
      {"one level", false, 100, 1, 100, 1, 100 * 100 * 4 * 6},
      {"three levels", false, 64, 3, 64, 3, (64 * 64 + 32 * 32 + 16 * 16) * 4 * 6},
      {"an edge rounded up to a power of two", true, 100, 1, 128, 1, 128 * 128 * 4 * 6},
      {"a power of two stays", true, 64, 2, 64, 2, (64 * 64 + 32 * 32) * 4 * 6},
      {"an edge of 0", true, 0, 1, 0, 0, 0},
      {"an edge the library refuses", false, 9000, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is cleared for each case, so a power-of-two demand from an earlier case cannot
    // round a later edge.
    Record().capability_record = 0u;
    if (c.powers_of_two) AskForPowerOfTwoCubes();
    At<orvix::be<uint32_t>>(size_) = 0xDEADu;
    // With the flag set, 100 becomes 128 and the count follows the rounded edge: 128 x 128 x 24 =
    // 393216. An edge of 0 is not rounded up to 1; it makes nothing.
    const uint32_t texture = CubeTextureCreate(record_, size_, c.edge, c.levels);
    EXPECT_EQ(Size(), c.bytes);
    if (c.made_edge == 0) {
      EXPECT_EQ(texture, 0u);
      continue;
    }
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(console::GpuTextureGetLevelCount(texture), c.made_levels);
    const console::GpuSurfaceDesc& level = Level(texture, 0);
    EXPECT_EQ(level.format, kCubeCode);
    EXPECT_EQ(level.width, c.made_edge);
    EXPECT_EQ(level.height, c.made_edge);
    EXPECT_EQ(console::GpuResourceDecRef(texture), 0u);
  }
}

}  // namespace
}  // namespace tarn::render
