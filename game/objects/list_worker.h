// The list worker: a short-lived guest thread that the activation update starts on processor 2.
// It waits for the activation lock, files the objects of the world's deferred-activation array
// (the pending array) in the bounds manager, frees the array and runs the manager's frame tick,
// while the main thread goes on with its device work. The update joins it before the device
// reset; a worker that cannot be started runs on the caller at that point instead.
#pragma once

#include <cstdint>

namespace tarn::objects {

inline constexpr uint32_t kListWorkerProcessor = 2;
// How long the join waits for the worker's end before it gives up on it (logged).
inline constexpr uint32_t kListWorkerJoinMilliseconds = 10000;

// The lock that the update holds while it builds the pending array and the worker holds for its
// whole run (StartupLocks::game_frame_list).
uint32_t ActivationLock();

// The thread's start routine: world is the world record; the exit code is 0.
uint32_t ListWorkerThread(uint32_t world);

// The started worker, or the world it still has to run for.
struct ListWorker {
  uint32_t handle = 0;  // 0: the thread could not be started
  uint32_t world = 0;
};

// Starts entry(world) suspended, pins it to kListWorkerProcessor and resumes it. The caller holds
// the activation lock, so the worker waits until the caller leaves it.
ListWorker ListWorkerStart(uint32_t world, uint32_t entry);
// Waits (bounded) for the worker's end and closes its handle; without a thread runs
// ListWorkerThread on the caller. The caller must have left the activation lock. false when the
// worker did not end in time: it may still be running, and the caller must not move heap blocks.
bool ListWorkerJoin(const ListWorker& worker);

}  // namespace tarn::objects
