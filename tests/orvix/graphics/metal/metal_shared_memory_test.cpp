/*
 * Checks the GPU's buffer of guest physical memory in its two forms: an alias of the host mapping
 * when zero copy is on, or a separate copy that uploads fill. The tests build the object over the
 * fixture's processor and guest memory, request or upload pages, store through the guest or the
 * GPU view, and compare page validity, buffer contents and log lines. Requesting a page makes it
 * valid and watched, and a guest store to it ends that validity. The zero-copy setting, default
 * device traits, allocation filter and log level outlive a test, so SetUp or TearDown puts them
 * back.
 */
#include "orvix/graphics/metal/metal_shared_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/flags.h"
#include "orvix/log.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "tests/orvix/graphics/metal/metal_processor_fixture.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::metal::test {
namespace {

using PageRanges = std::vector<std::pair<uint32_t, uint32_t>>;

// Uploads take page numbers, not addresses: kGuest / kPage is 0x00100000 / 0x1000 = 256, the first
// page of the literal ranges further down.
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kGuest = 0x00100000;  // committed physical memory the tests write
constexpr uint32_t kGuestBytes = 0x00100000;

// The upload of page runs, as RequestRanges makes them, opened to the tests.
class SharedMemoryUnderTest : public MetalSharedMemory {
 public:
  using MetalSharedMemory::MetalSharedMemory;
  using MetalSharedMemory::UploadRanges;
};

// The callbacks run inside a store that faults; this thread's later reads must not move before it.
void AfterStore() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// Busy for about that many steps, which the compiler cannot drop.
void Spin(int steps) {
  static std::atomic<int> sink;
  for (int step = 0; step < steps; ++step) sink.store(step, std::memory_order_relaxed);
}

// Owns one shared memory at a time in shared_. SetUp makes the device but no shared memory, so
// that a test can first change the setting, the traits or the allocation filter, which matter when
// Initialize runs.
class MetalSharedMemoryTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Covers 0x00100000 to 0x001FFFFF, which holds the pages at kGuest + 0x10000 and kGuest +
    // 0x20000 that later tests store to.
    CommitOrFail(memory::kFirstPhysicalView + kGuest, kGuestBytes);
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    processor_.CreateDevice();
    // The tests look for log lines, so debug messages must pass the logger. The old level is kept
    // for TearDown.
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) {
      saved_level_ = logger->level();
      logger->set_level(spdlog::level::debug);
    }
  }
  void TearDown() override {
    // The shared memory was built over the processor and guest memory, so it goes while both still
    // exist.
    shared_.reset();
    orvix::metal::SetAllocationFilter(nullptr);
    // Tests that build the object without Make rely on zero copy being on, such as the one that
    // refuses the first buffer.
    graphics::cvars::metal_shared_memory_zero_copy.set(true);
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) logger->set_level(saved_level_);
    pool_->release();
  }

  // For default device traits, where the setting alone decides the form; a discrete device would
  // fail the zero_copy check. The checks are EXPECT because ASSERT cannot be used in a function
  // that returns a value, so a test goes on even after a failed Initialize.
  SharedMemoryUnderTest& Make(bool zero_copy) {
    graphics::cvars::metal_shared_memory_zero_copy.set(zero_copy);
    shared_ = std::make_unique<SharedMemoryUnderTest>(processor_.get(), memory());
    EXPECT_TRUE(shared_->Initialize());
    EXPECT_EQ(shared_->zero_copy(), zero_copy);
    return *shared_;
  }

  // Gpu and Guest reach the same physical bytes through different mappings. A store through Guest
  // can hit a write watch and invalidate the page, while one through Gpu goes unnoticed. Mirror
  // reads the Metal buffer: the same bytes as Gpu with zero copy, a separate copy without.
  uint8_t* Gpu(uint32_t address) { return memory().physical_membase() + address; }
  uint8_t* Guest(uint32_t address) { return memory().TranslatePhysical(address); }
  uint8_t* Mirror(uint32_t address) { return static_cast<uint8_t*>(shared_->buffer()->contents()) + address; }

  // Searches what was captured so far in the test, so a match does not tell which step logged it.
  bool Logged(std::string_view text) const {
    for (const std::string& line : log_.lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  ProcessorFixture processor_;
  std::unique_ptr<SharedMemoryUnderTest> shared_;
  orvix::test::LogCapture log_;
  spdlog::level::level_enum saved_level_ = spdlog::level::info;
};

TEST_F(MetalSharedMemoryTest, ZeroCopyAliasesTheGpuViewOfGuestMemoryAndCopiesNothing) {
  Gpu(kGuest)[0] = 0x42;
  SharedMemoryUnderTest& shared = Make(true);
  ASSERT_NE(shared.buffer(), nullptr);
  EXPECT_EQ(shared.buffer()->contents(), memory().physical_membase());
  EXPECT_EQ(shared.buffer()->length(), SharedMemory::kBufferSize);
  EXPECT_EQ(shared.buffer()->storageMode(), MTL::StorageModeShared);
  EXPECT_TRUE(Logged("Metal shared memory: using bytes-no-copy buffer"));
  EXPECT_TRUE(Logged("Metal shared memory: skipping initial copy (zero-copy)"));
  // Aliasing alone does not make a page valid; it must still be requested, or guest stores to it
  // would not be watched.
  EXPECT_FALSE(shared.IsRangeValid(kGuest, kPage));

  // A request is only bookkeeping: the pages become valid and watched.
  ASSERT_TRUE(shared.RequestRange(kGuest, 2 * kPage));
  EXPECT_TRUE(shared.IsRangeValid(kGuest, 2 * kPage));
  EXPECT_TRUE(memory().IsPhysicalWriteWatched(kGuest + kPage));
  // The store hits only the second requested page. The mirror shows the 1 with no new upload, as
  // the buffer is guest memory itself.
  Guest(kGuest + kPage)[0] = 1;
  AfterStore();
  EXPECT_FALSE(shared.IsRangeValid(kGuest + kPage, kPage));
  EXPECT_EQ(*Mirror(kGuest + kPage), 1);
}

TEST_F(MetalSharedMemoryTest, WithoutZeroCopyTheBufferIsAFullCopyAndEveryPageStaysInvalid) {
  // Either condition alone is enough to force a copy: the setting off on unified memory, or the
  // setting on without unified memory.
  struct Case {
    const char* name;
    bool setting;
    bool unified_memory;
  } cases[] = {{"setting off", false, true}, {"discrete device", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvix::metal::DeviceTraits traits;
    traits.unified_memory = c.unified_memory;
    orvix::metal::SetDeviceTraits(processor_.device(), traits);
    // Written before Initialize and never requested, so finding these bytes in the mirror proves
    // that the initial copy spans the whole buffer up to its last byte.
    Gpu(kGuest)[5] = 0x42;
    Gpu(SharedMemory::kBufferSize - 1)[0] = 0x24;  // uncommitted for the guest: zeros but this
    graphics::cvars::metal_shared_memory_zero_copy.set(c.setting);
    shared_ = std::make_unique<SharedMemoryUnderTest>(processor_.get(), memory());
    ASSERT_TRUE(shared_->Initialize());
    EXPECT_FALSE(shared_->zero_copy());
    EXPECT_NE(shared_->buffer()->contents(), memory().physical_membase());
    EXPECT_EQ(shared_->buffer()->length(), SharedMemory::kBufferSize);
    EXPECT_EQ(*Mirror(kGuest + 5), 0x42);
    EXPECT_EQ(*Mirror(SharedMemory::kBufferSize - 1), 0x24);
    // The initial copy leaves pages invalid, so the first request still uploads and watches them.
    EXPECT_FALSE(shared_->IsRangeValid(kGuest, kPage));
    shared_.reset();
  }
}

TEST_F(MetalSharedMemoryTest, InitializeFailuresAreLoggedAndLeaveNoBuffer) {
  // A refused bytes-no-copy buffer falls back to a copy.
  int buffers_asked = 0;
  // Returning true refuses the allocation. The kind is tested first, so only buffers are counted:
  // the first, bytes-no-copy, is refused, and the second, for the copy, goes through. The lambda
  // refers to a local, so the filter must be replaced before the test ends.
  orvix::metal::SetAllocationFilter([&](const orvix::metal::AllocationRequest& request) {
    return request.kind == orvix::metal::Allocation::kBuffer && ++buffers_asked == 1;
  });
  shared_ = std::make_unique<SharedMemoryUnderTest>(processor_.get(), memory());
  EXPECT_TRUE(shared_->Initialize());
  EXPECT_TRUE(Logged("Metal shared memory: bytes-no-copy buffer creation failed"));
  EXPECT_FALSE(shared_->zero_copy());
  ASSERT_NE(shared_->buffer(), nullptr);
  shared_.reset();

  // Now the fallback copy is refused as well, and Initialize has nothing left to try.
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kBuffer; });
  shared_ = std::make_unique<SharedMemoryUnderTest>(processor_.get(), memory());
  EXPECT_FALSE(shared_->Initialize());
  EXPECT_TRUE(Logged("Failed to create Metal shared memory buffer"));
  EXPECT_EQ(shared_->buffer(), nullptr);
  shared_.reset();
  orvix::metal::SetAllocationFilter(nullptr);

  // CreateDevice is not called on this processor, so its device is null. It is declared before the
  // shared memory that uses it and is therefore destroyed after it.
  ProcessorFixture without_device;
  SharedMemoryUnderTest shared(without_device.get(), memory());
  EXPECT_FALSE(shared.Initialize());
  EXPECT_TRUE(Logged("Metal device is null in MetalSharedMemory::Initialize"));
  EXPECT_EQ(shared.buffer(), nullptr);
}

