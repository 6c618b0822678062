#include "orvix/graphics/shared_memory.h"

#include <algorithm>
#include <bit>

#include "orvix/memory/physical_heap.h"
#include "orvix/memory/physical_watches.h"
#include "orvix/thread/global_critical_region.h"

namespace orvix::graphics {
namespace {

constexpr uint32_t kPagesPerBlockLog2 = 6;
constexpr uint32_t kPagesPerBlock = 1u << kPagesPerBlockLog2;
constexpr uint32_t kLastAddress = SharedMemory::kBufferSize - 1;

// Bits first..last (inclusive, 0-63) of a block word.
uint64_t BlockMask(uint32_t first, uint32_t last) {
  return (last == 63 ? ~uint64_t(0) : (uint64_t(1) << (last + 1)) - 1) & ~((uint64_t(1) << first) - 1);
}

// The mask of the pages of [page_first, page_last] in block `block`.
uint64_t PagesInBlock(uint32_t block, uint32_t page_first, uint32_t page_last) {
  const uint32_t block_first = block << kPagesPerBlockLog2;
  const uint32_t first = page_first > block_first ? page_first - block_first : 0;
  const uint32_t last = std::min(page_last - block_first, kPagesPerBlock - 1);
  return BlockMask(first, last);
}

SharedMemory::GlobalLock LockGlobal() { return SharedMemory::GlobalLock(thread::global_critical_region::mutex()); }

}  // namespace

SharedMemory::SharedMemory(memory::Memory& memory, uint32_t page_size)
    : memory_(memory), page_size_log2_(32 - uint32_t(std::countl_zero(page_size - 1))) {}

SharedMemory::~SharedMemory() { ShutdownCommon(); }

bool SharedMemory::InitializeCommon() {
  system_page_block_count_ = ((kBufferSize >> page_size_log2_) + kPagesPerBlock - 1) >> kPagesPerBlockLog2;
  {
    GlobalLock lock = LockGlobal();
    system_page_flags_valid_.assign(system_page_block_count_, 0);
    system_page_flags_valid_and_gpu_written_.assign(system_page_block_count_, 0);
  }
  memory_invalidation_callback_handle_ =
      memory_.physical_watches().RegisterPhysicalMemoryInvalidationCallback(&MemoryInvalidationCallbackThunk, this);
  // Without the callback no guest store would ever invalidate a page the GPU holds.
  return memory_invalidation_callback_handle_ != nullptr;
}

void SharedMemory::ShutdownCommon() {
  if (system_page_block_count_ != 0) {
    FireWatches(0, kLastAddress >> page_size_log2_, false);
  }
  {
    GlobalLock lock = LockGlobal();
    FreeWatchPoolsIfUnused();
  }
  if (memory_invalidation_callback_handle_) {
    memory_.physical_watches().UnregisterPhysicalMemoryInvalidationCallback(memory_invalidation_callback_handle_);
    memory_invalidation_callback_handle_ = nullptr;
  }
  host_gpu_memory_sparse_used_bytes_ = 0;
  host_gpu_memory_sparse_allocations_ = 0;
  host_gpu_memory_sparse_allocated_.clear();
  host_gpu_memory_sparse_allocated_.shrink_to_fit();
  host_gpu_memory_sparse_granularity_log2_ = UINT32_MAX;
  GlobalLock lock = LockGlobal();
  system_page_flags_valid_.clear();
  system_page_flags_valid_.shrink_to_fit();
  system_page_flags_valid_and_gpu_written_.clear();
  system_page_flags_valid_and_gpu_written_.shrink_to_fit();
  system_page_block_count_ = 0;
}

void SharedMemory::ClearCache() {
  // All under the global critical region: no invalidation callback can walk the watch records
  // while their pools go.
  GlobalLock lock = LockGlobal();
  FireWatches(0, kLastAddress >> page_size_log2_, true);
  FreeWatchPoolsIfUnused();
  system_page_flags_valid_ = system_page_flags_valid_and_gpu_written_;
}

void SharedMemory::FreeWatchPoolsIfUnused() {
  // A callback may have watched a range again while the watches fired: its records stay.
  for (WatchNode* head : watch_buckets_) {
    if (head) return;
  }
  if (watch_firing_depth_ != 0) return;
  watch_range_pools_.clear();
  watch_node_pools_.clear();
  watch_range_current_pool_allocated_ = 0;
  watch_node_current_pool_allocated_ = 0;
  watch_range_first_free_ = nullptr;
  watch_node_first_free_ = nullptr;
}

SharedMemory::GlobalWatchHandle SharedMemory::RegisterGlobalWatch(GlobalWatchCallback callback,
                                                                  void* callback_context) {
  auto watch = std::make_unique<GlobalWatch>(GlobalWatch{callback, callback_context});
  GlobalWatch* handle = watch.get();
  GlobalLock lock = LockGlobal();
  global_watches_.push_back(std::move(watch));
  return handle;
}

void SharedMemory::UnregisterGlobalWatch(GlobalWatchHandle handle) {
  GlobalLock lock = LockGlobal();
  auto it = std::find_if(global_watches_.begin(), global_watches_.end(),
                         [handle](const std::unique_ptr<GlobalWatch>& watch) { return watch.get() == handle; });
  if (it != global_watches_.end()) global_watches_.erase(it);
}

void SharedMemory::GetPageRange(uint32_t start, uint32_t length, uint32_t& page_first, uint32_t& page_last) const {
  length = std::min(length, kBufferSize - start);
  page_first = start >> page_size_log2_;
  page_last = (start + length - 1) >> page_size_log2_;
}

SharedMemory::WatchRange* SharedMemory::AllocateWatchRange() {
  if (WatchRange* range = watch_range_first_free_) {
    watch_range_first_free_ = range->next_free;
    return range;
  }
  if (watch_range_pools_.empty() || watch_range_current_pool_allocated_ >= kWatchPoolSize) {
    watch_range_pools_.push_back(std::make_unique<WatchRange[]>(kWatchPoolSize));
    watch_range_current_pool_allocated_ = 0;
  }
  return &watch_range_pools_.back()[watch_range_current_pool_allocated_++];
}

SharedMemory::WatchNode* SharedMemory::AllocateWatchNode() {
  if (WatchNode* node = watch_node_first_free_) {
    watch_node_first_free_ = node->next_free;
    return node;
  }
  if (watch_node_pools_.empty() || watch_node_current_pool_allocated_ >= kWatchPoolSize) {
    watch_node_pools_.push_back(std::make_unique<WatchNode[]>(kWatchPoolSize));
    watch_node_current_pool_allocated_ = 0;
  }
  return &watch_node_pools_.back()[watch_node_current_pool_allocated_++];
}

SharedMemory::WatchHandle SharedMemory::WatchMemoryRange(uint32_t start, uint32_t length, WatchCallback callback,
                                                         void* callback_context, void* callback_data,
                                                         uint64_t callback_argument) {
  if (length == 0 || start > kLastAddress) return nullptr;
  uint32_t page_first, page_last;
  GetPageRange(start, length, page_first, page_last);
  const uint32_t bucket_first = (page_first << page_size_log2_) >> kWatchBucketSizeLog2;
  const uint32_t bucket_last = (page_last << page_size_log2_) >> kWatchBucketSizeLog2;
  GlobalLock lock = LockGlobal();
  WatchRange* range = AllocateWatchRange();
  range->callback = callback;
  range->callback_context = callback_context;
  range->callback_data = callback_data;
  range->callback_argument = callback_argument;
  range->node_first = nullptr;
  range->page_first = page_first;
  range->page_last = page_last;
  WatchNode* node_previous = nullptr;
  for (uint32_t bucket = bucket_first; bucket <= bucket_last; ++bucket) {
    WatchNode* node = AllocateWatchNode();
    node->range = range;
    node->range_node_next = nullptr;
    if (node_previous) {
      node_previous->range_node_next = node;
    } else {
      range->node_first = node;
    }
    node_previous = node;
    node->bucket_node_previous = nullptr;
    node->bucket_node_next = watch_buckets_[bucket];
    if (watch_buckets_[bucket]) watch_buckets_[bucket]->bucket_node_previous = node;
    watch_buckets_[bucket] = node;
  }
  return range;
}

void SharedMemory::UnwatchMemoryRange(WatchHandle handle) {
  GlobalLock lock = LockGlobal();
  UnlinkWatchRange(static_cast<WatchRange*>(handle));
}

void SharedMemory::UnlinkWatchRange(WatchRange* range) {
  if (range->page_first == kUnlinkedPage) return;
  uint32_t bucket = (range->page_first << page_size_log2_) >> kWatchBucketSizeLog2;
  for (WatchNode* node = range->node_first; node; node = node->range_node_next, ++bucket) {
    // The node keeps its next link, for a walk of the bucket that stands on it.
    if (node->bucket_node_previous) {
      node->bucket_node_previous->bucket_node_next = node->bucket_node_next;
    } else {
      watch_buckets_[bucket] = node->bucket_node_next;
    }
    if (node->bucket_node_next) node->bucket_node_next->bucket_node_previous = node->bucket_node_previous;
  }
  range->page_first = kUnlinkedPage;
  range->page_last = 0;
  if (watch_firing_depth_ != 0) {
    range->next_free = watch_range_first_unlinked_;
    watch_range_first_unlinked_ = range;
  } else {
    ReleaseWatchRange(range);
  }
}

void SharedMemory::ReleaseWatchRange(WatchRange* range) {
  WatchNode* node = range->node_first;
  while (node) {
    WatchNode* next = node->range_node_next;
    node->next_free = watch_node_first_free_;
    watch_node_first_free_ = node;
    node = next;
  }
  range->next_free = watch_range_first_free_;
  watch_range_first_free_ = range;
}

void SharedMemory::FireWatches(uint32_t page_first, uint32_t page_last, bool invalidated_by_gpu) {
  const uint32_t address_first = page_first << page_size_log2_;
  const uint32_t address_last = (page_last << page_size_log2_) + ((1u << page_size_log2_) - 1);
  GlobalLock lock = LockGlobal();
  ++watch_firing_depth_;
  // By index: a callback may register or unregister global watches.
  for (size_t i = 0; i < global_watches_.size(); ++i) {
    const GlobalWatch watch = *global_watches_[i];
    watch.callback(lock, watch.callback_context, address_first, address_last, invalidated_by_gpu);
  }
  const uint32_t bucket_first = address_first >> kWatchBucketSizeLog2;
  const uint32_t bucket_last = address_last >> kWatchBucketSizeLog2;
  for (uint32_t bucket = bucket_first; bucket <= bucket_last; ++bucket) {
    WatchNode* node = watch_buckets_[bucket];
    while (node) {
      // Watches that callbacks add go to the bucket's head and are not called now; nodes that
      // callbacks unlink keep their next link and overlap nothing.
      WatchNode* next = node->bucket_node_next;
      WatchRange* range = node->range;
      if (range->page_last >= page_first && range->page_first <= page_last) {
        range->callback(lock, range->callback_context, range->callback_data, range->callback_argument,
                        invalidated_by_gpu);
        UnlinkWatchRange(range);
      }
      node = next;
    }
  }
  if (--watch_firing_depth_ == 0) {
    while (WatchRange* range = watch_range_first_unlinked_) {
      watch_range_first_unlinked_ = range->next_free;
      ReleaseWatchRange(range);
    }
  }
}

bool SharedMemory::RequestRange(uint32_t start, uint32_t length) {
  const std::pair<uint32_t, uint32_t> range{start, length};
  return RequestRanges(&range, 1);
}

bool SharedMemory::RequestRanges(const std::pair<uint32_t, uint32_t>* ranges, uint32_t count) {
  if (!ranges || count == 0) return true;
  if (system_page_block_count_ == 0) return false;
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  merged.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const auto [start, length] = ranges[i];
    if (length == 0) continue;
    if (start > kBufferSize || length > kBufferSize - start) return false;
    merged.push_back({start, length});
  }
  std::sort(merged.begin(), merged.end());
  // Ranges that overlap or touch become one: (start, end).
  size_t merged_count = 0;
  for (const auto& [start, length] : merged) {
    const uint32_t end = start + length;
    if (merged_count != 0 && start <= merged[merged_count - 1].second) {
      merged[merged_count - 1].second = std::max(merged[merged_count - 1].second, end);
    } else {
      merged[merged_count++] = {start, end};
    }
  }
  merged.resize(merged_count);
  for (const auto& [start, end] : merged) {
    if (!EnsureHostGpuMemoryAllocated(start, end - start)) return false;
  }

