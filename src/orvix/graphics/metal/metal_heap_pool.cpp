/*
 * Places textures in heaps that are made on demand and shared between textures. CreateTexture asks
 * the device for the size and alignment a descriptor needs, has GetHeapForSize find or make a heap
 * with that much room, and creates the texture inside it. Heaps stay until Shutdown, even when
 * empty, and their full sizes count against the budget. Nothing here takes a lock, so calls must
 * not overlap.
 */
#include "orvix/graphics/metal/metal_heap_pool.h"

#include <algorithm>

#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

constexpr uint64_t kMinimumBudget = 0x10000000;
constexpr uint64_t kMaximumBudget = 0x40000000;
constexpr uint64_t kDefaultBudget = 0x20000000;

uint64_t BudgetForDevice(MTL::Device* device) {
  uint64_t working_set = device ? device->recommendedMaxWorkingSetSize() : 0;
  if (!working_set) return kDefaultBudget;
  // A quarter of the working set, kept between 256 MiB and 1 GiB: 2 GiB gives 512 MiB, while 8 GiB
  // would give 2 GiB and is cut to 1 GiB.
  return std::clamp(working_set / 4, kMinimumBudget, kMaximumBudget);
}

// Rounds up to a power of two over the low 32 bits' shifts, as the pool always has.
uint64_t RoundUpToPowerOfTwo(uint64_t value) {
  // Subtracting one first keeps exact powers as they are: 8 becomes 7 and returns to 8, while 5
  // becomes 4, fills to 7 and ends at 8.
  value -= 1;
  value |= value >> 1;
  value |= value >> 2;
  value |= value >> 4;
  value |= value >> 8;
  value |= value >> 16;
  return value + 1;
}

}  // namespace

// The device is not retained here, so it must outlive the pool.
MetalHeapPool::MetalHeapPool(MTL::Device* device, MTL::StorageMode storage_mode, uint64_t minimum_heap_bytes,
                             const char* label)
    : device_(device),
      storage_mode_(storage_mode),
      minimum_heap_bytes_(minimum_heap_bytes),
      budget_(BudgetForDevice(device)),
      label_(label ? label : "") {}

MetalHeapPool::~MetalHeapPool() { Shutdown(); }

MTL::Texture* MetalHeapPool::CreateTexture(const MTL::TextureDescriptor* descriptor) {
  if (!descriptor || !device_) return nullptr;
  MTL::SizeAndAlign size_and_align = device_->heapTextureSizeAndAlign(descriptor);
  if (!size_and_align.size || !size_and_align.align) return nullptr;
  MTL::Heap* heap = GetHeapForSize(size_and_align.size, size_and_align.align);
  if (!heap) return nullptr;
  return heap->newTexture(descriptor);
}

MTL::Heap* MetalHeapPool::GetHeapForSize(uint64_t size, uint64_t alignment) {
  for (const auto& [heap, heap_size] : heaps_) {
    // The first heap that fits wins, in creation order. The free size is asked for at this
    // alignment, since a fragmented heap can have enough bytes in total but no single block that
    // fits.
    if (heap->maxAvailableSize(alignment) >= size) return heap;
  }
  uint64_t heap_size = RoundUpToPowerOfTwo(std::max(minimum_heap_bytes_, size));
  if (alignment) heap_size = (heap_size + alignment - 1) / alignment * alignment;
  // Testing heap_size against the budget first keeps the subtraction from wrapping. With a budget
  // of 512 MiB and 384 MiB allocated, a 256 MiB heap is refused because 384 > 256.
  if (budget_ && (heap_size > budget_ || allocated_ > budget_ - heap_size)) return nullptr;

  MTL::HeapDescriptor* descriptor = MTL::HeapDescriptor::alloc()->init();
  descriptor->setStorageMode(storage_mode_);
  // Heaps are untracked by default; tracking lets Metal order the passes that use their textures.
  descriptor->setHazardTrackingMode(MTL::HazardTrackingModeTracked);
  descriptor->setSize(heap_size);
  MTL::Heap* heap = device_->newHeap(descriptor);
  descriptor->release();
  if (!heap) {
    ORVIX_LOG_ERROR(log::core(), "MetalHeapPool: failed to create heap ({} bytes)", heap_size);
    return nullptr;
  }
  if (!label_.empty()) {
    // The count is read before the heap is added, so the first one ends in _heap_0.
    std::string label = label_ + "_heap_" + std::to_string(heaps_.size());
    NS::String* text = NS::String::alloc()->init(label.c_str(), NS::UTF8StringEncoding);
    heap->setLabel(text);
    text->release();
  }
  heaps_.emplace_back(heap, heap_size);
  allocated_ += heap_size;
  return heap;
}

void MetalHeapPool::Shutdown() {
  for (auto& [heap, heap_size] : heaps_) heap->release();
  heaps_.clear();
  // With the total back at zero the pool can grow again, and a second call finds nothing to
  // release.
  allocated_ = 0;
}

}  // namespace orvix::graphics::metal