// With every invalidation slot of the runtime taken, no guest store would reach the shared memory:
// it must refuse to start instead of serving pages that never go stale.
TEST_F(MetalSharedMemoryTest, InitializeFailsWhenTheRuntimeRefusesTheInvalidationCallback) {
  auto ignore = [](void*, uint32_t, uint32_t, bool) { return std::pair<uint32_t, uint32_t>(0, 0xFFFFFFFF); };
  std::vector<void*> taken;
  // A null handle means that no slot is left. The handles are kept so that each slot can be given
  // back.
  while (void* handle = memory().physical_watches().RegisterPhysicalMemoryInvalidationCallback(ignore, nullptr)) {
    taken.push_back(handle);
  }
  shared_ = std::make_unique<SharedMemoryUnderTest>(processor_.get(), memory());
  EXPECT_FALSE(shared_->Initialize());
  EXPECT_TRUE(Logged("Metal shared memory: the runtime refused its invalidation callback"));
  EXPECT_EQ(shared_->buffer(), nullptr);
  shared_.reset();

  // A slot given back lets the next one start.
  memory().physical_watches().UnregisterPhysicalMemoryInvalidationCallback(taken.back());
  // Its slot was just given back, and the loop at the end must not unregister it a second time.
  taken.pop_back();
  shared_ = std::make_unique<SharedMemoryUnderTest>(processor_.get(), memory());
  EXPECT_TRUE(shared_->Initialize());
  shared_.reset();
  for (void* handle : taken) memory().physical_watches().UnregisterPhysicalMemoryInvalidationCallback(handle);
}

