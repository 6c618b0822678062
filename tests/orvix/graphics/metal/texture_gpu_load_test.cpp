// Loading textures from guest memory on the GPU: levels, mip tails, array layers, endian modes and
// tiling as the console lays them out (placed here with the texture utilities), decompressed blocks
// judged by libsquish, the staging layout the loads choose, and what a failed load leaves behind.
#include <squish.h>

#include <cstdlib>
#include <string>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_upload_buffer_pool.h"
#include "orvix/metal/command_record.h"
#include "orvix/metal/system.h"
#include "orvix/metal/texels.h"
#include "tests/orvix/graphics/metal/queue_hold.h"
#include "tests/orvix/graphics/metal/texture_load_kernel_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using F = xenos::TextureFormat;
using Key = TextureCache::TextureKey;

constexpr uint32_t kPhysicalView = 0xA0000000;
constexpr uint32_t kBaseAddress = 0x00100000;
constexpr uint32_t kMipAddress = 0x00400000;
constexpr uint32_t kGuestBytes = 0x00800000;

struct Shape {
  F format;
  uint32_t width, height, layers;
  bool tiled;
  uint32_t endian;
  uint32_t mip_max_level;
  bool packed_mips;
  uint32_t placed = 0;  // bytes past kBaseAddress and kMipAddress where the levels lie
};

Key KeyOf(const Shape& s) {
  Key key;
  key.base_page = (kBaseAddress + s.placed) >> 12;
  key.mip_page = s.mip_max_level ? (kMipAddress + s.placed) >> 12 : 0;
  key.dimension = xenos::DataDimension::k2DOrStacked;
  key.width_minus_1 = s.width - 1;
  key.height_minus_1 = s.height - 1;
  key.depth_or_array_size_minus_1 = s.layers - 1;
  key.tiled = s.tiled;
  key.packed_mips = s.packed_mips;
  key.pitch = (s.width + 31) / 32;
  key.mip_max_level = s.mip_max_level;
  key.format = s.format;
  key.endianness = s.endian;
  key.is_valid = 1;
  return key;
}

