// The texture-load kernels against guest data laid out by the texture utilities: copies untile and
// swap in every endian mode, conversions give the formats' values, and the block decompressors
// match an outside decoder (libsquish) or, for the console's own block formats, a decoding written
// here from their description.
#include <squish.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "orvix/metal/texels.h"
#include "tests/orvix/graphics/metal/texture_load_kernel_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using Cache = MetalTextureCache;

uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

TEST_F(TextureLoadKernelTest, EveryKernelAndScaledVariantIsBuiltWithItsHostImplementation) {
  uint32_t unscaled = 0, scaled = 0;
  for (uint32_t index = 0; index < Cache::kLoadShaderCount; ++index) {
    const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(index);
    EXPECT_EQ(cache_->GetLoadPipeline(index, false) != nullptr, info.kind != nullptr) << index;
    EXPECT_EQ(cache_->GetLoadPipeline(index, true) != nullptr, info.kind && info.has_scaled) << index;
    unscaled += cache_->GetLoadPipeline(index, false) != nullptr;
    scaled += cache_->GetLoadPipeline(index, true) != nullptr;
    const std::string& text = GetTextureLoadKernelSource(index, false);
    if (info.kind) {
      EXPECT_EQ(text.rfind("// texture_load_" + std::string(info.kind) + "_cs_metallib\n", 0), 0u);
    }
  }
  EXPECT_EQ(unscaled, 35u);
  EXPECT_EQ(scaled, 22u);
  EXPECT_EQ(cache_->GetLoadPipeline(7, false), nullptr);
  EXPECT_EQ(cache_->GetLoadPipeline(11, false), nullptr);
}

TEST_F(TextureLoadKernelTest, KernelsThatCannotBeBuiltLeaveTheirSlotsEmptyAndOnlyTheCopiesAreRequired) {
  cache_.reset();
  // Every library fails: the copies are missing, so the cache cannot be set up.
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& r) { return r.kind == orvix::metal::Allocation::kLibrary; });
  cache_ = std::make_unique<CacheUnderTest>(&processor_, *registers_, *shared_, 1, 1);
  cache_->device = device_.get();
  EXPECT_FALSE(cache_->Initialize());
  EXPECT_TRUE(Logged("MetalTextureCache: failed to create texture_load library: out of compiler memory"));
  EXPECT_TRUE(Logged("Metal texture cache: Failed to initialize texture_load pipelines"));

  // Pipeline states past the 8-, 16- and 32-bit copies (and their scaled variants, each kernel
  // built twice: with its device module and for texture destinations) fail: set-up succeeds
  // without those kernels.
  orvix::metal::SetAllocationFilter(nullptr);
  cache_.reset();
  int built = 0;
  orvix::metal::SetAllocationFilter([&built](const orvix::metal::AllocationRequest& r) {
    return r.kind == orvix::metal::Allocation::kComputePipelineState && ++built > 12;
  });
  cache_ = std::make_unique<CacheUnderTest>(&processor_, *registers_, *shared_, 1, 1);
  cache_->device = device_.get();
  EXPECT_TRUE(cache_->Initialize());
  EXPECT_TRUE(Logged("MetalTextureCache: failed to create texture_load pipeline:"));
  EXPECT_NE(cache_->GetLoadPipeline(Cache::kLoadShaderIndex32bpb, false), nullptr);
  EXPECT_EQ(cache_->GetLoadPipeline(Cache::kLoadShaderIndex64bpb, false), nullptr);
}

// Host rows of a surface converted by a non-decompressing kernel.
uint32_t HostPitch(const GuestSurface& s, uint32_t index) {
  const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(index);
  return AlignUp(s.width_blocks, 1u << info.blocks_per_thread_log2) * info.host_bytes_per_block;
}

