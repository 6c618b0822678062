// The range check of a heap block (GuestReadable's heap part), answered from the block index
// without HeapLock, while other threads hand out, grow, shrink and free blocks beside and over
// the block it checks: a live block's payload is always taken, a range across its header or its
// end never, and a block freed under a reader gives an answer, never a fault.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_block_index.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

class HeapRangeThreadsTest : public test::GameHeapTest {
 protected:
  // Runs f on a thread of its own with a guest context (the check's locked path enters HeapLock).
  std::thread GuestThread(uint32_t n, std::function<void()> f) {
    const uint32_t stack = kStackLimit + n * kStackSize;
    CommitOrFail(stack, kStackSize);
    auto state = std::make_shared<orvix::runtime::ThreadState>(memory(), kThreadId + n, stack, kStackSize);
    return std::thread([state, f = std::move(f)] {
      orvix::runtime::ThreadState::Bind(state.get());
      f();
      orvix::runtime::ThreadState::Bind(nullptr);
    });
  }
};

TEST_F(HeapRangeThreadsTest, LiveBlocksStayTakenAndTheirEdgesRefusedWhileOthersChange) {
  constexpr uint32_t kKept = 16;
  std::vector<uint32_t> kept;
  for (uint32_t i = 0; i < kKept; ++i) {
    // Between blocks that the writers free and take again, so that they split and merge beside it.
    NewLocked(48);
    kept.push_back(NewLocked(32 + 80 * i));
    ASSERT_NE(kept.back(), 0u);
  }
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> wrong{0};
  std::atomic<uint64_t> checks{0};
  std::vector<std::thread> threads;
  for (uint32_t w = 0; w < 2; ++w) {
    threads.push_back(GuestThread(1 + w, [&, w] {
      std::mt19937 random(w);
      std::vector<uint32_t> mine;
      while (!stop.load(std::memory_order_relaxed)) {
        const uint32_t pick = random() % 4;
        if (pick == 0 || mine.size() < 4) {
          if (const uint32_t p = NewLocked(16 + random() % 600); p != 0) mine.push_back(p);
        } else {
          const size_t at = random() % mine.size();
          if (pick == 1) {
            HeapFreeLocked(mine[at]);
            mine[at] = mine.back();
            mine.pop_back();
          } else if (const uint32_t q = HeapReallocLocked(mine[at], 16 + random() % 900); q != 0) {
            mine[at] = q;  // grown or shrunk in place, or moved
          }
        }
      }
      for (const uint32_t p : mine) HeapFreeLocked(p);
    }));
  }
  for (uint32_t r = 0; r < 2; ++r) {
    threads.push_back(GuestThread(3 + r, [&] {
      for (uint32_t round = 0; round < 4000; ++round) {
        for (const uint32_t p : kept) {
          const uint32_t payload = HeapPayloadBytes(p);
          const bool inside = GuestReadable(p, payload) && GuestWritable(p + payload - 1, 1);
          const bool across = HeapRangeInOneBlockOrOutside(p - 4, 8) || HeapRangeInOneBlockOrOutside(p, payload + 1);
          if (!inside || across) wrong.fetch_add(1, std::memory_order_relaxed);
          checks.fetch_add(1, std::memory_order_relaxed);
        }
      }
    }));
  }
  threads[2].join();
  threads[3].join();
  stop = true;
  threads[0].join();
  threads[1].join();
  EXPECT_EQ(wrong.load(), 0u) << "of " << checks.load() << " checks";
}

TEST_F(HeapRangeThreadsTest, ABlockFreedUnderAReaderGivesAnAnswer) {
  std::atomic<uint32_t> block{0};
  std::atomic<bool> stop{false};
  std::thread writer = GuestThread(1, [&] {
    for (uint32_t i = 0; i < 20000; ++i) {
      const uint32_t p = NewLocked(64 + (i % 7) * 512);
      block.store(p, std::memory_order_release);
      HeapFreeLocked(p);
    }
    stop = true;
  });
  uint64_t taken = 0, refused = 0;
  // The stop is read before the block, so that a reader that starts only after the writer is done
  // still checks the last block once.
  std::thread reader = GuestThread(2, [&] {
    for (bool last = false; !last;) {
      last = stop.load(std::memory_order_acquire);
      const uint32_t p = block.load(std::memory_order_acquire);
      if (p != 0) (HeapRangeInOneBlockOrOutside(p, 64) ? taken : refused) += 1;
    }
  });
  writer.join();
  reader.join();
  EXPECT_GT(taken + refused, 0u);
  // Once freed for good, the payload is free memory the heap holds: refused.
  EXPECT_FALSE(HeapRangeInOneBlockOrOutside(block.load(), 64));
}

}  // namespace
}  // namespace tarn::core
