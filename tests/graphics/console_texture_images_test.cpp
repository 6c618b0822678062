// Texture headers, level surfaces and their descriptions, linear copies and tiling: what the game
// writes through the library is what the plug-in's address function reads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pipeline/texture/format_info.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "tests/graphics/console_graphics_fixture.h"

namespace orvix::graphics::test {
namespace {

using console::GpuSurfaceDescription;
using console::kGpuInvalidCall;
using console::kGpuOk;

// Set in a format code to ask for the tiled layout; a bare format number without it is linear.
constexpr uint32_t kTiledBit = 0x100;

// Describe and Lock write to separate fixed slots in scratch memory, so a description's address
// stays good across a Lock. A second Describe overwrites the first, so callers that keep a
// description copy it.
class ConsoleTextureImageTest : public ConsoleGraphicsTest {
 protected:
  uint8_t* Host(uint32_t address) { return memory_->TranslateVirtual(address); }
  uint32_t Describe(uint32_t surface) {
    const uint32_t d = scratch_ + kData + 0xA00;
    EXPECT_EQ(console::GpuSurfaceDescribe(surface, d), kGpuOk);
    return d;
  }
  const GpuSurfaceDescription& Desc(uint32_t d) { return *memory_->At<GpuSurfaceDescription>(d); }
  // Returns the guest address of the level's first byte. A locked level refuses another lock, so
  // pair this with an unlock before locking it again.
  uint32_t Lock(uint32_t texture, uint32_t level) {
    const uint32_t out = scratch_ + kData + 0x800;
    EXPECT_EQ(console::GpuTextureLockRect(texture, level, out, 0, 0), kGpuOk) << level;
    return memory_->At<console::GpuLockedRect>(out)->bits;
  }
};

TEST_F(ConsoleTextureImageTest, TilingThenUntilingGivesTheSourceBackForEveryTexelSizeAndLevel) {
  struct Case {
    const char* name;
    uint32_t format;
    uint32_t width, height;
  } cases[] = {
      {"1 byte", uint32_t(xenos::TextureFormat::k_8), 64, 64},
      {"2 bytes", uint32_t(xenos::TextureFormat::k_5_6_5), 64, 32},
      {"4 bytes", uint32_t(xenos::TextureFormat::k_8_8_8_8), 40, 24},
      {"8 bytes", uint32_t(xenos::TextureFormat::k_16_16_16_16), 64, 64},
      {"16 bytes", uint32_t(xenos::TextureFormat::k_32_32_32_32_FLOAT), 32, 96},
      {"DXT1 blocks of 8 bytes", uint32_t(xenos::TextureFormat::k_DXT1), 128, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t texture = console::GpuCreateTexture(c.width, c.height, 1, 4, 0, c.format | kTiledBit, 0, 3);
    ASSERT_NE(texture, 0u);
    for (uint32_t level = 0; level < 4; ++level) {
      SCOPED_TRACE(level);
      const uint32_t surface = console::GpuTextureGetSurfaceLevel(texture, level);
      ASSERT_NE(surface, 0u);
      const uint32_t d = Describe(surface);
      const GpuSurfaceDescription desc = Desc(d);
      // Sizes are per block, which is one texel for plain formats and 4 x 4 texels for DXT1, at 8
      // bytes. Block sizes here are powers of two, so counting trailing zeros gives the log2: 16
      // bytes gives 4.
      const uint32_t block = kFormatInfos[c.format].bits_per_block() / 8;
      const uint32_t log2 = uint32_t(std::countr_zero(block));
      // In a description width is the bytes of a packed row and height the rows of blocks. The 128
      // x 64 DXT1 top level has 32 blocks of 8 bytes, so 256 bytes a row and 16 rows.
      const uint32_t pitch = desc.pitch, rows = desc.height, row_bytes = desc.width;
      // The size field counts 4-byte words, hence the factor here and in the allocation below,
      // which must hold the rows at full pitch.
      ASSERT_GE(uint64_t(desc.size) * 4, uint64_t(pitch) * rows);
      const uint32_t staging = console::GuestPhysicalAlloc(desc.size * 4, 0xFFFFFFFF, 0, 0);
      ASSERT_NE(staging, 0u);
      for (uint32_t y = 0; y < rows; ++y) {
        // Neighbouring bytes differ by 7 along a row and 31 down a column, and the level shifts
        // the whole pattern, so a misplaced block or the wrong level shows as a mismatch.
        for (uint32_t i = 0; i < row_bytes; ++i) Host(staging)[y * pitch + i] = uint8_t(y * 31 + i * 7 + level);
      }
      const uint32_t bits = Lock(texture, level);
      ASSERT_EQ(console::GpuSurfaceTile(d, level, c.format, 0, bits, staging), kGpuOk);
      // The address function takes x, y and pitch in blocks, while the description's pitch is in
      // bytes.
      const uint32_t pitch_blocks = pitch / block;
      // Counted and checked once, so that a wrong layout gives one failure for the level instead
      // of one for each block.
      uint32_t wrong = 0;
      for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < row_bytes / block; ++x) {
          const uint32_t at = texture_util::GetTiledOffset2D(x, y, pitch_blocks, log2);
          // Only the packed part of a row is compared; the bytes from there to the pitch were
          // never filled.
          wrong += std::memcmp(Host(bits) + at, Host(staging) + y * pitch + x * block, block) != 0;
        }
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_EQ(console::GpuTextureUnlockRect(texture, level), kGpuOk);
      console::GuestPhysicalFree(staging);
      console::GpuResourceDecRef(surface);
    }
    console::GpuResourceDecRef(texture);
  }
}

TEST_F(ConsoleTextureImageTest, ADescriptionGivesPackedRowsAndRoomForTheLevelAsStored) {
  const uint32_t texture = console::GpuCreateTexture(100, 60, 1, 2, 0, 0x18280186, 0, 3);  // 8_8_8_8 tiled
  const uint32_t dxt = console::GpuCreateTexture(64, 64, 1, 1, 0, 0x1A200152, 0, 3);       // DXT1 tiled
  struct Case {
    const char* name;
    uint32_t texture, level;
    // The top row is 100 * 4 = 400 bytes, its pitch rounded up from 100 to 128 texels. Level 1
    // halves 128 x 64, not 100 x 60, so it is 64 x 32 with 256-byte rows. DXT1 at 64 x 64 is 16 x
    // 16 blocks of 8 bytes, with the pitch rounded up to 32 blocks.
    uint32_t width, height, texel_width, pitch;
  } cases[] = {{"a 100 x 60 top level", texture, 0, 400, 60, 100, 128 * 4},
               {"its next level halves from the power of two above", texture, 1, 256, 32, 64, 64 * 4},
               {"DXT1 rows of 4 x 4 blocks", dxt, 0, 16 * 8, 16, 64, 32 * 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t surface = console::GpuTextureGetSurfaceLevel(c.texture, c.level);
    const GpuSurfaceDescription d = Desc(Describe(surface));
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.texel_width, c.texel_width);
    EXPECT_EQ(d.pitch, c.pitch);
    EXPECT_GE(uint64_t(d.size) * 4, uint64_t(d.pitch) * d.height);
    console::GpuResourceDecRef(surface);
  }
  EXPECT_EQ(console::GpuTextureGetSurfaceLevel(texture, 2), 0u);  // no third level
  console::GpuResourceDecRef(texture);
  console::GpuResourceDecRef(dxt);
}

TEST_F(ConsoleTextureImageTest, ALevelSurfaceKeepsItsTextureAlive) {
  // The checks below are relative to this count, as the fixture may hold resources of its own.
  const uint32_t live = console::GpuLiveResourceCount();
  const uint32_t texture = console::GpuCreateTexture(32, 32, 1, 1, 0, 0x18280186, 0, 3);
  const uint32_t surface = console::GpuTextureGetSurfaceLevel(texture, 0);
  ASSERT_NE(surface, 0u);
  EXPECT_EQ(console::GpuResourceDecRef(texture), 1u);  // the surface's reference
  // The texture still counts as live although its creator let go of it.
  EXPECT_EQ(console::GpuLiveResourceCount(), live + 2);
  // Releasing the surface returns its reference on the texture too, so the count falls by two at
  // once.
  EXPECT_EQ(console::GpuResourceDecRef(surface), 0u);
  EXPECT_EQ(console::GpuLiveResourceCount(), live);
  EXPECT_EQ(console::GpuSurfaceDescribe(surface, scratch_ + kData), kGpuInvalidCall);  // gone
}

TEST_F(ConsoleTextureImageTest, LinearCopiesSpreadRowsInPlaceAndRefuseWhatDoesNotFit) {
  const uint32_t block = console::GuestPhysicalAlloc(0x2000, 0xFFFFFFFF, 0, 0);
  for (uint32_t i = 0; i < 30; ++i) Host(block)[i] = uint8_t(i + 1);
  // Three packed rows of 10 spread to a pitch of 16 over themselves.
  ASSERT_EQ(console::GpuSurfaceCopyLinear(block, 16, block, 10, 3), kGpuOk);
  // The rows have to be moved last first: row 1 lands on bytes 16 to 25, and row 2 starts out at
  // bytes 20 to 29, so going forward would overwrite part of row 2 before it was read.
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(Host(block)[y * 16 + i], uint8_t(y * 10 + i + 1));
  }
  struct Case {
    const char* name;
    // The end of the last row is what matters, not just the start. From 0xFFFFFF00 at a pitch of
    // 0x100 the second row would wrap to address 0, and from 0xDFFFFF00 it would begin at
    // 0xE0000000.
    uint32_t dest, pitch, source, row, rows;
  } refused[] = {
      {"a pitch shorter than a row", block, 8, block + 0x1000, 10, 2},
      {"rows that wrap past 4 GiB", 0xFFFFFF00, 0x100, block, 16, 4},
      {"a source outside memory", block, 16, 0x00000010, 16, 1},
      {"rows into the high view", 0xDFFFFF00, 0x100, block, 0x80, 4},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(console::GpuSurfaceCopyLinear(c.dest, c.pitch, c.source, c.row, c.rows), kGpuInvalidCall) << c.name;
  }
  console::GuestPhysicalFree(block);
}

TEST_F(ConsoleTextureImageTest, AHeaderOverItsOwnMemoryLocksAndBindsAsATextureWhileItHoldsIt) {
  const uint32_t header = scratch_ + kData + 0x400;
  const uint32_t bytes = console::GpuInitTextureHeader(64, 64, 1, 0, 0x18280186, 0, 0, 0, 0xFFFFFFFF, header);
  ASSERT_GE(bytes, 64u * 64u * 4u);
  // With a null header the call only reports the size needed, so a caller can size its memory
  // first.
  EXPECT_EQ(console::GpuInitTextureHeader(64, 64, 1, 0, 0x18280186, 0, 0, 0, 0xFFFFFFFF, 0), bytes);
  // Without memory it is no texture yet.
  EXPECT_EQ(console::GpuSetTexture(device_, 0, header), kGpuInvalidCall);
  const uint32_t small = console::GuestPhysicalAlloc(bytes / 2, 0xFFFFFFFF, 0, 0);
  console::GpuInitTextureHeaderB(header, small);  // refused: too small
  // The refused memory leaves the header as it was, still without a base.
  EXPECT_EQ(memory_->At<console::GpuTextureHeader>(header)->base_address, 0u);
  const uint32_t memory = console::GuestPhysicalAlloc(bytes, 0xFFFFFFFF, 0, 0x404);
  console::GpuInitTextureHeaderB(header, memory);
  EXPECT_EQ(memory_->At<console::GpuTextureHeader>(header)->base_address, memory);
  EXPECT_EQ(Lock(header, 0), memory);
  EXPECT_EQ(console::GpuTextureLockRect(header, 0, scratch_ + kData + 0x800, 0, 0), kGpuInvalidCall);  // locked
  EXPECT_EQ(console::GpuTextureUnlockRect(header, 0), kGpuOk);
  EXPECT_EQ(console::GpuSetTexture(device_, 0, header), kGpuOk);
  // Unbound before the memory is freed, so the device isn't left pointing at it.
  EXPECT_EQ(console::GpuSetTexture(device_, 0, 0), kGpuOk);
  // A header whose memory went is refused from then on.
  console::GuestPhysicalFree(memory);
  // The header still holds the old address, so the lock has to check that the memory is still
  // allocated rather than trust the field.
  EXPECT_EQ(console::GpuTextureLockRect(header, 0, scratch_ + kData + 0x800, 0, 0), kGpuInvalidCall);
  // The magic word marks the block as a texture header; once cleared, the same address is refused.
  memory_->At<console::GpuTextureHeader>(header)->magic = 0u;
  EXPECT_EQ(console::GpuTextureGetSurfaceLevel(header, 0), 0u);
  console::GuestPhysicalFree(small);
}

}  // namespace
}  // namespace orvix::graphics::test
