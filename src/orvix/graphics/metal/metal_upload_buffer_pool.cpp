/*
 * Recycles shared-storage Metal buffers through a list of entries marked free or in use. Acquire
 * takes a fitting free entry or has the device make a buffer, ReleaseAfter files the buffer under
 * the command buffer that reads it, and the completion handler passes it on to GiveBack. Whether a
 * buffer is pooled is decided there by looking for its pointer in the entries, so callers treat
 * pooled and unpooled buffers alike.
 */
#include "orvix/graphics/metal/metal_upload_buffer_pool.h"

#include <utility>

namespace orvix::graphics::metal {

namespace {

// Zero still takes one full step: 0 and 1 give 256, 256 stays 256, 257 gives 512. The sum would
// wrap near SIZE_MAX, so Acquire turns such sizes away first.
size_t RoundUpToAlignment(size_t size) {
  constexpr size_t alignment = MetalTextureCache::UploadBufferPool::kSizeAlignment;
  if (size == 0) return alignment;
  return (size + alignment - 1) / alignment * alignment;
}

}  // namespace

std::shared_ptr<MetalTextureCache::UploadBufferPool> MetalTextureCache::UploadBufferPool::Create(
    MTL::Device* device, uint64_t max_pooled_bytes) {
  std::shared_ptr<UploadBufferPool> pool(new UploadBufferPool(device, max_pooled_bytes));
  // The self reference is weak, so the pool does not keep itself alive; ReleaseAfter turns it into
  // a strong one for each waiting buffer.
  pool->self_ = pool;
  return pool;
}

MetalTextureCache::UploadBufferPool::UploadBufferPool(MTL::Device* device, uint64_t max_pooled_bytes)
    : device_(device), max_pooled_bytes_(max_pooled_bytes) {}

// Emptied at shutdown, and a pending release keeps the pool alive, so nothing is left to release.
MetalTextureCache::UploadBufferPool::~UploadBufferPool() = default;

MTL::Buffer* MetalTextureCache::UploadBufferPool::Acquire(size_t size) {
  if (!device_) return nullptr;
  if (size > SIZE_MAX - kSizeAlignment) return nullptr;
  const uint64_t need = RoundUpToAlignment(size);
  uint64_t noted_limit;
  uint64_t noted_pooled;
  {
    std::lock_guard lock(mutex_);
    ++use_counter_;
    Entry* best = nullptr;
    for (Entry& entry : entries_) {
      if (entry.in_use || entry.size < need) continue;
      // Strictly smaller, so among equal sizes the earliest entry wins.
      if (!best || entry.size < best->size) best = &entry;
    }
    if (best) {
      best->in_use = true;
      best->last_use = use_counter_;
      return best->buffer;
    }
    // Noted under the lock, since the budget may change while the device makes the buffer without
    // it.
    noted_limit = max_pooled_bytes_;
    noted_pooled = pooled_bytes_;
  }
  MTL::Buffer* buffer = device_->newBuffer(NS::UInteger(need), MTL::ResourceStorageModeShared);
  if (!buffer) return nullptr;
  std::lock_guard lock(mutex_);
  // The buffer must fit the budget both as noted and as it stands now. Testing need against the
  // limit first keeps the subtraction from wrapping. With a limit of 1024 and 768 pooled, a need
  // of 256 still fits (768 > 768 is false), while 512 goes unpooled (768 > 512).
  ++use_counter_;
  // Another thread may have pooled buffers while this one was made.
  if (need > noted_limit || noted_pooled > noted_limit - need || need > max_pooled_bytes_ ||
      pooled_bytes_ > max_pooled_bytes_ - need) {
    ++unpooled_allocations_;
    return buffer;
  }
  pooled_bytes_ += need;
  entries_.push_back(Entry{buffer, need, true, use_counter_});
  return buffer;
}

void MetalTextureCache::UploadBufferPool::GiveBack(MTL::Buffer* buffer) {
  {
    std::lock_guard lock(mutex_);
    ++use_counter_;
    for (Entry& entry : entries_) {
      if (entry.buffer != buffer) continue;
      // The entry stays in the list and its size stays in pooled_bytes_, so free buffers count
      // against the budget too.
      entry.in_use = false;
      entry.last_use = use_counter_;
      return;
    }
  }
  // Unpooled, or the pool was emptied while the buffer was out.
  buffer->release();
}

void MetalTextureCache::UploadBufferPool::ReleaseAfter(MTL::CommandBuffer* command_buffer, MTL::Buffer* buffer) {
  if (!buffer) return;
  if (!command_buffer) {
    GiveBack(buffer);
    return;
  }
  bool first_for_command_buffer;
  {
    std::lock_guard lock(PendingReleasesMutex());
    std::vector<PendingRelease>& pending = PendingReleasesMap()[command_buffer];
    // An empty list means no handler is registered yet; later buffers for the same command buffer
    // join the list and share that handler.
    first_for_command_buffer = pending.empty();
    pending.push_back(PendingRelease{self_.lock(), buffer});
  }
  if (first_for_command_buffer) {
    command_buffer->addCompletedHandler(
        [](MTL::CommandBuffer* completed) { HandleCommandBufferCompleted(completed); });
  }
}

void MetalTextureCache::UploadBufferPool::HandleCommandBufferCompleted(MTL::CommandBuffer* command_buffer) {
  std::vector<PendingRelease> pending;
  {
    std::lock_guard lock(PendingReleasesMutex());
    PendingReleases& map = PendingReleasesMap();
    auto it = map.find(command_buffer);
    if (it == map.end()) return;
    // Moved out under the registry lock so that GiveBack runs after it is dropped. A second call
    // for the same command buffer finds no entry and returns, and a later command buffer at the
    // same address starts afresh.
    pending = std::move(it->second);
    map.erase(it);
  }
  for (PendingRelease& release : pending) {
    if (!release.buffer) continue;
    if (release.pool) {
      release.pool->GiveBack(release.buffer);
    } else {
      release.buffer->release();
    }
  }
}

void MetalTextureCache::UploadBufferPool::Empty() {
  std::vector<MTL::Buffer*> free_buffers;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      if (!entry.in_use) free_buffers.push_back(entry.buffer);
    }
    entries_.clear();
    pooled_bytes_ = 0;
  }
  for (MTL::Buffer* buffer : free_buffers) buffer->release();
}

uint64_t MetalTextureCache::UploadBufferPool::pooled_bytes() const {
  std::lock_guard lock(mutex_);
  return pooled_bytes_;
}

uint64_t MetalTextureCache::UploadBufferPool::unpooled_allocations() const {
  std::lock_guard lock(mutex_);
  return unpooled_allocations_;
}

size_t MetalTextureCache::UploadBufferPool::entry_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

size_t MetalTextureCache::UploadBufferPool::free_entry_count() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const Entry& entry : entries_) count += entry.in_use ? 0 : 1;
  return count;
}

MetalTextureCache::UploadBufferPool::PendingReleases& MetalTextureCache::UploadBufferPool::PendingReleasesMap() {
  // Never destroyed: completion handlers may run while the process exits.
  static PendingReleases* map = [] {
    auto* created = new PendingReleases();
    created->max_load_factor(1.0f);
    return created;
  }();
  return *map;
}

std::mutex& MetalTextureCache::UploadBufferPool::PendingReleasesMutex() {
  // Left allocated like the map, because a handler that runs during exit still locks it.
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

}  // namespace orvix::graphics::metal