TEST_F(TextureLoadKernelTest, CopiesUntileAndSwapInEveryEndianMode) {
  struct Case {
    const char* name;
    uint32_t index;
    bool tiled, is_3d;
    uint32_t depth, slice_rows;
  } shapes[] = {
      {"8bpb linear", Cache::kLoadShaderIndex8bpb, false, false, 1, 20},
      {"8bpb tiled", Cache::kLoadShaderIndex8bpb, true, false, 1, 32},
      {"16bpb linear", Cache::kLoadShaderIndex16bpb, false, false, 1, 20},
      {"16bpb tiled", Cache::kLoadShaderIndex16bpb, true, false, 1, 32},
      {"32bpb linear", Cache::kLoadShaderIndex32bpb, false, false, 1, 20},
      {"32bpb tiled", Cache::kLoadShaderIndex32bpb, true, false, 1, 32},
      {"64bpb tiled", Cache::kLoadShaderIndex64bpb, true, false, 1, 32},
      {"128bpb linear", Cache::kLoadShaderIndex128bpb, false, false, 1, 20},
      {"128bpb tiled", Cache::kLoadShaderIndex128bpb, true, false, 1, 32},
      // Slices z and z + 4 lie in different outer tiles, the bank bit alternating every 4 slices.
      {"32bpb tiled 3D", Cache::kLoadShaderIndex32bpb, true, true, 8, 32},
      {"64bpb linear 3D", Cache::kLoadShaderIndex64bpb, false, true, 3, 20},
      {"8bpb tiled 3D", Cache::kLoadShaderIndex8bpb, true, true, 5, 32},
  };
  for (const Case& c : shapes) {
    for (uint32_t endian = 0; endian < 4; ++endian) {
      const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(c.index);
      GuestSurface s{info.source_block_bytes_log2, 40, 20, c.depth, c.tiled ? 64u : 48u, c.slice_rows,
                     c.tiled, c.is_3d, endian};
      const size_t block_bytes = size_t(1) << s.b;
      const std::vector<uint8_t> blocks = RandomBytes(size_t(40) * 20 * c.depth * block_bytes, c.index * 7 + endian);
      Dispatch d = For(s, c.index, HostPitch(s, c.index));
      const uint32_t pitch = d.constants.host_pitch;
      const std::vector<uint8_t> host = Run(c.index, false, d, s.Store(blocks), size_t(pitch) * 20 * c.depth);
      bool same = true;
      for (uint32_t z = 0; z < c.depth && same; ++z) {
        for (uint32_t y = 0; y < 20 && same; ++y) {
          same = std::memcmp(host.data() + (size_t(z) * 20 + y) * pitch,
                             blocks.data() + (size_t(z) * 20 + y) * 40 * block_bytes, 40 * block_bytes) == 0;
          if (!same) ADD_FAILURE() << c.name << ", endian mode " << endian << ": row " << y << " of slice " << z;
        }
      }
    }
  }
}

// Tiled sources are read a macro tile at a time, linear ones a row at a time: the same blocks in
// either layout give the same host bytes, over several macro tiles and partial ones at the right
// and bottom edges, in 2D and 3D, for copies, a widening conversion and decompressors.
TEST_F(TextureLoadKernelTest, TiledAndLinearLayoutsOfTheSameBlocksLoadAlike) {
  const uint32_t indices[] = {Cache::kLoadShaderIndex8bpb,         Cache::kLoadShaderIndex16bpb,
                              Cache::kLoadShaderIndex32bpb,        Cache::kLoadShaderIndex64bpb,
                              Cache::kLoadShaderIndex128bpb,       Cache::kLoadShaderIndexGBGR8ToRGB8,
                              Cache::kLoadShaderIndexDXT1ToRGBA8,  Cache::kLoadShaderIndexDXT5ToRGBA8,
                              Cache::kLoadShaderIndexCTX1};
  struct Shape {
    uint32_t width, height, depth;
    bool is_3d;
    uint32_t tiled_pitch, tiled_slice_rows;
  } shapes[] = {{100, 70, 1, false, 128, 96}, {33, 17, 1, false, 64, 32}, {72, 40, 6, true, 96, 64}};
  for (const uint32_t index : indices) {
    const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(index);
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(testing::Message() << "kernel " << index << ", " << shape.width << "x" << shape.height << "x"
                                      << shape.depth);
      const uint32_t b = info.source_block_bytes_log2;
      const GuestSurface tiled{b, shape.width, shape.height, shape.depth, shape.tiled_pitch, shape.tiled_slice_rows,
                               true, shape.is_3d, 2};
      GuestSurface linear = tiled;
      linear.tiled = false;
      linear.pitch_blocks = AlignUp(shape.width, 32);
      linear.slice_rows = shape.height;
      const std::vector<uint8_t> blocks =
          RandomBytes((size_t(shape.width) * shape.height * shape.depth) << b, index * 31 + shape.width);
      const uint32_t texel_rows = info.decompresses ? 4 : 1;
      const uint32_t pitch = info.decompresses
                                 ? AlignUp(shape.width, 1u << info.blocks_per_thread_log2) * 4 * info.host_bytes_per_block
                                 : HostPitch(tiled, index);
      const uint32_t height_texels = info.decompresses ? shape.height * 4 : 0;
      const size_t dest_bytes = size_t(pitch) * shape.height * texel_rows * shape.depth;
      const std::vector<uint8_t> from_tiled =
          Run(index, false, For(tiled, index, pitch, height_texels), tiled.Store(blocks), dest_bytes);
      const std::vector<uint8_t> from_linear =
          Run(index, false, For(linear, index, pitch, height_texels), linear.Store(blocks), dest_bytes);
      // A block row's bytes: its blocks', or four texels a block wide for the decompressors.
      const size_t row_bytes = size_t(shape.width) * texel_rows * info.host_bytes_per_block;
      for (size_t row = 0; row < size_t(shape.height) * texel_rows * shape.depth; ++row) {
        ASSERT_EQ(std::memcmp(from_tiled.data() + row * pitch, from_linear.data() + row * pitch, row_bytes), 0)
            << "host row " << row;
      }
      EXPECT_NE(std::count(from_tiled.begin(), from_tiled.end(), uint8_t{0xCD}), ptrdiff_t(dest_bytes));
    }
  }
}

