/*
 * Arms write watches on physical pages, stores to them, and checks which callbacks ran, on what
 * range, and which watches are left. A store through a guest view to a watched page faults; the
 * callbacks run on the storing thread under the global lock, the watch is lifted and the store
 * then lands. Stores through the view at physical_membase do not fault and have to be reported
 * with NotifyWrite. Most tests register a Recorder, arm a page, store, and call AfterStore before
 * they look at what was recorded.
 */
#include "orvix/memory/physical_watches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "orvix/memory/byte_order.h"
#include "orvix/memory/physical_heap.h"
#include "orvix/thread/global_critical_region.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::memory {
namespace {

// The same physical memory seen three times: view + p reaches physical address p.
constexpr uint32_t kViews[] = {0xA0000000, 0xC0000000, 0xE0000000};

// The callbacks run inside a store that faults. The compiler sees a plain store and may move this
// thread's reads of what they change before it, unless told that a signal handler can run there.
void AfterStore() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// Records the calls of one invalidation callback and answers with a range it is told to.
struct Recorder {
  struct Call {
    uint32_t start;
    uint32_t length;
    // True when pages are about to be discarded, false when a store hit them.
    bool exact;
    std::thread::id thread;
    bool held_global_lock;
    uint8_t first_byte;  // of the range, when memory is set
  };
  std::vector<Call> calls;
  // (0, 0): answer the range given; else this.
  std::pair<uint32_t, uint32_t> answer{0, 0};
  // Left null by tests that do not look at contents. Reading a watched page inside the callback is
  // fine, as a watch stops stores and not loads.
  const Memory* memory = nullptr;

  static std::pair<uint32_t, uint32_t> Thunk(void* context, uint32_t start, uint32_t length, bool exact) {
    auto* self = static_cast<Recorder*>(context);
    // A recursive mutex that this thread holds can be taken again; another thread's it cannot.
    const bool held = thread::global_critical_region::mutex().try_lock();
    if (held) thread::global_critical_region::mutex().unlock();
    const uint8_t first_byte = self->memory ? self->memory->TranslatePhysical(start)[0] : 0;
    self->calls.push_back({start, length, exact, std::this_thread::get_id(), held, first_byte});
    if (self->answer == std::pair<uint32_t, uint32_t>{0, 0}) return {start, length};
    return self->answer;
  }
};

class PhysicalWatchesTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Commits the first MiB of physical memory, and the next line the last one, from 0x1FF00000
    // on. What lies between stays uncommitted; later tests count on that for 0x00200000.
    CommitOrFail(0xA0000000, 0x100000);
    CommitOrFail(0xBFF00000, 0x100000);
  }
  PhysicalWatches& watches() { return memory().physical_watches(); }
  void* Register(Recorder& recorder) {
    // The recorder's address is the context handed back to Thunk, so a recorder must not move
    // while it is registered.
    void* handle = watches().RegisterPhysicalMemoryInvalidationCallback(&Recorder::Thunk, &recorder);
    EXPECT_NE(handle, nullptr);
    return handle;
  }
  void Watch(uint32_t p, uint32_t length) { watches().EnablePhysicalMemoryAccessCallbacks(p, length, true, false); }
};