TEST_F(MetalSharedMemoryTest, UploadsMergeTheirPageRunsAndStopAtTheEndOfPhysicalMemory) {
  constexpr uint32_t kFirst = kGuest / kPage;
  // Index of the last whole page in the buffer; kLastPage + 1 is the first page number outside it.
  constexpr uint32_t kLastPage = SharedMemory::kBufferSize / kPage - 1;
  // In the last case 256 + 0xFFFFFFFF wraps to 255 in 32 bits, which would make the run look
  // empty; it must reach kLastPage instead.
  struct Case {
    const char* name;
    PageRanges ranges;
    std::vector<uint32_t> valid;    // pages uploaded and valid afterwards
    std::vector<uint32_t> invalid;  // pages left as they were
  } cases[] = {
      {"empty list", {}, {}, {kFirst}},
      {"overlapping", {{kFirst, 2}, {kFirst + 1, 2}}, {kFirst, kFirst + 1, kFirst + 2}, {kFirst + 3}},
      {"adjacent", {{kFirst, 1}, {kFirst + 1, 1}}, {kFirst, kFirst + 1}, {kFirst + 2}},
      {"apart", {{kFirst, 1}, {kFirst + 2, 1}}, {kFirst, kFirst + 2}, {kFirst + 1}},
      {"one inside another", {{kFirst, 4}, {kFirst + 1, 1}}, {kFirst, kFirst + 3}, {kFirst + 4}},
      {"past the end cut", {{kLastPage - 1, 8}}, {kLastPage - 1, kLastPage}, {}},
      {"beyond the end skipped", {{kLastPage + 1, 4}, {0xFFFFFFFF, 0xFFFFFFFF}}, {}, {kLastPage}},
      {"counts that would wrap", {{kFirst, 0xFFFFFFFF}}, {kFirst, kLastPage}, {}},
  };
  // A copy is needed here: with zero copy the mirror would show the pattern on pages that were
  // never uploaded.
  SharedMemoryUnderTest& shared = Make(false);
  uint8_t pattern = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Validity starts afresh for each case, but the mirror keeps bytes from earlier ones. The
    // pattern therefore changes each time, from 1 to 8, so an old byte cannot pass for a new
    // upload.
    shared.InvalidateAllPages();
    ++pattern;
    for (uint32_t page : c.valid) Gpu(page * kPage)[7] = pattern;
    for (uint32_t page : c.invalid) Gpu(page * kPage)[7] = pattern;
    // Success is also expected when nothing is left to copy, as with the empty list or ranges
    // wholly beyond the end.
    EXPECT_TRUE(shared.UploadRanges(c.ranges));
    for (uint32_t page : c.valid) {
      EXPECT_TRUE(shared.IsRangeValid(page * kPage, kPage)) << page;
      EXPECT_EQ(*Mirror(page * kPage + 7), pattern) << page;
    }
    for (uint32_t page : c.invalid) {
      EXPECT_FALSE(shared.IsRangeValid(page * kPage, kPage)) << page;
      EXPECT_NE(*Mirror(page * kPage + 7), pattern) << page;
    }
  }
  // Pages 256 and 258 of the "apart" case have a gap between them, so they stay two ranges after
  // merging.
  EXPECT_TRUE(Logged("MetalSharedMemory::UploadRanges: Copied 2 ranges to Metal buffer"));
}