  upload_page_ranges_.clear();
  {
    GlobalLock lock = LockGlobal();
    for (const auto& [start, end] : merged) {
      const uint32_t page_first = start >> page_size_log2_;
      const uint32_t page_last = (end - 1) >> page_size_log2_;
      for (uint32_t block = page_first >> kPagesPerBlockLog2; block <= page_last >> kPagesPerBlockLog2; ++block) {
        uint64_t invalid = ~system_page_flags_valid_[block] & PagesInBlock(block, page_first, page_last);
        while (invalid) {
          const uint32_t run_first = uint32_t(std::countr_zero(invalid));
          const uint32_t run_length = uint32_t(std::countr_one(invalid >> run_first));
          const uint32_t page = (block << kPagesPerBlockLog2) + run_first;
          if (!upload_page_ranges_.empty() &&
              upload_page_ranges_.back().first + upload_page_ranges_.back().second == page) {
            upload_page_ranges_.back().second += run_length;
          } else {
            upload_page_ranges_.push_back({page, run_length});
          }
          invalid &= ~BlockMask(run_first, run_first + run_length - 1);
        }
      }
    }
  }
  if (upload_page_ranges_.empty()) return true;
  return UploadRanges(upload_page_ranges_);
}

bool SharedMemory::IsRangeValid(uint32_t start, uint32_t length) {
  if (length == 0 || start > kLastAddress) return false;
  uint32_t page_first, page_last;
  GetPageRange(start, length, page_first, page_last);
  GlobalLock lock = LockGlobal();
  if (system_page_block_count_ == 0) return false;
  for (uint32_t block = page_first >> kPagesPerBlockLog2; block <= page_last >> kPagesPerBlockLog2; ++block) {
    const uint64_t pages = PagesInBlock(block, page_first, page_last);
    if ((system_page_flags_valid_[block] & pages) != pages) return false;
  }
  return true;
}