TEST_F(PhysicalWatchesTest, PlainGuestStoreThroughARecordRunsTheCallbackOnceAndLands) {
  Recorder recorder;
  Register(recorder);
  // Asks for 0x10 bytes, but a watch covers whole pages. The store below goes to 0x3010, the first
  // byte past the request, and is still seen.
  Watch(0x3000, 0x10);
  EXPECT_TRUE(memory().IsPhysicalWriteWatched(0x3000));
  EXPECT_FALSE(memory().IsPhysicalWriteWatched(0x4000));

  *memory().At<be<uint32_t>>(0xA0003010) = 0x12345678u;
  AfterStore();
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].start, 0x3000u);
  EXPECT_EQ(recorder.calls[0].length, kPageSize);
  EXPECT_FALSE(recorder.calls[0].exact);
  EXPECT_TRUE(recorder.calls[0].held_global_lock);
  // Read through another view: the store was carried out after the callback, not swallowed by it.
  EXPECT_EQ(uint32_t(*memory().At<be<uint32_t>>(0xC0003010)), 0x12345678u);
  EXPECT_FALSE(memory().IsPhysicalWriteWatched(0x3000));

  // The watch is gone: further stores go through unseen.
  *memory().At<be<uint32_t>>(0xA0003014) = 1u;
  AfterStore();
  EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(PhysicalWatchesTest, EveryAliasingViewIsWatched) {
  Recorder recorder;
  Register(recorder);
  for (uint32_t view : kViews) {
    SCOPED_TRACE(view);
    recorder.calls.clear();
    // Armed again on each pass, because the store of the previous pass lifted the watch.
    Watch(0x5000, 1);
    // The last byte of the page, though the watch was asked for its first byte alone.
    memory().TranslateVirtual(view + 0x5FFF)[0] = 0xAB;
    AfterStore();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].start, 0x5000u);
    EXPECT_EQ(memory().TranslatePhysical(0x5FFF)[0], 0xAB);
  }
  // The plug-in's own view is the first guest view.
  recorder.calls.clear();
  Watch(0x5000, 1);
  // Sixteen bytes, one call: the first write to the page lifts the watch and the rest go through.
  std::memset(memory().TranslatePhysical(0x5000), 0xCD, 16);
  AfterStore();
  EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(PhysicalWatchesTest, ReadsOfWatchedPagesAreNotSeen) {
  Recorder recorder;
  Register(recorder);
  // Stored before the page is armed, so it leaves no call behind.
  memory().TranslatePhysical(0x6000)[0] = 7;
  AfterStore();
  Watch(0x6000, kPageSize);
  EXPECT_EQ(memory().TranslateVirtual(0xE0006000)[0], 7);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_TRUE(memory().IsPhysicalWriteWatched(0x6000));
}

TEST_F(PhysicalWatchesTest, ProtectAndCommitKeepAWatchedPageReadOnlyAndReportTheGuestProtection) {
  Recorder recorder;
  Register(recorder);
  Watch(0x7000, kPageSize);
  // Both calls ask for a writable page. Had either of them made the host page writable, the store
  // further down would pass unseen and the callback would be missed.
  ASSERT_TRUE(memory().Protect(0xC0007000, kPageSize, kProtectReadWrite));
  ASSERT_TRUE(memory().Commit(0xE0007000, kPageSize, kProtectReadWrite));
  uint32_t protect = 0;
  // Must report what the guest asked for, not the read-only state that the watch imposes on the
  // host page.
  ASSERT_TRUE(PhysicalHeap(memory()).QueryProtect(0x7000, &protect));
  EXPECT_EQ(protect, uint32_t(kProtectReadWrite));

  memory().TranslatePhysical(0x7000)[0] = 1;
  AfterStore();
  EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(PhysicalWatchesTest, StoresFromAnotherThreadRunTheCallbackOnThatThread) {
  Recorder recorder;
  Register(recorder);
  Watch(0x8000, kPageSize);
  std::thread::id writer;
  std::thread thread([&] {
    writer = std::this_thread::get_id();
    *memory().At<be<uint16_t>>(0xA0008002) = uint16_t(0xBEEF);
  });
  // Joining orders the other thread's work before the checks, so no AfterStore is needed here.
  thread.join();
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].thread, writer);
  EXPECT_EQ(uint16_t(*memory().At<be<uint16_t>>(0xA0008002)), 0xBEEF);
}