class TextureGpuLoadTest : public MetalTextureCacheTest {
 protected:
  void SetUp() override {
    MetalTextureCacheTest::SetUp();
    CommitOrFail(kPhysicalView, kGuestBytes + 0x100000);
    shared_buffer_ = Ref<MTL::Buffer>::Adopt(device_->newBuffer(base() + kPhysicalView, SharedMemory::kBufferSize,
                                                                 MTL::ResourceStorageModeShared, nullptr));
    ASSERT_TRUE(shared_buffer_);
    processor_.SetSharedMemoryBuffer(shared_buffer_.get());
    Initialized();
  }
  void TearDown() override {
    ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(true));
    ASSERT_TRUE(cvars::metal_force_bc_decompress.set(false));
    ASSERT_TRUE(graphics::cvars::metal_texture_cache_use_private.set(true));
    unsetenv("QDXN_METAL_ORDERED_TEXTURE_UPLOADS");
    orvix::metal::SetDeviceKernelsOnCpu(false);
    MetalTextureCacheTest::TearDown();
    processor_.SetSharedMemoryBuffer(nullptr);
  }

  uint8_t* Physical(uint32_t address) { return base() + kPhysicalView + address; }

  // Work committed before now has completed: the queue runs in order.
  void WaitForQueue() {
    MTL::CommandBuffer* marker = queue_->commandBuffer();
    marker->commit();
    marker->waitUntilCompleted();
  }

  // Random blocks of every level and layer, stored into guest memory where the console keeps them;
  // levels[l] holds the blocks of level l, layer after layer, rows of whole blocks.
  std::vector<std::vector<uint8_t>> StoreLevels(const Key& key, const Shape& s, uint32_t seed) {
    const FormatInfo& info = *FormatInfo::Get(s.format);
    const uint32_t block_bytes = info.bytes_per_block();
    const uint32_t b = uint32_t(std::countr_zero(block_bytes));
    const texture_util::GuestTextureLayout layout = key.GetGuestLayout();
    std::memset(Physical(s.placed), 0, kGuestBytes);
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t level = 0; level <= s.mip_max_level; ++level) {
      const uint32_t bx = (std::max(s.width >> level, 1u) + info.block_width - 1) / info.block_width;
      const uint32_t by = (std::max(s.height >> level, 1u) + info.block_height - 1) / info.block_height;
      levels.push_back(RandomBytes(size_t(bx) * by * block_bytes * s.layers, seed + level));
      const bool in_tail = level >= layout.packed_level;
      const uint32_t stored = in_tail ? layout.packed_level : level;
      const texture_util::GuestLevelLayout& record =
          level == 0 ? layout.base : layout.mips[stored == 0 ? 0 : stored];
      const uint32_t address = s.placed + (level == 0 ? kBaseAddress : kMipAddress + layout.mip_offsets_bytes[stored]);
      uint32_t tx = 0, ty = 0, tz = 0;
      if (in_tail) texture_util::GetPackedMipOffset(s.width, s.height, 1, s.format, level, tx, ty, tz);
      GuestSurface surface{b, bx, by, 1, record.row_pitch_bytes / block_bytes, record.z_slice_stride_block_rows,
                           s.tiled, false, s.endian};
      for (uint32_t layer = 0; layer < s.layers; ++layer) {
        for (uint32_t y = 0; y < by; ++y) {
          for (uint32_t x = 0; x < bx; ++x) {
            const uint8_t* block = levels.back().data() + ((size_t(layer) * by + y) * bx + x) * block_bytes;
            uint8_t* to = Physical(address + layer * record.array_slice_stride_bytes +
                                   surface.BlockOffset(x + tx, y + ty, 0));
            for (uint32_t w = 0; w < block_bytes; w += 4) {
              uint32_t word = 0;
              std::memcpy(&word, block + w, std::min(4u, block_bytes));
              word = ToGuestOrder(word, block_bytes == 2 ? (s.endian == 1 ? 1 : 0) : s.endian);
              std::memcpy(to + w, &word, std::min(4u, block_bytes));
            }
          }
        }
      }
    }
    return levels;
  }

  // The RGBA8 texels a level's block should give.
  static std::array<uint8_t, 64> ExpectedTexels(F format, const uint8_t* block) {
    std::array<uint8_t, 64> rgba{};
    if (format == F::k_DXT1 || format == F::k_DXT2_3 || format == F::k_DXT4_5) {
      squish::Decompress(rgba.data(), block,
                         format == F::k_DXT1 ? squish::kDxt1 : format == F::k_DXT2_3 ? squish::kDxt3 : squish::kDxt5);
    } else {
      std::memcpy(rgba.data(), block, FormatInfo::Get(format)->bytes_per_block());
    }
    return rgba;
  }

  // Compares every texel of every loaded level and layer; "" when all match.
  std::string Compare(MTL::Texture* texture, const Shape& s, const std::vector<std::vector<uint8_t>>& levels,
                      uint32_t first_level) {
    const FormatInfo& info = *FormatInfo::Get(s.format);
    const uint32_t block_bytes = info.bytes_per_block();
    const bool compressed = info.block_width > 1;
    for (uint32_t level = first_level; level <= s.mip_max_level; ++level) {
      const uint32_t lw = std::max(s.width >> level, 1u), lh = std::max(s.height >> level, 1u);
      const uint32_t bx = (lw + info.block_width - 1) / info.block_width;
      const uint32_t by = (lh + info.block_height - 1) / info.block_height;
      for (uint32_t layer = 0; layer < s.layers; ++layer) {
        const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture, level, layer);
        for (uint32_t y = 0; y < lh; ++y) {
          for (uint32_t x = 0; x < lw; ++x) {
            const uint8_t* block =
                levels[level].data() +
                ((size_t(layer) * by + y / info.block_height) * bx + x / info.block_width) * block_bytes;
            const std::array<uint8_t, 64> expected = ExpectedTexels(s.format, block);
            const uint8_t* want = compressed ? &expected[4 * ((y % 4) * 4 + x % 4)] : expected.data();
            const size_t texel_bytes = compressed ? 4 : block_bytes;
            if (std::memcmp(image.Texel(x, y), want, texel_bytes) != 0) {
              return "level " + std::to_string(level) + " layer " + std::to_string(layer) + " texel " +
                     std::to_string(x) + "," + std::to_string(y);
            }
          }
        }
      }
    }
    return "";
  }

  Ref<MTL::Buffer> shared_buffer_;
};

