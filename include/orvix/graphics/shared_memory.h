// The GPU's mirror of the console's 512 MiB of physical memory: per host page, whether the GPU's
// copy matches guest memory (valid) and whether the GPU produced it (valid and GPU-written). Invalid
// pages are uploaded on request; guest writes reach it through the runtime's write watches and
// invalidate pages; caches that depend on memory learn of changes through watches. The upload and
// the host buffer belong to the back end's subclass.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "orvix/memory/memory.h"

namespace orvix::graphics {

class SharedMemory {
 public:
  static constexpr uint32_t kBufferSizeLog2 = 29;
  static constexpr uint32_t kBufferSize = 1u << kBufferSizeLog2;
  static constexpr uint32_t kWatchBucketSizeLog2 = 22;
  static constexpr uint32_t kWatchBucketCount = 1u << (kBufferSizeLog2 - kWatchBucketSizeLog2);
  static constexpr uint32_t kWatchPoolSize = 8192;

  using GlobalLock = std::unique_lock<std::recursive_mutex>;
  // Called with the global critical region held (and passed in, so that the callee may call back
  // into SharedMemory); the last address is inclusive.
  using GlobalWatchCallback = void (*)(GlobalLock& global_lock, void* context, uint32_t address_first,
                                       uint32_t address_last, bool invalidated_by_gpu);
  using GlobalWatchHandle = void*;
  // A range watch fires once: after its callback its handle is no longer valid.
  using WatchCallback = void (*)(GlobalLock& global_lock, void* context, void* data, uint64_t argument,
                                 bool invalidated_by_gpu);
  using WatchHandle = void*;

  // page_size: a power of two, the runtime's host page size unless a test asks for another.
  explicit SharedMemory(memory::Memory& memory, uint32_t page_size = memory::page_size());
  virtual ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Fires every watch as if the GPU had written everything, then keeps only GPU-written pages valid.
  virtual void ClearCache();

  GlobalWatchHandle RegisterGlobalWatch(GlobalWatchCallback callback, void* callback_context);
  void UnregisterGlobalWatch(GlobalWatchHandle handle);
  // Null when length is 0 or start is beyond physical memory.
  WatchHandle WatchMemoryRange(uint32_t start, uint32_t length, WatchCallback callback, void* callback_context,
                               void* callback_data, uint64_t callback_argument);
  // Only for a watch that has not fired.
  void UnwatchMemoryRange(WatchHandle handle);

  // Makes the ranges valid in the GPU's copy, uploading what is not. False when a range runs past
  // physical memory or the host memory or upload fails.
  bool RequestRange(uint32_t start, uint32_t length);
  // count pairs of (start address, length in bytes).
  bool RequestRanges(const std::pair<uint32_t, uint32_t>* ranges, uint32_t count);
  // Whether every page of the range is still valid in the GPU's copy: false once a write has
  // invalidated one since it was requested, and for an empty range or one outside physical memory.
  bool IsRangeValid(uint32_t start, uint32_t length);

  // The GPU wrote the range: watches fire, and the pages become valid and GPU-written.
  void RangeWrittenByGpu(uint32_t start, uint32_t length);
  // Pages the physical heap reports as inaccessible stay invalid when GPU-written data is marked.
  void MakeRangeValid(uint32_t start, uint32_t length, bool written_by_gpu);
  void InvalidateAllPages();
  // Only GPU-written pages stay valid: guest data is uploaded again.
  void SetSystemPageBlocksValidWithGpuDataWritten();

  // The runtime's write notification: invalidates the pages of the range (when not exact, widened
  // within its first and last 64-page blocks up to the nearest GPU-written pages), fires watches
  // and returns the range invalidated, or (0, 0xFFFFFFFF) for an empty or outside range.
  std::pair<uint32_t, uint32_t> MemoryInvalidationCallback(uint32_t physical_address_start, uint32_t length,
                                                            bool exact_range);
  static std::pair<uint32_t, uint32_t> MemoryInvalidationCallbackThunk(void* context, uint32_t physical_address_start,
                                                                     uint32_t length, bool exact_range);

