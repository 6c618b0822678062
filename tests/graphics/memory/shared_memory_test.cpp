#include "orvix/graphics/shared_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "orvix/memory/byte_order.h"
#include "orvix/memory/physical_watches.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::graphics {
namespace {

using PageRanges = std::vector<std::pair<uint32_t, uint32_t>>;

// Records its uploads and, like a back end, makes each uploaded span valid.
class TestSharedMemory : public SharedMemory {
 public:
  TestSharedMemory(memory::Memory& memory, uint32_t page_size) : SharedMemory(memory, page_size) {}
  using SharedMemory::InitializeCommon;
  using SharedMemory::InitializeSparseHostGpuMemory;
  using SharedMemory::ShutdownCommon;

  std::vector<PageRanges> uploads;
  PageRanges sparse_allocations;
  bool fail_sparse_allocation = false;

 protected:
  bool UploadRanges(const PageRanges& page_ranges) override {
    uploads.push_back(page_ranges);
    for (const auto& [page, count] : page_ranges) {
      MakeRangeValid(page << page_size_log2(), count << page_size_log2(), false);
    }
    return true;
  }
  bool AllocateSparseHostGpuMemoryRange(uint32_t first, uint32_t count) override {
    sparse_allocations.push_back({first, count});
    return !fail_sparse_allocation;
  }
};

// The callback of a range watch: counts its calls and keeps what it was given.
struct WatchRecord {
  int calls = 0;
  void* data = nullptr;
  uint64_t argument = 0;
  bool by_gpu = false;
  static void Callback(SharedMemory::GlobalLock&, void* context, void* data, uint64_t argument, bool by_gpu) {
    auto* self = static_cast<WatchRecord*>(context);
    ++self->calls;
    self->data = data;
    self->argument = argument;
    self->by_gpu = by_gpu;
  }
};

// Both page sizes the mirror meets: this host's 4 KiB, and 16 KiB.
class SharedMemoryTest : public test::GuestMemoryTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  static constexpr uint32_t kCommitted = 0x01000000;  // physical memory committed from 0

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(memory::kFirstPhysicalView, kCommitted);
    shared_ = std::make_unique<TestSharedMemory>(memory(), GetParam());
    ASSERT_TRUE(shared_->InitializeCommon());
  }
  void TearDown() override { shared_.reset(); }

  uint32_t page() const { return GetParam(); }
  // A watch record that outlives the mirror, for watches that may still be set when it shuts down.
  WatchRecord& Record() { return records_.emplace_back(); }
  // The page runs that a request uploads; the request itself must succeed.
  PageRanges Uploads(uint32_t start, uint32_t length) {
    shared_->uploads.clear();
    EXPECT_TRUE(shared_->RequestRange(start, length));
    PageRanges all;
    for (const PageRanges& upload : shared_->uploads) all.insert(all.end(), upload.begin(), upload.end());
    return all;
  }
  // A guest write that the runtime reports, not exact.
  std::pair<uint32_t, uint32_t> GuestWrite(uint32_t page_index, bool exact = false) {
    return shared_->MemoryInvalidationCallback(page_index * page(), 1, exact);
  }

  std::deque<WatchRecord> records_;
  std::unique_ptr<TestSharedMemory> shared_;
};

INSTANTIATE_TEST_SUITE_P(PageSizes, SharedMemoryTest, ::testing::Values(4096u, 16384u),
                         [](const auto& info) { return std::to_string(info.param / 1024) + "KiB"; });

TEST_P(SharedMemoryTest, RequestsUploadInvalidPagesOnceAndRefuseRangesPastTheEnd) {
  EXPECT_EQ(shared_->page_size_log2(), page() == 4096 ? 12u : 14u);
  EXPECT_EQ(Uploads(3 * page(), 2 * page()), (PageRanges{{3, 2}}));
  EXPECT_TRUE(Uploads(3 * page(), 2 * page()).empty());  // valid now
  EXPECT_EQ(Uploads(3 * page() + 1, 3 * page()), (PageRanges{{5, 2}}));  // pages 3 .. 6

  shared_->uploads.clear();
  EXPECT_FALSE(shared_->RequestRange(0x1FFFF000, 0x2000));
  EXPECT_FALSE(shared_->RequestRange(0x20000000, 1));
  EXPECT_TRUE(shared_->uploads.empty());
  EXPECT_TRUE(shared_->RequestRange(0x12345, 0));
  EXPECT_TRUE(shared_->RequestRanges(nullptr, 0));
  EXPECT_TRUE(shared_->uploads.empty());
  EXPECT_EQ(Uploads(0x20000000 - page(), page()), (PageRanges{{0x20000000 / page() - 1, 1}}));
}