TEST_F(TextureGpuLoadTest, LoadedTexturesHoldTheGuestDataOfEveryLevelAndLayer) {
  struct Case {
    const char* name;
    Shape shape;
    bool via_blit;
    bool force_decompress;
  } cases[] = {
      {"linear 8_8_8_8, whole words reversed", {F::k_8_8_8_8, 64, 64, 1, false, 2, 0, false}, true, false},
      {"tiled 8_8_8_8 with mips into the packed tail", {F::k_8_8_8_8, 100, 60, 1, true, 1, 6, true}, true, false},
      {"tiled 8_8_8_8 whose tail starts at the base", {F::k_8_8_8_8, 128, 16, 1, true, 2, 7, true}, true, false},
      {"linear 8_8_8_8 with a packed tail", {F::k_8_8_8_8, 64, 32, 1, false, 0, 6, true}, true, false},
      {"tiled 16_16 array of three, halves exchanged", {F::k_16_16, 40, 40, 3, true, 3, 0, false}, true, false},
      {"tiled 8_8_8_8 mips without a tail", {F::k_8_8_8_8, 64, 64, 2, true, 2, 3, false}, true, false},
      {"CPU copies: tiled 8_8_8_8 with mips", {F::k_8_8_8_8, 100, 60, 2, true, 2, 4, true}, false, false},
      // Not whole blocks: decompressed.
      {"DXT1 6 x 8 decompressed", {F::k_DXT1, 6, 8, 1, true, 1, 0, false}, true, false},
      {"DXT3 decompressed by setting, with mips", {F::k_DXT2_3, 64, 64, 1, true, 1, 4, true}, true, true},
      {"DXT5 decompressed by setting, CPU copies", {F::k_DXT4_5, 32, 32, 1, false, 2, 0, false}, false, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(c.via_blit));
    ASSERT_TRUE(cvars::metal_force_bc_decompress.set(c.force_decompress));
    const Key key = KeyOf(c.shape);
    const auto levels = StoreLevels(key, c.shape, 11);
    TextureCache::Texture* texture = cache_->FindOrCreateTexture(key);
    ASSERT_NE(texture, nullptr) << c.name;
    ASSERT_TRUE(cache_->TryGpuLoadTexture(*texture, true, c.shape.mip_max_level != 0)) << c.name;
    WaitForQueue();
    EXPECT_EQ(Compare(static_cast<MetalTextureCache::MetalTexture*>(texture)->texture(), c.shape, levels, 0), "")
        << c.name;
  }
}

// With the kernels on the (software) device, the loads that go through staging run there and the
// textures hold the same guest data; levels written in place are the C++ kernel's. Guest memory is
// bound from each level's page, so that a level past the 128 MiB one binding of the software
// device reaches is read too.
TEST_F(TextureGpuLoadTest, LoadsWithTheKernelsOnTheDeviceHoldTheGuestData) {
  if (!orvix::metal::GuestDrawCountsOf(device_.get()).vulkan) GTEST_SKIP() << "no Vulkan device";
  constexpr uint32_t kHigh = 0x0C000000;  // 192 MiB
  CommitOrFail(kPhysicalView + kHigh, kGuestBytes + 0x100000);
  orvix::metal::SetDeviceKernelsOnCpu(true);
  const struct Case {
    const char* name;
    Shape shape;
    bool on_device;  // a level goes through staging
  } cases[] = {
      {"tiled 8_8_8_8 with mips into the packed tail", {F::k_8_8_8_8, 100, 60, 1, true, 1, 6, true}, true},
      {"tiled 8_8_8_8, written in place", {F::k_8_8_8_8, 64, 64, 1, true, 2, 0, false}, false},
      {"tiled 16_16 array past 128 MiB", {F::k_16_16, 36, 40, 3, true, 3, 0, false, kHigh}, true},
      {"DXT1 6 x 8 decompressed past 128 MiB", {F::k_DXT1, 6, 8, 1, true, 1, 0, false, kHigh}, true},
  };
  for (const Case& c : cases) {
    const Key key = KeyOf(c.shape);
    const auto levels = StoreLevels(key, c.shape, 17);
    TextureCache::Texture* texture = cache_->FindOrCreateTexture(key);
    ASSERT_NE(texture, nullptr) << c.name;
    const uint64_t before = orvix::metal::GuestDrawCountsOf(device_.get()).kernels_run;
    ASSERT_TRUE(cache_->TryGpuLoadTexture(*texture, true, c.shape.mip_max_level != 0)) << c.name;
    WaitForQueue();
    EXPECT_EQ(orvix::metal::GuestDrawCountsOf(device_.get()).kernels_run > before, c.on_device) << c.name;
    EXPECT_EQ(Compare(static_cast<MetalTextureCache::MetalTexture*>(texture)->texture(), c.shape, levels, 0), "")
        << c.name;
  }
  orvix::metal::SetDeviceKernelsOnCpu(false);
}