void SharedMemory::RangeWrittenByGpu(uint32_t start, uint32_t length) {
  if (start > kLastAddress || length == 0) return;
  uint32_t page_first, page_last;
  GetPageRange(start, length, page_first, page_last);
  FireWatches(page_first, page_last, true);
  MakeRangeValid(start, length, true);
}

void SharedMemory::MakeRangeValid(uint32_t start, uint32_t length, bool written_by_gpu) {
  if (start > kLastAddress || length == 0 || system_page_block_count_ == 0) return;
  uint32_t page_first, page_last;
  GetPageRange(start, length, page_first, page_last);
  const uint32_t block_first = page_first >> kPagesPerBlockLog2;
  const uint32_t block_last = page_last >> kPagesPerBlockLog2;

  // Data the GPU wrote to pages the guest cannot read or write is not trusted.
  std::vector<uint64_t> excluded;
  if (written_by_gpu) {
    const memory::PhysicalHeap heap(memory_);
    for (uint32_t page = page_first; page <= page_last; ++page) {
      uint32_t protect = 0;
      if (heap.QueryProtect(page << page_size_log2_, &protect) &&
          (protect & (memory::kProtectRead | memory::kProtectWrite))) {
        continue;
      }
      if (excluded.empty()) excluded.assign(block_last - block_first + 1, 0);
      excluded[(page >> kPagesPerBlockLog2) - block_first] |= uint64_t(1) << (page & (kPagesPerBlock - 1));
    }
  }
  {
    GlobalLock lock = LockGlobal();
    for (uint32_t block = block_first; block <= block_last; ++block) {
      const uint64_t pages = PagesInBlock(block, page_first, page_last);
      const uint64_t excluded_pages = excluded.empty() ? 0 : excluded[block - block_first];
      system_page_flags_valid_[block] = (system_page_flags_valid_[block] | pages) & ~excluded_pages;
      uint64_t& gpu_written = system_page_flags_valid_and_gpu_written_[block];
      gpu_written = written_by_gpu ? (gpu_written | pages) & ~excluded_pages : gpu_written & ~pages;
    }
  }
  if (memory_invalidation_callback_handle_) {
    memory_.physical_watches().EnablePhysicalMemoryAccessCallbacks(
        page_first << page_size_log2_, (page_last - page_first + 1) << page_size_log2_, true, false);
  }
}

