// Loading a texture's guest data on the GPU: one texture-load dispatch per stored level and array
// slice converts the resident shared memory (or the scaled-resolve buffer) into linear rows. A
// level whose rows are the kernel's rows is written straight into the texture; the others (packed
// tails, padded rows) go into a staging buffer, which blit commands, or the CPU once the GPU is
// done, copy into the texture.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/metal_texture_load_kernels.h"
#include "orvix/graphics/metal/metal_upload_buffer_pool.h"
#include "orvix/graphics/pipeline/texture/format_info.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/metal_gpu_completion_timeline.h"

namespace orvix::graphics::metal {
namespace {

// Each dispatch's parameter block: the kernel constants, then zeros.
constexpr uint32_t kParameterBlockBytes = 64;
static_assert(sizeof(TextureLoadConstants) <= kParameterBlockBytes);
// Blit copies from buffers need rows and offsets of 256 bytes; CPU copies 16.
constexpr uint32_t kBlitAlignment = 256;
constexpr uint32_t kCpuCopyAlignment = 16;
// Guest memory is bound to the kernels from the page of a level's address.
constexpr uint32_t kSourcePageBytes = 4096;
// Scaled ranges are asked for in 16-byte units.
constexpr uint32_t kScaledRangeAlignmentLog2 = 4;
constexpr uint64_t kOrderedUploadLogInterval = 512;
constexpr char kOrderedUploadsVariable[] = "QDXN_METAL_ORDERED_TEXTURE_UPLOADS";

// The smallest multiple of m that is at least v; m itself for 0. Wide, so that no size wraps.
uint64_t RoundUp(uint64_t v, uint64_t m) { return v == 0 ? m : (v + m - 1) / m * m; }

bool IsBlockCompressedOnHost(xenos::TextureFormat format) {
  return format == xenos::TextureFormat::k_DXT1 || format == xenos::TextureFormat::k_DXT2_3 ||
         format == xenos::TextureFormat::k_DXT4_5 || format == xenos::TextureFormat::k_DXN;
}

// Touched only by the command thread.
uint64_t ordered_upload_count = 0;

using UploadBufferPool = MetalTextureCache::UploadBufferPool;

// Staging buffers come from the pool, or without one are made and released here.
class LoadBuffers {
 public:
  LoadBuffers(std::shared_ptr<UploadBufferPool> pool, MTL::Device* device) : pool_(std::move(pool)), device_(device) {}

  MTL::Buffer* Acquire(size_t size) {
    if (pool_) return pool_->Acquire(size);
    return device_->newBuffer(std::max<size_t>(size, 1), MTL::ResourceStorageModeShared);
  }
  void ReturnNow(MTL::Buffer* buffer) const {
    if (!buffer) return;
    if (pool_) {
      pool_->ReleaseAfter(nullptr, buffer);
    } else {
      buffer->release();
    }
  }
  // Before the command buffer is committed.
  void ReleaseAfter(MTL::CommandBuffer* command_buffer, MTL::Buffer* buffer) {
    if (!buffer) return;
    if (pool_) {
      pool_->ReleaseAfter(command_buffer, buffer);
    } else {
      command_buffer->addCompletedHandler([buffer](MTL::CommandBuffer*) { buffer->release(); });
    }
  }