TEST_F(TextureLoadKernelTest, AThreadConvertsItsWholeGroupPastTheRowEnd) {
  // 10 blocks a row in rows of 16: the second thread of a row also writes blocks 10 to 15.
  GuestSurface s{2, 10, 2, 1, 16, 2, false, false, 0};
  const std::vector<uint8_t> guest = RandomBytes(16 * 2 * 4, 5);
  Dispatch d = For(s, Cache::kLoadShaderIndex32bpb, 64);
  const std::vector<uint8_t> host = Run(Cache::kLoadShaderIndex32bpb, false, d, guest, 64 * 2);
  EXPECT_EQ(d.groups_x, 1u);
  EXPECT_EQ(std::memcmp(host.data(), guest.data(), 64 * 2), 0);
}

TEST_F(TextureLoadKernelTest, RowsCloserThanTheyAreLongEndAsTheyWouldInOrder) {
  // 16 blocks a row, 64 rows, written 32 bytes apart: each row covers the second half of the row
  // before it, which therefore keeps only its first half, as one pass over the rows leaves it.
  constexpr uint32_t kRows = 64, kRowBytes = 64, kPitch = 32;
  GuestSurface s{2, 16, kRows, 1, 16, kRows, false, false, 0};
  const std::vector<uint8_t> guest = RandomBytes(size_t(kRowBytes) * kRows, 11);
  Dispatch d = For(s, Cache::kLoadShaderIndex32bpb, kPitch);
  const size_t dest_bytes = size_t(kPitch) * (kRows - 1) + kRowBytes;
  const std::vector<uint8_t> host = Run(Cache::kLoadShaderIndex32bpb, false, d, guest, dest_bytes);
  std::vector<uint8_t> expected(dest_bytes);
  for (uint32_t y = 0; y < kRows; ++y) std::memcpy(&expected[y * kPitch], &guest[y * kRowBytes], kRowBytes);
  EXPECT_EQ(host, expected);
}

TEST_F(TextureLoadKernelTest, ReadsPastTheSourceGiveZerosAndWritesPastTheDestinationAreDropped) {
  GuestSurface s{2, 64, 64, 1, 64, 64, true, false, 2};
  Dispatch d = For(s, Cache::kLoadShaderIndex32bpb, 256);
  d.constants.guest_offset = 0x7FFFFFF0;
  // The destination holds two rows of the 64 the grid writes; the source 4 KiB of 16 KiB.
  const std::vector<uint8_t> host = Run(Cache::kLoadShaderIndex32bpb, false, d, RandomBytes(4096, 9), 512);
  ASSERT_EQ(host.size(), 512u);
  EXPECT_EQ(std::count(host.begin(), host.end(), 0), 512);
}

// Bands of a macro tile's rows whose reads and writes all lie inside the bindings run unchecked;
// the others as checked: a source that ends after the first band gives zeros to the later bands
// alone, and a destination that ends inside the second band keeps the rows before its end.
// A view of one level and slice bound as the destination takes the rows at the texture's own pitch
// (the constants' pitch and offset are the buffer's), those of its level alone: rows the grid has
// past the level's height reach neither the next slice nor the next level. The plug-in takes the
// kernel without its device module for it, which writes buffers alone.
TEST_F(TextureLoadKernelTest, ATextureDestinationTakesTheRowsOfItsLevelAndSliceAlone) {
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setTextureType(MTL::TextureType2DArray);
  descriptor->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
  descriptor->setWidth(32);
  descriptor->setHeight(32);
  descriptor->setArrayLength(2);
  descriptor->setMipmapLevelCount(3);
  auto texture = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
  descriptor->release();
  ASSERT_TRUE(texture);
  auto image = [&](uint32_t level, uint32_t slice) { return orvix::metal::TextureImage(texture.get(), level, slice); };
  for (uint32_t level = 0; level < 3; ++level) {
    for (uint32_t slice = 0; slice < 2; ++slice) {
      const orvix::metal::TexelImage i = image(level, slice);
      std::memset(i.data, 0xCD, i.bytes_per_image);
    }
  }
  auto view = Ref<MTL::Texture>::Adopt(texture->newTextureView(MTL::PixelFormatRGBA8Unorm, MTL::TextureType2D,
                                                               NS::Range::Make(1, 1), NS::Range::Make(0, 1)));
  ASSERT_TRUE(view);

  // 16 blocks a row, as wide as level 1; 64 rows where the level has 16.
  constexpr uint32_t kRows = 64;
  GuestSurface s{2, 16, kRows, 1, 32, kRows, true, false, 2};
  const std::vector<uint8_t> blocks = RandomBytes(size_t(16) * kRows * 4, 13);
  const std::vector<uint8_t> guest = s.Store(blocks);
  Dispatch d = For(s, Cache::kLoadShaderIndex32bpb, 1000);
  d.constants.host_offset = 4;
  auto source = Ref<MTL::Buffer>::Adopt(device_->newBuffer(guest.data(), guest.size(), MTL::ResourceStorageModeShared));
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
  encoder->setComputePipelineState(cache_->GetLoadIntoTexturePipeline(Cache::kLoadShaderIndex32bpb, false));
  encoder->setBytes(&d.constants, sizeof(d.constants), kTextureLoadConstantsBuffer);
  encoder->setTexture(view.get(), kTextureLoadDestTexture);
  encoder->setBuffer(source.get(), 0, kTextureLoadSourceBuffer);
  encoder->dispatchThreadgroups(MTL::Size{d.groups_x, d.groups_y, d.groups_z},
                                MTL::Size{kTextureLoadGroupWidth, kTextureLoadGroupHeight, 1});
  encoder->endEncoding();
  command_buffer->commit();
  command_buffer->waitUntilCompleted();

  const orvix::metal::TexelImage level = image(1, 0);
  ASSERT_EQ(level.height, 16u);
  for (uint32_t y = 0; y < level.height; ++y) {
    EXPECT_EQ(std::memcmp(level.Texel(0, y), &blocks[size_t(y) * 16 * 4], 16 * 4), 0) << "row " << y;
  }
  for (auto [l, slice] : {std::pair{0u, 0u}, {0u, 1u}, {1u, 1u}, {2u, 0u}, {2u, 1u}}) {
    const orvix::metal::TexelImage other = image(l, slice);
    const auto* bytes = reinterpret_cast<const uint8_t*>(other.data);
    EXPECT_EQ(size_t(std::count(bytes, bytes + other.bytes_per_image, 0xCD)), other.bytes_per_image)
        << "level " << l << " slice " << slice;
  }
}