// A page loses its watch only where every callback let go of it: a callback that dropped a wider
// range neither lifts the rest of it for the others nor makes them drop more than they chose.
TEST_F(PhysicalWatchesTest, OnlyWhatEveryCallbackLetGoOfLosesItsWatch) {
  constexpr std::pair<uint32_t, uint32_t> kGiven{0, 0};
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> answers;
    // The pages expected to lose their watch, end exclusive: the page written plus whatever lies
    // in all the answers. 0x10000-0x14000 and 0x11000-0x16000 share 0x11000-0x14000. An answer
    // that misses the written page cannot keep it watched, or the store could not land. Partly
    // covered pages stay: 0x10800-0x13800 contains just the whole pages 0x11000 and 0x12000.
    uint32_t lifted_begin, lifted_end;
  } cases[] = {
      {"one wide callback", {{0x10000, 0x4000}}, 0x10000, 0x14000},
      {"wide and exact", {{0x10000, 0x4000}, kGiven}, 0x11000, 0x12000},
      {"wide and nothing dropped", {{0x10000, 0x4000}, kNothingInvalidated}, 0x11000, 0x12000},
      {"two overlapping wide ranges", {{0x10000, 0x4000}, {0x11000, 0x5000}}, 0x11000, 0x14000},
      {"a range apart from the write", {{0x10000, 0x4000}, {0x30000, 0x1000}}, 0x11000, 0x12000},
      {"partial pages", {{0x10800, 0x3000}}, 0x11000, 0x13000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sized once and not grown afterwards, since registration hands out the addresses of the
    // elements.
    std::vector<Recorder> recorders(c.answers.size());
    std::vector<void*> handles;
    for (size_t i = 0; i < recorders.size(); ++i) {
      recorders[i].answer = c.answers[i];
      handles.push_back(Register(recorders[i]));
    }
    // Seven pages, 0xF000 to 0x15FFF: one below the lowest answer, then up to the end of the
    // highest one that touches the written page.
    Watch(0xF000, 0x7000);

    memory().TranslatePhysical(0x11000)[0] = 1;
    AfterStore();
    for (const Recorder& recorder : recorders) {
      ASSERT_EQ(recorder.calls.size(), 1u) << "nobody is asked to drop more";
      EXPECT_FALSE(recorder.calls[0].exact);
    }
    for (uint32_t p = 0xF000; p < 0x16000; p += kPageSize) {
      EXPECT_EQ(memory().IsPhysicalWriteWatched(p), p < c.lifted_begin || p >= c.lifted_end) << std::hex << p;
    }
    // The recorders die with this round. A callback left registered would be called in the next
    // one with a dangling context.
    for (void* handle : handles) watches().UnregisterPhysicalMemoryInvalidationCallback(handle);
  }
}

// Decommitting or releasing discards what the pages hold: the callbacks drop exactly the watched
// pages first, while their contents are still there, and the watches go with them.
TEST_F(PhysicalWatchesTest, DecommitAndReleaseRunTheCallbacksOnTheWatchedPagesFirst) {
  Recorder recorder;
  recorder.memory = &memory();
  Register(recorder);
  // Filled before the watches are armed, so these stores cause no calls. The value 0x77 tells
  // contents that are still there from the zeroes that follow a decommit.
  for (uint32_t p : {0x20000u, 0x22000u, 0x23000u, 0x30000u}) memory().TranslatePhysical(p)[0] = 0x77;
  AfterStore();
  Watch(0x20000, 0x1000);
  Watch(0x22000, 0x2000);
  // The first page after the range decommitted below, 0x20000 to 0x27FFF, so its watch has to
  // survive.
  Watch(0x28000, 0x1000);
  Watch(0x30000, 0x1000);

  ASSERT_TRUE(memory().Decommit(0xC0020000, 0x8000));  // through another view
  // One call for each run of watched pages: 0x22000 and 0x23000 touch and are reported together as
  // 0x2000 bytes, while the unwatched page at 0x21000 keeps 0x20000 apart.
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0].start, 0x20000u);
  EXPECT_EQ(recorder.calls[0].length, 0x1000u);
  EXPECT_EQ(recorder.calls[1].start, 0x22000u);
  EXPECT_EQ(recorder.calls[1].length, 0x2000u);
  for (const Recorder::Call& call : recorder.calls) {
    EXPECT_TRUE(call.exact);
    EXPECT_TRUE(call.held_global_lock);
    EXPECT_EQ(call.first_byte, 0x77) << "before the contents went";
  }
  for (uint32_t p : {0x20000u, 0x22000u, 0x23000u}) EXPECT_FALSE(memory().IsPhysicalWriteWatched(p)) << std::hex << p;
  EXPECT_TRUE(memory().IsPhysicalWriteWatched(0x28000)) << "past the range";

  // Committed again, the pages are zero and stores to them are nobody's business.
  ASSERT_TRUE(memory().Commit(0xA0020000, 0x8000));
  EXPECT_EQ(memory().TranslatePhysical(0x22000)[0], 0);
  memory().TranslatePhysical(0x22000)[0] = 1;
  AfterStore();
  EXPECT_EQ(recorder.calls.size(), 2u);

  recorder.calls.clear();
  ASSERT_TRUE(memory().Release(0xE0030000, 0x1000));
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].start, 0x30000u);
  EXPECT_TRUE(recorder.calls[0].exact);
  EXPECT_EQ(recorder.calls[0].first_byte, 0x77);
  EXPECT_FALSE(memory().IsPhysicalWriteWatched(0x30000));

  // Unwatched pages cost no call.
  recorder.calls.clear();
  ASSERT_TRUE(memory().Decommit(0xA0040000, 0x10000));
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(PhysicalWatchesTest, AnUnregisteredCallbackIsNotCalled) {
  Recorder kept;
  Recorder removed;
  Register(kept);
  void* handle = Register(removed);
  // The handle singles out one registration; the recorder registered before it must still be
  // called.
  watches().UnregisterPhysicalMemoryInvalidationCallback(handle);
  Watch(0x9000, 1);
  memory().TranslatePhysical(0x9000)[0] = 1;
  AfterStore();
  EXPECT_EQ(kept.calls.size(), 1u);
  EXPECT_TRUE(removed.calls.empty());
}

