// Texture images: raw, compressed and paletted images of the same content give the same texture,
// a dropped top level is skipped, a format that does not match uploads nothing, and damaged images
// end cleanly with nothing read outside their block.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/pixel_formats.h"
#include "game/render/render_system.h"
#include "game/render/resources/texture.h"
#include "game/render/texture_gpu.h"
#include "game/render/texture_image.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pipeline/texture/format_info.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using Bytes = std::vector<uint8_t>;

// Uploads image blocks into new textures with TextureImageLoad and reads every level back as
// packed bytes to compare. Pattern and Join build the content, Compress turns it into a zlib
// stream with its length in front, and Guest copies it into the guest heap for Load to pass on.
// Textures are listed in records_ and destroyed at tear-down. Image blocks stay allocated and are
// listed in blocks_, so the tests that compare heap use must add their sizes.
class TextureImageTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    DeviceLockStaticInit();
    // One allocation and release makes the heap grow now, before any test takes a reading with
    // UsedBytes.
    core::HeapFreeLocked(core::NewLocked(16));
  }
  void TearDown() override {
    *g_texture_creation_mode = 0;
    for (uint32_t r : records_) {
      // The console texture goes first, because the record is what leads to it; then the record's
      // own memory is freed while the heap still exists.
      DeviceTextureDestroy(r);
      core::HeapFreeLocked(r);
    }
    GameHeapTest::TearDown();
  }
  uint32_t UsedBytes() {
    bridge::GuestStackFrame frame;
    auto summary = frame.Local<core::HeapSummaryRecord>();
    core::HeapSummary(summary.address());
    return summary->used_bytes;
  }
  TextureRecord& T(uint32_t t) { return At<TextureRecord>(t); }

  uint32_t NewTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, uint8_t image_flags = 0) {
    const uint32_t record = core::NewLockedZeroed(kPlainTextureRecordSize);
    TextureCreateGpu(record, width, height, levels, format, 0, 0, 0, 0);
    // The flag is added after creation and by OR. TextureCreateGpu writes image_flags itself, and
    // its kTopLevelDropped bit must survive next to kCompressed.
    T(record).image_flags |= image_flags;
    records_.push_back(record);
    return record;
  }

  // The packed bytes of every level of the record, untiled by the plug-in's address function.
  std::vector<Bytes> Levels(uint32_t record) {
    std::vector<Bytes> levels;
    bridge::GuestStackFrame frame;
    auto d = frame.Local<console::GpuSurfaceDescription>();
    auto locked = frame.Local<console::GpuLockedRect>();
    for (uint32_t l = 0; l < T(record).level_count; ++l) {
      // Getting the surface takes a reference that is given back at the end of the loop body,
      // after the level is unlocked.
      const uint32_t surface = console::GpuTextureGetSurfaceLevel(T(record).texture, l);
      EXPECT_EQ(console::GpuSurfaceDescribe(surface, d.address()), console::kGpuOk);
      EXPECT_EQ(console::GpuTextureLockRect(T(record).texture, l, locked.address(), 0, 0), console::kGpuOk);
      const uint32_t format = uint32_t(d->format);
      const uint32_t block = orvix::graphics::kFormatInfos[format & 0x3F].bits_per_block() / 8;
      // In this description the width is the row length in bytes and the height is the number of
      // block rows. A 64 x 64 DXT1 level has 16 rows of 16 blocks of eight bytes, so row is 128
      // and rows is 16.
      const uint32_t pitch = d->pitch, rows = d->height, row = d->width;
      Bytes bytes(size_t(row) * rows);
      const uint8_t* bits = memory().TranslateVirtual(locked->bits);
      for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < row / block; ++x) {
          // Bit 0x100 of the format marks a tiled level, whose blocks are not in row order. The
          // address function wants the pitch in blocks and the block size as a power of two, so
          // eight bytes are passed as 3. Linear levels need only pitch and column.
          const uint32_t at = (format & 0x100) ? orvix::graphics::texture_util::GetTiledOffset2D(
                                                      x, y, pitch / block, uint32_t(std::countr_zero(block)))
                                                : y * pitch + x * block;
          // Copying block by block into a buffer without pitch padding makes the result directly
          // comparable with Pattern's levels.
          std::memcpy(&bytes[size_t(y) * row + x * block], bits + at, block);
        }
      }
      console::GpuTextureUnlockRect(T(record).texture, l);
      console::GpuResourceDecRef(surface);
      levels.push_back(std::move(bytes));
    }
    return levels;
  }

  // Packed levels of a pattern: each level's bytes from its own seed.
  static std::vector<Bytes> Pattern(const std::vector<size_t>& sizes, uint8_t seed) {
    std::vector<Bytes> levels;
    for (size_t l = 0; l < sizes.size(); ++l) {
      Bytes b(sizes[l]);
      // The term l * 53 sets levels apart, and i >> 8 shifts the sequence every 256 bytes. Without
      // it the bytes would repeat each 256, and a copy misplaced by that distance would go
      // unnoticed.
      for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(seed + l * 53 + i * 7 + (i >> 8));
      levels.push_back(std::move(b));
    }
    return levels;
  }
  static Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  static Bytes Compress(const Bytes& raw) {
    // compressBound gives room for the worst case. compress2 then replaces size with the real
    // length, and the buffer is cut to that plus the four bytes of the prefix.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(4 + size);
    EXPECT_EQ(compress2(out.data() + 4, &size, raw.data(), uLong(raw.size()), 6), Z_OK);
    out.resize(4 + size);
    // The prefix counts the stream alone, not itself: a stream of 0x1234 bytes starts with 34 12
    // 00 00.
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(size >> (8 * i));  // little-endian
    return out;
  }
  uint32_t Guest(const Bytes& bytes) {
    // An empty image still gets a block of at least one byte, so the loader receives a real
    // address and a length of 0.
    const uint32_t block = core::NewLocked(uint32_t(std::max<size_t>(bytes.size(), 1)));
    if (!bytes.empty()) std::memcpy(memory().TranslateVirtual(block), bytes.data(), bytes.size());
    blocks_.push_back(block);
    return block;
  }
  void Load(uint32_t record, const Bytes& image, uint32_t format) {
    // The length passed is the image's own, not the heap block's, which may be rounded up. The
    // damaged-image cases depend on this exact end.
    TextureImageLoad(record, Guest(image), format, uint32_t(image.size()));
  }

  std::vector<uint32_t> records_;
  std::vector<uint32_t> blocks_;
};

