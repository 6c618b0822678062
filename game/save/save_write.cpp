/*
 * Writes one save to the storage in two ways: SaveWrite blocks until it is finished, while
 * StorageWorkerStart is polled and leaves the file work to StorageWorkerThread. Both open the
 * package under the manager's root name, gather the data through SaveDataPrepare on the calling
 * thread and write the file with SaveBlockWrite under the storage lock. The polled form goes from
 * state 0 to 14 while the package opens, to 15 while the worker runs, and back to 0. A package
 * that was opened is closed on success and failure alike, and before the thumbnail is attached.
 */
#include <chrono>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_record.h"
#include "game/characters/world_snapshot.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/save/save_block.h"
#include "game/save/save_log.h"
#include "game/save/save_manager.h"
#include "game/save/save_operations.h"
#include "game/save/save_storage.h"
#include "game/script/script_globals.h"
#include "orvix/console/content.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/threads.h"

namespace tarn::save {

using orvix::console::ContentOverlapped;

namespace {

// The request a polled save hands to its worker.
struct SaveWriteRequest {
  be<uint32_t> name;    // heap copy of the wide name
  be<uint32_t> data;    // kSaveDataBytes: progress block, then world state
  be<uint32_t> length;  // T
};
static_assert(sizeof(SaveWriteRequest) == 12);

constexpr uint32_t kSelectorContentFlags = 0x200;
// How long the starting step waits for the worker to take the storage lock.
constexpr uint32_t kWorkerStartWaitMs = 10000;

// Set by the worker once it holds the storage lock: from then on no compaction can move the
// request's blocks or the save list until it ends.
bridge::PlacedGuestGlobal<be<uint32_t>> g_worker_started{"save.worker_started"};

// Open and close must pass the same root name, since it is what ties a close to its package.
uint32_t RootName(uint32_t manager) { return manager + uint32_t(offsetof(SaveManager, root_name)); }

// The data part in a new block of kSaveDataBytes: the progress block, then the world state. The
// block with T at *length, or 0 (logged) without room or when the world state does not fit.
uint32_t SaveDataPrepare(uint32_t* length) {
  // The block passes to the caller: SaveWrite frees it itself, the polled form leaves it to
  // RequestFree.
  const uint32_t buffer = core::NewLocked(kSaveDataBytes);
  if (buffer == 0) {
    ORVIX_LOG_ERROR(SaveLog(), "Save: no room for the {} bytes of save data", kSaveDataBytes);
    return 0;
  }
  bridge::GuestStackFrame frame;
  const uint32_t size = frame.Allocate(4);
  const uint32_t world = *app::kCurrentWorld;
  if (world != 0) {
    // The world state is written first but lies behind the progress block.
    const bool whole = characters::WorldSnapshotWrite(world, buffer + kProgressBlockBytes, size, kWorldStateLimit);
    // The buffer is the save's, not the world's: the world forgets it at once.
    characters::WorldSnapshotDiscard(world);
    if (!whole) {
      ORVIX_LOG_ERROR(SaveLog(), "Save: the world state does not fit its {} bytes", kWorldStateLimit);
      core::HeapFreeLocked(buffer);
      return 0;
    }
  }
  const uint32_t progress = *script::g_script_globals;
  if (progress != 0) {
    orvix::console::GuestMemcpy(buffer, progress, kProgressBlockBytes);
  } else {
    // Without script globals the block is zeroed rather than left out, so the world state keeps
    // its offset.
    orvix::console::GuestMemset(buffer, 0, kProgressBlockBytes);
  }
  *length = kProgressBlockBytes + uint32_t(core::GuestRef<be<uint32_t>>(size));
  return buffer;
}

// Frees the parts before the request that holds their addresses. A zero field is a part that was
// never made, so a half-filled request can be passed, provided it was zeroed when allocated.
void RequestFree(uint32_t request) {
  SaveWriteRequest& r = core::GuestRef<SaveWriteRequest>(request);
  if (r.name != 0) core::HeapFreeLocked(r.name);
  if (r.data != 0) core::HeapFreeLocked(r.data);
  core::HeapFreeLocked(request);
}

// The index of name's entry, a new one appended when there is none; -1 when the list cannot take
// it. The caller holds the storage lock.
int32_t EntryFor(uint32_t manager, uint32_t name) {
  const int32_t found = SaveClassCall<int32_t>(manager, kSlotListFind, name);
  if (found != -1) return found;
  if (SaveListAddEntry(manager, name, Manager(manager).device_id) == 0) return -1;
  // The appended entry is the last one: with 3 entries before, the count is now 4 and the index 3.
  return int32_t(uint32_t(Manager(manager).list.count)) - 1;
}

void FillContent(uint32_t manager, uint32_t record, uint32_t name) {
  // The device id is read at this moment, so a device picked by SaveDeviceSelect just before is
  // the one used.
  SaveRecordFill(record, Manager(manager).device_id, name);
}

// The end of a polled save's step with result: state 0.
int32_t SaveEnd(uint32_t manager, int32_t result) {
  // Releases nothing: package, completion record and thread handle must be dealt with before this
  // call.
  Manager(manager).state = kStateIdle;
  return result;
}

// Waits until the worker has ended, sleeping between looks; logs a wait that lasts long.
void WorkerAwaitEnd(uint32_t manager, uint32_t thread) {
  bridge::GuestStackFrame frame;
  const uint32_t code = frame.Allocate(4);
  const auto start = std::chrono::steady_clock::now();
  // The threshold doubles after each warning, so a long wait is logged at about 5, 10 and 20 s and
  // not at each look.
  auto next_report = std::chrono::milliseconds(kWorkerWaitReportMs);
  for (;;) {
    core::GuestRef<be<uint32_t>>(code) = orvix::console::kStillActive;
    // A failed query ends the wait too; otherwise a handle that cannot be queried would keep the
    // loop running forever.
    if (orvix::console::GuestGetExitCodeThread(thread, code) == 0 ||
        core::GuestRef<be<uint32_t>>(code) != orvix::console::kStillActive) {
      return;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= next_report) {
      ORVIX_LOG_WARN(SaveLog(), "Save \"{}\": the cancel has waited {} s for the storage worker",
                     Manager(manager).content.file_name,
                     std::chrono::duration_cast<std::chrono::seconds>(waited).count());
      next_report *= 2;
    }
    orvix::console::GuestSleep(kWorkerPollMs);
  }
}

// A full disk is told apart from the rest: the storage's answer is the save's cause.
void PackageRefused(uint32_t name, uint32_t answer) {
  ORVIX_LOG_ERROR(SaveLog(), "Save file \"{}\": its package cannot be opened for writing (error {})",
                  SaveNameForLog(name), answer);
}

}  // namespace

int32_t SaveWrite(uint32_t manager, uint32_t name) {
  // Without an active user nothing is written, yet the save counts as done.
  if (*g_active_user_index < 0) return kSaveDone;
  if (!SaveNameUsable(name, "SaveWrite")) return kSaveWriteFailed;
  if (Manager(manager).device_id == 0) SaveDeviceSelect(manager, SaveUser(), kSelectorContentFlags, 0);
  bridge::GuestStackFrame frame;
  // The completion record lives in this stack frame, so each pending operation must be waited for
  // before the function returns.
  const uint32_t completion = frame.Allocate(sizeof(ContentOverlapped));
  const uint32_t record = frame.Allocate(sizeof(orvix::console::ContentDataRecord));
  const uint32_t event = CompletionArm(completion);
  if (event == 0) return kSaveWriteFailed;
  FillContent(manager, record, name);
  using namespace orvix::console;
  // Only a pending answer means that the open has started; after any other there is nothing to
  // wait for, and just the event is released.
  if (GuestContentCreate(SaveUser(), RootName(manager), record, kContentCreateAlways, 0, 0, completion) !=
      kErrorIoPending) {
    GuestCloseHandle(event);
    return kSaveWriteFailed;
  }
  int32_t result = kSaveWriteFailed;
  const uint32_t answer = GuestGetOverlappedResult(completion, 0, 1);
  if (answer != 0) PackageRefused(name, answer);
  if (answer == 0) {
    uint32_t length = 0;
    const uint32_t data = SaveDataPrepare(&length);
    const uint32_t file = data != 0 ? SaveFileOpen(manager, name, true) : kInvalidHandleValue;
    if (file != kInvalidHandleValue) {
      bool written = false;
      {
        StorageLockScope lock;  // the current words
        written = SaveBlockWrite(file, manager, name, data, length);
      }
      // The close makes the new file whole; after a failed write it keeps the old one.
      const bool closed = GuestCloseHandle(file) != 0;
      result = written && closed ? kSaveDone : kSaveWriteFailed;
    }
    if (data != 0) core::HeapFreeLocked(data);
  }
  // The close is asynchronous as well and reuses the completion record, so its end is awaited
  // before the event goes.
  GuestContentClose(RootName(manager), completion);
  GuestGetOverlappedResult(completion, 0, 1);
  GuestCloseHandle(event);
  // Thumbnail and list refresh follow a failed write too, and neither changes the result.
  SaveThumbnailSet(manager, name);
  SaveClassCall<int32_t>(manager, kSlotListRefresh);
  return result;
}
TARN_GUEST_FUNCTION(SaveWrite);

// Poll with the same name until the answer is no longer 2: the name is read in state 0 for the
// package and again in state 14 for the file.
int32_t StorageWorkerStart(uint32_t manager, uint32_t name) {
  SaveManager& m = Manager(manager);
  using namespace orvix::console;
  switch (uint32_t(m.state)) {
    case kStateIdle: {
      if (*g_active_user_index < 0) return kSaveDone;
      if (!SaveNameUsable(name, "StorageWorkerStart")) return kSaveWriteFailed;
      if (m.device_id == 0) SaveDeviceSelect(manager, SaveUser(), kSelectorContentFlags, 0);
      // The open outlives this call, so it uses the manager's own records; a stack frame would be
      // gone by the next poll.
      if (CompletionArm(ManagerCompletion(manager)) == 0) return kSaveWriteFailed;
      FillContent(manager, ManagerContent(manager), name);
      if (GuestContentCreate(SaveUser(), RootName(manager), ManagerContent(manager), kContentCreateAlways, 0, 0,
                             ManagerCompletion(manager)) != kErrorIoPending) {
        CompletionDisarm(manager);
        return kSaveWriteFailed;
      }
      m.state = 14;
      return kSaveInProgress;
    }
    case 14: {
      if (m.cancel != 0) {
        // An open in flight still uses the completion record. It is waited for, the package is
        // closed with the same record, that close is waited for, and only then is the event
        // released.
        GuestGetOverlappedResult(ManagerCompletion(manager), 0, 1);
        GuestContentClose(RootName(manager), ManagerCompletion(manager));
        GuestGetOverlappedResult(ManagerCompletion(manager), 0, 1);
        CompletionDisarm(manager);
        return SaveEnd(manager, kSaveWriteFailed);
      }
      // The last argument 0 asks without waiting, which keeps the poll short.
      const uint32_t answer = GuestGetOverlappedResult(ManagerCompletion(manager), 0, 0);
      if (answer == kErrorIoIncomplete) return kSaveInProgress;
      CompletionDisarm(manager);
      if (answer != 0) {
        PackageRefused(name, answer);
        return SaveEnd(manager, kSaveWriteFailed);
      }
      const uint32_t request = core::NewLocked(sizeof(SaveWriteRequest));
      // The name is a fresh argument on each poll, so it is checked again before it is copied.
      if (request == 0 || !SaveNameUsable(name, "StorageWorkerStart")) {
        if (request != 0) core::HeapFreeLocked(request);
        // The completion record is already disarmed, so this close gets none and finishes within
        // the call.
        GuestContentClose(RootName(manager), 0);
        return SaveEnd(manager, kSaveWriteFailed);
      }
      GuestMemset(request, 0, sizeof(SaveWriteRequest));
      SaveWriteRequest& r = core::GuestRef<SaveWriteRequest>(request);
      uint32_t length = 0;
      // Gathered before the thread exists: the worker writes the world as it was at this step and
      // never reads the live one.
      r.data = SaveDataPrepare(&length);
      r.length = length;
      // The worker runs on after this call returns, so it gets its own copy of the name.
      r.name = WideTextCopy(name);
      // Made once and kept for later saves. It is an auto-reset event: a satisfied wait clears it
      // again.
      if (*g_worker_started == 0) *g_worker_started = GuestCreateEvent(0, 0, 0, 0);
      const uint32_t thread =
          r.data != 0 && r.name != 0 && *g_worker_started != 0
              ? GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(StorageWorkerThread), request, 0, 0)
              : 0;
      m.worker_thread = thread;
      if (thread == 0) {
        // Without a thread the request still belongs to this step; once the thread exists, the
        // worker frees it.
        RequestFree(request);
        GuestContentClose(RootName(manager), 0);
        return SaveEnd(manager, kSaveWriteFailed);
      }
      // The request and the list stay where they are only once the worker holds the storage lock.
      if (GuestWaitForSingleObject(*g_worker_started, kWorkerStartWaitMs) != kWaitObject0) {
        ORVIX_LOG_ERROR(SaveLog(), "Save \"{}\": the storage worker did not start within {} ms",
                        SaveNameForLog(name), kWorkerStartWaitMs);
      }
      // A late start is only logged: the thread exists and owns the request, so its exit code is
      // still collected in state 15.
      m.state = 15;
      return kSaveInProgress;
    }
    case 15: {
      const uint32_t thread = m.worker_thread;
      bridge::GuestStackFrame frame;
      const uint32_t code = frame.Allocate(4);
      if (m.cancel != 0) {
        // A running worker is not interrupted. The cancel waits for its end and drops its result,
        // so -65 is reported even when the file was written.
        WorkerAwaitEnd(manager, thread);
        GuestCloseHandle(thread);
        m.worker_thread = 0;
        return SaveEnd(manager, kSaveWriteFailed);
      }
      // Preset so that a failed query reads as a worker still running. The worker's own results, 0
      // and -65, differ from this value.
      core::GuestRef<be<uint32_t>>(code) = kStillActive;
      GuestGetExitCodeThread(thread, code);
      const uint32_t exit_code = core::GuestRef<be<uint32_t>>(code);
      if (exit_code == kStillActive) return kSaveInProgress;
      GuestCloseHandle(thread);
      m.worker_thread = 0;
      // A result of -65 travels as the unsigned exit code 0xFFFFFFBF, and the cast restores it.
      return SaveEnd(manager, int32_t(exit_code));
    }
    // These states take no step here: the answer is 2 and the state word stays as it is.
    case 13:
    case 16:
    case 17:
      return kSaveInProgress;
    default:
      return kSaveBusy;
  }
}
TARN_GUEST_FUNCTION(StorageWorkerStart);