  uint32_t page_size_log2() const { return page_size_log2_; }

 protected:
  // All pages invalid; registers with the runtime's write watches. False when the runtime refuses
  // the registration.
  bool InitializeCommon();
  // Fires the remaining watches and returns to the state before InitializeCommon; safe to repeat.
  void ShutdownCommon();

  // Host memory allocated in granules of 2^granularity_log2 bytes on first use.
  void InitializeSparseHostGpuMemory(uint32_t granularity_log2);
  bool EnsureHostGpuMemoryAllocated(uint32_t start, uint32_t length);
  virtual bool AllocateSparseHostGpuMemoryRange(uint32_t offset_allocations, uint32_t length_allocations);

  // Uploads the (first page, page count) runs, ascending and possibly overlapping, and makes them
  // valid (MakeRangeValid) as it copies them.
  virtual bool UploadRanges(const std::vector<std::pair<uint32_t, uint32_t>>& upload_page_ranges) = 0;

  memory::Memory& memory() const { return memory_; }

 private:
  struct GlobalWatch {
    GlobalWatchCallback callback;
    void* callback_context;
  };
  struct WatchNode;
  struct WatchRange {
    union {
      WatchCallback callback;
      WatchRange* next_free;
    };
    void* callback_context;
    void* callback_data;
    uint64_t callback_argument;
    WatchNode* node_first;
    // An unlinked range has first page kUnlinkedPage and last page 0, so that it overlaps nothing.
    uint32_t page_first;
    uint32_t page_last;
  };
  static constexpr uint32_t kUnlinkedPage = UINT32_MAX;
  struct WatchNode {
    union {
      WatchRange* range;
      WatchNode* next_free;
    };
    WatchNode* range_node_next;
    WatchNode* bucket_node_previous;
    WatchNode* bucket_node_next;
  };

  // Pages [first, last] of a byte range clamped to physical memory.
  void GetPageRange(uint32_t start, uint32_t length, uint32_t& page_first, uint32_t& page_last) const;
  WatchRange* AllocateWatchRange();
  WatchNode* AllocateWatchNode();
  void FireWatches(uint32_t page_first, uint32_t page_last, bool invalidated_by_gpu);
  void UnlinkWatchRange(WatchRange* range);
  // Puts an unlinked range and its nodes on the free lists.
  void ReleaseWatchRange(WatchRange* range);
  void FreeWatchPoolsIfUnused();

  memory::Memory& memory_;
  uint32_t page_size_log2_;
  uint32_t host_gpu_memory_sparse_granularity_log2_ = UINT32_MAX;
  std::vector<uint64_t> host_gpu_memory_sparse_allocated_;
  uint32_t host_gpu_memory_sparse_allocations_ = 0;
  uint32_t host_gpu_memory_sparse_used_bytes_ = 0;
  void* memory_invalidation_callback_handle_ = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> upload_page_ranges_;

  // Everything below is guarded by the global critical region.
  std::vector<uint64_t> system_page_flags_valid_;
  std::vector<uint64_t> system_page_flags_valid_and_gpu_written_;
  uint32_t system_page_block_count_ = 0;
  std::vector<std::unique_ptr<GlobalWatch>> global_watches_;
  WatchNode* watch_buckets_[kWatchBucketCount] = {};
  std::vector<std::unique_ptr<WatchRange[]>> watch_range_pools_;
  std::vector<std::unique_ptr<WatchNode[]>> watch_node_pools_;
  uint32_t watch_range_current_pool_allocated_ = 0;
  uint32_t watch_node_current_pool_allocated_ = 0;
  WatchRange* watch_range_first_free_ = nullptr;
  WatchNode* watch_node_first_free_ = nullptr;
  // While callbacks run, unlinked ranges wait here with their nodes instead of on the free lists,
  // so that a walk of a bucket may go on from a node that a callback unlinked.
  uint32_t watch_firing_depth_ = 0;
  WatchRange* watch_range_first_unlinked_ = nullptr;
};

}  // namespace orvix::graphics
