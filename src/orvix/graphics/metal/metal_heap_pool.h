// Textures placed in a growing set of heaps of power-of-two sizes, within a budget taken from the
// device's recommended working set.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Metal/Metal.hpp"

namespace orvix::graphics::metal {

class MetalHeapPool {
 public:
  // A null label is an empty one.
  MetalHeapPool(MTL::Device* device, MTL::StorageMode storage_mode, uint64_t minimum_heap_bytes, const char* label);
  ~MetalHeapPool();
  MetalHeapPool(const MetalHeapPool&) = delete;
  MetalHeapPool& operator=(const MetalHeapPool&) = delete;

  // A new texture (+1) or null when no heap can hold it.
  MTL::Texture* CreateTexture(const MTL::TextureDescriptor* descriptor);
  MTL::Heap* GetHeapForSize(uint64_t size, uint64_t alignment);
  void Shutdown();

  uint64_t budget() const { return budget_; }
  uint64_t allocated() const { return allocated_; }
  size_t heap_count() const { return heaps_.size(); }

 private:
  MTL::Device* device_;
  MTL::StorageMode storage_mode_;
  uint64_t minimum_heap_bytes_;
  uint64_t budget_;  // 0: unlimited
  uint64_t allocated_ = 0;
  std::string label_;
  std::vector<std::pair<MTL::Heap*, uint64_t>> heaps_;  // owned, in creation order
};

}  // namespace orvix::graphics::metal