// The watch has to lift even when there is nobody to tell, or the same store would fault again on
// its retry.
TEST_F(PhysicalWatchesTest, AWatchWithoutCallbacksStillLetsTheStoreThrough) {
  Watch(0xA000, 1);
  memory().TranslatePhysical(0xA000)[0] = 9;
  AfterStore();
  EXPECT_EQ(memory().TranslatePhysical(0xA000)[0], 9);
  EXPECT_FALSE(memory().IsPhysicalWriteWatched(0xA000));
}

TEST_F(PhysicalWatchesTest, OnlyInvalidationNotificationsArmAWatch) {
  // The same call as in Watch with its two flags exchanged: without the first one the page stays
  // unarmed.
  watches().EnablePhysicalMemoryAccessCallbacks(0xB000, kPageSize, false, true);
  EXPECT_FALSE(memory().IsPhysicalWriteWatched(0xB000));
}

TEST_F(PhysicalWatchesTest, TheLastPageOfPhysicalMemoryIsWatchedAndRangesPastTheEndAreClamped) {
  Recorder recorder;
  Register(recorder);
  // 0x1FFFF000 + 0x10000 runs past the end at 0x20000000, so a single page is left to watch.
  Watch(0x1FFFF000, 0x10000);
  // The last byte of the first view, physical 0x1FFFFFFF.
  memory().TranslateVirtual(0xBFFFFFFF)[0] = 1;
  AfterStore();
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].start, 0x1FFFF000u);
  Watch(0x20000000, kPageSize);  // beyond physical memory: nothing
}

TEST_F(PhysicalWatchesTest, ACallbackMayReArmWatches) {
  // A callback that calls back into the watches while a fault is being handled. It runs with the
  // global lock held, so arming a page from here works only if that lock can be taken again by the
  // same thread.
  struct ReArm {
    PhysicalWatches* watches;
    int calls = 0;
    static std::pair<uint32_t, uint32_t> Thunk(void* context, uint32_t start, uint32_t length, bool) {
      auto* self = static_cast<ReArm*>(context);
      ++self->calls;
      self->watches->EnablePhysicalMemoryAccessCallbacks(0xD000, kPageSize, true, false);
      return {start, length};
    }
  } rearm{&watches()};
  watches().RegisterPhysicalMemoryInvalidationCallback(&ReArm::Thunk, &rearm);
  Watch(0xC000, 1);
  memory().TranslatePhysical(0xC000)[0] = 1;
  AfterStore();
  EXPECT_EQ(rearm.calls, 1);
  EXPECT_TRUE(memory().IsPhysicalWriteWatched(0xD000));
  // This time the callback arms the very page being stored to. The store must still complete, with
  // one more call and not an endless series of them.
  memory().TranslatePhysical(0xD000)[0] = 1;
  AfterStore();
  EXPECT_EQ(rearm.calls, 2);
}

TEST_F(PhysicalWatchesTest, WatchesOfTwoGuestMemoriesAreKeptApart) {
  Memory second;
  ASSERT_TRUE(second.Initialize());
  // Physical 0x2000 is committed in both memories. The guest address is the same, so it takes the
  // faulting host address to tell whose watch was hit.
  ASSERT_TRUE(second.Commit(0xA0000000, 0x10000));
  Recorder first_recorder;
  Recorder second_recorder;
  Register(first_recorder);
  second.physical_watches().RegisterPhysicalMemoryInvalidationCallback(&Recorder::Thunk, &second_recorder);
  second.physical_watches().EnablePhysicalMemoryAccessCallbacks(0x2000, 1, true, false);
  second.TranslatePhysical(0x2000)[0] = 1;
  AfterStore();
  EXPECT_TRUE(first_recorder.calls.empty());
  EXPECT_EQ(second_recorder.calls.size(), 1u);
}