uint32_t StorageWorkerThread(uint32_t request) {
  using namespace orvix::console;
  // Taken before the event is set, because the starting step relies on the lock being held when it
  // wakes. It is kept until the return, past the last use of the list entry.
  StorageLockScope lock;
  GuestSetEvent(*g_worker_started);
  const uint32_t manager = *g_save_manager;
  const SaveWriteRequest& r = core::GuestRef<SaveWriteRequest>(request);
  const uint32_t name = r.name;
  int32_t result = kSaveWriteFailed;
  // The entry is secured before the file is created, so a list without room leaves no file behind.
  const int32_t index = EntryFor(manager, name);
  const uint32_t file = index >= 0 ? SaveFileOpen(manager, name, true) : kInvalidHandleValue;
  if (file == kInvalidHandleValue) {
    GuestContentClose(RootName(manager), 0);
  } else if (!SaveBlockWrite(file, manager, name, r.data, r.length)) {
    GuestCloseHandle(file);
    GuestGetLastError();
    GuestContentClose(RootName(manager), 0);
  } else {
    const uint32_t entry = Manager(manager).list.data + uint32_t(index) * kSaveListEntryBytes;
    // The write time is read through the open handle, hence before the close.
    GuestGetFileTime(file, 0, 0, entry + uint32_t(offsetof(SaveListEntry, write_time)));
    ListEntry(manager, uint32_t(index)).words.count = 0;
    const bool copied = WordArrayAssign(entry + uint32_t(offsetof(SaveListEntry, words)),
                                        manager + uint32_t(offsetof(SaveManager, words)),
                                        Manager(manager).words.count);
    // Both closes are made before the results are combined; inside the condition, a failed copy
    // would skip them.
    const bool closed = GuestCloseHandle(file) != 0;
    const bool package_closed = GuestContentClose(RootName(manager), 0) == 0;
    if (copied && closed && package_closed && SaveThumbnailSet(manager, name) != 0) result = kSaveDone;
  }
  // This frees the name and the data too, so neither r nor name may be used below.
  RequestFree(request);
  // Only a full success clears the flag; the index is valid then, since a result of 0 needs an
  // opened file.
  if (result == kSaveDone) ListEntry(manager, uint32_t(index)).not_loaded = 0;
  return uint32_t(result);
}
TARN_GUEST_FUNCTION(StorageWorkerThread);

}  // namespace tarn::save