TEST_F(TextureLoadKernelTest, BandsAtTheBindingsEndsLoadAsTheCheckedThreadsDo) {
  struct Case {
    const char* name;
    uint32_t index;
    size_t source_bands;  // of the surface's three; 0 for all of the source
    uint32_t dest_rows;   // host rows; 0 for all of them
  } cases[] = {
      {"32bpb, source of one band", Cache::kLoadShaderIndex32bpb, 1, 0},
      {"32bpb, destination into the second band", Cache::kLoadShaderIndex32bpb, 0, 45},
      {"DXT1, source of one band", Cache::kLoadShaderIndexDXT1ToRGBA8, 1, 0},
      {"DXT1, destination into the second band", Cache::kLoadShaderIndexDXT1ToRGBA8, 0, 4 * 32 + 50},
  };
  constexpr uint32_t kWidth = 64, kHeight = 96;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(c.index);
    const GuestSurface s{info.source_block_bytes_log2, kWidth, kHeight, 1, kWidth, kHeight, true, false, 2};
    const uint32_t texel_rows = info.decompresses ? 4 : 1;
    const uint32_t pitch = info.decompresses ? kWidth * 4 * info.host_bytes_per_block : HostPitch(s, c.index);
    const Dispatch d = For(s, c.index, pitch, info.decompresses ? kHeight * 4 : 0);
    const size_t all_rows = size_t(kHeight) * texel_rows;
    std::vector<uint8_t> guest = s.Store(RandomBytes((size_t(kWidth) * kHeight) << s.b, c.index));
    // A band of a tiled 2D surface is its own span of the source: a row of 32 x 32-block tiles.
    const size_t band_bytes = (size_t(kWidth / 32) * 32 * 32) << s.b;
    const size_t source_bytes = c.source_bands ? c.source_bands * band_bytes : guest.size();
    const size_t dest_bytes = size_t(pitch) * (c.dest_rows ? c.dest_rows : all_rows);
    const std::vector<uint8_t> cut(guest.begin(), guest.begin() + ptrdiff_t(source_bytes));
    const std::vector<uint8_t> host = Run(c.index, false, d, cut, dest_bytes);
    std::fill(guest.begin() + ptrdiff_t(source_bytes), guest.end(), uint8_t{0});
    std::vector<uint8_t> expected = Run(c.index, false, d, guest, size_t(pitch) * all_rows);
    expected.resize(dest_bytes);
    EXPECT_EQ(host, expected);
  }
}