TEST_F(TextureGpuLoadTest, MipsLoadAloneAndNothingIsAllocatedWhenNoLevelIsAsked) {
  const Shape shape{F::k_8_8_8_8, 64, 64, 1, true, 1, 6, true};
  const Key key = KeyOf(shape);
  const auto levels = StoreLevels(key, shape, 3);
  TextureCache::Texture* texture = cache_->FindOrCreateTexture(key);
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(cache_->TryGpuLoadTexture(*texture, false, true));
  WaitForQueue();
  EXPECT_EQ(Compare(static_cast<MetalTextureCache::MetalTexture*>(texture)->texture(), shape, levels, 1), "");

  const Shape single{F::k_8_8_8_8, 64, 64, 1, true, 1, 0, false};
  TextureCache::Texture* base_only = cache_->FindOrCreateTexture(KeyOf(single));
  const size_t entries = cache_->upload_buffer_pool()->entry_count();
  EXPECT_FALSE(cache_->TryGpuLoadTexture(*base_only, false, true));
  EXPECT_EQ(cache_->upload_buffer_pool()->entry_count(), entries);
}

// The staging layout and dispatch a load chooses, as recorded: a level whose rows are whole kernel
// threads is written into the texture itself, the others into staging rows aligned for the copy.
TEST_F(TextureGpuLoadTest, StagingRowsAreWholeKernelThreadsAlignedForTheCopy) {
  struct Case {
    const char* name;
    Shape shape;
    bool via_blit;
    uint32_t host_pitch;
    MTL::Size groups;
    uint32_t copy_bytes_per_row;  // 0: no blit (CPU copies, or the level written in place)
    bool in_place;
  } cases[] = {
      {"256 x 256 by blit", {F::k_8_8_8_8, 256, 256, 1, true, 0, 0, false}, true, 1024, {8, 8, 1}, 0, true},
      {"256 x 256 by CPU", {F::k_8_8_8_8, 256, 256, 1, true, 0, 0, false}, false, 1024, {8, 8, 1}, 0, true},
      // 100 texels padded to 104 (whole threads of 8), 416 bytes, a multiple of 16.
      {"100 x 60 by CPU", {F::k_8_8_8_8, 100, 60, 1, true, 0, 0, false}, false, 416, {4, 2, 1}, 0, false},
      {"100 x 60 by blit", {F::k_8_8_8_8, 100, 60, 1, true, 0, 0, false}, true, 512, {4, 2, 1}, 512, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(c.via_blit));
    orvix::metal::CommandRecorder recorder;
    TextureCache::Texture* texture = cache_->FindOrCreateTexture(KeyOf(c.shape));
    ASSERT_TRUE(cache_->TryGpuLoadTexture(*texture, true, false)) << c.name;
    WaitForQueue();
    const auto records = recorder.Take();
    ASSERT_FALSE(records.empty()) << c.name;
    const auto encoders = records[0].Encoders();
    ASSERT_GE(encoders.size(), 1u) << c.name;
    const auto dispatches = encoders[0]->CallsOf<orvix::metal::call::DispatchThreadgroups>();
    ASSERT_EQ(dispatches.size(), 1u) << c.name;
    EXPECT_EQ(dispatches[0]->threadgroups_per_grid.width, c.groups.width) << c.name;
    EXPECT_EQ(dispatches[0]->threadgroups_per_grid.height, c.groups.height) << c.name;
    EXPECT_EQ(dispatches[0]->threads_per_threadgroup.width, 4u) << c.name;
    EXPECT_EQ(dispatches[0]->threads_per_threadgroup.height, 32u) << c.name;
    // The parameter block the dispatch read.
    const auto set_buffers = encoders[0]->CallsOf<orvix::metal::call::SetBuffer>();
    for (const auto* set : set_buffers) {
      if (set->index != kTextureLoadConstantsBuffer) continue;
      TextureLoadConstants constants;
      std::memcpy(&constants, static_cast<const uint8_t*>(set->buffer->contents()) + set->offset, sizeof(constants));
      EXPECT_EQ(constants.host_pitch, c.host_pitch) << c.name;
      EXPECT_EQ(constants.is_tiled_3d_endian_scale >> kTextureLoadScaleXShift, 1u | (1u << 3))
          << c.name << ": an unscaled load writes 1 into both scale fields";
    }
    // In place: a view of the base level's first slice, and no staging buffer bound.
    const auto set_textures = encoders[0]->CallsOf<orvix::metal::call::SetTexture>();
    ASSERT_FALSE(set_textures.empty()) << c.name;
    const MTL::Texture* destination = set_textures.back()->texture.get();
    ASSERT_EQ(destination != nullptr, c.in_place) << c.name;
    if (destination) {
      EXPECT_EQ(set_textures.back()->index, kTextureLoadDestTexture) << c.name;
      EXPECT_EQ(destination->width(), c.shape.width) << c.name;
      EXPECT_EQ(destination->textureType(), MTL::TextureType2D) << c.name;
    }
    for (const auto* set : set_buffers) {
      if (set->index != kTextureLoadDestBuffer) continue;
      EXPECT_EQ(set->buffer.get() != nullptr, !c.in_place) << c.name;
    }
    const size_t blits = encoders.size() > 1 ? encoders[1]->CallsOf<orvix::metal::call::CopyBufferToTexture>().size() : 0;
    EXPECT_EQ(blits, c.copy_bytes_per_row ? 1u : 0u) << c.name;
    if (blits) {
      EXPECT_EQ(encoders[1]->CallsOf<orvix::metal::call::CopyBufferToTexture>()[0]->bytes_per_row, c.copy_bytes_per_row)
          << c.name;
    }
  }
}

