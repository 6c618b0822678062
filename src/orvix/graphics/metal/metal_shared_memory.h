// The Metal side of the shared memory: one 512 MiB buffer in which byte offset a is guest physical
// address a. On a unified-memory device it aliases the GPU's view of guest physical memory itself
// (zero copy), so that uploads are only page bookkeeping and GPU stores land in guest memory;
// otherwise uploads copy the pages that draws need and read-backs copy GPU results back.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/shared_memory.h"

namespace orvix::graphics::metal {

class MetalCommandProcessor;

class MetalSharedMemory : public SharedMemory {
 public:
  MetalSharedMemory(MetalCommandProcessor& command_processor, memory::Memory& memory);
  ~MetalSharedMemory() override;

  // Once, at context set-up. False (logged) without a device, guest memory or buffer.
  bool Initialize();
  void Shutdown();

  // Copies bytes that the GPU has finished writing into guest memory (nothing to do with zero
  // copy). False when the range does not lie inside the buffer.
  bool ReadbackCompletedRange(uint32_t offset, uint32_t length);

  // Null before Initialize and after Shutdown.
  MTL::Buffer* buffer() const { return buffer_; }
  bool zero_copy() const { return zero_copy_; }

 protected:
  bool UploadRanges(const std::vector<std::pair<uint32_t, uint32_t>>& upload_page_ranges) override;

 private:
  // Marks [start, end) valid - which arms the guest write watch - and only then copies it, so that
  // a guest store during the copy either lands in the copy or invalidates the pages again.
  void UploadSpan(uint32_t start, uint32_t end, const uint8_t* guest);

  MetalCommandProcessor& command_processor_;
  MTL::Buffer* buffer_ = nullptr;  // owned
  bool zero_copy_ = false;
};

}  // namespace orvix::graphics::metal