// Examples of each conversion, one block each, in host order before the endian swap.
TEST_F(TextureLoadKernelTest, ConversionsGiveTheHostFormatsValues) {
  struct Case {
    const char* name;
    uint32_t index;
    std::vector<uint8_t> block;
    std::vector<uint8_t> host;
  };
  auto le16 = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
  auto le32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Case cases[] = {
      {"1_5_5_5: red and blue exchanged", Cache::kLoadShaderIndexR5G5B5A1ToB5G5R5A1, le16(0x801F), le16(0xFC00)},
      {"5_6_5: red and blue exchanged", Cache::kLoadShaderIndexR5G6B5ToB5G6R5, le16(0xF812), le16(0x901F)},
      {"6_5_5: low five bits to the top", Cache::kLoadShaderIndexR5G5B6ToB5G6R5WithRBGASwizzle, le16(0xFFE1),
       le16(0x0FFF)},
      {"4_4_4_4 to BGRA4", Cache::kLoadShaderIndexRGBA4ToBGRA4, le16(0x1234), le16(0x1432)},
      {"4_4_4_4 to ARGB4", Cache::kLoadShaderIndexRGBA4ToARGB4, le16(0x1234), le16(0x2341)},
      {"GBGR to GRGB", Cache::kLoadShaderIndexGBGR8ToGRGB8, le32(0x44332211), le32(0x22334411)},
      {"GBGR to two RGBA", Cache::kLoadShaderIndexGBGR8ToRGB8, le32(0x44332211),
       {0x44, 0x11, 0x22, 0x22, 0x44, 0x33, 0x22, 0x22}},
      {"BGRG to RGBG", Cache::kLoadShaderIndexBGRG8ToRGBG8, le32(0x44332211), le32(0x44112233)},
      {"BGRG to two RGBA", Cache::kLoadShaderIndexBGRG8ToRGB8, le32(0x44332211),
       {0x33, 0x22, 0x11, 0x11, 0x33, 0x44, 0x11, 0x11}},
      {"10:11:11 widened", Cache::kLoadShaderIndexR10G11B11ToRGBA16, le32(0x800003FF),
       cat({le16(0xFFFF), le16(0), le16(0x8010), le16(0xFFFF)})},
      {"11:11:10 widened", Cache::kLoadShaderIndexR11G11B10ToRGBA16, le32(0x80000FFF),
       cat({le16(0xFFFF), le16(0x0020), le16(0x8020), le16(0xFFFF)})},
      // -512 reads as -511, the full negative scale.
      {"signed 10:11:11", Cache::kLoadShaderIndexR10G11B11ToRGBA16SNorm, le32(0xFFEFFE00),
       cat({le16(0x8001), le16(0x7FFF), le16(0xFFE0), le16(0x7FFF)})},
      {"signed 11:11:10", Cache::kLoadShaderIndexR11G11B10ToRGBA16SNorm, le32(0x7FC00400),
       cat({le16(0x8001), le16(0x0000), le16(0x7FFF), le16(0x7FFF)})},
      {"16 unorm to half", Cache::kLoadShaderIndexR16UNormToFloat, cat({le16(0xFFFF), le16(0x8000)}),
       cat({le16(0x3C00), le16(0x3800)})},
      {"16 snorm to half, -32768 is -1", Cache::kLoadShaderIndexR16SNormToFloat, cat({le16(0x8000), le16(0x7FFF)}),
       cat({le16(0xBC00), le16(0x3C00)})},
      {"16_16 snorm to half", Cache::kLoadShaderIndexRG16SNormToFloat, cat({le16(0xC000), le16(0x0001)}),
       cat({le16(0xB800), le16(0x0200)})},
      {"16_16_16_16 unorm to half", Cache::kLoadShaderIndexRGBA16UNormToFloat,
       cat({le16(0), le16(0xFFFF), le16(1), le16(0x3333)}), cat({le16(0), le16(0x3C00), le16(0x0100), le16(0x3266)})},
      {"24-bit unorm depth", Cache::kLoadShaderIndexDepthUnorm, cat({le32(0xFFFFFF00), le32(0x80000012)}),
       cat({le32(0x3F800000), le32(0x3F000001)})},
      {"20e4 float depth", Cache::kLoadShaderIndexDepthFloat, cat({le32(0xF0000000), le32(0x00000100), le32(0x000000FF)}),
       cat({le32(0x3F800000), le32(0x2E800000), le32(0)})},
  };
  for (const Case& c : cases) {
    const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(c.index);
    const uint32_t block_bytes = 1u << info.source_block_bytes_log2;
    const uint32_t blocks = uint32_t(c.block.size()) / block_bytes;
    GuestSurface s{info.source_block_bytes_log2, blocks, 1, 1, 64, 1, false, false, 2};
    const uint32_t pitch = HostPitch(s, c.index);
    const std::vector<uint8_t> host = Run(c.index, false, For(s, c.index, pitch), s.Store(c.block), pitch);
    ASSERT_GE(host.size(), c.host.size()) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(host.begin(), host.begin() + c.host.size()), c.host) << c.name;
  }
}