TEST_F(TextureGpuLoadTest, TailLevelsOffTheCopyAlignmentGoThroughARepackBuffer) {
  // 64 x 64 with mips: levels 2 to 6 share the tail at level 2; level 2 starts at offset 0 of the
  // tail's rows, the smaller ones part of the way into a row.
  const Shape shape{F::k_8_8_8_8, 64, 64, 1, true, 0, 6, true};
  orvix::metal::CommandRecorder recorder;
  TextureCache::Texture* texture = cache_->FindOrCreateTexture(KeyOf(shape));
  const auto levels = StoreLevels(KeyOf(shape), shape, 21);
  ASSERT_TRUE(cache_->TryGpuLoadTexture(*texture, true, true));
  WaitForQueue();
  EXPECT_EQ(Compare(static_cast<MetalTextureCache::MetalTexture*>(texture)->texture(), shape, levels, 0), "");
  const auto records = recorder.Take();
  ASSERT_FALSE(records.empty());
  const auto encoders = records[0].Encoders();
  ASSERT_EQ(encoders.size(), 2u);
  const auto copies = encoders[1]->CallsOf<orvix::metal::call::CopyBufferToTexture>();
  ASSERT_EQ(copies.size(), 5u);  // one per level of the tail; levels 0 and 1 are written in place
  uint32_t aligned = 0;
  for (const auto* copy : copies) aligned += copy->source_offset % 256 == 0 && copy->bytes_per_row >= 256;
  EXPECT_GT(aligned, 0u);
  EXPECT_GT(encoders[1]->CallsOf<orvix::metal::call::CopyBufferToBuffer>().size(), 0u) << "rows repacked";
}

// A load on a command buffer of its own that fails part-way through the repacks never commits it,
// so every repack buffer it took must come back with the staging buffers.
TEST_F(TextureGpuLoadTest, ALoadWhoseLaterRepackBufferCannotBeMadeGivesBackTheEarlierOnes) {
  const Shape shape{F::k_8_8_8_8, 64, 64, 1, true, 0, 6, true};
  TextureCache::Texture* texture = cache_->FindOrCreateTexture(KeyOf(shape));
  auto pool = cache_->upload_buffer_pool();
  // Staging, parameters and the first repack buffer are made; the second repack buffer is not.
  uint32_t buffers_made = 0;
  orvix::metal::SetAllocationFilter([&buffers_made](const orvix::metal::AllocationRequest& r) {
    return r.kind == orvix::metal::Allocation::kBuffer && ++buffers_made > 3;
  });
  EXPECT_FALSE(cache_->TryGpuLoadTexture(*texture, true, true));
  orvix::metal::SetAllocationFilter(nullptr);
  ASSERT_EQ(pool->entry_count(), 3u);
  EXPECT_EQ(pool->free_entry_count(), 3u) << "no buffer stays out for a command buffer never committed";

  // The buffers serve the next load, which completes.
  const auto levels = StoreLevels(KeyOf(shape), shape, 41);
  ASSERT_TRUE(cache_->TryGpuLoadTexture(*texture, true, true));
  WaitForQueue();
  EXPECT_EQ(Compare(static_cast<MetalTextureCache::MetalTexture*>(texture)->texture(), shape, levels, 0), "");
  EXPECT_EQ(pool->free_entry_count(), pool->entry_count());
}