// The same levels go in once raw and once as a stream, and both textures must read back as the
// source. The formats cover tiled, linear and block-compressed layouts.
TEST_F(TextureImageTest, RawAndCompressedImagesOfTheSameContentGiveTheSameTexture) {
  struct Case {
    const char* name;
    uint32_t width, height, levels, format;
    std::vector<size_t> sizes;  // packed bytes per level
  } cases[] = {
      {"32-bit tiled, three levels", 64, 32, 3, 5, {64 * 32 * 4, 32 * 16 * 4, 16 * 8 * 4}},
      {"16-bit tiled", 32, 32, 2, 2, {32 * 32 * 2, 16 * 16 * 2}},
      {"64-bit linear", 32, 16, 2, 34, {32 * 16 * 8, 16 * 8 * 8}},
      {"DXT1 blocks", 64, 64, 2, 8, {16 * 16 * 8, 8 * 8 * 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Bytes> levels = Pattern(c.sizes, uint8_t(c.format));
    const uint32_t raw = NewTexture(c.width, c.height, c.levels, c.format);
    const uint32_t compressed = NewTexture(c.width, c.height, c.levels, c.format, TextureImageFlags::kCompressed);
    ASSERT_EQ(TextureIsCompressed(compressed), 1u);
    ASSERT_EQ(TextureIsCompressed(raw), 0u);
    const uint32_t used = UsedBytes();
    Load(raw, Join(levels), c.format);
    Load(compressed, Compress(Join(levels)), c.format);
    EXPECT_EQ(Levels(raw), levels);
    EXPECT_EQ(Levels(compressed), levels);
    // The two image blocks from the loads above are the only growth allowed. Their sizes come from
    // the heap's block headers, since a block can be larger than the bytes asked for.
    EXPECT_EQ(UsedBytes(), used + [&] {
      uint32_t held = 0;
      for (size_t i = blocks_.size() - 2; i < blocks_.size(); ++i) {
        held += core::Block(core::BlockOfPayload(blocks_[i])).size();
      }
      return held;
    }());  // the staging buffers went back
  }
}

TEST_F(TextureImageTest, ADroppedTopLevelIsSkippedRawOrCompressed) {
  *g_texture_creation_mode = 1;
  const std::vector<Bytes> levels = Pattern({64 * 64 * 4, 32 * 32 * 4}, 9);
  // The image still begins with its full 128 x 128 level, 65536 bytes of 0xEE. If the loader did
  // not step over it, the 64 x 64 level would read back as 0xEE.
  Bytes image(128 * 128 * 4, 0xEE);  // the dropped level
  const Bytes kept = Join(levels);
  image.insert(image.end(), kept.begin(), kept.end());
  for (uint8_t flags : {uint8_t(0), TextureImageFlags::kCompressed}) {
    SCOPED_TRACE(int(flags));
    const uint32_t record = NewTexture(128, 128, 3, 5, flags);
    // This makes sure that creation really dropped the level; otherwise the load below would test
    // nothing special.
    ASSERT_EQ(T(record).image_flags & TextureImageFlags::kTopLevelDropped, TextureImageFlags::kTopLevelDropped);
    ASSERT_EQ(T(record).width, 64u);
    Load(record, flags ? Compress(image) : image, 5);
    EXPECT_EQ(Levels(record), levels);
  }
}

// The image is 256 colours of four bytes followed by one index byte per texel. Index 3 picks
// palette bytes 12 to 15, which are 157, 170, 183 and 196, so each level grows to four times its
// index data.
TEST_F(TextureImageTest, PalettedImagesExpandToTheirColoursRawOrCompressed) {
  Bytes palette(1024);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 13 + 1);
  const std::vector<Bytes> indices = Pattern({64 * 32, 32 * 16}, 3);
  Bytes image = palette;
  const Bytes all = Join(indices);
  image.insert(image.end(), all.begin(), all.end());
  std::vector<Bytes> expected;
  for (const Bytes& level : indices) {
    Bytes colours;
    for (uint8_t i : level) colours.insert(colours.end(), palette.begin() + i * 4, palette.begin() + i * 4 + 4);
    expected.push_back(colours);
  }
  for (uint8_t flags : {uint8_t(0), TextureImageFlags::kCompressed}) {
    SCOPED_TRACE(int(flags));
    const uint32_t record = NewTexture(64, 32, 2, 5, flags);
    // The texture is created as the 32-bit id 5, while the data is announced as paletted. This is
    // the one pairing here in which the two formats differ and the upload still happens.
    Load(record, flags ? Compress(image) : image, kPixelFormatPaletted);
    EXPECT_EQ(Levels(record), expected);
  }
}

TEST_F(TextureImageTest, AFormatThatDoesNotMatchTheTextureUploadsNothing) {
  // The 16384 bytes are more than either case could use, so a refusal can only come from the
  // format and not from a short image.
  const Bytes image(64 * 64 * 4, 0x5A);
  struct Case {
    const char* name;
    uint32_t created, uploaded;
  } cases[] = {{"paletted into a 16-bit texture", 2, kPixelFormatPaletted}, {"16-bit data for a 32-bit texture", 5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t record = NewTexture(32, 32, 1, c.created);
    // The contents are read before the load instead of being taken as zero, so the comparison
    // holds whatever a new texture contains.
    const std::vector<Bytes> before = Levels(record);
    Load(record, image, c.uploaded);
    EXPECT_EQ(Levels(record), before);
  }
}

// Raw levels are taken one at a time. One byte short of 5120, the first level's 4096 bytes still
// arrive, and the second level is left alone as a whole.
TEST_F(TextureImageTest, DamagedImagesStopCleanlyWithWhatCameBefore) {
  const std::vector<Bytes> levels = Pattern({32 * 32 * 4, 16 * 16 * 4}, 77);
  const Bytes raw = Join(levels);
  const Bytes packed = Compress(raw);
  Bytes corrupt = packed;
  // The changed bytes lie past the four-byte prefix and the two-byte zlib header, so the stream
  // starts well and fails during decompression.
  for (size_t i = 40; i < 60 && i < corrupt.size(); ++i) corrupt[i] ^= 0xA5;
  Bytes oversized = packed;
  // The last prefix byte is the highest, so the stated size is at least 0x7F000000, far beyond the
  // block.
  oversized[3] = 0x7F;  // a stream size past the block
  Bytes cut = packed;
  cut.resize(packed.size() / 2);
  // The prefix is rewritten to fit the shortened data. The length test then passes, and the stream
  // itself has to be found incomplete.
  for (int i = 0; i < 4; ++i) cut[i] = uint8_t((cut.size() - 4) >> (8 * i));
  struct Case {
    const char* name;
    Bytes image;
    bool compressed;
    bool first_level_kept;
  } cases[] = {
      {"raw data short of its last level", Bytes(raw.begin(), raw.end() - 1), false, true},
      {"raw data short of its first level", Bytes(raw.begin(), raw.begin() + 100), false, false},
      {"a corrupt stream", corrupt, true, false},
      {"a stream size past the block", oversized, true, false},
      {"a stream cut short", cut, true, false},
      {"no stream size", Bytes{1, 2}, true, false},
      {"an empty block", Bytes{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t record = NewTexture(32, 32, 2, 5, c.compressed ? TextureImageFlags::kCompressed : 0);
    const std::vector<Bytes> before = Levels(record);
    const uint32_t used = UsedBytes();
    Load(record, c.image, 5);
    const std::vector<Bytes> after = Levels(record);  // every level locks again: none was left locked
    // When the first level is not kept, this only says that it does not equal the source. The
    // second level is held to a stricter rule: in every case it must be exactly as before.
    EXPECT_EQ(after[0] == levels[0], c.first_level_kept);
    EXPECT_EQ(after[1], before[1]);
    // Only the image block may remain, so a failed decompression must give back its buffers too.
    EXPECT_EQ(UsedBytes(), used + core::Block(core::BlockOfPayload(blocks_.back())).size());
  }
}

}  // namespace
}  // namespace tarn::render
