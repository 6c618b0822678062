/*
 * Files a world's pending objects in the bounds manager on a second thread and then runs the frame
 * tick. Start hands the world to a new thread, or keeps the world in the returned worker when no
 * thread can be made; join then waits for the thread or does the same work on the caller. The
 * activation lock orders the two sides: the worker holds it for its whole run, so it sees the
 * array only after the builder has left the lock.
 */
#include "game/objects/list_worker.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/app/world_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/bounds_manager.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/files.h"
#include "orvix/console/threads.h"

namespace tarn::objects {

using core::GuestRef;
using orvix::be;

namespace {

class ActivationLockScope {
 public:
  ActivationLockScope() { orvix::console::RtlEnterCriticalSection(ActivationLock()); }
  ~ActivationLockScope() { orvix::console::RtlLeaveCriticalSection(ActivationLock()); }
  ActivationLockScope(const ActivationLockScope&) = delete;
  ActivationLockScope& operator=(const ActivationLockScope&) = delete;
};

// The entries the worker may read: the count, but never past the array's capacity.
uint32_t PendingCount(const app::WorldRecord& w) {
  // The bound protects the reads behind the array's end: a count of 12 with a capacity of 8 gives
  // 8, and the last four are not visited.
  const uint32_t count = w.deferred_activation_count, capacity = w.deferred_activation_capacity;
  if (count <= capacity) return count;
  ORVIX_LOG_WARN(core::CoreLog(), "ListWorkerThread: pending array counts {} objects beyond its capacity {}", count,
                 capacity);
  return capacity;
}

}  // namespace

uint32_t ActivationLock() { return app::StartupLock(offsetof(app::StartupLocks, game_frame_list)); }

uint32_t ListWorkerThread(uint32_t world) {
  const ActivationLockScope lock;
  app::WorldRecord& w = GuestRef<app::WorldRecord>(world);
  if (const uint32_t array = w.deferred_activations; array != 0) {
    const uint32_t count = PendingCount(w);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t object = GuestRef<be<uint32_t>>(array + 4 * i);
      const uint32_t manager = *g_bounds_manager;
      // Empty entries are skipped, and without a manager no object is filed, yet the array is
      // still freed below.
      if (object != 0 && manager != 0) BoundsManagerInsert(manager, object, 0);
    }
    {
      // The inner scope gives the heap lock back before the frame tick runs; the activation lock
      // stays held.
      const core::HeapLockScope heap;
      core::HeapFreeLocked(array);
    }
    // The count stays: the next world step installs a new array with its own.
    w.deferred_activations = 0;
  }
  // The tick runs even when there was no pending array.
  TripleListFrameTick();
  return 0;
}
TARN_GUEST_FUNCTION(ListWorkerThread);

ListWorker ListWorkerStart(uint32_t world, uint32_t entry) {
  namespace console = orvix::console;
  // Created suspended so that the processor is set before the thread executes its first
  // instruction.
  const uint32_t handle = console::GuestCreateThread(0, 0, entry, world, console::kCreateSuspended, 0);
  if (handle == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "ListWorkerStart: no worker thread for world {:#010x}; the list runs on the caller",
                   world);
    return ListWorker{0, world};
  }
  console::GuestSetThreadProcessor(handle, kListWorkerProcessor);
  console::GuestResumeThread(handle);
  return ListWorker{handle, world};
}

bool ListWorkerJoin(const ListWorker& worker) {
  namespace console = orvix::console;
  if (worker.handle == 0) {
    // This runs the list routine itself, not the entry that was given to the start, and it takes
    // the activation lock on its own. A worker with neither handle nor world has nothing to run
    // and counts as ended.
    if (worker.world != 0) ListWorkerThread(worker.world);
    return true;
  }
  // If the caller still held the activation lock, the worker could not enter it and this wait
  // would use up its full 10000 ms.
  const uint32_t waited = console::GuestWaitForSingleObject(worker.handle, kListWorkerJoinMilliseconds);
  const bool ended = waited == console::kWaitObject0;
  if (ended) {
    // The worker's last act was to leave the lock: taking it once more orders its writes before ours.
    const ActivationLockScope lock;
  } else {
    ORVIX_LOG_ERROR(core::CoreLog(), "ListWorkerJoin: the worker of world {:#010x} did not end within {} ms (wait {:#x})",
                    worker.world, kListWorkerJoinMilliseconds, waited);
  }
  // Closed on a timeout too, which does not stop the thread; the worker's handle is stale from
  // here on, so a worker is joined once.
  console::GuestCloseHandle(worker.handle);
  return ended;
}

}  // namespace tarn::objects