// Every value of the top 24 bits, the stencil byte below them ignored, against the formats' values:
// 20e4 as 2^(e - 15) x (1 + m / 2^20), its exponent 0 as m x 2^-34; unorm as n / 2^24 with n's top
// bit added, so that the largest reads as 1. A dispatch a 20e4 exponent, 2^20 words.
TEST_F(TextureLoadKernelTest, DepthConversionsGiveTheFloatOfEveryTwentyFourBitValue) {
  struct Kind {
    const char* name;
    uint32_t index;
    float (*value)(uint32_t bits24);
  } kinds[] = {
      {"20e4 float", Cache::kLoadShaderIndexDepthFloat,
       [](uint32_t bits) {
         const uint32_t e = bits >> 20, m = bits & 0xFFFFF;
         return float(e == 0 ? std::ldexp(double(m), -34) : std::ldexp(double(0x100000 + m), int(e) - 35));
       }},
      {"24-bit unorm", Cache::kLoadShaderIndexDepthUnorm,
       [](uint32_t bits) { return float(std::ldexp(double(bits + (bits >> 23)), -24)); }},
  };
  constexpr uint32_t kSide = 1024, kWords = kSide * kSide;
  constexpr uint32_t kEndian = 2;
  const GuestSurface s{2, kSide, kSide, 1, kSide, kSide, false, false, kEndian};
  const uint32_t pitch = HostPitch(s, Cache::kLoadShaderIndexDepthFloat);
  ASSERT_EQ(pitch, kSide * 4);
  std::vector<uint8_t> guest(size_t(kWords) * 4);
  for (const Kind& kind : kinds) {
    for (uint32_t exponent = 0; exponent < 16; ++exponent) {
      for (uint32_t i = 0; i < kWords; ++i) {
        const uint32_t bits = exponent << 20 | i;
        const uint32_t word = ToGuestOrder(bits << 8 | ((i * 37) & 0xFF), kEndian);
        std::memcpy(&guest[size_t(i) * 4], &word, 4);
      }
      const std::vector<uint8_t> host =
          Run(kind.index, false, For(s, kind.index, pitch), guest, size_t(pitch) * kSide);
      ASSERT_EQ(host.size(), size_t(kWords) * 4);
      uint32_t wrong = 0, first_wrong = 0;
      for (uint32_t i = 0; i < kWords; ++i) {
        uint32_t got;
        std::memcpy(&got, &host[size_t(i) * 4], 4);
        if (got != std::bit_cast<uint32_t>(kind.value(exponent << 20 | i)) && wrong++ == 0) first_wrong = i;
      }
      EXPECT_EQ(wrong, 0u) << kind.name << ", first at 0x" << std::hex << (exponent << 20 | first_wrong);
    }
  }
}

// --- Block decompression

// Random blocks with colour endpoints in both orders, so both BC1 rules are met.
std::vector<uint8_t> RandomBlocks(size_t count, size_t block_bytes, uint32_t seed) {
  std::vector<uint8_t> blocks = RandomBytes(count * block_bytes, seed);
  for (size_t i = 0; i < count; i += 3) {
    uint8_t* colour = blocks.data() + i * block_bytes + block_bytes - 8;
    colour[2] = colour[0];
    colour[3] = colour[1];  // equal endpoints: the three-colour rule
  }
  return blocks;
}

// Debian's libsquish decodes BC4 and BC5 blocks as BC1: Pillow's decoder judges those. The blocks
// go to it as one strip of 4-texel-high blocks; it gives RGBA texels back.
class PillowBcn {
 public:
  PillowBcn(int n, const char* mode, const std::vector<uint8_t>& blocks, size_t block_bytes)
      : block_count_(blocks.size() / block_bytes) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string stem = "orvix_bcn_" + std::to_string(::getpid()) + "_" + std::to_string(n);
    const std::filesystem::path in = folder / (stem + ".in"), out = folder / (stem + ".out");
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(blocks.data()), std::streamsize(blocks.size()));
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "d = open(sys.argv[1], 'rb').read(); "
                                "im = Image.frombytes('" + std::string(mode) + "', (" + std::to_string(4 * block_count_) +
                                ", 4), d, 'bcn', " + std::to_string(n) + "); "
                                "open(sys.argv[2], 'wb').write(im.convert('RGBA').tobytes())\" " +
                                in.string() + " " + out.string();
    ok_ = std::system(command.c_str()) == 0;
    std::ifstream result(out, std::ios::binary);
    texels_.assign(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    ok_ = ok_ && texels_.size() == block_count_ * 64;
  }
  bool ok() const { return ok_; }
  std::array<uint8_t, 64> Block(size_t index) const {
    std::array<uint8_t, 64> rgba{};
    for (uint32_t i = 0; i < 16; ++i) {
      const size_t texel = (i / 4) * 4 * block_count_ + index * 4 + i % 4;
      std::memcpy(&rgba[4 * i], texels_.data() + 4 * texel, 4);
    }
    return rgba;
  }

 private:
  size_t block_count_;
  bool ok_ = false;
  std::vector<uint8_t> texels_;
};

// RGBA8 texels of each block, decoded by someone else.
using BlockDecoder =
    std::function<std::vector<std::array<uint8_t, 64>>(const std::vector<uint8_t>& blocks, size_t block_bytes)>;

BlockDecoder Squish(int flags) {
  return [flags](const std::vector<uint8_t>& blocks, size_t block_bytes) {
    std::vector<std::array<uint8_t, 64>> decoded(blocks.size() / block_bytes);
    for (size_t i = 0; i < decoded.size(); ++i) squish::Decompress(decoded[i].data(), &blocks[i * block_bytes], flags);
    return decoded;
  };
}

BlockDecoder Pillow(int n, const char* mode) {
  return [n, mode](const std::vector<uint8_t>& blocks, size_t block_bytes) {
    const PillowBcn pillow(n, mode, blocks, block_bytes);
    EXPECT_TRUE(pillow.ok()) << "Pillow's BC" << n << " decoder did not run";
    std::vector<std::array<uint8_t, 64>> decoded(blocks.size() / block_bytes);
    if (!pillow.ok()) return decoded;
    for (size_t i = 0; i < decoded.size(); ++i) decoded[i] = pillow.Block(i);
    return decoded;
  };
}

