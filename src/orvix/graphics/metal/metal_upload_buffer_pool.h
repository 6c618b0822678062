// The texture cache's pool of short-lived shared buffers for texture loads. A buffer read by an
// encoded command buffer goes back to the pool only once that command buffer has completed: a
// process-wide registry of pending releases, drained by one completion handler per command buffer,
// holds it (and a reference to its pool) until then. The pool's lock and the registry's lock are
// never held together, and buffers are created and released outside the pool's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_texture_cache.h"

namespace orvix::graphics::metal {

class MetalTextureCache::UploadBufferPool {
 public:
  static constexpr uint64_t kDefaultMaxPooledBytes = uint64_t(512) << 20;
  // Sizes handed out are multiples of this.
  static constexpr size_t kSizeAlignment = 256;

  struct Entry {
    MTL::Buffer* buffer = nullptr;  // owned by the pool
    uint64_t size = 0;
    bool in_use = false;
    uint64_t last_use = 0;
  };
  struct PendingRelease {
    std::shared_ptr<UploadBufferPool> pool;
    MTL::Buffer* buffer = nullptr;
  };

  // An empty pool for the device; buffers past max_pooled_bytes of pooled ones are handed out
  // without an entry and released when given back.
  static std::shared_ptr<UploadBufferPool> Create(MTL::Device* device,
                                                  uint64_t max_pooled_bytes = kDefaultMaxPooledBytes);
  ~UploadBufferPool();
  UploadBufferPool(const UploadBufferPool&) = delete;
  UploadBufferPool& operator=(const UploadBufferPool&) = delete;

  // A shared buffer of at least size bytes (a multiple of 256, at least 256), the smallest free one
  // that fits or a new one; null when none can be made. It goes back through ReleaseAfter.
  MTL::Buffer* Acquire(size_t size);
  // Gives buffer back once command_buffer has completed, or at once for a null command buffer; a
  // null buffer is ignored. Must come before the command buffer is committed.
  void ReleaseAfter(MTL::CommandBuffer* command_buffer, MTL::Buffer* buffer);
  // The completion handler's work: gives back every buffer waiting for the command buffer.
  static void HandleCommandBufferCompleted(MTL::CommandBuffer* command_buffer);

  // At shutdown: releases the free buffers and forgets every entry; a buffer still in use is
  // released when its command buffer completes.
  void Empty();

  uint64_t pooled_bytes() const;
  uint64_t unpooled_allocations() const;
  size_t entry_count() const;
  size_t free_entry_count() const;

 private:
  using PendingReleases = std::unordered_map<MTL::CommandBuffer*, std::vector<PendingRelease>>;
  static PendingReleases& PendingReleasesMap();
  static std::mutex& PendingReleasesMutex();

  UploadBufferPool(MTL::Device* device, uint64_t max_pooled_bytes);
  void GiveBack(MTL::Buffer* buffer);

  std::weak_ptr<UploadBufferPool> self_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  MTL::Device* device_;  // borrowed
  uint64_t max_pooled_bytes_;
  uint64_t pooled_bytes_ = 0;
  uint64_t use_counter_ = 0;
  uint64_t unpooled_allocations_ = 0;
};

}  // namespace orvix::graphics::metal