 private:
  std::shared_ptr<UploadBufferPool> pool_;
  MTL::Device* device_;
};

}  // namespace

bool MetalTextureCache::TryGpuLoadTexture(Texture& texture, bool load_base, bool load_mips) {
  auto& metal_texture = static_cast<MetalTexture&>(texture);
  MTL::Texture* host_texture = metal_texture.texture();
  if (!host_texture) return false;
  const TextureKey key = texture.key();

  // --- Planning
  const bool scaled = key.scaled_resolve && (draw_resolution_scale_x() >= 2 || draw_resolution_scale_y() >= 2);
  const uint32_t sx = scaled ? draw_resolution_scale_x() : 1;
  const uint32_t sy = scaled ? draw_resolution_scale_y() : 1;
  const bool is_3d = key.dimension == xenos::DataDimension::k3D;
  const uint32_t depth = is_3d ? key.GetDepthOrArraySize() : 1;
  const uint32_t array_size = is_3d ? 1 : key.GetDepthOrArraySize();
  const xenos::TextureFormat format = key.format;
  const FormatInfo* format_info = FormatInfo::Get(format);
  if (!format_info) return false;
  const uint32_t bw = format_info->block_width;
  const uint32_t bh = format_info->block_height;
  const uint32_t guest_bytes_per_block = format_info->bytes_per_block();
  const uint32_t width = key.GetWidth();
  const uint32_t height = key.GetHeight();
  // A 3D key may be held by a 2D texture (one slice of it, read as 3D).
  const bool host_3d = host_texture->textureType() == MTL::TextureType3D;

  const uint32_t level_first = load_base ? 0 : 1;
  const uint32_t level_last = load_mips ? uint32_t(key.mip_max_level) : 0;
  if (level_last < level_first) return false;

  const bool keep_compressed = IsBlockCompressedOnHost(format) && !cvars::metal_force_bc_decompress.get() &&
                               bc_texture_compression_supported_ && width % bw == 0 && height % bh == 0;
  const uint32_t hbw = keep_compressed ? bw : 1;
  const uint32_t hbh = keep_compressed ? bh : 1;
  const uint32_t load_index = GetLoadShaderIndexForKey(key);
  if (load_index == kLoadShaderIndexUnknown) return false;
  MTL::ComputePipelineState* pipeline = GetLoadPipeline(load_index, scaled);
  MTL::ComputePipelineState* into_texture_pipeline = GetLoadIntoTexturePipeline(load_index, scaled);
  if (!pipeline || !into_texture_pipeline) return false;
  const TextureLoadKernelInfo& kernel = GetTextureLoadKernelInfo(load_index);
  const uint32_t t = kernel.blocks_per_thread_log2;
  const uint32_t host_bytes_per_block = kernel.host_bytes_per_block;

  const texture_util::GuestTextureLayout& layout = texture.guest_layout();
  const uint32_t packed = layout.packed_level;
  uint32_t loop_first, loop_last;
  if (packed == 0) {
    // 0: the base's tail, 1: the mips' tail.
    loop_first = level_first;
    loop_last = level_last != 0 ? 1 : 0;
  } else {
    loop_first = std::min(level_first, packed);
    loop_last = std::min(level_last, packed);
  }
  if (loop_first > loop_last) return false;

  const bool via_blit = ShouldUploadViaBlit();
  const uint64_t alignment = via_blit ? kBlitAlignment : kCpuCopyAlignment;
  const uint64_t row_unit = uint64_t(keep_compressed ? 1 : bw) << t;
  auto guest_level = [&](const StoredLevelHostLayout& record) -> const texture_util::GuestLevelLayout& {
    return record.is_base ? layout.base : layout.mips[record.level];
  };
  std::vector<StoredLevelHostLayout> records;
  // By record: whether the kernel writes the texture's level itself.
  std::vector<bool> into_texture;
  uint64_t staging_size = 0;
  for (uint32_t i = loop_first; i <= loop_last; ++i) {
    const bool is_base = i == 0;
    const uint32_t level = packed == 0 ? 0 : i;
    const texture_util::GuestLevelLayout& guest = is_base ? layout.base : layout.mips[level];
    if (guest.level_data_extent_bytes == 0) continue;
    uint32_t level_width, level_height, level_depth;
    if (level == packed) {
      level_width = guest.x_extent_blocks * bw;
      level_height = guest.y_extent_blocks * bh;
      level_depth = std::max(guest.z_extent, 1u);
    } else {
      level_width = std::max(width >> level, 1u);
      level_height = std::max(height >> level, 1u);
      level_depth = std::max(depth >> level, 1u);
    }
    const uint64_t host_width = RoundUp(uint64_t(level_width) * sx, hbw);
    const uint64_t host_height = RoundUp(uint64_t(level_height) * sy, hbh);
    const uint64_t padded_width = RoundUp(host_width / hbw, row_unit);
    // Outside a packed tail, a level whose threads' rows end where the texture's rows do, with as
    // many rows and slices, needs no staging: the kernel writes its texels in place.
    const bool direct = level < packed && !keep_compressed &&
                        padded_width == std::max<NS::UInteger>(host_texture->width() >> level, 1) &&
                        host_height == std::max<NS::UInteger>(host_texture->height() >> level, 1) &&
                        level_depth == (host_3d ? std::max<NS::UInteger>(host_texture->depth() >> level, 1) : 1);
    const uint64_t row_pitch = direct ? padded_width * host_bytes_per_block
                                      : RoundUp(padded_width * host_bytes_per_block, alignment);
    const uint64_t height_blocks = host_height / hbh;
    const uint64_t slice_size = direct ? 0 : RoundUp(height_blocks * level_depth * row_pitch, alignment);
    // Sizes the GPU addresses in 32 bits: a level that does not fit is not loaded.
    if (row_pitch > UINT32_MAX || staging_size + slice_size * array_size > UINT32_MAX) return false;
    records.push_back(StoredLevelHostLayout{is_base, level, uint32_t(staging_size), uint32_t(slice_size),
                                            uint32_t(row_pitch), uint32_t(height_blocks), level_depth, level_width,
                                            level_height});
    into_texture.push_back(direct);
    staging_size += slice_size * array_size;
  }
  if (records.empty()) return false;

  // --- Resources
  MetalCommandProcessor* processor = command_processor_;
  MTL::Device* device = GetDevice();
  MTL::CommandQueue* queue = processor ? processor->GetMetalCommandQueue() : nullptr;
  MTL::Buffer* shared_memory_buffer = processor ? processor->GetSharedMemoryBuffer() : nullptr;
  if (!device || !queue || !shared_memory_buffer) return false;
  LoadBuffers buffers(upload_buffer_pool(), device);
  // None when every level is written in place.
  MTL::Buffer* staging = nullptr;
  if (staging_size != 0 && !(staging = buffers.Acquire(size_t(staging_size)))) return false;
  MTL::Buffer* parameters = buffers.Acquire(records.size() * array_size * kParameterBlockBytes);
  if (!parameters) {
    buffers.ReturnNow(staging);
    return false;
  }

  if (std::getenv(kOrderedUploadsVariable) && via_blit && processor->GetCurrentCommandBuffer() &&
      processor->GetCurrentRenderEncoder()) {
    processor->EndRenderEncoder();
    if (++ordered_upload_count % kOrderedUploadLogInterval == 1) {
      ORVIX_LOG_INFO(log::core(), "MetalTextureOrder: ordered upload after render encoder, count={}",
                     ordered_upload_count);
    }
  }

  bool use_batch = false;
  bool use_processor = false;
  if (via_blit) {
    use_batch = upload_batch_command_buffer_ && !processor->GetCurrentCommandBuffer();
    use_processor = processor->GetCurrentCommandBuffer() && !processor->GetCurrentRenderEncoder();
    if (scaled && use_batch) {
      for (const StoredLevelHostLayout& record : records) {
        const bool resident =
            record.is_base ? IsScaledResolveRangeResident(key.base_address(), layout.base_level_bytes,
                                                          kScaledRangeAlignmentLog2)
                           : IsScaledResolveRangeResident(key.mip_address(), layout.mips_total_bytes,
                                                          kScaledRangeAlignmentLog2);
        if (!resident) use_batch = false;
      }
    }
  }

  ui::metal::AutoreleaseScope autorelease;
  MTL::CommandBuffer* command_buffer = use_batch       ? upload_batch_command_buffer_
                                       : use_processor ? processor->GetCurrentCommandBuffer()
                                                       : queue->commandBuffer();
  if (!command_buffer) {
    buffers.ReturnNow(staging);
    buffers.ReturnNow(parameters);
    return false;
  }
  const bool shared_command_buffer = use_batch || use_processor;
  bool encoded = false;
  // Repack buffers go back with the staging buffer: a command buffer of the load's own that fails
  // is never committed, so nothing registered to wait for it would ever come back.
  std::vector<MTL::Buffer*> repacks;
  auto fail = [&](bool abort_batch) {
    if (shared_command_buffer && encoded) {
      buffers.ReleaseAfter(command_buffer, staging);
      buffers.ReleaseAfter(command_buffer, parameters);
      for (MTL::Buffer* repack : repacks) buffers.ReleaseAfter(command_buffer, repack);
      if (use_batch) {
        // Committed with this load's work, so that the buffers waiting for it come back.
        upload_batch_has_work_ = true;
        FinishUploadBatchCommandBuffer(true);
      }
    } else {
      buffers.ReturnNow(staging);
      buffers.ReturnNow(parameters);
      for (MTL::Buffer* repack : repacks) buffers.ReturnNow(repack);
      if (abort_batch && use_batch) FinishUploadBatchCommandBuffer(true);
    }
    return false;
  };

  // --- Conversion
  MTL::ComputeCommandEncoder* compute = command_buffer->computeCommandEncoder();
  if (!compute) return fail(true);
  auto* blocks = static_cast<std::byte*>(parameters->contents());
  std::memset(blocks, 0, records.size() * array_size * kParameterBlockBytes);
  const uint32_t word0 = (key.tiled ? kTextureLoadTiled : 0) | ((is_3d || texture.is_3d_as_2d()) ? kTextureLoad3D : 0) |
                         (uint32_t(key.endianness) << kTextureLoadEndianShift) | (sx << kTextureLoadScaleXShift) |
                         (sy << kTextureLoadScaleYShift);
  uint32_t dispatch = 0;
  bool first_mip_record = true;
  for (size_t r = 0; r < records.size(); ++r) {
    const StoredLevelHostLayout& record = records[r];
    const texture_util::GuestLevelLayout& guest = guest_level(record);
    const uint32_t address = record.is_base ? key.base_address() : key.mip_address();
    if (scaled && (record.is_base || first_mip_record)) {
      const uint32_t extent = record.is_base ? layout.base_level_bytes : layout.mips_total_bytes;
      MTL::Buffer* scaled_buffer = nullptr;
      size_t scaled_offset = 0, scaled_length = 0;
      if (!MakeScaledResolveRangeCurrent(address, extent, kScaledRangeAlignmentLog2) ||
          !GetCurrentScaledResolveBuffer(scaled_buffer, scaled_offset, scaled_length)) {
        compute->endEncoding();
        return fail(false);
      }
      compute->setBuffer(scaled_buffer, scaled_offset, kTextureLoadSourceBuffer);
    }
    if (!record.is_base) first_mip_record = false;
    compute->setComputePipelineState(into_texture[r] ? into_texture_pipeline : pipeline);
    uint32_t guest_offset = 0;
    if (!scaled) {
      // Bound from the level's page, with offsets from there: a device binding reaches at most its
      // storage range (128 MiB on the software device) from where it starts, not all guest memory.
      const uint32_t source_base = address & ~(kSourcePageBytes - 1);
      compute->setBuffer(shared_memory_buffer, source_base, kTextureLoadSourceBuffer);
      guest_offset = address - source_base;
    }
    if (!record.is_base) guest_offset += layout.mip_offsets_bytes[record.level] * sx * sy;
    const uint32_t guest_pitch_blocks = guest_bytes_per_block ? guest.row_pitch_bytes / guest_bytes_per_block : 0;
    const uint32_t size_x = (record.width + bw - 1) / bw * sx;
    const uint32_t size_y = (record.height + bh - 1) / bh * sy;
    const MTL::Size groups{(size_x + (1u << (t + 2)) - 1) >> (t + 2), (size_y + 31) >> 5, record.depth};
    for (uint32_t s = 0; s < array_size; ++s) {
      TextureLoadConstants constants{};
      constants.is_tiled_3d_endian_scale = word0;
      constants.guest_offset = guest_offset + s * (sx * sy) * guest.array_slice_stride_bytes;
      constants.guest_pitch_aligned = guest_pitch_blocks;
      constants.guest_z_stride_block_rows_aligned = guest.z_slice_stride_block_rows;
      constants.size_blocks[0] = size_x;
      constants.size_blocks[1] = size_y;
      constants.size_blocks[2] = record.depth;
      constants.host_offset = 0;  // the destination binding carries it
      constants.host_pitch = record.host_row_pitch;
      constants.height_texels = record.height;
      std::memcpy(blocks + size_t(dispatch) * kParameterBlockBytes, &constants, sizeof(constants));
      compute->setBuffer(parameters, size_t(dispatch) * kParameterBlockBytes, kTextureLoadConstantsBuffer);
      if (into_texture[r]) {
        // The level and slice alone, so that the kernel's writes stay inside them.
        MTL::Texture* level_view = host_texture->newTextureView(
            host_texture->pixelFormat(), host_3d ? MTL::TextureType3D : MTL::TextureType2D,
            NS::Range::Make(record.level, 1), NS::Range::Make(s, 1));
        if (!level_view) {
          compute->endEncoding();
          return fail(false);
        }
        compute->setTexture(level_view, kTextureLoadDestTexture);
        level_view->release();
        compute->setBuffer(nullptr, 0, kTextureLoadDestBuffer);
      } else {
        compute->setTexture(nullptr, kTextureLoadDestTexture);
        compute->setBuffer(staging, size_t(record.host_offset) + size_t(s) * record.host_slice_size,
                           kTextureLoadDestBuffer);
      }
      compute->dispatchThreadgroups(groups, MTL::Size{kTextureLoadGroupWidth, kTextureLoadGroupHeight, 1});
      encoded = true;
      ++dispatch;
    }
  }
  compute->endEncoding();

  // The record that holds level L, its size, and where L starts inside a packed tail.
  struct LevelCopy {
    const StoredLevelHostLayout* record = nullptr;
    uint32_t width = 0, height = 0, depth = 0;
    // The scaled size, within the host level: a scaled level halves from the scaled base, so one
    // narrower than the scale is smaller than its guest size times the scale.
    uint32_t host_width = 0, host_height = 0;
    uint64_t tail_offset = 0;
  };
  // No record for a level written in place.
  auto level_copy = [&](uint32_t level) {
    LevelCopy copy;
    const uint32_t stored = std::min(packed, level);
    for (size_t r = 0; r < records.size(); ++r) {
      const StoredLevelHostLayout& record = records[r];
      if (stored != 0 ? (!record.is_base && record.level == stored) : (record.level == 0 && record.is_base == (level == 0))) {
        if (!into_texture[r]) copy.record = &record;
        break;
      }
    }
    if (!copy.record) return copy;
    copy.width = std::max(width >> level, 1u);
    copy.height = std::max(height >> level, 1u);
    copy.depth = std::max(depth >> level, 1u);
    copy.host_width = uint32_t(std::min<uint64_t>(uint64_t(copy.width) * sx,
                                                  std::max<NS::UInteger>(host_texture->width() >> level, 1)));
    copy.host_height = uint32_t(std::min<uint64_t>(uint64_t(copy.height) * sy,
                                                   std::max<NS::UInteger>(host_texture->height() >> level, 1)));
    if (level >= packed) {
      uint32_t x = 0, y = 0, z = 0;
      texture_util::GetPackedMipOffset(width, height, depth, format, level, x, y, z);
      const StoredLevelHostLayout& r = *copy.record;
      copy.tail_offset = uint64_t(z) * r.host_row_pitch * r.host_height_blocks +
                         uint64_t(y) * r.host_row_pitch * (keep_compressed ? sy : bh * sy) +
                         uint64_t(x) * (keep_compressed ? guest_bytes_per_block * sx : bw * sx * host_bytes_per_block);
    }
    return copy;
  };

  if (via_blit) {
    // --- Copy on the GPU, of the staged levels
    if (staging) {
      MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
      if (!blit) return fail(true);
      for (uint32_t level = level_first; level <= level_last; ++level) {
        const LevelCopy copy = level_copy(level);
        if (!copy.record) continue;
        const StoredLevelHostLayout& r = *copy.record;
        const MTL::Size size{copy.host_width, copy.host_height, copy.depth};
        for (uint32_t s = 0; s < array_size; ++s) {
          const uint64_t offset = r.host_offset + uint64_t(s) * r.host_slice_size + copy.tail_offset;
          const NS::UInteger slice = is_3d ? 0 : s;
          if (offset % kBlitAlignment == 0) {
            blit->copyFromBuffer(staging, offset, r.host_row_pitch, uint64_t(r.host_row_pitch) * r.host_height_blocks,
                                 size, host_texture, slice, level, MTL::Origin{0, 0, 0});
            continue;
          }
          // Inside a packed tail: repack the level's rows to 256-byte alignment first.
          const uint64_t rows = RoundUp(copy.host_height, hbh) / hbh;
          const uint64_t tight_row = RoundUp(copy.host_width, hbw) / hbw * host_bytes_per_block;
          const uint64_t packed_pitch = RoundUp(tight_row, kBlitAlignment);
          MTL::Buffer* repack = buffers.Acquire(size_t(rows * packed_pitch * copy.depth));
          if (!repack) {
            blit->endEncoding();
            return fail(true);
          }
          for (uint32_t d = 0; d < copy.depth; ++d) {
            for (uint64_t row = 0; row < rows; ++row) {
              blit->copyFromBuffer(staging, offset + uint64_t(d) * r.host_row_pitch * r.host_height_blocks +
                                                row * r.host_row_pitch,
                                   repack, (d * rows + row) * packed_pitch, tight_row);
            }
          }
          blit->copyFromBuffer(repack, 0, packed_pitch, rows * packed_pitch, size, host_texture, slice, level,
                               MTL::Origin{0, 0, 0});
          repacks.push_back(repack);
        }
      }
      blit->endEncoding();
    }
    buffers.ReleaseAfter(command_buffer, staging);
    buffers.ReleaseAfter(command_buffer, parameters);
    for (MTL::Buffer* repack : repacks) buffers.ReleaseAfter(command_buffer, repack);
    if (use_batch) {
      upload_batch_has_work_ = true;
      return true;
    }
    if (use_processor) return true;
    command_buffer->retain();
    command_buffer->addCompletedHandler([](MTL::CommandBuffer* completed) { completed->release(); });
    command_buffer->commit();
    return true;
  }

  // --- Copy on the CPU, once the GPU is done
  // Given up on, the GPU may still write the staging buffer: both buffers go back once it is done.
  if (!ui::metal::CommitAndAwaitCompletion(command_buffer, "Metal texture load", [buffers, staging, parameters] {
        buffers.ReturnNow(staging);
        buffers.ReturnNow(parameters);
      })) {
    return false;
  }
  const auto* mapped = staging ? static_cast<const std::byte*>(staging->contents()) : nullptr;
  // A command buffer the GPU failed left the staging rows (and the levels written in place)
  // unwritten: nothing is copied.
  if ((staging && !mapped) || command_buffer->status() != MTL::CommandBufferStatusCompleted) {
    buffers.ReturnNow(staging);
    buffers.ReturnNow(parameters);
    return false;
  }
  for (uint32_t level = level_first; level <= level_last; ++level) {
    const LevelCopy copy = level_copy(level);
    if (!copy.record) continue;
    const StoredLevelHostLayout& r = *copy.record;
    const uint32_t region_width = keep_compressed ? uint32_t(RoundUp(copy.host_width, bw)) : copy.host_width;
    const uint32_t region_height = keep_compressed ? uint32_t(RoundUp(copy.host_height, bh)) : copy.host_height;
    const MTL::Region region = MTL::Region::Make3D(0, 0, 0, region_width, region_height, is_3d ? copy.depth : 1);
    for (uint32_t s = 0; s < array_size; ++s) {
      const std::byte* bytes = mapped + r.host_offset + uint64_t(s) * r.host_slice_size + copy.tail_offset;
      if (is_3d) {
        host_texture->replaceRegion(region, level, 0, bytes, r.host_row_pitch,
                                    uint64_t(r.host_row_pitch) * r.host_height_blocks);
      } else {
        host_texture->replaceRegion(region, level, s, bytes, r.host_row_pitch, 0);
      }
    }
  }
  buffers.ReturnNow(staging);
  buffers.ReturnNow(parameters);
  return true;
}

}  // namespace orvix::graphics::metal
