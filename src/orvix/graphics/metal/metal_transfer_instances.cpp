// The per-frame instance space of transfer draws: one growing buffer per frame slot, handed out
// bump-pointer style. A buffer is written again only once the command buffers that read it have
// completed; otherwise it is set aside and a new one takes its slot.
#include <algorithm>

#include "orvix/graphics/metal/metal_render_target_cache.h"

namespace orvix::graphics::metal {

namespace {

// Works for any alignment but zero, not just powers of two: 100 aligned to 16 is 115 / 16 * 16 =
// 112.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

void MetalRenderTargetCache::NoteTransferInstanceReader(TransferInstanceSlot& slot,
                                                        MTL::CommandBuffer* command_buffer) {
  // Several allocations in a row for one command buffer count as one reader. The slot retains that
  // command buffer, so its address cannot be reused by another one while it is compared here.
  if (!command_buffer || slot.last_reader == command_buffer) return;
  if (!slot.pending_readers) slot.pending_readers = std::make_shared<std::atomic<uint32_t>>(0);
  slot.pending_readers->fetch_add(1, std::memory_order_acq_rel);
  // The handler holds its own share of the counter, so it can count down after the slot was reset
  // or retired.
  command_buffer->addCompletedHandler([pending = slot.pending_readers](MTL::CommandBuffer*) {
    pending->fetch_sub(1, std::memory_order_acq_rel);
  });
  command_buffer->retain();
  if (slot.last_reader) slot.last_reader->release();
  slot.last_reader = command_buffer;
}

// The buffer's reference and its counter move to the retired list together, so resetting the slot
// must not release the buffer.
void MetalRenderTargetCache::RetireTransferInstanceBuffer(TransferInstanceSlot& slot) {
  if (slot.buffer) retired_transfer_instance_buffers_.push_back({slot.buffer, std::move(slot.pending_readers)});
  if (slot.last_reader) slot.last_reader->release();
  slot = TransferInstanceSlot{};
}

void MetalRenderTargetCache::ReleaseCompletedTransferInstanceBuffers() {
  std::erase_if(retired_transfer_instance_buffers_, [](const TransferInstanceBuffer& retired) {
    if (retired.IsBusy()) return false;
    retired.buffer->release();
    return true;
  });
}

size_t MetalRenderTargetCache::retired_transfer_instance_buffer_count() const {
  return retired_transfer_instance_buffers_.size();
}

bool MetalRenderTargetCache::AllocateTransferInstanceSpace(uint64_t size, MTL::CommandBuffer* command_buffer,
                                                           MTL::Buffer*& buffer_out, uint64_t& offset_out,
                                                           bool* budget_exceeded) {
  if (!device_) return false;
  TransferInstanceSlot& slot = transfer_instance_slots_[frame_counter_ % kTransferInstanceSlotCount];
  auto exceeded = [budget_exceeded]() {
    if (budget_exceeded) *budget_exceeded = true;
    return false;
  };
  uint64_t kept_size = 0;
  // The first allocation of a frame starts again at offset 0 and decides whether the slot's old
  // buffer can be reused.
  if (frame_counter_ != transfer_instance_frame_) {
    transfer_instance_frame_ = frame_counter_;
    transfer_instance_bytes_used_ = 0;
    ReleaseCompletedTransferInstanceBuffers();
    // The frame that used this slot before may still be reading it on the GPU.
    const bool busy = slot.pending_readers && slot.pending_readers->load(std::memory_order_acquire) != 0;
    if (slot.buffer && busy) {
      kept_size = slot.size;
      RetireTransferInstanceBuffer(slot);
    } else if (slot.last_reader) {
      // Every counted reader has finished, so the buffer stays. Forgetting the last one makes the
      // next command buffer count as new.
      slot.last_reader->release();
      slot.last_reader = nullptr;
    }
  }
  // Checked first, so that the subtraction two lines down cannot wrap below zero.
  if (size > kTransferInstanceBufferMaxBytes) return exceeded();
  const uint64_t offset = AlignUp(transfer_instance_bytes_used_, kTransferInstanceAlignment);
  if (offset > kTransferInstanceBufferMaxBytes || offset > kTransferInstanceBufferMaxBytes - size) return exceeded();
  const uint64_t end = offset + size;
  // Rounds the end up to the granularity but stops at the maximum, which therefore need not be a
  // multiple of it.
  const uint64_t wanted = end + (kTransferInstanceBufferGranularity - 1) >= kTransferInstanceBufferMaxBytes
                              ? kTransferInstanceBufferMaxBytes
                              : AlignUp(end, kTransferInstanceBufferGranularity);

  if (slot.buffer) {
    if (slot.size >= end) {
      NoteTransferInstanceReader(slot, command_buffer);
      buffer_out = slot.buffer;
      offset_out = offset;
      transfer_instance_bytes_used_ = end;
      return true;
    }
    // A buffer handed out in this frame is never replaced within it.
    if (offset != 0) return exceeded();
    RetireTransferInstanceBuffer(slot);
  }
  // A buffer that replaces a busy one is at least as large, so the slot does not shrink and have
  // to grow again.
  const uint64_t capacity = std::max(wanted, std::min(kept_size, kTransferInstanceBufferMaxBytes));
  MTL::Buffer* buffer = device_->newBuffer(
      capacity, MTL::ResourceStorageModeShared | MTL::ResourceCPUCacheModeWriteCombined);
  if (!buffer) {
    // Returns false without setting budget_exceeded, so the caller can tell a failed allocation
    // from a full budget.
    slot.size = 0;
    return false;
  }
  slot.buffer = buffer;
  slot.size = capacity;
  NoteTransferInstanceReader(slot, command_buffer);
  buffer_out = buffer;
  offset_out = offset;
  transfer_instance_bytes_used_ = end;
  return true;
}

// Retiring took a buffer out of its slot, so the two loops release each buffer once.
void MetalRenderTargetCache::ShutdownTransferInstanceBuffers() {
  for (TransferInstanceSlot& slot : transfer_instance_slots_) {
    if (slot.buffer) slot.buffer->release();
    if (slot.last_reader) slot.last_reader->release();
    slot = TransferInstanceSlot{};
  }
  for (TransferInstanceBuffer& retired : retired_transfer_instance_buffers_) retired.buffer->release();
  retired_transfer_instance_buffers_.clear();
  transfer_instance_bytes_used_ = 0;
  transfer_invocations_.clear();
}

}  // namespace orvix::graphics::metal
