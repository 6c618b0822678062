/*
 * Loads and deletes saves by their index in the manager's list, each in a blocking form and in a
 * form the caller polls. A load opens the package, then the save file inside it, lets SaveDataRead
 * apply the contents and closes file and package again; a delete needs just the package record.
 * The blocking forms keep completion and record in their own stack frame, while the polled ones
 * use those in the manager, whose state word carries the operation from call to call.
 * SaveOperationCancel brings a polled operation to its end through the same step functions.
 */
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

// The console calls take guest addresses, so this is the manager's address plus 8, not a host
// pointer.
uint32_t RootName(uint32_t manager) { return manager + uint32_t(offsetof(SaveManager, root_name)); }

// With 3 saves listed, 0 to 2 pass. The -1 that SaveListFind gives for an unknown name is refused
// here, which SaveDeleteNamed relies on.
bool Listed(uint32_t manager, int32_t i) { return i >= 0 && i < int32_t(uint32_t(Manager(manager).list.count)); }

// Entry i's package description at record; false (logged) when its name cannot name a package.
bool EntryRecordFill(uint32_t manager, int32_t i, uint32_t record, const char* routine) {
  const SaveListEntry& e = ListEntry(manager, uint32_t(i));
  if (!SaveNameUsable(e.name, routine)) return false;
  SaveRecordFill(record, e.device_id, e.name);
  return true;
}

// Reads the open save file into entry i and applies flags (bit 0 the progress block, then bit 1
// the world state). False for a file that is not a whole save: nothing of its data is applied.
bool SaveDataRead(uint32_t manager, uint32_t file, int32_t i, int32_t flags) {
  // Held to the end: entry is a plain address inside the list block, which the collector may move
  // when the lock is free.
  StorageLockScope lock;
  const uint32_t entry = Manager(manager).list.data + uint32_t(i) * kSaveListEntryBytes;
  SaveFileReader reader(file, core::GuestRef<SaveListEntry>(entry).name);
  uint32_t data = 0;
  uint32_t length = 0;
  if (!reader.ReadHeader() || !reader.ReadWords(entry + uint32_t(offsetof(SaveListEntry, words))) ||
      !reader.ReadData(&data, &length)) {
    return false;
  }
  // A target that does not exist is skipped without failing the load: with flags 3 and no current
  // world, the progress block is copied and the result is still true.
  if ((flags & kLoadProgressBlock) != 0 && *script::g_script_globals != 0) {
    orvix::console::GuestMemcpy(*script::g_script_globals, data, kProgressBlockBytes);
  }
  if ((flags & kLoadWorldState) != 0 && *app::kCurrentWorld != 0) {
    const uint32_t world = *app::kCurrentWorld;
    // The data starts with the progress block; what follows it, to the end of the data, is the
    // world state.
    characters::WorldSnapshotRead(world, data + kProgressBlockBytes, length - kProgressBlockBytes);
    characters::WorldSnapshotDiscard(world);
  }
  core::HeapFreeLocked(data);
  return true;
}

// Closes the package and waits for the close, then closes the event.
void PackageCloseWaited(uint32_t manager, uint32_t completion, uint32_t event) {
  // The completion that served the open is used again for the close, so the open must have
  // finished before this runs. The event belongs to that completion and is closed after the wait.
  orvix::console::GuestContentClose(RootName(manager), completion);
  orvix::console::GuestGetOverlappedResult(completion, 0, 1);
  orvix::console::GuestCloseHandle(event);
}

// Ends a polled operation in one place: the completion is disarmed before the state returns to
// idle, from where the next step call may arm it again.
int32_t StepEnd(uint32_t manager, int32_t result) {
  CompletionDisarm(manager);
  Manager(manager).state = kStateIdle;
  return result;
}

}  // namespace