TEST_F(PhysicalWatchesTest, TheGpuViewStoresIntoWatchedPagesWithoutCallbacksAndGuestStoresStillInvalidate) {
  Recorder recorder;
  Register(recorder);
  Watch(0x8000, kPageSize);
  // A separate host mapping of the same physical memory. A watch makes the guest views read-only
  // and leaves this one writable, which is why the memset below raises no fault.
  uint8_t* gpu = memory().physical_membase();
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(gpu) % page_size(), 0u);

  std::memset(gpu + 0x8000, 0x5A, 16);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_TRUE(memory().IsPhysicalWriteWatched(0x8000));
  EXPECT_EQ(memory().TranslatePhysical(0x8000)[15], 0x5A);
  EXPECT_EQ(memory().TranslateVirtual(0xE0008000)[0], 0x5A);

  // The store through the other view did not use up the watch: the first guest store still faults
  // and is reported.
  memory().TranslatePhysical(0x8004)[0] = 0x11;
  AfterStore();
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].start, 0x8000u);
  EXPECT_EQ(gpu[0x8004], 0x11);
}

// A store through the GPU's view that stands for a guest store is reported: the callbacks run on the
// watched pages it touched, after the data landed, and their watches lift; unwatched pages cost nothing.
TEST_F(PhysicalWatchesTest, AReportedGpuViewStoreRunsTheCallbacksOfTheWatchedPagesItTouched) {
  Recorder recorder;
  recorder.memory = &memory();
  Register(recorder);
  Watch(0x9000, kPageSize);
  Watch(0xB000, kPageSize);
  uint8_t* gpu = memory().physical_membase();
  std::memset(gpu + 0x9FF0, 0x66, 0x2020);  // 0x9FF0 to 0xC00F: watched, unwatched, watched pages
  // Overwrites the first byte of the last watched page, so first_byte there can be matched to this
  // very store.
  std::memset(gpu + 0xB000, 0x77, 1);
  // Called after the data is in place, because callbacks run from here may read it. The range ends
  // at 0xC00F, and of its four pages 0x9000 and 0xB000 are watched. The unwatched one between them
  // makes two calls.
  watches().NotifyWrite(0x9FF0, 0x2020);
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0].start, 0x9000u);
  EXPECT_EQ(recorder.calls[0].length, kPageSize);
  EXPECT_FALSE(recorder.calls[0].exact) << "as a faulting store";
  EXPECT_TRUE(recorder.calls[0].held_global_lock);
  EXPECT_EQ(recorder.calls[1].start, 0xB000u);
  EXPECT_EQ(recorder.calls[1].first_byte, 0x77) << "the callback sees the stored data";
  EXPECT_FALSE(memory().IsPhysicalWriteWatched(0x9000));
  EXPECT_FALSE(memory().IsPhysicalWriteWatched(0xB000));

  // The same pages again, their watches now gone, and then an empty range: neither may cause a
  // call.
  watches().NotifyWrite(0x9000, 0x3000);
  watches().NotifyWrite(0x9000, 0);
  EXPECT_EQ(recorder.calls.size(), 2u) << "no watched page left";
}

TEST_F(PhysicalWatchesTest, TheGpuViewReadsUncommittedAndReadOnlyPagesWithoutFaulting) {
  uint8_t* gpu = memory().physical_membase();
  // Past the committed first MiB: a guest view would fault here, while this one reads zero.
  EXPECT_EQ(gpu[0x00200000], 0);
  EXPECT_EQ(gpu[kPhysicalSize - 1], 0);
  ASSERT_TRUE(memory().Protect(0xA0004000, kPageSize, kProtectRead));
  // The guest's read-only protection binds the guest views; a store through this view goes through
  // and shows up in them.
  gpu[0x4000] = 3;
  EXPECT_EQ(memory().TranslatePhysical(0x4000)[0], 3);
  // Decommitted contents are gone from the GPU's view too.
  ASSERT_TRUE(memory().Decommit(0xA0004000, kPageSize));
  // The page reads as zero and does not fault, so the contents were discarded while this mapping
  // stayed in place.
  EXPECT_EQ(gpu[0x4000], 0);
}

