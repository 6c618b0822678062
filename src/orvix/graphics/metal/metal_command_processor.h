// The part of the Metal command processor that the caches read: the device and command queue it
// draws with, the command buffer and render encoder it has open, the number of the submission it
// records, the shared memory with the buffer that mirrors guest physical memory, the texture
// cache, and the red-blue swap of resolved surfaces. The processor alone changes them; drawing,
// submission and swaps come with the processor itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "Metal/Metal.hpp"

namespace orvix::graphics {
class SharedMemory;
}  // namespace orvix::graphics

namespace orvix::graphics::metal {

class MetalTextureCache;

class MetalCommandProcessor {
 public:
  virtual ~MetalCommandProcessor() = default;

  MTL::Device* GetMetalDevice() const { return device_; }
  MTL::CommandQueue* GetMetalCommandQueue() const { return command_queue_; }
  // Null between submissions.
  MTL::CommandBuffer* GetCurrentCommandBuffer() const { return current_command_buffer_; }
  // Null when no render pass is being encoded.
  MTL::RenderCommandEncoder* GetCurrentRenderEncoder() const { return current_render_encoder_; }
  // At least 1; work recorded under number s has finished once the cache hears of a completed
  // submission n >= s.
  uint64_t GetCurrentSubmission() const { return current_submission_; }
  // Guest physical address a is at offset a; null before the shared memory is set up.
  MTL::Buffer* GetSharedMemoryBuffer() const { return shared_memory_buffer_; }
  // Each null when there is none.
  SharedMemory* GetSharedMemory() const { return shared_memory_; }
  MetalTextureCache* GetTextureCache() const { return texture_cache_; }

  // Remembers whether the last resolve into the surface at a guest address swapped red and blue.
  // Address 0 is ignored; past 256 surfaces the set starts again.
  void SetSwapDestSwap(uint32_t address, bool swap) {
    if (!address) return;
    if (swap_dest_swaps_.size() > kMaxSwapDestSwaps) swap_dest_swaps_.clear();
    swap_dest_swaps_[address] = swap;
  }
  const std::unordered_map<uint32_t, bool>& swap_dest_swaps() const { return swap_dest_swaps_; }

  // The open command buffer; the processor's submission logic opens one when none is open. Null
  // when none can be had.
  virtual MTL::CommandBuffer* EnsureCommandBuffer() { return current_command_buffer_; }

  // Ends and releases the open render encoder, so that another encoder can be opened on the same
  // command buffer, which stays open. Nothing without an open encoder.
  void EndRenderEncoder() {
    if (!current_render_encoder_) return;
    current_render_encoder_->endEncoding();
    current_render_encoder_->release();
    current_render_encoder_ = nullptr;
  }

 protected:
  // Borrowed from the provider.
  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* command_queue_ = nullptr;
  MTL::CommandBuffer* current_command_buffer_ = nullptr;
  // Owned (one reference) while open.
  MTL::RenderCommandEncoder* current_render_encoder_ = nullptr;
  uint64_t current_submission_ = 1;
  MTL::Buffer* shared_memory_buffer_ = nullptr;
  SharedMemory* shared_memory_ = nullptr;
  MetalTextureCache* texture_cache_ = nullptr;

 private:
  static constexpr size_t kMaxSwapDestSwaps = 256;
  std::unordered_map<uint32_t, bool> swap_dest_swaps_;
};

}  // namespace orvix::graphics::metal