TEST_F(TextureGpuLoadTest, LoadsShareTheBatchOrTheOpenCommandBufferAndOrderAfterDraws) {
  const Shape shape{F::k_8_8_8_8, 32, 32, 1, true, 0, 0, false};
  TextureCache::Texture* texture = cache_->FindOrCreateTexture(KeyOf(shape));

  // In a batch: encoded into the batch's command buffer, which the batch's end commits.
  cache_->BeginUploadCommandBufferBatch();
  MTL::CommandBuffer* batch = cache_->upload_batch_command_buffer();
  ASSERT_NE(batch, nullptr);
  batch->retain();
  ASSERT_TRUE(cache_->TryGpuLoadTexture(*texture, true, false));
  EXPECT_EQ(batch->status(), MTL::CommandBufferStatusNotEnqueued);
  cache_->EndUploadCommandBufferBatch();
  batch->waitUntilCompleted();
  EXPECT_EQ(batch->status(), MTL::CommandBufferStatusCompleted);
  batch->release();

  // With a render pass open on the processor's command buffer and ordered uploads asked for, the
  // pass ends and the load goes into that command buffer.
  setenv("QDXN_METAL_ORDERED_TEXTURE_UPLOADS", "1", 1);
  MTL::CommandBuffer* open = queue_->commandBuffer();
  MTL::TextureDescriptor* target_descriptor =
      MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 1, 1, false);
  target_descriptor->setUsage(MTL::TextureUsageRenderTarget);
  Ref<MTL::Texture> target = Ref<MTL::Texture>::Adopt(device_->newTexture(target_descriptor));
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  pass->colorAttachments()->object(0)->setTexture(target.get());
  processor_.SetOpen(open, open->renderCommandEncoder(pass));
  ASSERT_TRUE(cache_->TryGpuLoadTexture(*texture, true, false));
  EXPECT_EQ(processor_.GetCurrentRenderEncoder(), nullptr);
  EXPECT_TRUE(Logged("MetalTextureOrder: ordered upload after render encoder, count="));
  orvix::metal::CommandRecorder recorder;
  open->commit();
  open->waitUntilCompleted();
  processor_.SetOpen(nullptr, nullptr);
  const auto records = recorder.Take();
  ASSERT_EQ(records.size(), 1u);
  const auto encoders = records[0].Encoders();
  // The kernel writes the 32 x 32 texture in place: no copy follows it.
  ASSERT_EQ(encoders.size(), 2u);
  EXPECT_EQ(encoders[0]->kind, orvix::metal::EncoderKind::kRender);
  EXPECT_EQ(encoders[1]->kind, orvix::metal::EncoderKind::kCompute);
}

TEST_F(TextureGpuLoadTest, ACpuCopyLoadWhoseCommandBufferDoesNotCompleteInTimeFailsAndReturnsItsBuffersLater) {
  ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(false));
  struct Case {
    const char* name;
    Shape shape;
    bool in_place;  // the kernel writes the texture itself
  } cases[] = {
      {"staged rows", {F::k_8_8_8_8, 100, 60, 1, true, 0, 0, false}, false},
      {"written in place", {F::k_8_8_8_8, 32, 32, 1, true, 0, 0, false}, true},
  };
  for (const Case& c : cases) {
    TextureCache::Texture* texture = cache_->FindOrCreateTexture(KeyOf(c.shape));
    ASSERT_NE(texture, nullptr) << c.name;
    MTL::Texture* host = static_cast<MetalTextureCache::MetalTexture*>(texture)->texture();
    auto pool = cache_->upload_buffer_pool();
    const auto levels = StoreLevels(KeyOf(c.shape), c.shape, 47);
    {
      QueueHold hold(device_.get(), queue_.get());
      EXPECT_FALSE(cache_->TryGpuLoadTexture(*texture, true, false)) << c.name;
      EXPECT_TRUE(Logged("Metal texture load: command buffer not complete after 5000 ms; not waiting longer"));
      EXPECT_LT(pool->free_entry_count(), pool->entry_count()) << c.name << ": the GPU may still use the buffers";
    }
    WaitForQueue();
    EXPECT_EQ(pool->free_entry_count(), pool->entry_count())
        << c.name << ": given back once the command buffer completed";
    // Staged rows are never copied; a level written in place has its texels once the GPU has run.
    EXPECT_EQ(Compare(host, c.shape, levels, 0) == "", c.in_place) << c.name;
    // With the GPU going again, the same load succeeds.
    EXPECT_TRUE(cache_->TryGpuLoadTexture(*texture, true, false)) << c.name;
    EXPECT_EQ(Compare(host, c.shape, levels, 0), "") << c.name;
  }
}