void SharedMemory::InvalidateAllPages() {
  GlobalLock lock = LockGlobal();
  std::fill(system_page_flags_valid_.begin(), system_page_flags_valid_.end(), 0);
  std::fill(system_page_flags_valid_and_gpu_written_.begin(), system_page_flags_valid_and_gpu_written_.end(), 0);
}

void SharedMemory::SetSystemPageBlocksValidWithGpuDataWritten() {
  GlobalLock lock = LockGlobal();
  system_page_flags_valid_ = system_page_flags_valid_and_gpu_written_;
}

std::pair<uint32_t, uint32_t> SharedMemory::MemoryInvalidationCallback(uint32_t physical_address_start,
                                                                      uint32_t length, bool exact_range) {
  if (length == 0 || physical_address_start > kLastAddress) return memory::kNothingInvalidated;
  uint32_t page_first, page_last;
  GetPageRange(physical_address_start, length, page_first, page_last);
  GlobalLock lock = LockGlobal();
  if (system_page_block_count_ == 0) return memory::kNothingInvalidated;
  if (!exact_range) {
    // Widen inside the first and last blocks up to the nearest GPU-written pages.
    const uint32_t first_in_block = page_first & (kPagesPerBlock - 1);
    if (first_in_block != 0) {
      const uint32_t block = page_first >> kPagesPerBlockLog2;
      const uint64_t below = system_page_flags_valid_and_gpu_written_[block] & BlockMask(0, first_in_block - 1);
      page_first = (block << kPagesPerBlockLog2) + (below ? 64 - uint32_t(std::countl_zero(below)) : 0);
    }
    const uint32_t last_in_block = page_last & (kPagesPerBlock - 1);
    if (last_in_block != kPagesPerBlock - 1) {
      const uint32_t block = page_last >> kPagesPerBlockLog2;
      const uint64_t above = system_page_flags_valid_and_gpu_written_[block] & BlockMask(last_in_block + 1, 63);
      page_last = (block << kPagesPerBlockLog2) + (above ? uint32_t(std::countr_zero(above)) - 1 : 63);
      page_last = std::min(page_last, kLastAddress >> page_size_log2_);
    }
  }
  for (uint32_t block = page_first >> kPagesPerBlockLog2; block <= page_last >> kPagesPerBlockLog2; ++block) {
    const uint64_t pages = PagesInBlock(block, page_first, page_last);
    system_page_flags_valid_[block] &= ~pages;
    system_page_flags_valid_and_gpu_written_[block] &= ~pages;
  }
  FireWatches(page_first, page_last, false);
  return {page_first << page_size_log2_, (page_last - page_first + 1) << page_size_log2_};
}