TEST_P(SharedMemoryTest, RangesOfOneRequestMergeIntoRunsAcrossBlocks) {
  const std::pair<uint32_t, uint32_t> adjacent[] = {{page(), page()}, {0, page()}};
  shared_->uploads.clear();
  ASSERT_TRUE(shared_->RequestRanges(adjacent, 2));
  ASSERT_EQ(shared_->uploads.size(), 1u);
  EXPECT_EQ(shared_->uploads[0], (PageRanges{{0, 2}}));

  const std::pair<uint32_t, uint32_t> apart[] = {{9 * page(), page()}, {5 * page(), 2 * page()}, {4 * page(), 0}};
  shared_->uploads.clear();
  ASSERT_TRUE(shared_->RequestRanges(apart, 3));
  EXPECT_EQ(shared_->uploads[0], (PageRanges{{5, 2}, {9, 1}}));

  // One run through a block boundary, a valid page in the middle splitting another.
  EXPECT_EQ(Uploads(60 * page(), 10 * page()), (PageRanges{{60, 10}}));
  ASSERT_FALSE(Uploads(200 * page(), page()).empty());
  EXPECT_EQ(Uploads(190 * page(), 20 * page()), (PageRanges{{190, 10}, {201, 9}}));

  const std::pair<uint32_t, uint32_t> too_long[] = {{0, page()}, {0x1FFFFFF0, 0x20}};
  shared_->uploads.clear();
  EXPECT_FALSE(shared_->RequestRanges(too_long, 2));
  EXPECT_TRUE(shared_->uploads.empty());
}

TEST_P(SharedMemoryTest, AGuestWriteInvalidatesUpToTheNearestGpuWrittenPages) {
  ASSERT_FALSE(Uploads(0, 128 * page()).empty());
  shared_->RangeWrittenByGpu(10 * page(), page());
  shared_->RangeWrittenByGpu(20 * page(), page());
  struct Case {
    const char* name;
    uint32_t page;
    bool exact;
    uint32_t first, count;
  } cases[] = {
      {"between GPU-written pages", 15, false, 11, 9},
      {"exact", 15, true, 15, 1},
      {"no GPU-written page below", 5, false, 0, 10},
      {"none above to the block's end", 30, false, 21, 43},
      {"on a GPU-written page", 10, false, 0, 20},
      {"a block's first page", 64, false, 64, 64},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(shared_->RequestRange(0, 128 * page()));
    shared_->RangeWrittenByGpu(10 * page(), page());
    shared_->RangeWrittenByGpu(20 * page(), page());
    const auto invalidated = GuestWrite(c.page, c.exact);
    EXPECT_EQ(invalidated.first, c.first * page()) << c.name;
    EXPECT_EQ(invalidated.second, c.count * page()) << c.name;
    EXPECT_EQ(Uploads(0, 128 * page()), (PageRanges{{c.first, c.count}})) << c.name;
  }
  EXPECT_EQ(shared_->MemoryInvalidationCallback(0x1000, 0, false), memory::kNothingInvalidated);
  EXPECT_EQ(shared_->MemoryInvalidationCallback(0x20000000, 4, false), memory::kNothingInvalidated);
  // Clamped at the end of physical memory.
  const auto end = shared_->MemoryInvalidationCallback(0x20000000 - page(), 0x100000, true);
  EXPECT_EQ(end.first, 0x20000000 - page());
  EXPECT_EQ(end.second, page());
}