TEST_F(TextureGpuLoadTest, AFailedLoadReturnsItsBuffersAndEndsABatchItEncodedInto) {
  const Shape shape{F::k_8_8_8_8, 32, 32, 1, true, 0, 0, false};
  TextureCache::Texture* texture = cache_->FindOrCreateTexture(KeyOf(shape));
  auto pool = cache_->upload_buffer_pool();

  // No blit encoder for the staged rows of a texture whose rows are not whole kernel threads: the
  // compute work is already in the batch, which is committed at once.
  TextureCache::Texture* staged = cache_->FindOrCreateTexture(KeyOf({F::k_8_8_8_8, 100, 60, 1, true, 0, 0, false}));
  cache_->BeginUploadCommandBufferBatch();
  MTL::CommandBuffer* batch = cache_->upload_batch_command_buffer();
  ASSERT_NE(batch, nullptr);
  batch->retain();
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& r) { return r.kind == orvix::metal::Allocation::kBlitCommandEncoder; });
  EXPECT_FALSE(cache_->TryGpuLoadTexture(*staged, true, false));
  orvix::metal::SetAllocationFilter(nullptr);
  EXPECT_EQ(cache_->upload_batch_command_buffer(), nullptr);
  batch->waitUntilCompleted();
  batch->release();
  cache_->EndUploadCommandBufferBatch();
  EXPECT_EQ(pool->free_entry_count(), pool->entry_count()) << "the buffers came back once the batch completed";

  // No compute encoder on a command buffer of its own: nothing was encoded, the buffers return at once.
  orvix::metal::SetAllocationFilter([](const orvix::metal::AllocationRequest& r) {
    return r.kind == orvix::metal::Allocation::kComputeCommandEncoder;
  });
  EXPECT_FALSE(cache_->TryGpuLoadTexture(*texture, true, false));
  orvix::metal::SetAllocationFilter(nullptr);
  EXPECT_EQ(pool->free_entry_count(), pool->entry_count());

  // CPU copies after a command buffer the GPU failed, its kernel writing the texture in place: the
  // load fails and the texture keeps its texels.
  ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(false));
  const auto levels = StoreLevels(KeyOf(shape), shape, 31);
  orvix::metal::SetCommandBufferFaultFilter([](MTL::CommandBuffer*) { return true; });
  EXPECT_FALSE(cache_->TryGpuLoadTexture(*texture, true, false));
  orvix::metal::SetCommandBufferFaultFilter(nullptr);
  EXPECT_NE(Compare(static_cast<MetalTextureCache::MetalTexture*>(texture)->texture(), shape, levels, 0), "");
  EXPECT_EQ(pool->free_entry_count(), pool->entry_count());
  ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(true));

  // Without the shared memory nothing is allocated.
  processor_.SetSharedMemoryBuffer(nullptr);
  const size_t entries = pool->entry_count();
  EXPECT_FALSE(cache_->TryGpuLoadTexture(*texture, true, false));
  EXPECT_EQ(pool->entry_count(), entries);
}

}  // namespace
}  // namespace orvix::graphics::metal::test