// The two unnamed parameters keep the signature equal to SaveLoadStep's. Results tell the failures
// apart: kSaveLoadFailed (-48) when the package or file could not be opened, kSaveListFailed (-32)
// when the file was opened but is not a whole save.
int32_t SaveLoad(uint32_t manager, int32_t i, uint32_t, uint32_t, int32_t flags) {
  using namespace orvix::console;
  if (!Listed(manager, i)) return kSaveLoadFailed;
  // Completion and record live in this frame, so the function must not return while the console
  // still works on them; hence the blocking waits.
  bridge::GuestStackFrame frame;
  const uint32_t completion = frame.Allocate(sizeof(ContentOverlapped));
  const uint32_t record = frame.Allocate(sizeof(ContentDataRecord));
  if (!EntryRecordFill(manager, i, record, "SaveLoad")) return kSaveLoadFailed;
  const uint32_t event = CompletionArm(completion);
  if (event == 0) return kSaveLoadFailed;
  // Anything but "pending" means no open is under way, so there is nothing to wait for and the
  // event alone is released.
  if (GuestContentCreate(SaveUser(), RootName(manager), record, kContentOpenExisting, 0, 0, completion) !=
      kErrorIoPending) {
    GuestCloseHandle(event);
    return kSaveLoadFailed;
  }
  if (GuestGetOverlappedResult(completion, 0, 1) != 0) {
    PackageCloseWaited(manager, completion, event);
    return kSaveLoadFailed;
  }
  const uint32_t file = SaveFileOpen(manager, ListEntry(manager, uint32_t(i)).name, false);
  if (file == kInvalidHandleValue) {
    PackageCloseWaited(manager, completion, event);
    return kSaveLoadFailed;
  }
  const int32_t result = SaveDataRead(manager, file, i, flags) ? kSaveDone : kSaveListFailed;
  // The file lies inside the package, so its handle is closed before the package is.
  GuestCloseHandle(file);
  PackageCloseWaited(manager, completion, event);
  return result;
}
TARN_GUEST_FUNCTION(SaveLoad);

// One open takes several calls: the first moves the state from 0 to 9 and returns kSaveInProgress
// (2), later ones return 2 until the open is finished, and the last reads the file and leaves the
// state at 0. The caller has to pass the same index and flags each time, since neither is stored.
int32_t SaveLoadStep(uint32_t manager, int32_t i, uint32_t, uint32_t, int32_t flags) {
  SaveManager& m = Manager(manager);
  using namespace orvix::console;
  switch (uint32_t(m.state)) {
    case kStateIdle:
      if (!Listed(manager, i)) return kSaveLoadFailed;
      // Record and completion are the manager's own because they must outlive this call.
      if (!EntryRecordFill(manager, i, ManagerContent(manager), "SaveLoadStep")) return kSaveLoadStepFailed;
      if (CompletionArm(ManagerCompletion(manager)) == 0) return kSaveLoadStepFailed;
      if (GuestContentCreate(SaveUser(), RootName(manager), ManagerContent(manager), kContentOpenExisting, 0, 0,
                             ManagerCompletion(manager)) != kErrorIoPending) {
        return StepEnd(manager, kSaveLoadStepFailed);
      }
      // Set after the open is under way, so a first step that fails leaves the manager idle.
      m.state = 9;
      return kSaveInProgress;
    case 9: {
      if (m.cancel != 0) {
        // The open is waited for: closing a package that is still opening would leave it open.
        if (GuestGetOverlappedResult(ManagerCompletion(manager), 0, 1) == 0) GuestContentClose(RootName(manager), 0);
        return StepEnd(manager, kSaveLoadStepFailed);
      }
      const uint32_t answer = GuestGetOverlappedResult(ManagerCompletion(manager), 0, 0);
      if (answer == kErrorIoIncomplete) return kSaveInProgress;
      if (answer != 0) return StepEnd(manager, kSaveLoadStepFailed);
      // The index is read again: a list changed since the first step is not read past.
      const uint32_t file =
          Listed(manager, i) ? SaveFileOpen(manager, ListEntry(manager, uint32_t(i)).name, false) : kInvalidHandleValue;
      if (file == kInvalidHandleValue) {
        GuestContentClose(RootName(manager), 0);
        return StepEnd(manager, kSaveLoadStepFailed);
      }
      const int32_t result = SaveDataRead(manager, file, i, flags) ? kSaveDone : kSaveLoadStepFailed;
      GuestCloseHandle(file);
      GuestContentClose(RootName(manager), 0);
      return StepEnd(manager, result);
    }
    // The other numbers of the load range 8 to 12 also count as a load in progress. A state of
    // another operation, such as 19 for a delete, reaches the default and gives kSaveBusy.
    case 8:
    case 10:
    case 11:
    case 12:
      return kSaveInProgress;
    default:
      return kSaveBusy;
  }
}
TARN_GUEST_FUNCTION(SaveLoadStep);