TEST_P(SharedMemoryTest, AtASwapOnlyGpuWrittenPagesStayValid) {
  shared_->RangeWrittenByGpu(4 * page(), 2 * page());  // a resolve
  ASSERT_FALSE(Uploads(10 * page(), page()).empty());  // uploaded from the guest
  shared_->SetSystemPageBlocksValidWithGpuDataWritten();
  EXPECT_TRUE(Uploads(4 * page(), 2 * page()).empty());
  EXPECT_EQ(Uploads(10 * page(), page()), (PageRanges{{10, 1}}));
  // Uploaded data is not GPU-written: a second swap drops it again.
  shared_->SetSystemPageBlocksValidWithGpuDataWritten();
  EXPECT_EQ(Uploads(10 * page(), page()), (PageRanges{{10, 1}}));
  shared_->InvalidateAllPages();
  EXPECT_EQ(Uploads(4 * page(), 2 * page()), (PageRanges{{4, 2}}));
}

TEST_P(SharedMemoryTest, GpuWritesToInaccessiblePagesAreNotTrusted) {
  // Pages beyond the committed memory, and one the guest cannot touch at all.
  const uint32_t first = kCommitted / page() - 1;
  ASSERT_TRUE(memory().Protect(memory::kFirstPhysicalView + 2 * page(), page(), memory::kProtectNone));
  shared_->MakeRangeValid(first * page(), 2 * page(), true);
  shared_->MakeRangeValid(page(), 3 * page(), true);
  shared_->SetSystemPageBlocksValidWithGpuDataWritten();
  EXPECT_EQ(Uploads(first * page(), 2 * page()), (PageRanges{{first + 1, 1}}));
  EXPECT_EQ(Uploads(page(), 3 * page()), (PageRanges{{2, 1}}));
  // Read-only data is trusted.
  ASSERT_TRUE(memory().Protect(memory::kFirstPhysicalView + 8 * page(), page(), memory::kProtectRead));
  shared_->MakeRangeValid(8 * page(), page(), true);
  shared_->SetSystemPageBlocksValidWithGpuDataWritten();
  EXPECT_TRUE(Uploads(8 * page(), page()).empty());
}

TEST_P(SharedMemoryTest, RangeWatchesFireOnceWithTheirDataAndArgument) {
  WatchRecord& watched = Record();
  WatchRecord& other = Record();
  WatchRecord& removed = Record();
  WatchRecord& spanning = Record();
  int data;
  shared_->WatchMemoryRange(5 * page() + 7, 100, &WatchRecord::Callback, &watched, &data, 0x123456789ABCull);
  shared_->WatchMemoryRange(7 * page(), page(), &WatchRecord::Callback, &other, nullptr, 0);
  auto handle = shared_->WatchMemoryRange(5 * page(), page(), &WatchRecord::Callback, &removed, nullptr, 0);
  shared_->UnwatchMemoryRange(handle);
  // Across the 4 MiB buckets.
  shared_->WatchMemoryRange((4u << 20) - page(), 2 * page(), &WatchRecord::Callback, &spanning, nullptr, 0);
  EXPECT_EQ(shared_->WatchMemoryRange(0, 0, &WatchRecord::Callback, &other, nullptr, 0), nullptr);
  EXPECT_EQ(shared_->WatchMemoryRange(0x20000000, 1, &WatchRecord::Callback, &other, nullptr, 0), nullptr);

  GuestWrite(5, true);
  EXPECT_EQ(watched.calls, 1);
  EXPECT_EQ(watched.data, &data);
  EXPECT_EQ(watched.argument, 0x123456789ABCull);
  EXPECT_FALSE(watched.by_gpu);
  EXPECT_EQ(other.calls, 0);
  EXPECT_EQ(removed.calls, 0);
  GuestWrite(5, true);
  EXPECT_EQ(watched.calls, 1);

  shared_->RangeWrittenByGpu(4u << 20, 1);
  EXPECT_EQ(spanning.calls, 1);
  EXPECT_TRUE(spanning.by_gpu);
  GuestWrite((4u << 20) / page() - 1, true);
  EXPECT_EQ(spanning.calls, 1);
}