std::pair<uint32_t, uint32_t> SharedMemory::MemoryInvalidationCallbackThunk(void* context,
                                                                           uint32_t physical_address_start,
                                                                           uint32_t length, bool exact_range) {
  return static_cast<SharedMemory*>(context)->MemoryInvalidationCallback(physical_address_start, length, exact_range);
}

void SharedMemory::InitializeSparseHostGpuMemory(uint32_t granularity_log2) {
  host_gpu_memory_sparse_granularity_log2_ = granularity_log2;
  const int32_t words_log2 = std::max(int32_t(kBufferSizeLog2) - int32_t(granularity_log2) - 6, 0);
  host_gpu_memory_sparse_allocated_.assign(size_t(1) << words_log2, 0);
}

bool SharedMemory::EnsureHostGpuMemoryAllocated(uint32_t start, uint32_t length) {
  if (length == 0 || host_gpu_memory_sparse_granularity_log2_ == UINT32_MAX) return true;
  if (start > kLastAddress || length > kBufferSize - start) return false;
  const uint32_t g = host_gpu_memory_sparse_granularity_log2_;
  const uint32_t page_mask = ~((1u << page_size_log2_) - 1);
  const uint32_t granule_first = (start & page_mask) >> g;
  const uint32_t granule_last = ((start + length - 1) & page_mask) >> g;
  auto allocated = [&](uint32_t granule) { return (host_gpu_memory_sparse_allocated_[granule >> 6] >> (granule & 63)) & 1; };
  uint32_t granule = granule_first;
  while (granule <= granule_last) {
    if (allocated(granule)) {
      ++granule;
      continue;
    }
    uint32_t run_end = granule + 1;
    while (run_end <= granule_last && !allocated(run_end)) ++run_end;
    if (!AllocateSparseHostGpuMemoryRange(granule, run_end - granule)) return false;
    for (uint32_t i = granule; i < run_end; ++i) host_gpu_memory_sparse_allocated_[i >> 6] |= uint64_t(1) << (i & 63);
    ++host_gpu_memory_sparse_allocations_;
    host_gpu_memory_sparse_used_bytes_ += (run_end - granule) << g;
    granule = run_end;
  }
  return true;
}

bool SharedMemory::AllocateSparseHostGpuMemoryRange(uint32_t, uint32_t) { return false; }

}  // namespace orvix::graphics
