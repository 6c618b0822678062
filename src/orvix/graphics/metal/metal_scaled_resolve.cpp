// Scaled-resolve buffers: private buffers that mirror guest physical memory at sx x sy bytes per
// guest byte, committed on demand as disjoint, growing buffers. A merge copies the buffers it
// replaces on the GPU; the old ones wait for the submission that reads them, within a budget.
#include <algorithm>
#include <limits>

#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/metal_gpu_completion_timeline.h"

namespace orvix::graphics::metal {

namespace {

// Must stay a power of two, because the size computation below rounds with a bit mask built from
// this value minus one.
constexpr uint64_t kScaledResolveBufferAlignment = 16;

// Inclusive end, so it needs a nonzero size: a buffer with base 0 and size 0 would wrap to the
// largest uint64_t. Callers test the size first.
uint64_t LastByte(const MetalTextureCache::ScaledResolveBuffer& buffer) { return buffer.base + buffer.size - 1; }

bool Covers(const MetalTextureCache::ScaledResolveBuffer& buffer, uint64_t start, uint64_t last) {
  return buffer.size != 0 && buffer.base <= start && last <= LastByte(buffer);
}

}  // namespace

// Converts a guest byte range into scaled bytes by multiplying with the scale area, e.g. at 2x2
// guest address 0x1000 starts at scaled byte 0x4000. It touches no buffer; the commit, residency
// and selection methods all go through it, so they agree on the same scaled range for the same
// arguments.
bool MetalTextureCache::GetScaledResolveRange(uint32_t address, uint32_t length, uint32_t alignment_log2,
                                              uint64_t& scaled_start_out, uint64_t& scaled_length_out) const {
  // An empty range succeeds for whatever address is passed, even one past the guest limit, since
  // this test comes before the bounds check.
  if (length == 0) {
    scaled_start_out = 0;
    scaled_length_out = 0;
    return true;
  }
  // Testing the length against the space left after the address avoids computing address + length
  // in 32 bits, where it could wrap and pass. The order matters: the subtraction relies on the
  // address already being below the limit.
  if (address >= kScaledResolveGuestBytes || length > kScaledResolveGuestBytes - address) return false;
  const uint64_t area = uint64_t(draw_resolution_scale_x()) * draw_resolution_scale_y();
  const uint64_t start = uint64_t(address) * area;
  uint64_t last = (uint64_t(address) + length - 1) * area;
  // The exponent is capped at 63 because shifting a 64-bit value by 64 or more is undefined.
  if (alignment_log2 > 0) {
    // Guest ranges stay below 2^29 and the scales below 8 each, so this cannot wrap.
    const uint64_t alignment = uint64_t(1) << std::min<uint32_t>(alignment_log2, 63);
    last = (last + alignment - 1) / alignment * alignment;
  }
  scaled_start_out = start;
  scaled_length_out = last - start + 1;
  return true;
}

// Success means one buffer holds the whole range, not that it is selected;
// MakeScaledResolveRangeCurrent does that. An empty range succeeds here, while the residency and
// selection methods answer false for it.
bool MetalTextureCache::EnsureScaledResolveMemoryCommitted(uint32_t address, uint32_t length,
                                                           uint32_t alignment_log2) {
  if (!IsDrawResolutionScaled()) return false;
  if (length == 0) return true;
  uint64_t start, scaled_length;
  if (!GetScaledResolveRange(address, length, alignment_log2, start, scaled_length)) return false;
  return EnsureScaledResolveBufferRange(start, scaled_length);
}

// Read-only query that neither allocates nor changes the selection. The range must fit inside a
// single buffer: two buffers that meet end to end do not count together.
bool MetalTextureCache::IsScaledResolveRangeResident(uint32_t address, uint32_t length,
                                                     uint32_t alignment_log2) const {
  if (!IsDrawResolutionScaled() || length == 0) return false;
  uint64_t start, scaled_length;
  if (!GetScaledResolveRange(address, length, alignment_log2, start, scaled_length)) return false;
  for (const ScaledResolveBuffer& buffer : scaled_resolve_buffers_) {
    // The offset is checked before it is used below, so neither subtraction can go under zero.
    if (!buffer.buffer || buffer.size == 0 || buffer.base > start || start - buffer.base >= buffer.size) continue;
    if (scaled_length <= buffer.size - (start - buffer.base)) return true;
  }
  return false;
}

// Selects the buffer and range that GetCurrentScaledResolveBuffer hands out. It does not allocate,
// so the range has to be committed first; on failure the previous selection is left as it was.
bool MetalTextureCache::MakeScaledResolveRangeCurrent(uint32_t address, uint32_t length, uint32_t alignment_log2) {
  if (!IsDrawResolutionScaled() || length == 0) return false;
  uint64_t start, scaled_length;
  if (!GetScaledResolveRange(address, length, alignment_log2, start, scaled_length)) return false;
  const uint64_t last = start + scaled_length - 1;
  // Walks from the back, where merges append, so the newest buffer is found first. The decrement
  // inside the condition lets an unsigned index stop cleanly after 0 and handles an empty list.
  for (size_t i = scaled_resolve_buffers_.size(); i-- > 0;) {
    if (!Covers(scaled_resolve_buffers_[i], start, last)) continue;
    current_scaled_resolve_buffer_index_ = i;
    current_scaled_resolve_range_start_ = start;
    current_scaled_resolve_range_length_ = scaled_length;
    return true;
  }
  return false;
}

bool MetalTextureCache::GetCurrentScaledResolveBuffer(MTL::Buffer*& buffer_out, size_t& offset_out,
                                                      size_t& length_out) const {
  // SIZE_MAX marks "nothing selected" and fails this test for every possible list size.
  if (current_scaled_resolve_buffer_index_ >= scaled_resolve_buffers_.size()) return false;
  const ScaledResolveBuffer& buffer = scaled_resolve_buffers_[current_scaled_resolve_buffer_index_];
  if (current_scaled_resolve_range_start_ < buffer.base) return false;
  // The offset is relative to the buffer, since a buffer may start well before the selected range.
  const uint64_t offset = current_scaled_resolve_range_start_ - buffer.base;
  if (offset > buffer.size || current_scaled_resolve_range_length_ > buffer.size - offset) return false;
  buffer_out = buffer.buffer;
  offset_out = size_t(offset);
  length_out = size_t(current_scaled_resolve_range_length_);
  return buffer.buffer != nullptr;
}

// Makes one buffer cover the range. If none does yet, it allocates one spanning the request and
// every buffer it overlaps, copies their contents over, then swaps the list. The list is not
// modified until the copies are encoded or finished, so a failure leaves the old buffers in use.
bool MetalTextureCache::EnsureScaledResolveBufferRange(uint64_t scaled_start, uint64_t scaled_length) {
  if (scaled_length == 0) return true;
  // Rejects ranges whose last byte would pass the 64-bit limit, which keeps the next line from
  // wrapping.
  if (scaled_length - 1 > std::numeric_limits<uint64_t>::max() - scaled_start) return false;
  const uint64_t last = scaled_start + scaled_length - 1;
  for (const ScaledResolveBuffer& buffer : scaled_resolve_buffers_) {
    if (Covers(buffer, scaled_start, last)) return true;
  }

  std::vector<size_t> overlapping;
  // For example, with buffers at 0x0-0xFFF and 0x2000-0x2FFF, a request for 0x800-0x27FF overlaps
  // both. The union becomes 0x0-0x2FFF, the size 0x3000, and 0x2000 bytes are to be copied.
  uint64_t new_start = scaled_start;
  uint64_t new_last = last;
  uint64_t overlapping_bytes = 0;
  for (size_t i = 0; i < scaled_resolve_buffers_.size(); ++i) {
    const ScaledResolveBuffer& buffer = scaled_resolve_buffers_[i];
    if (buffer.size == 0 || buffer.base > last || LastByte(buffer) < scaled_start) continue;
    overlapping.push_back(i);
    new_start = std::min(new_start, buffer.base);
    new_last = std::max(new_last, LastByte(buffer));
    overlapping_bytes += buffer.size;
  }
  // Rounds the byte count up to 16 starting from the inclusive distance: a distance of 15 gives
  // 16, and 16 gives 32.
  const uint64_t new_size = ((new_last - new_start) & ~(kScaledResolveBufferAlignment - 1)) +
                            kScaledResolveBufferAlignment;

  MTL::Device* device = GetDevice();
  if (!device) {
    ORVIX_LOG_ERROR(log::core(), "Metal scaled resolve: missing Metal device");
    return false;
  }
  if (new_size > device->maxBufferLength()) {
    ORVIX_LOG_ERROR(log::core(), "Metal scaled resolve: requested {} bytes exceeds maxBufferLength", new_size);
    return false;
  }
  // This reference is owned here until the list takes it over, so each failure exit below has to
  // release it.
  MTL::Buffer* new_buffer = device->newBuffer(NS::UInteger(new_size), MTL::ResourceStorageModePrivate);
  if (!new_buffer) {
    ORVIX_LOG_ERROR(log::core(), "Metal scaled resolve: failed to allocate {} bytes", new_size);
    return false;
  }
  new_buffer->setLabel(MTLSTR("VantriScaledResolveBuffer"));

  bool retire = false;
  if (!overlapping.empty()) {
    ui::metal::AutoreleaseScope autorelease;
    // Retiring needs an open command buffer to carry the copies and room in the budget. The first
    // comparison guards the subtraction in the second from wrapping.
    retire = command_processor_->GetCurrentCommandBuffer() && overlapping_bytes <= kMaxRetiredScaledResolveBytes &&
             retired_scaled_resolve_bytes_ <= kMaxRetiredScaledResolveBytes - overlapping_bytes;
    MTL::CommandBuffer* command_buffer = nullptr;
    if (retire) {
      // One encoder at a time: the copies follow the draws already recorded, after their pass.
      command_processor_->EndRenderEncoder();
      command_buffer = command_processor_->GetCurrentCommandBuffer();
    } else if (MTL::CommandQueue* queue = command_processor_->GetMetalCommandQueue()) {
      command_buffer = queue->commandBuffer();
    }
    MTL::BlitCommandEncoder* blit = command_buffer ? command_buffer->blitCommandEncoder() : nullptr;
    if (!blit) {
      new_buffer->release();
      return false;
    }
    // Each old buffer keeps its scaled addresses: in the example above, the second one lands at
    // offset 0x2000.
    for (size_t i : overlapping) {
      const ScaledResolveBuffer& buffer = scaled_resolve_buffers_[i];
      blit->copyFromBuffer(buffer.buffer, 0, new_buffer, NS::UInteger(buffer.base - new_start),
                           NS::UInteger(buffer.size));
    }
    blit->endEncoding();
    if (!retire) {
      // The old buffers are released next: only a copy that ran may replace them.
      if (!ui::metal::CommitAndAwaitCompletion(command_buffer, "Metal scaled resolve") ||
          command_buffer->status() != MTL::CommandBufferStatusCompleted) {
        new_buffer->release();
        return false;
      }
    }
  }

  std::vector<ScaledResolveBuffer> kept;
  kept.reserve(scaled_resolve_buffers_.size() - overlapping.size() + 1);
  size_t next_overlapping = 0;
  for (size_t i = 0; i < scaled_resolve_buffers_.size(); ++i) {
    ScaledResolveBuffer& buffer = scaled_resolve_buffers_[i];
    // The overlapping indices were collected in ascending order, so a single cursor is enough to
    // tell replaced buffers from kept ones.
    if (next_overlapping == overlapping.size() || overlapping[next_overlapping] != i) {
      kept.push_back(buffer);
      continue;
    }
    ++next_overlapping;
    if (retire) {
      // The reference moves to the retired list, tagged with the submission that holds the copy;
      // CompletedSubmissionUpdated releases it.
      retired_scaled_resolve_buffers_.push_back(
          RetiredScaledResolveBuffer{buffer.buffer, command_processor_->GetCurrentSubmission(), buffer.size});
      retired_scaled_resolve_bytes_ = buffer.size > std::numeric_limits<uint64_t>::max() - retired_scaled_resolve_bytes_
                                          ? std::numeric_limits<uint64_t>::max()
                                          : retired_scaled_resolve_bytes_ + buffer.size;
    } else if (buffer.buffer) {
      buffer.buffer->release();
    }
  }
  kept.push_back(ScaledResolveBuffer{new_buffer, new_start, new_size});
  scaled_resolve_buffers_ = std::move(kept);

  // Rebuilding the list shifts indices, so an earlier selection could point at another buffer.
  // Callers must select again after a commit that allocated.
  current_scaled_resolve_buffer_index_ = SIZE_MAX;
  current_scaled_resolve_range_start_ = 0;
  current_scaled_resolve_range_length_ = 0;
  return true;
}

void MetalTextureCache::CompletedSubmissionUpdated(uint64_t completed_submission) {
  TextureCache::CompletedSubmissionUpdated(completed_submission);
  // The predicate also releases and updates the byte total, which works because std::remove_if
  // applies it exactly once per element.
  auto completed = [&](const RetiredScaledResolveBuffer& retired) {
    if (retired.submission > completed_submission) return false;
    if (retired.buffer) retired.buffer->release();
    // Clamped so the unsigned total cannot drop below zero, even after the addition on retiring
    // has saturated.
    retired_scaled_resolve_bytes_ -= std::min(retired_scaled_resolve_bytes_, retired.size);
    return true;
  };
  retired_scaled_resolve_buffers_.erase(
      std::remove_if(retired_scaled_resolve_buffers_.begin(), retired_scaled_resolve_buffers_.end(), completed),
      retired_scaled_resolve_buffers_.end());
}

void MetalTextureCache::ClearScaledResolveBuffers() {
  for (ScaledResolveBuffer& buffer : scaled_resolve_buffers_) {
    if (buffer.buffer) buffer.buffer->release();
  }
  for (RetiredScaledResolveBuffer& retired : retired_scaled_resolve_buffers_) {
    if (retired.buffer) retired.buffer->release();
  }
  scaled_resolve_buffers_.clear();
  retired_scaled_resolve_buffers_.clear();
  // Has to go to zero together with the list; a leftover total would use up the budget and push
  // later merges onto the waiting path.
  retired_scaled_resolve_bytes_ = 0;
  current_scaled_resolve_buffer_index_ = SIZE_MAX;
  current_scaled_resolve_range_start_ = 0;
  current_scaled_resolve_range_length_ = 0;
}

}  // namespace orvix::graphics::metal