using MetalSharedMemoryDeathTest = MetalSharedMemoryTest;

TEST_F(MetalSharedMemoryDeathTest, TheFirstUploadOfTheProcessListsItsFirstFiveRanges) {
  // A process of its own, so that its first upload is this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Gives its verdict as a bool because it runs in a child process, where the exit code is what
  // reaches the parent.
  auto first_two_uploads_logged_as_expected = [this] {
    SharedMemoryUnderTest& shared = Make(true);
    // Each run leaves a gap before the next, so none merge and six remain, one more than the five
    // that are listed. Page 264 starts at byte 264 * 4096 = 0x00108000.
    const PageRanges ranges = {{256, 1}, {258, 1}, {260, 1}, {262, 1}, {264, 1}, {266, 2}};
    // The second upload must log only its summary: the heading is expected once and "Copied 6
    // ranges" twice.
    if (!shared.UploadRanges(ranges) || !shared.UploadRanges(ranges)) return false;
    const std::vector<std::string> lines = log_.lines();
    auto count = [&](std::string_view text) {
      size_t n = 0;
      for (const std::string& line : lines) n += line.find(text) != std::string::npos;
      return n;
    };
    return count("MetalSharedMemory::UploadRanges: page_size=4096, 6 ranges to upload") == 1 &&
           count("  Range[") == 5 &&
           count("  Range[0]: page=256 count=1 -> byte offset=0x00100000 length=4096") == 1 &&
           count("  Range[4]: page=264 count=1 -> byte offset=0x00108000 length=4096") == 1 &&
           count("MetalSharedMemory::UploadRanges: Copied 6 ranges to Metal buffer") == 2;
  };
  // _Exit ends the child at once, without running exit handlers or static destructors.
  EXPECT_EXIT(std::_Exit(first_two_uploads_logged_as_expected() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(MetalSharedMemoryTest, AGuestStoreDuringAnUploadIsNeverMissed) {
  // The writer invalidates the page with a first store, then stores again after a delay that
  // sweeps across the upload; whenever the page ends valid, the mirror must hold that last store.
  SharedMemoryUnderTest& shared = Make(false);
  constexpr uint32_t kWatched = kGuest + 0x10000;
  constexpr int kIterations = 3000;
  // The three counters carry the iteration number and keep the threads in step: go starts the
  // writer, invalidated lets the second request race with it, and done says the last store has
  // landed. The release and acquire pairs order the plain memory accesses around them.
  std::atomic<int> go{0};
  std::atomic<int> invalidated{0};
  std::atomic<int> done{0};
  std::thread writer([&] {
    for (int i = 1; i <= kIterations; ++i) {
      while (go.load(std::memory_order_acquire) != i) {
      }
      Guest(kWatched)[0] = 0;
      AfterStore();
      invalidated.store(i, std::memory_order_release);
      // The delay is 37 steps for i = 1 and 74 for i = 2, and wraps to 33 at i = 109. As 37 and
      // 4000 share no factor, the 3000 iterations use 3000 different delays.
      Spin((i * 37) % 4000);
      reinterpret_cast<volatile uint32_t*>(Guest(kWatched))[1] = uint32_t(i);
      AfterStore();
      done.store(i, std::memory_order_release);
    }
  });
  int ended_valid = 0;
  int missed = 0;
  for (int i = 1; i <= kIterations; ++i) {
    // Makes the page valid and watched, so the writer's first store is sure to invalidate it. The
    // request after that store has to upload again, and it is the one that races with the second
    // store.
    ASSERT_TRUE(shared.RequestRange(kWatched, kPage));
    go.store(i, std::memory_order_release);
    while (invalidated.load(std::memory_order_acquire) != i) {
    }
    ASSERT_TRUE(shared.RequestRange(kWatched, kPage));
    while (done.load(std::memory_order_acquire) != i) {
    }
    // An invalid page is a correct outcome too: the store was noticed, and the next request will
    // copy it. Only a valid page with an older value counts as missed.
    if (!shared.IsRangeValid(kWatched, kPage)) continue;
    ++ended_valid;
    uint32_t mirrored;
    std::memcpy(&mirrored, Mirror(kWatched + 4), 4);
    missed += mirrored != uint32_t(i);
  }
  writer.join();
  EXPECT_EQ(missed, 0);
  // Some stores landed before the page was watched again, and so in the copy.
  EXPECT_GT(ended_valid, 0);
}

TEST_F(MetalSharedMemoryTest, AGpuStoreIntoAWatchedPageLandsWithoutAFaultAndAGuestStoreStillInvalidates) {
  SharedMemoryUnderTest& shared = Make(true);
  constexpr uint32_t kTarget = kGuest + 0x20000;
  ASSERT_TRUE(shared.RequestRange(kTarget, kPage));
  ASSERT_TRUE(memory().IsPhysicalWriteWatched(kTarget));

  // A blit runs on the stand-in's queue thread, as a resolve kernel does.
  const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto source = Ref<MTL::Buffer>::Adopt(processor_.device()->newBuffer(bytes, sizeof(bytes), 0));
  auto queue = Ref<MTL::CommandQueue>::Adopt(processor_.device()->newCommandQueue());
  MTL::CommandBuffer* command_buffer = queue->commandBuffer();
  MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
  // With zero copy the destination is guest memory itself, so the blit writes into a page that is
  // watched at that moment.
  blit->copyFromBuffer(source.get(), 0, shared.buffer(), kTarget + 0x10, sizeof(bytes));
  blit->endEncoding();
  // Marks the page before the commit, so it already counts as GPU-written when the blit runs.
  shared.RangeWrittenByGpu(kTarget + 0x10, sizeof(bytes));
  command_buffer->commit();
  command_buffer->waitUntilCompleted();

  EXPECT_EQ(std::memcmp(Guest(kTarget + 0x10), bytes, sizeof(bytes)), 0);
  EXPECT_TRUE(shared.IsRangeValid(kTarget, kPage));
  EXPECT_TRUE(memory().IsPhysicalWriteWatched(kTarget));
  // Only GPU-written pages survive the end of a frame: the mark was kept.
  shared.SetSystemPageBlocksValidWithGpuDataWritten();
  EXPECT_TRUE(shared.IsRangeValid(kTarget, kPage));

  // The GPU mark does not shield the page from the guest: this store must still fault and
  // invalidate it.
  Guest(kTarget)[0] = 0x77;
  AfterStore();
  EXPECT_FALSE(shared.IsRangeValid(kTarget, kPage));
  EXPECT_EQ(*Mirror(kTarget), 0x77);
}

TEST_F(MetalSharedMemoryTest, ReadbackCopiesOnlyRangesInsideTheBuffer) {
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1 and 0x10 + 0xFFFFFFF8 wraps to 8, both of which would
  // look inside the buffer. An empty range is accepted exactly at the end but not past it.
  struct Case {
    uint32_t offset;
    uint32_t length;
    bool ok;
  } cases[] = {
      {kGuest, 0x100, true},
      {0, SharedMemory::kBufferSize, true},
      {SharedMemory::kBufferSize, 0, true},
      {0x1FFFF000, 0x2000, false},                 // past the end
      {0x1FFFFFFF, 2, false},
      {0xFFFFFFFF, 2, false},                      // offset + length wraps
      {0x10, 0xFFFFFFF8, false},
      {SharedMemory::kBufferSize + 0x1000, 0, false},
  };
  SharedMemoryUnderTest& shared = Make(false);
  for (const Case& c : cases) {
    EXPECT_EQ(shared.ReadbackCompletedRange(c.offset, c.length), c.ok) << std::hex << c.offset << "+" << c.length;
  }

  // GPU results reach guest memory without counting as guest writes.
  ASSERT_TRUE(shared.RequestRange(kGuest, kPage));
  shared.RangeWrittenByGpu(kGuest, kPage);
  // Writes straight into the separate copy, as GPU output would. Guest memory does not see it
  // until the readback, which must stop after 0x40 bytes: offset 0x3F changes and 0x40 does not.
  std::memset(Mirror(kGuest), 0xAB, 0x40);
  ASSERT_TRUE(shared.ReadbackCompletedRange(kGuest, 0x40));
  EXPECT_EQ(Guest(kGuest)[0x3F], 0xAB);
  EXPECT_NE(Guest(kGuest)[0x40], 0xAB);
  EXPECT_TRUE(shared.IsRangeValid(kGuest, kPage));

  // After shutdown nothing is read back and uploads succeed doing nothing.
  shared.Shutdown();
  EXPECT_EQ(shared.buffer(), nullptr);
  EXPECT_FALSE(shared.zero_copy());
  EXPECT_FALSE(shared.ReadbackCompletedRange(kGuest, 4));
  EXPECT_TRUE(shared.UploadRanges({{kGuest / kPage, 1}}));
}

TEST_F(MetalSharedMemoryTest, WithZeroCopyAReadbackHasNothingToCopy) {
  // The buffer already is guest memory, so a good range succeeds at once. The bounds still count:
  // 0x1FFFF000 + 0x2000 runs past the end and is refused.
  SharedMemoryUnderTest& shared = Make(true);
  EXPECT_TRUE(shared.ReadbackCompletedRange(kGuest, kPage));
  EXPECT_FALSE(shared.ReadbackCompletedRange(0x1FFFF000, 0x2000));
}

}  // namespace
}  // namespace orvix::graphics::metal::test