TEST_P(SharedMemoryTest, GlobalWatchesSeeEveryInvalidationInOrder) {
  struct Global {
    std::vector<std::tuple<int, uint32_t, uint32_t, bool>> calls;
    int id;
    static void Callback(SharedMemory::GlobalLock& lock, void* context, uint32_t first, uint32_t last, bool by_gpu) {
      EXPECT_TRUE(lock.owns_lock());
      auto* self = static_cast<Global*>(context);
      self->calls.push_back({self->id, first, last, by_gpu});
    }
  } a{{}, 1}, b{{}, 2};
  auto handle_a = shared_->RegisterGlobalWatch(&Global::Callback, &a);
  auto handle_b = shared_->RegisterGlobalWatch(&Global::Callback, &b);
  GuestWrite(3, true);
  shared_->RangeWrittenByGpu(8 * page(), 2 * page());
  ASSERT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(a.calls[0], std::make_tuple(1, 3 * page(), 4 * page() - 1, false));
  EXPECT_EQ(a.calls[1], std::make_tuple(1, 8 * page(), 10 * page() - 1, true));
  EXPECT_EQ(b.calls.size(), 2u);
  shared_->UnregisterGlobalWatch(handle_a);
  GuestWrite(3, true);
  EXPECT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(b.calls.size(), 3u);
  shared_->UnregisterGlobalWatch(handle_b);  // owners withdraw before the mirror shuts down
}

// A callback may unwatch the watch after it in the bucket, or watch anew; neither breaks the walk,
// and the new watch waits for the next write.
TEST_P(SharedMemoryTest, CallbacksMayUnwatchAndWatchWhileWatchesFire) {
  struct Reentrant {
    SharedMemory* shared;
    SharedMemory::WatchHandle unwatch = nullptr;
    uint32_t rewatch_start = 0;
    WatchRecord* rewatch_record = nullptr;
    int calls = 0;
    static void Callback(SharedMemory::GlobalLock&, void* context, void*, uint64_t, bool) {
      auto* self = static_cast<Reentrant*>(context);
      ++self->calls;
      if (self->unwatch) self->shared->UnwatchMemoryRange(std::exchange(self->unwatch, nullptr));
      if (self->rewatch_record) {
        self->shared->WatchMemoryRange(self->rewatch_start, 1, &WatchRecord::Callback,
                                       std::exchange(self->rewatch_record, nullptr), nullptr, 0);
      }
    }
  };
  WatchRecord later, renewed;
  // Watches go to a bucket's head: the one watched first comes last in the walk.
  auto later_handle = shared_->WatchMemoryRange(2 * page(), 1, &WatchRecord::Callback, &later, nullptr, 0);
  Reentrant reentrant{shared_.get(), later_handle, 2 * page(), &renewed};
  auto self_handle = shared_->WatchMemoryRange(2 * page(), 1, &Reentrant::Callback, &reentrant, nullptr, 0);
  (void)self_handle;
  GuestWrite(2, true);
  EXPECT_EQ(reentrant.calls, 1);
  EXPECT_EQ(later.calls, 0);
  EXPECT_EQ(renewed.calls, 0);
  GuestWrite(2, true);
  EXPECT_EQ(renewed.calls, 1);
  EXPECT_EQ(reentrant.calls, 1);
}

// Stores that reach the runtime's watches: no call by the writer.
TEST_P(SharedMemoryTest, APlainGuestStoreInvalidatesThroughTheRuntime) {
  WatchRecord watched;
  ASSERT_FALSE(Uploads(0, 64 * page()).empty());
  shared_->WatchMemoryRange(12 * page(), 4, &WatchRecord::Callback, &watched, nullptr, 0);
  *memory().At<be<uint32_t>>(0xC0000000 + 12 * page() + 8) = 0xDEADBEEFu;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  EXPECT_EQ(watched.calls, 1);
  const PageRanges uploads = Uploads(0, 64 * page());
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0], (std::pair<uint32_t, uint32_t>{0, 64}));  // no GPU-written page: the whole block
  // Uploading armed the pages again.
  *memory().At<be<uint32_t>>(0xA0000000 + 40 * page()) = 1u;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  EXPECT_EQ(Uploads(0, 64 * page()), (PageRanges{{0, 64}}));
}