// Deletes the package on the device; the entry stays in the list, so later indexes do not shift.
int32_t SaveDelete(uint32_t manager, int32_t i) {
  using namespace orvix::console;
  if (*g_active_user_index < 0 || !Listed(manager, i)) return kSaveDeleteFailed;
  bridge::GuestStackFrame frame;
  const uint32_t completion = frame.Allocate(sizeof(ContentOverlapped));
  const uint32_t record = frame.Allocate(sizeof(ContentDataRecord));
  if (!EntryRecordFill(manager, i, record, "SaveDelete")) return kSaveDeleteFailed;
  const uint32_t event = CompletionArm(completion);
  if (event == 0) return kSaveDeleteFailed;
  const uint32_t issued = GuestContentDelete(SaveUser(), record, completion);
  // An answer given at once is taken as the final result; only a pending delete is waited for.
  const uint32_t answer = issued == kErrorIoPending ? GuestGetOverlappedResult(completion, 0, 1) : issued;
  GuestCloseHandle(event);
  return answer == 0 ? kSaveDone : kSaveDeleteFailed;
}
TARN_GUEST_FUNCTION(SaveDelete);

int32_t SaveDeleteNamed(uint32_t manager, uint32_t name) { return SaveDelete(manager, SaveListFind(manager, name)); }
TARN_GUEST_FUNCTION(SaveDeleteNamed);

// Polled like SaveLoadStep, with state 19 as the waiting state. No file or package is open here,
// so ending needs no close.
int32_t SaveDeleteStep(uint32_t manager, int32_t i) {
  SaveManager& m = Manager(manager);
  using namespace orvix::console;
  switch (uint32_t(m.state)) {
    case kStateIdle:
      if (*g_active_user_index < 0 || !Listed(manager, i)) return kSaveDeleteFailed;
      if (!EntryRecordFill(manager, i, ManagerContent(manager), "SaveDeleteStep")) return kSaveDeleteFailed;
      if (CompletionArm(ManagerCompletion(manager)) == 0) return kSaveDeleteFailed;
      if (GuestContentDelete(SaveUser(), ManagerContent(manager), ManagerCompletion(manager)) != kErrorIoPending) {
        return StepEnd(manager, kSaveDeleteFailed);
      }
      m.state = 19;
      return kSaveInProgress;
    case 19: {
      if (m.cancel != 0) {
        // The wait keeps the manager's record and completion untouched until the console is done
        // with them. Its answer is not used: a cancelled delete reports failure even if the
        // package is gone.
        GuestGetOverlappedResult(ManagerCompletion(manager), 0, 1);
        return StepEnd(manager, kSaveDeleteFailed);
      }
      const uint32_t answer = GuestGetOverlappedResult(ManagerCompletion(manager), 0, 0);
      if (answer == kErrorIoIncomplete) return kSaveInProgress;
      return StepEnd(manager, answer == 0 ? kSaveDone : kSaveDeleteFailed);
    }
    case 18:
    case 20:
    case 21:
    case 22:
      return kSaveInProgress;
    default:
      return kSaveBusy;
  }
}
TARN_GUEST_FUNCTION(SaveDeleteStep);

// Does nothing when idle, so the list survives a cancel without an operation. Otherwise the step
// that owns the current state is called with cancel set: state 9 goes to the load step, 19 to the
// delete step.
void SaveOperationCancel(uint32_t manager) {
  SaveManager& m = Manager(manager);
  const uint32_t state = m.state;
  if (state == kStateIdle) return;
  m.cancel = 1;
  if (state >= kStateRefreshFirst && state <= kStateRefreshLast) {
    SaveClassCall<int32_t>(manager, kSlotListRefreshStep);
  } else if (state >= kStateLoadFirst && state <= kStateLoadLast) {
    // The index and flags are placeholders: in state 9 the cancel branch returns before either is
    // looked at.
    SaveClassCall<int32_t>(manager, kSlotLoadStep, int32_t(0), uint32_t(0), uint32_t(0), int32_t(-1));
  } else if (state >= kStateSaveFirst && state <= kStateSaveLast) {
    SaveClassCall<int32_t>(manager, kSlotWorkerStart, uint32_t(0));
  } else if (state >= kStateDeleteFirst && state <= kStateDeleteLast) {
    SaveClassCall<int32_t>(manager, kSlotDeleteStep, int32_t(0));
  }
  // Reset after the step, or the next operation would end itself at its second call. The list is
  // then emptied, so saves must be listed again before an index is used.
  m.cancel = 0;
  SaveClassCall<void>(manager, kSlotListClear);
}
TARN_GUEST_FUNCTION(SaveOperationCancel);

}  // namespace tarn::save
