// Write watches on guest physical memory, so that the GPU side learns of every guest write to data
// it mirrors. A watched page is read-only in every guest view that aliases it (the three physical
// views); the first store to it faults, and the fault handler runs the invalidation callbacks on the
// writing thread, lifts the watch and lets the store go ahead. Plain stores through records are seen
// this way, without any call by the writer. The GPU's view (Memory::physical_membase) is never
// protected: what the GPU stores there is marked by the GPU side itself, or reported with
// NotifyWrite where it stands for a guest store (the command processor's memory writes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace orvix::memory {

class Memory;

// The host page size: the unit of protection, and so of watches.
uint32_t page_size();

// Called with the global critical region held, from the thread that wrote. Invalidates what the
// callee keeps of the physical range [start, start + length) - only that range when exact, else
// whatever it finds worth dropping with it - and returns the range it dropped, or (0, 0xFFFFFFFF)
// when it dropped nothing.
using PhysicalMemoryInvalidationCallback = std::pair<uint32_t, uint32_t> (*)(void* context, uint32_t start,
                                                                           uint32_t length, bool exact);

inline constexpr std::pair<uint32_t, uint32_t> kNothingInvalidated{0, 0xFFFFFFFF};

class PhysicalWatches {
 public:
  // At most this many callbacks at once.
  static constexpr size_t kMaxCallbacks = 16;

  explicit PhysicalWatches(Memory& memory);
  ~PhysicalWatches();
  PhysicalWatches(const PhysicalWatches&) = delete;
  PhysicalWatches& operator=(const PhysicalWatches&) = delete;

  Memory& memory() const { return memory_; }

  // Null (logged) when kMaxCallbacks are registered.
  void* RegisterPhysicalMemoryInvalidationCallback(PhysicalMemoryInvalidationCallback callback, void* context);
  // Once it returns, the callback is not running and is not called again.
  void UnregisterPhysicalMemoryInvalidationCallback(void* handle);

  // Watches the physical pages of [start, start + length) for writes (clamped to physical memory).
  // Watches are per page, not per callback: a write to a watched page reaches every callback.
  // Reads are never watched here; asking for it is logged and ignored.
  void EnablePhysicalMemoryAccessCallbacks(uint32_t start, uint32_t length, bool enable_invalidation_notifications,
                                           bool enable_data_providers);

  // The work of a write fault on the watched physical page holding p: runs the callbacks and lifts
  // the watch from the page and from whatever range every callback has let go of. False when the
  // page is not watched and not writable, so that the fault is not the watches' to resolve.
  bool HandleWriteFault(uint32_t p);

  // For a store to [start, start + length) that went around the protection (through the GPU's
  // view) and is to be seen as a guest store is: runs the callbacks on its watched pages and lifts
  // their watches as a fault would. Called once the data has landed, so that no cache re-validates
  // the page from the old data in between. Nothing to do, and no lock taken, when none is watched.
  void NotifyWrite(uint32_t start, uint32_t length);

  // For physical memory whose contents are about to go (decommit, release): runs every callback
  // on exactly the watched pages of [start, start + length) and lifts their watches, so that no
  // cache keeps data of pages that no longer hold it.
  void InvalidateWatchedRanges(uint32_t start, uint32_t length);

 private:
  struct CallbackSlot {
    PhysicalMemoryInvalidationCallback callback = nullptr;
    void* context = nullptr;
  };

  // Callbacks and lifting after a write fault, under the global critical region.
  void InvalidateAndLift(uint32_t start, uint32_t length);

  Memory& memory_;
  std::array<CallbackSlot, kMaxCallbacks> callbacks_{};  // guarded by the global critical region
};

}  // namespace orvix::memory