// A decoding of single blocks written here.
template <class F>
BlockDecoder PerBlock(F decode) {
  return [decode](const std::vector<uint8_t>& blocks, size_t block_bytes) {
    std::vector<std::array<uint8_t, 64>> decoded(blocks.size() / block_bytes);
    for (size_t i = 0; i < decoded.size(); ++i) decoded[i] = decode(&blocks[i * block_bytes]);
    return decoded;
  };
}

uint32_t Alpha4(const uint8_t* block, uint32_t i) { return (block[i / 2] >> (4 * (i % 2))) & 15; }

// The console's alpha and two-channel blocks, from their description.
std::array<uint8_t, 64> Dxt3aReference(const uint8_t* block) {
  std::array<uint8_t, 64> rgba{};
  for (uint32_t i = 0; i < 16; ++i) rgba[4 * i] = uint8_t(Alpha4(block, i) * 17);
  return rgba;
}

std::array<uint8_t, 64> Ctx1Reference(const uint8_t* block) {
  std::array<uint8_t, 64> rgba{};
  const int r[4] = {block[1], block[3], (2 * block[1] + block[3]) / 3, (block[1] + 2 * block[3]) / 3};
  const int g[4] = {block[0], block[2], (2 * block[0] + block[2]) / 3, (block[0] + 2 * block[2]) / 3};
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t code = (block[4 + i / 4] >> (2 * (i % 4))) & 3;
    rgba[4 * i] = uint8_t(r[code]);
    rgba[4 * i + 1] = uint8_t(g[code]);
  }
  return rgba;
}

// Bits 3, 2, 1, 0 of the alpha become the nibbles named (0 lowest) of the 16-bit texel.
std::function<std::array<uint8_t, 64>(const uint8_t*)> As1111Reference(std::array<int, 4> nibble_of_bit) {
  return [nibble_of_bit](const uint8_t* block) {
    std::array<uint8_t, 64> rgba{};
    for (uint32_t i = 0; i < 16; ++i) {
      uint32_t texel = 0;
      for (int bit = 0; bit < 4; ++bit) {
        if (Alpha4(block, i) & (8 >> bit)) texel |= 0xFu << (4 * nibble_of_bit[bit]);
      }
      rgba[4 * i] = uint8_t(texel);
      rgba[4 * i + 1] = uint8_t(texel >> 8);
    }
    return rgba;
  };
}

TEST_F(TextureLoadKernelTest, DecompressorsMatchAnOutsideDecoder) {
  struct Case {
    const char* name;
    uint32_t index;
    BlockDecoder reference;
    uint32_t channels;  // host bytes per texel, compared with the reference's first channels
  } cases[] = {
      {"DXT1", Cache::kLoadShaderIndexDXT1ToRGBA8, Squish(squish::kDxt1), 4},
      {"DXT3", Cache::kLoadShaderIndexDXT3ToRGBA8, Squish(squish::kDxt3), 4},
      {"DXT5", Cache::kLoadShaderIndexDXT5ToRGBA8, Squish(squish::kDxt5), 4},
      {"DXN", Cache::kLoadShaderIndexDXNToRG8, Pillow(5, "RGB"), 2},
      {"DXT5A", Cache::kLoadShaderIndexDXT5AToR8, Pillow(4, "L"), 1},
      {"DXT3A", Cache::kLoadShaderIndexDXT3A, PerBlock(Dxt3aReference), 1},
      {"CTX1", Cache::kLoadShaderIndexCTX1, PerBlock(Ctx1Reference), 2},
      {"DXT3A as 1111 to BGRA4", Cache::kLoadShaderIndexDXT3AAs1111ToBGRA4, PerBlock(As1111Reference({2, 1, 0, 3})),
       2},
      {"DXT3A as 1111 to ARGB4", Cache::kLoadShaderIndexDXT3AAs1111ToARGB4, PerBlock(As1111Reference({1, 2, 3, 0})),
       2},
  };
  struct Layout {
    bool tiled;
    uint32_t endian;
    uint32_t height_texels;  // of 3 block rows
    // The source holds its whole macro tile: every read of the band inside, its threads unchecked
    // (and DXT1 in AVX2 where the CPU has it).
    bool whole_tile = false;
  } layouts[] = {{true, 1, 12}, {true, 2, 12}, {false, 0, 12}, {false, 3, 12},
                 // Texel rows past the level's height are not written.
                 {true, 1, 10}, {true, 2, 12, true}, {true, 1, 10, true}};
  constexpr uint32_t kWidthBlocks = 9;
  constexpr uint32_t kHeightBlocks = 3;
  constexpr uint8_t kFill = 0xCD;
  for (const Case& c : cases) {
    for (const Layout& l : layouts) {
      const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(c.index);
      const size_t block_bytes = size_t(1) << info.source_block_bytes_log2;
      const std::vector<uint8_t> blocks = RandomBlocks(kWidthBlocks * kHeightBlocks, block_bytes, c.index);
      const std::vector<std::array<uint8_t, 64>> decoded = c.reference(blocks, block_bytes);
      GuestSurface s{info.source_block_bytes_log2, kWidthBlocks, kHeightBlocks, 1, l.tiled ? 32u : 16u,
                     l.tiled ? 32u : kHeightBlocks, l.tiled, false, l.endian};
      // Rows of whole threads: 4 texels a block.
      const uint32_t pitch = AlignUp(kWidthBlocks, 1u << info.blocks_per_thread_log2) * 4 * info.host_bytes_per_block;
      std::vector<uint8_t> guest = s.Store(blocks);
      if (l.whole_tile) guest.resize(std::max(guest.size(), size_t(s.pitch_blocks) * s.slice_rows << s.b));
      const std::vector<uint8_t> host =
          Run(c.index, false, For(s, c.index, pitch, l.height_texels), guest, size_t(pitch) * 12, kFill);
      std::string mismatch;
      for (uint32_t by = 0; by < kHeightBlocks && mismatch.empty(); ++by) {
        for (uint32_t bx = 0; bx < kWidthBlocks && mismatch.empty(); ++bx) {
          const std::array<uint8_t, 64>& expected = decoded[by * kWidthBlocks + bx];
          for (uint32_t i = 0; i < 16 && mismatch.empty(); ++i) {
            const uint32_t row = by * 4 + i / 4;
            const uint8_t* texel = host.data() + row * pitch + (bx * 4 + i % 4) * info.host_bytes_per_block;
            for (uint32_t channel = 0; channel < c.channels; ++channel) {
              const uint8_t want = row < l.height_texels ? expected[4 * i + channel] : kFill;
              if (texel[channel] != want) {
                mismatch = "block " + std::to_string(bx) + "," + std::to_string(by) + " texel " + std::to_string(i) +
                           " channel " + std::to_string(channel) + ": " + std::to_string(texel[channel]) +
                           " instead of " + std::to_string(want);
                break;
              }
            }
          }
        }
      }
      EXPECT_EQ(mismatch, "") << c.name << (l.tiled ? " tiled" : " linear") << ", endian " << l.endian
                              << ", height " << l.height_texels << (l.whole_tile ? ", whole tile" : "");
    }
  }
}