TEST_F(PhysicalWatchesTest, DataRunsCoverWhatWasStoredAndLeaveUntouchedMemoryOut) {
  uint8_t* gpu = memory().physical_membase();
  // An address the guest never committed: the runs must follow what was stored through any view,
  // not what the guest committed.
  gpu[0x00300010] = 7;
  gpu[kPhysicalSize - 1] = 9;
  const std::vector<std::pair<uint32_t, uint32_t>> runs = memory().PhysicalDataRuns();
  uint64_t covered = 0;
  auto holds = [&](uint32_t p) {
    for (const auto& [start, length] : runs) {
      // Subtracts instead of comparing with start + length; the first test makes sure that p -
      // start does not wrap.
      if (p >= start && p - start < length) return true;
    }
    return false;
  };
  for (const auto& run : runs) covered += run.second;
  EXPECT_TRUE(holds(0x00300010));
  EXPECT_TRUE(holds(kPhysicalSize - 1));
  EXPECT_FALSE(holds(0x10000000));
  // Runs may take in more than the bytes stored, but listing most of the 512 MiB would defeat
  // their purpose. Half of it is a generous limit.
  EXPECT_LT(covered, uint64_t(kPhysicalSize) / 2);
  // The runs come in ascending order of start, without duplicates.
  for (size_t i = 1; i < runs.size(); ++i) EXPECT_GT(runs[i].first, runs[i - 1].first);
}

using PhysicalWatchesDeathTest = PhysicalWatchesTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others, hence the alias for the
// fixture.
TEST_F(PhysicalWatchesDeathTest, FaultsThatAreNotWatchesStillEndTheProcess) {
  // In this style the child starts the test binary afresh and runs the test up to the death
  // statement, where the default style merely forks. That suits a process that may have other
  // threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Uncommitted physical memory.
  EXPECT_DEATH(memory().TranslatePhysical(0x00200000)[0] = 1, "");
  // A page the guest made read-only, watched or not: the watch fires, the store still faults.
  ASSERT_TRUE(memory().Protect(0xA0004000, kPageSize, kProtectRead));
  EXPECT_DEATH(memory().TranslatePhysical(0x4000)[0] = 1, "");
  // Now the page is both watched and read-only for the guest. Lifting the watch gives it back the
  // guest's protection, which still forbids the store, so the retry faults with no watch left to
  // explain it.
  Watch(0x4000, 1);
  EXPECT_DEATH(memory().TranslatePhysical(0x4000)[0] = 1, "");
}

TEST(PhysicalHeapTest, QueryProtectReportsTheGuestProtectionOfThePage) {
  Memory memory;
  ASSERT_TRUE(memory.Initialize());
  ASSERT_TRUE(memory.Commit(0xA0000000, 0x2000));
  // Set through the third view and queried below by physical address: the protection belongs to
  // the page, not to a view.
  ASSERT_TRUE(memory.Protect(0xE0001000, 0x1000, kProtectRead));
  const PhysicalHeap heap(memory);
  struct Case {
    uint32_t address;
    bool ok;
    // Compared only when the query succeeds. An uncommitted page such as 0x2000 is a success with
    // no access, while 0x20000000, the first address past physical memory, is a failure.
    uint32_t protect;
  } cases[] = {
      {0x0000, true, kProtectReadWrite}, {0x0FFF, true, kProtectReadWrite}, {0x1000, true, kProtectRead},
      {0x2000, true, kProtectNone},      {0x1FFFFFFF, true, kProtectNone},  {0x20000000, false, 0},
  };
  for (const Case& c : cases) {
    // A value none of the cases expects, so a query that succeeds without writing its result is
    // caught.
    uint32_t protect = 0xDEAD;
    EXPECT_EQ(heap.QueryProtect(c.address, &protect), c.ok) << std::hex << c.address;
    if (c.ok) {
      EXPECT_EQ(protect, c.protect) << std::hex << c.address;
    }
  }
}

// The tests above count on 4 KiB host pages: with larger ones, protecting a single guest page
// would take its neighbours along.
TEST(PageSizeTest, IsTheHostPageSize) { EXPECT_EQ(page_size(), 4096u); }

}  // namespace
}  // namespace orvix::memory