namespace orvix::graphics::metal::test {
namespace {

TEST_F(TextureGpuLoadTest, ScaledTexturesReadTheScaledResolveBufferAndSkipTheBatchWhenNotResident) {
  ASSERT_TRUE(graphics::cvars::metal_texture_cache_use_private.set(false));
  // The cache's own texture objects, at the drawing scale.
  MetalTextureCache scaled(&processor_, *registers_, *shared_, 2, 2);
  ASSERT_TRUE(scaled.Initialize());
  Shape shape{F::k_8_8_8_8, 32, 32, 1, true, 0, 0, false};
  Key key = KeyOf(shape);
  key.scaled_resolve = 1;
  TextureCache::Texture* texture = scaled.FindOrCreateTexture(key);
  ASSERT_NE(texture, nullptr);
  auto pool = scaled.upload_buffer_pool();

  // Nothing holds the scaled range: the batch is not used, and the load fails making it current.
  scaled.BeginUploadCommandBufferBatch();
  EXPECT_FALSE(scaled.TryGpuLoadTexture(*texture, true, false));
  EXPECT_NE(scaled.upload_batch_command_buffer(), nullptr) << "the batch goes on";
  EXPECT_EQ(pool->free_entry_count(), pool->entry_count());
  scaled.EndUploadCommandBufferBatch();

  // Resident: the dispatch reads the scaled-resolve buffer at the range's offset, from guest offset 0.
  ASSERT_TRUE(scaled.EnsureScaledResolveMemoryCommitted(kBaseAddress, texture->GetGuestBaseSize(), 4));
  ASSERT_TRUE(scaled.MakeScaledResolveRangeCurrent(kBaseAddress, texture->GetGuestBaseSize(), 4));
  MTL::Buffer* resolve_buffer = nullptr;
  size_t offset = 0, length = 0;
  ASSERT_TRUE(scaled.GetCurrentScaledResolveBuffer(resolve_buffer, offset, length));
  orvix::metal::CommandRecorder recorder;
  scaled.BeginUploadCommandBufferBatch();
  MTL::CommandBuffer* batch = scaled.upload_batch_command_buffer();
  ASSERT_NE(batch, nullptr);
  batch->retain();
  ASSERT_TRUE(scaled.TryGpuLoadTexture(*texture, true, false));
  scaled.EndUploadCommandBufferBatch();
  batch->waitUntilCompleted();
  batch->release();
  const auto records = recorder.Take();
  ASSERT_EQ(records.size(), 1u) << "the load went into the batch";
  const auto encoders = records[0].Encoders();
  ASSERT_FALSE(encoders.empty());
  bool bound = false;
  for (const auto* set : encoders[0]->CallsOf<orvix::metal::call::SetBuffer>()) {
    if (set->index == kTextureLoadSourceBuffer) bound = set->buffer.get() == resolve_buffer && set->offset == offset;
    if (set->index != kTextureLoadConstantsBuffer) continue;
    TextureLoadConstants constants;
    std::memcpy(&constants, static_cast<const uint8_t*>(set->buffer->contents()) + set->offset, sizeof(constants));
    EXPECT_EQ(constants.guest_offset, 0u);
    EXPECT_EQ(constants.size_blocks[0], 64u);
    EXPECT_EQ(constants.is_tiled_3d_endian_scale >> kTextureLoadScaleXShift, 2u | (2u << 3));
  }
  EXPECT_TRUE(bound);
}

// Mips of a scaled texture narrower than the scale: the copies stay inside the host levels,
// which halve from the scaled size.
TEST_F(TextureGpuLoadTest, ScaledMipsNarrowerThanTheScaleAreCopiedWithinTheirHostLevels) {
  ASSERT_TRUE(graphics::cvars::metal_texture_cache_use_private.set(false));
  MetalTextureCache scaled(&processor_, *registers_, *shared_, 2, 2);
  ASSERT_TRUE(scaled.Initialize());
  Key key = KeyOf(Shape{F::k_8_8_8_8, 2, 16, 1, true, 0, 4, false});
  key.scaled_resolve = 1;
  TextureCache::Texture* texture = scaled.FindOrCreateTexture(key);
  ASSERT_NE(texture, nullptr);
  const texture_util::GuestTextureLayout layout = key.GetGuestLayout();
  ASSERT_TRUE(scaled.EnsureScaledResolveMemoryCommitted(kBaseAddress, layout.base_level_bytes, 4));
  ASSERT_TRUE(scaled.EnsureScaledResolveMemoryCommitted(kMipAddress, layout.mips_total_bytes, 4));
  MTL::Texture* host = static_cast<MetalTextureCache::MetalTexture*>(texture)->texture();
  ASSERT_EQ(host->width(), 4u);
  for (bool via_blit : {true, false}) {
    ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(via_blit));
    orvix::metal::CommandRecorder recorder;
    ASSERT_TRUE(scaled.TryGpuLoadTexture(*texture, true, true)) << via_blit;
    WaitForQueue();
    if (!via_blit) continue;
    const auto records = recorder.Take();
    ASSERT_FALSE(records.empty());
    const auto encoders = records[0].Encoders();
    ASSERT_EQ(encoders.size(), 2u);
    const auto copies = encoders[1]->CallsOf<orvix::metal::call::CopyBufferToTexture>();
    ASSERT_EQ(copies.size(), 5u) << "one copy per level, none refused for reaching past its level";
    for (const auto* copy : copies) {
      const NS::UInteger level = copy->destination_level;
      EXPECT_EQ(copy->source_size.width, std::max<NS::UInteger>(host->width() >> level, 1)) << level;
      EXPECT_EQ(copy->source_size.height, std::max<NS::UInteger>(host->height() >> level, 1)) << level;
    }
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