// Scaled data: every guest group of blocks is stored as scale x by scale y host groups, in order
// x then y, each group's blocks row after row.
TEST_F(TextureLoadKernelTest, ScaledVariantsReadHostGroupsOfEachGuestGroup) {
  struct Case {
    uint32_t index;
    uint32_t sx, sy;
    uint32_t group_width, group_height;  // in blocks
  } cases[] = {{Cache::kLoadShaderIndex32bpb, 2, 2, 16, 2},
               {Cache::kLoadShaderIndex16bpb, 3, 1, 16, 4},
               {Cache::kLoadShaderIndex64bpb, 1, 2, 4, 2}};
  for (const Case& c : cases) {
    const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(c.index);
    const uint32_t b = info.source_block_bytes_log2;
    const uint32_t block_bytes = 1u << b;
    const uint32_t group_bytes = c.group_width * c.group_height * block_bytes;
    // 32 x 32 guest blocks, scaled.
    const uint32_t width = 32 * c.sx, height = 32 * c.sy;
    const std::vector<uint8_t> blocks = RandomBytes(size_t(width) * height * block_bytes, c.index + 40);
    std::vector<uint8_t> source(size_t(width) * height * block_bytes + 4096, 0);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t gx = x / c.group_width / c.sx, gy = y / c.group_height / c.sy;
        const uint32_t hx = x / c.group_width % c.sx, hy = y / c.group_height % c.sy;
        const uint32_t guest_group =
            texture_util::GetTiledOffset2D(gx * c.group_width, gy * c.group_height, 32, b) * c.sx * c.sy;
        const uint32_t offset = guest_group + (hx * c.sy + hy) * group_bytes +
                                (y % c.group_height * c.group_width + x % c.group_width) * block_bytes;
        for (uint32_t k = 0; k < block_bytes; k += 4) {
          uint32_t word = 0;
          std::memcpy(&word, blocks.data() + (size_t(y) * width + x) * block_bytes + k, std::min(4u, block_bytes));
          word = ToGuestOrder(word, b == 1 ? 1 : 2);
          std::memcpy(source.data() + offset + k, &word, std::min(4u, block_bytes));
        }
      }
    }
    GuestSurface s{b, width, height, 1, 32, 32, true, false, 1};
    const uint32_t pitch = HostPitch(s, c.index);
    Dispatch d = For(s, c.index, pitch);
    d.constants.is_tiled_3d_endian_scale = kTextureLoadTiled | ((b == 1 ? 1u : 2u) << kTextureLoadEndianShift) |
                                           (c.sx << kTextureLoadScaleXShift) | (c.sy << kTextureLoadScaleYShift);
    const std::vector<uint8_t> host = Run(c.index, true, d, source, size_t(pitch) * height);
    bool same = true;
    for (uint32_t y = 0; y < height && same; ++y) {
      same = std::memcmp(host.data() + size_t(y) * pitch, blocks.data() + size_t(y) * width * block_bytes,
                         size_t(width) * block_bytes) == 0;
      if (!same) ADD_FAILURE() << "kernel " << c.index << " scale " << c.sx << "x" << c.sy << ": row " << y;
    }
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