TEST_P(SharedMemoryTest, ClearCacheFiresEveryWatchAsTheGpusAndKeepsGpuData) {
  WatchRecord watched;
  shared_->WatchMemoryRange(0x10000000, 1, &WatchRecord::Callback, &watched, nullptr, 0);
  shared_->RangeWrittenByGpu(page(), page());
  ASSERT_FALSE(Uploads(4 * page(), page()).empty());
  shared_->ClearCache();
  EXPECT_EQ(watched.calls, 1);
  EXPECT_TRUE(watched.by_gpu);
  EXPECT_TRUE(Uploads(page(), page()).empty());
  EXPECT_EQ(Uploads(4 * page(), page()), (PageRanges{{4, 1}}));
  // The pools are gone and come back.
  WatchRecord again;
  shared_->WatchMemoryRange(0x10000000, 1, &WatchRecord::Callback, &again, nullptr, 0);
  GuestWrite(0x10000000 / page(), true);
  EXPECT_EQ(again.calls, 1);
}

// Guest threads keep writing watched pages while the GPU side validates, watches and clears: the
// invalidation callbacks run under the global critical region, which ClearCache holds while it
// frees the watch pools.
TEST_P(SharedMemoryTest, ClearCacheAndGuestWritesRunSideBySide) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (uint32_t t = 0; t < 3; ++t) {
    writers.emplace_back([&, t] {
      uint32_t i = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        // Pages t, t + 3, ...: each thread its own, as the guest's threads do not race on a word.
        *memory().At<be<uint32_t>>(0xA0000000 + ((i % 85) * 3 + t) * page()) = i;
        ++i;
      }
    });
  }
  WatchRecord records[64];
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(shared_->RequestRange(0, 256 * page()));
    for (uint32_t w = 0; w < 64; ++w) {
      shared_->WatchMemoryRange(w * 4 * page(), page(), &WatchRecord::Callback, &records[w], nullptr, 0);
    }
    shared_->ClearCache();
  }
  stop = true;
  for (std::thread& writer : writers) writer.join();
  for (const WatchRecord& record : records) EXPECT_GE(record.calls, 200);
}

TEST_P(SharedMemoryTest, SparseHostMemoryIsAllocatedInRunsOfMissingGranules) {
  shared_->InitializeSparseHostGpuMemory(20);  // 1 MiB granules
  ASSERT_TRUE(shared_->RequestRange(0x00100000, 0x00200000));
  EXPECT_EQ(shared_->sparse_allocations, (PageRanges{{1, 2}}));
  ASSERT_TRUE(shared_->RequestRange(0x00000000, 0x00500000));
  EXPECT_EQ(shared_->sparse_allocations, (PageRanges{{1, 2}, {0, 1}, {3, 2}}));
  shared_->fail_sparse_allocation = true;
  shared_->uploads.clear();
  EXPECT_FALSE(shared_->RequestRange(0x00800000, 1));
  EXPECT_TRUE(shared_->uploads.empty());
  EXPECT_TRUE(shared_->RequestRange(0x00000000, 0x00500000));  // allocated already
}

TEST_P(SharedMemoryTest, ShutdownFiresWhatIsLeftAndWithdrawsFromTheRuntime) {
  WatchRecord watched;
  shared_->WatchMemoryRange(page(), 1, &WatchRecord::Callback, &watched, nullptr, 0);
  ASSERT_FALSE(Uploads(0, 4 * page()).empty());
  shared_->ShutdownCommon();
  EXPECT_EQ(watched.calls, 1);
  EXPECT_FALSE(watched.by_gpu);
  shared_->ShutdownCommon();
  EXPECT_EQ(watched.calls, 1);
  // The pages are still armed in the runtime; a store finds no mirror to call.
  *memory().At<be<uint32_t>>(0xA0000000 + page()) = 2u;
  EXPECT_EQ(shared_->MemoryInvalidationCallback(0, page(), true), memory::kNothingInvalidated);
  EXPECT_FALSE(shared_->RequestRange(0, page()));
}

}  // namespace
}  // namespace orvix::graphics
