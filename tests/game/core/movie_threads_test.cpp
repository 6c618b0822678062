/*
 * Runs the movie open and playback threads as real guest threads against small movies written to a
 * temporary game folder. A request adds a slot and an open command; the playback side runs the
 * command, the open thread creates the movie, and the slot goes once the movie has finished. Some
 * tests start both threads, while others start one and play the other's part by setting shared
 * fields themselves. List state is polled under the list lock, and flags shared between threads go
 * through the shared big-endian loads and stores. A test that starts one thread must mark the
 * absent one as finished, or stopping would wait for it.
 */
#include "game/core/movie_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/guest_thread.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/movie_commands.h"
#include "game/render/device_lock.h"
#include "game/render/movie_object.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/threads.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "orvix/video/video_codec.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_memory_fixture.h"
#include "tools/movie_container/movie_writer.h"

namespace tarn::core {

// A command that notes the playback thread's guest stack pointer in each pass: it queues a fresh
// copy of itself for the next pass, and after kProbePasses passes sets the quit flag.
constexpr int kProbePasses = 6;
// A guest address, filled in by the test because guest memory is set up anew for each test.
uint32_t g_probe_table = 0;
int g_probe_passes = 0;
uint32_t g_probe_r1[kProbePasses] = {};

// r1 is the stack pointer in the PowerPC calling convention, so equal values across passes mean
// that no pass left a frame behind.
uint32_t StackProbeRun(uint32_t, uint32_t context) {
  g_probe_r1[g_probe_passes] = uint32_t(bridge::CurrentGuestThread().ctx->r1.u64);
  // The last pass returns before queueing a copy, so g_probe_passes never indexes past the end of
  // g_probe_r1.
  if (++g_probe_passes == kProbePasses) {
    orvix::store_shared_be(orvix::memory::Memory::active()->At<MovieThreadContext>(context)->quit, uint8_t(1));
    return 0;
  }
  const uint32_t command = NewLocked(sizeof(MovieCommand));
  *orvix::memory::Memory::active()->At<MovieCommand>(command) = {g_probe_table, kMovieNoArgument, 0};
  LockedListAppend(context, command);
  return 0;  // the copy runs in the next pass
}
TARN_GUEST_FUNCTION(StackProbeRun);

// An allocator that gives the codec real memory for its first block (the read buffer) and then
// an address outside guest memory.
constexpr uint32_t kStrayBlock = 0x00010000;
// Reset by the test before the open, since the first allocation is told apart by this count alone.
int g_stray_allocations = 0;
// The post-increment makes call one see 0 and get heap memory; from call two on the result is
// kStrayBlock.
uint32_t StrayAllocate(uint32_t size) { return g_stray_allocations++ == 0 ? NewLocked(size) : kStrayBlock; }
TARN_GUEST_FUNCTION(StrayAllocate);
void StrayFree(uint32_t block) {
  // kStrayBlock never came from the heap, so it must not be given back to it.
  if (block != kStrayBlock) HeapFreeLocked(block);
}
TARN_GUEST_FUNCTION(StrayFree);

namespace {

using namespace std::chrono_literals;
using orvix::load_shared_be;
using orvix::store_shared_be;

// An upper limit for a hung thread; waits end as soon as their condition holds.
constexpr auto kDeadline = 20s;
constexpr uint32_t kTestThreadId = 0x7000;  // far from the kernel's thread ids
constexpr uint32_t kStackSize = 0x40000;

// Guest memory with the kernel's threads: the movie threads run as real guest threads.
class MovieThreadsTest : public orvix::test::GuestMemoryTest {
 protected:
  // The order matters. Globals are placed before the static initialisers write to them, the
  // functions are registered before a guest thread can be started on one of them, and the kernel
  // exists before a stack is taken from it.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ASSERT_TRUE(bridge::PlaceGuestGlobals(memory()));
    HeapLockStaticInit();
    GcWorkerLocksStaticInit();
    const PPCImageInfo image{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                             orvix::ppc::kImageSize, nullptr, 0, nullptr};
    ASSERT_TRUE(table_.Initialize(memory(), image));
    tarnbrumo_RegisterFunctions(&table_);
    folder_ = std::make_unique<orvix::test::GameFolder>();
    kernel_ = std::make_unique<orvix::kernel::KernelState>(&memory());
    const uint32_t stack = kernel_->guest_stacks().Allocate(kStackSize);
    ASSERT_NE(stack, 0u);
    thread_ = std::make_unique<orvix::runtime::ThreadState>(memory(), kTestThreadId, stack, kStackSize);
    // Lets the host thread that runs the test call guest routines and enter guest critical
    // sections as a guest thread of its own.
    orvix::runtime::ThreadState::Bind(thread_.get());
    MovieLocksStaticInit();
    MovieCommandTablesStaticInit();
    render::DeviceLockStaticInit();
    render::MovieObjectTableStaticInit();
    context_ = orvix::console::GuestMalloc(sizeof(MovieThreadContext));
    ASSERT_NE(context_, 0u);
    orvix::console::GuestMemset(context_, 0, sizeof(MovieThreadContext));
    *g_movie_context = context_;
  }
  // The movie threads are stopped first, while the kernel, the context and the game folder they
  // use still exist. Unbinding comes before the fixture's members are destroyed, so the host
  // thread is not left bound to a dead ThreadState.
  void TearDown() override {
    // False when a test started no thread or has already stopped them itself.
    if (started_) {
      EXPECT_TRUE(MovieThreadsStop(context_));
    }
    kernel_.reset();
    orvix::runtime::ThreadState::Bind(nullptr);
    folder_.reset();
  }

  MovieThreadContext& Context() { return *memory().At<MovieThreadContext>(context_); }
  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }

  void WriteMovie(const char* relative, uint32_t frames, uint32_t rate) {
    const orvix::video::MovieInfo info{8, 4, frames, rate, 1};
    folder_->Write(relative, tools::SyntheticMovie(info));
  }
  // These blocks are not freed by the tests, so a test that compares heap use creates its record
  // before the first reading.
  uint32_t NameRecord(const char* name) {
    const uint32_t text = NewLocked(uint32_t(std::strlen(name) + 1));
    std::memcpy(&At<char>(text), name, std::strlen(name) + 1);
    const uint32_t record = NewLocked(sizeof(MovieNameRecord));
    At<MovieNameRecord>(record) = {text, 0, {}};
    return record;
  }
  void Start() {
    MovieThreadsStart(context_);
    started_ = true;
  }
  // The summary record is itself allocated while the heap is measured. Each reading includes it in
  // the same way, so two readings can be compared.
  uint32_t UsedBytes() {
    const uint32_t record = NewLocked(sizeof(HeapSummaryRecord));
    HeapSummary(record);
    const uint32_t used = At<HeapSummaryRecord>(record).used_bytes;
    HeapFreeLocked(record);
    return used;
  }
  // Polls under the list lock until done() holds or the deadline passes.
  template <typename Done>
  bool WaitFor(Done done) {
    // At least one check is made in practice, and a false result means the deadline passed. done()
    // runs with the lock held and should stay short, since the movie threads need the same lock.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      orvix::console::RtlEnterCriticalSection(g_movie_list_lock.address());
      const bool finished = done();
      orvix::console::RtlLeaveCriticalSection(g_movie_list_lock.address());
      if (finished) return true;
      // Sleeping happens after the lock is released, so the movie threads can make progress
      // between polls.
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // A thread of its own for one of the movie entries.
  void StartAlone(uint32_t entry) {
    // The entry receives context_ as its parameter, just as the pair started by Start() works on
    // that context.
    const uint32_t thread = orvix::console::GuestCreateThread(0, 0, entry, context_, 0, 0);
    ASSERT_NE(thread, 0u);
    // Makes TearDown stop the thread. The test must therefore set the finished flag of the thread
    // it did not start.
    started_ = true;
  }

  orvix::runtime::FunctionTable table_;
  std::unique_ptr<orvix::test::GameFolder> folder_;
  std::unique_ptr<orvix::kernel::KernelState> kernel_;
  std::unique_ptr<orvix::runtime::ThreadState> thread_;
  uint32_t context_ = 0;
  bool started_ = false;
};

TEST_F(MovieThreadsTest, AMovieMadeByTheWriterPlaysThroughAndItsSlotGoes) {
  WriteMovie("movies/intro.tmv", 6, 200);
  const uint32_t record = NameRecord("game:\\movies\\intro.tmv");
  // Taken after the name record exists and before the threads start, so whatever the threads
  // allocate must be gone again by the end.
  const uint32_t used = UsedBytes();
  Start();
  const uint32_t key = MovieOpenRequest(0, record, 0, 0, 0, 0);
  const uint32_t head = context_ + offsetof(MovieThreadContext, slots);
  uint32_t frames = 0;
  bool opened = false;
  // The request links the slot before it returns, so a missing slot here means that playback is
  // over and not that it has yet to begin.
  ASSERT_TRUE(WaitFor([&] {
    if (const uint32_t slot = ListFindByKey(head, key); slot != 0) {
      if (const uint32_t movie = At<MovieSlot>(slot).movie; movie != 0) {
        opened = true;
        EXPECT_EQ(At<MovieSlot>(slot).pending, 0) << "the movie is stored before pending clears";
        // Polling can skip frames, so the highest frame seen is kept and the test asks only for 1
        // or more.
        frames = std::max<uint32_t>(frames, uint32_t(At<render::MovieObject>(movie).current_frame));
      }
      return false;
    }
    return true;
  }));
  EXPECT_TRUE(opened);
  EXPECT_GE(frames, 1u);
  EXPECT_EQ(Context().slots, 0u);
  EXPECT_EQ(Context().commands, 0u);
  EXPECT_EQ(load_shared_be(Context().request), uint32_t(kMovieRequestNone));
  EXPECT_EQ(load_shared_be(Context().commands_enabled), 1);
  // Stopping here instead of in TearDown lets heap use be compared after both threads have ended;
  // started_ is cleared so that they are not stopped twice.
  EXPECT_TRUE(MovieThreadsStop(context_));
  started_ = false;
  EXPECT_EQ(UsedBytes(), used) << "slot, command, name, movie and frame buffers are all freed";
}

TEST_F(MovieThreadsTest, AMovieThatCannotOpenMarksItsSlotDoneAndTheSlotGoes) {
  const uint32_t record = NameRecord("game:\\movies\\missing.tmv");
  Start();
  const uint32_t key = MovieOpenRequest(0, record, 0, 0, 0, 0);
  const uint32_t head = context_ + offsetof(MovieThreadContext, slots);
  ASSERT_TRUE(WaitFor([&] { return ListFindByKey(head, key) == 0; }));
  // Waited for separately, because the flag may come back after the slot has gone.
  EXPECT_TRUE(WaitFor([&] { return load_shared_be(Context().commands_enabled) == 1; }));
}

TEST_F(MovieThreadsTest, OpensOneAfterAnotherEachGetTheirMovie) {
  WriteMovie("a.tmv", 3, 300);
  WriteMovie("b.tmv", 3, 300);
  Start();
  const uint32_t a = MovieOpenRequest(0, NameRecord("game:\\a.tmv"), 0, 0, 0, 0);
  const uint32_t b = MovieOpenRequest(0, NameRecord("game:\\b.tmv"), 0, 0, 0, 0);
  const uint32_t head = context_ + offsetof(MovieThreadContext, slots);
  bool a_opened = false, b_opened = false;
  ASSERT_TRUE(WaitFor([&] {
    // The flags latch: a slot may have gone by the next poll, so seeing its movie once is enough.
    for (const auto& [key, seen] : {std::pair{a, &a_opened}, std::pair{b, &b_opened}}) {
      if (const uint32_t slot = ListFindByKey(head, key); slot != 0 && At<MovieSlot>(slot).movie != 0) *seen = true;
    }
    return Context().slots == 0 && Context().commands == 0;
  }));
  EXPECT_TRUE(a_opened);
  EXPECT_TRUE(b_opened);
}

TEST_F(MovieThreadsTest, ClearDuringAWaitingOpenAbortsItWithoutAMovie) {
  WriteMovie("c.tmv", 3, 300);
  // Made by hand because MovieThreadsStart is not called here. It starts at 0 with a maximum of 1,
  // so the open thread blocks until it is signalled.
  Context().semaphore = orvix::console::GuestCreateSemaphore(0, 0, 1, 0);
  // Only the open thread runs: nobody answers its request to hold still.
  StartAlone(TARN_GUEST_ADDRESS(MovieThreadAux));
  const uint32_t key = MovieOpenRequest(0, NameRecord("game:\\c.tmv"), 0, 0, 0, 0);
  // The test takes the playback thread's place: it unlinks the command, runs it and destroys it.
  // Flag 1 also frees the block.
  const uint32_t command = Context().commands;
  Context().commands = 0;
  ASSERT_EQ(render::MovieOpenCommandRun(command, context_), 0u);
  MovieOpenCommandDestroy(command, 1);
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  // This loop reads the flag through a shared load without the list lock. It also ends at the
  // deadline, so the assertion after it tells a real hold request from a timeout.
  while (load_shared_be(Context().request) != kMovieRequestHold && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(load_shared_be(Context().request), uint32_t(kMovieRequestHold));
  // The open thread is now stuck waiting for an answer. Clear has to get it to give up, and lowers
  // the abort flag again before returning.
  MovieThreadsClear(context_);
  EXPECT_EQ(Context().slots, 0u);
  EXPECT_EQ(load_shared_be(Context().abort), 0);
  EXPECT_TRUE(WaitFor([&] { return load_shared_be(Context().request) == kMovieRequestNone; }));
  EXPECT_EQ(ListFindByKey(context_ + offsetof(MovieThreadContext, slots), key), 0u);
  store_shared_be(Context().playback_finished, uint8_t(1));  // no playback thread to wait for
}

TEST_F(MovieThreadsTest, AnOpenWhileTheStateReadsTwoProceedsAtOnce) {
  WriteMovie("d.tmv", 3, 300);
  Context().semaphore = orvix::console::GuestCreateSemaphore(0, 0, 1, 0);
  // With the state already at opening, the open thread needs no answer to a hold request, so it
  // finishes although no playback thread runs.
  store_shared_be(Context().state, uint32_t(kMovieRequestOpening));
  StartAlone(TARN_GUEST_ADDRESS(MovieThreadAux));
  const uint32_t key = MovieOpenRequest(0, NameRecord("game:\\d.tmv"), 0, 0, 0, 0);
  const uint32_t command = Context().commands;
  Context().commands = 0;
  ASSERT_EQ(render::MovieOpenCommandRun(command, context_), 0u);
  MovieOpenCommandDestroy(command, 1);
  const uint32_t head = context_ + offsetof(MovieThreadContext, slots);
  // Nothing removes the slot while the open thread runs alone, so the lookup result can be
  // dereferenced without a null check.
  ASSERT_TRUE(WaitFor([&] { return At<MovieSlot>(ListFindByKey(head, key)).pending == 0; }));
  const MovieSlot& slot = At<MovieSlot>(ListFindByKey(head, key));
  EXPECT_NE(slot.movie, 0u);
  EXPECT_EQ(slot.done, 0);
  EXPECT_TRUE(WaitFor([&] { return load_shared_be(Context().request) == kMovieRequestNone; }));
  MovieThreadsClear(context_);
  store_shared_be(Context().playback_finished, uint8_t(1));
}


TEST_F(MovieThreadsTest, APendingSlotStaysLinkedWhenTheFinishedSlotBehindItGoes) {
  // Zeroing leaves movie and next at 0; the callers then link the slots themselves.
  const auto new_slot = [this](uint32_t key, uint8_t pending, uint8_t done) {
    const uint32_t slot = NewLocked(sizeof(MovieSlot));
    orvix::console::GuestMemset(slot, 0, sizeof(MovieSlot));
    At<MovieSlot>(slot).key = key;
    At<MovieSlot>(slot).pending = pending;
    At<MovieSlot>(slot).done = done;
    return slot;
  };
  const uint32_t waiting = new_slot(1, 1, 0);
  const uint32_t finished = new_slot(2, 0, 1);
  const uint32_t last = new_slot(3, 1, 0);
  At<MovieSlot>(waiting).next = finished;
  At<MovieSlot>(finished).next = last;
  // The list is 1 (pending), 2 (done), 3 (pending). It is built before the thread starts, so no
  // lock is needed yet.
  Context().slots = waiting;
  store_shared_be(Context().commands_enabled, uint8_t(1));
  StartAlone(TARN_GUEST_ADDRESS(MovieThreadMain));
  // The finished slot is neither first nor last, so its removal must rewrite its predecessor's
  // next and leave the list head alone. The finished slot is not read again, as its memory may be
  // gone.
  ASSERT_TRUE(WaitFor([&] { return At<MovieSlot>(waiting).next == last; }));
  EXPECT_EQ(Context().slots, waiting);
  EXPECT_EQ(At<MovieSlot>(last).next, 0u);
  store_shared_be(Context().open_finished, uint8_t(1));  // no open thread to wait for
  MovieThreadsClear(context_);
  EXPECT_EQ(Context().slots, 0u);
}

TEST_F(MovieThreadsTest, ClearReleasesEverySlotAndQueuedCommand) {
  const uint32_t record = NameRecord("game:\\x.tmv");
  const uint32_t used = UsedBytes();
  // No thread runs here. The lists hold 3 slots and, with the two calls below, 5 commands, all
  // released by Clear on the test's own thread.
  for (int i = 0; i < 3; ++i) MovieOpenRequest(0, record, 0, 0, 0, 0);
  LockedListPostFloat(1.0f);
  LockedListNewNode();
  MovieThreadsClear(context_);
  EXPECT_EQ(Context().slots, 0u);
  EXPECT_EQ(Context().commands, 0u);
  EXPECT_EQ(load_shared_be(Context().abort), 0);
  EXPECT_EQ(UsedBytes(), used) << "slots, open commands with their names, and the other commands are freed";
}

TEST_F(MovieThreadsTest, ThePlaybackThreadsPassesLeaveItsGuestStackWhereItWas) {
  g_probe_table = NewLocked(sizeof(MovieCommandTable));
  At<MovieCommandTable>(g_probe_table).slots[kMovieCommandSlotDelete] = TARN_GUEST_ADDRESS(MovieCommandDestroy);
  At<MovieCommandTable>(g_probe_table).slots[kMovieCommandSlotRun] = TARN_GUEST_ADDRESS(StackProbeRun);
  g_probe_passes = 0;
  const uint32_t command = NewLocked(sizeof(MovieCommand));
  At<MovieCommand>(command) = {g_probe_table, kMovieNoArgument, 0};
  // The first command is placed directly as the list head before the thread exists.
  // commands_enabled is set by hand since no open thread will do it.
  Context().commands = command;
  store_shared_be(Context().commands_enabled, uint8_t(1));
  StartAlone(TARN_GUEST_ADDRESS(MovieThreadMain));
  // The probe's counters are plain globals written by the playback thread, so they are read only
  // after that thread reports it has finished.
  ASSERT_TRUE(WaitFor([&] { return load_shared_be(Context().playback_finished) != 0; }));
  ASSERT_EQ(g_probe_passes, kProbePasses);
  for (int pass = 1; pass < kProbePasses; ++pass) {
    EXPECT_EQ(g_probe_r1[pass], g_probe_r1[0]) << "pass " << pass << " runs lower on the guest stack";
  }
  store_shared_be(Context().open_finished, uint8_t(1));  // no open thread to wait for
}

TEST_F(MovieThreadsTest, AnOpenRefusesBlocksTheAllocatorPlacesOutsideGuestMemory) {
  WriteMovie("stray.tmv", 2, 100);
  // The test means something only if the whole record would lie in inaccessible memory at this
  // address.
  ASSERT_FALSE(memory().IsAccessible(kStrayBlock, sizeof(orvix::video::VideoMovie), orvix::memory::kProtectReadWrite));
  const uint32_t name = At<MovieNameRecord>(NameRecord("game:\\stray.tmv")).name;
  const uint32_t used = UsedBytes();
  g_stray_allocations = 0;
  orvix::video::BinkSetMemory(TARN_GUEST_ADDRESS(StrayAllocate), TARN_GUEST_ADDRESS(StrayFree));
  EXPECT_EQ(orvix::video::BinkOpen(name, 0), 0u);
  // The allocator pair is state of the codec and would otherwise stay in force for later opens.
  orvix::video::BinkSetMemory(0, 0);
  // The first allocation is the read buffer and the second is the first to get kStrayBlock, so
  // fewer than 2 would mean the open failed too early.
  EXPECT_GE(g_stray_allocations, 2) << "the open reached the movie's record";
  EXPECT_EQ(UsedBytes(), used) << "the read buffer is freed";
}

TEST_F(MovieThreadsTest, AnOpenWhileTheStateReadsTwoGivesUpWhenTheAbortFlagIsSet) {
  WriteMovie("e.tmv", 3, 300);
  Context().semaphore = orvix::console::GuestCreateSemaphore(0, 0, 1, 0);
  store_shared_be(Context().state, uint32_t(kMovieRequestOpening));
  store_shared_be(Context().abort, uint8_t(1));  // a clear has begun
  StartAlone(TARN_GUEST_ADDRESS(MovieThreadAux));
  const uint32_t key = MovieOpenRequest(0, NameRecord("game:\\e.tmv"), 0, 0, 0, 0);
  const uint32_t command = Context().commands;
  Context().commands = 0;
  ASSERT_EQ(render::MovieOpenCommandRun(command, context_), 0u);
  MovieOpenCommandDestroy(command, 1);
  // An aborted open leaves pending at 1, so pending cannot tell when the open thread is done;
  // commands_enabled can.
  ASSERT_TRUE(WaitFor([&] { return load_shared_be(Context().commands_enabled) == 1; }));
  const MovieSlot& slot = At<MovieSlot>(ListFindByKey(context_ + offsetof(MovieThreadContext, slots), key));
  EXPECT_EQ(slot.movie, 0u) << "no movie is created during a clear";
  EXPECT_EQ(slot.pending, 1);
  // Lowered by hand because no clear is really under way; the clear that follows then releases the
  // slot that was never opened.
  store_shared_be(Context().abort, uint8_t(0));
  MovieThreadsClear(context_);
  store_shared_be(Context().playback_finished, uint8_t(1));
}

}  // namespace
}  // namespace tarn::core
