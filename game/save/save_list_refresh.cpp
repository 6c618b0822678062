/*
 * Rebuilds the manager's list of saves from the packages on the chosen device, either in one
 * blocking call or in polled steps. Both ways enumerate the packages, append a list entry per
 * record, open each package under the manager's root name and read the file inside into that last
 * entry. The polled form keeps its handle, buffer, completion and position in the manager between
 * calls, so a started refresh has to be stepped until it stops reporting progress. Both work under
 * the storage lock, and the polled one drops it between steps.
 */
#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/save/save_block.h"
#include "game/save/save_log.h"
#include "game/save/save_manager.h"
#include "game/save/save_operations.h"
#include "game/save/save_storage.h"
#include "orvix/console/content.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/threads.h"

namespace tarn::save {

using orvix::console::ContentDataRecord;
using orvix::console::ContentOverlapped;

namespace {

constexpr uint32_t kRootNameOffset = offsetof(SaveManager, root_name);

uint32_t RootName(uint32_t manager) { return manager + kRootNameOffset; }

// Appends the entry for enumeration record index of records (5.1): its name and device. False
// when the list cannot take it (logged).
bool EntryFromRecord(uint32_t manager, uint32_t records, uint32_t index) {
  // The entry takes the display name because SaveRecordFill puts the wide name there; the file
  // name field holds the narrowed copy.
  const uint32_t record = records + index * uint32_t(sizeof(ContentDataRecord));
  const ContentDataRecord& r = core::GuestRef<ContentDataRecord>(record);
  return SaveListAddEntry(manager, record + uint32_t(offsetof(ContentDataRecord, display_name)), r.device_id) != 0;
}

// Opens the package of record index (open existing) and reads its file into the last entry.
void EntryRead(uint32_t manager, uint32_t records, uint32_t index) {
  const uint32_t record = records + index * uint32_t(sizeof(ContentDataRecord));
  // If the package does not open, the entry stays in the list with its not_loaded mark as it was.
  if (orvix::console::GuestContentCreate(SaveUser(), RootName(manager), record, orvix::console::kContentOpenExisting,
                                         0, 0, 0) != 0) {
    return;
  }
  // Relies on EntryFromRecord having just succeeded: the record's entry is then the last one and
  // the count is at least 1.
  SaveEntryReadFile(manager, uint32_t(Manager(manager).list.count) - 1);
  orvix::console::GuestContentClose(RootName(manager), 0);
}

// The end of a polled refresh: buffer, enumeration and event released, state 0.
int32_t RefreshEnd(uint32_t manager, int32_t result) {
  SaveManager& m = Manager(manager);
  // Each release is guarded and its field reset, so this also serves a start that failed halfway,
  // for example without a buffer.
  if (m.enumeration_buffer != 0) core::HeapFreeLocked(m.enumeration_buffer);
  m.enumeration_buffer = 0;
  if (m.enumeration_handle != kNoEnumeration) orvix::console::GuestCloseHandle(m.enumeration_handle);
  m.enumeration_handle = kNoEnumeration;
  CompletionDisarm(manager);
  m.state = kStateIdle;
  return result;
}

// The cancel of states 2 to 4: the count and index zeroed, everything released.
int32_t RefreshCancel(uint32_t manager) {
  // A pending operation must have been waited for before this point, because its buffer and event
  // are released here.
  SaveManager& m = Manager(manager);
  m.record_count = 0;
  m.record_index = 0;
  return RefreshEnd(manager, kSaveListFailed);
}

// Starting an operation answers kErrorIoPending, while asking for its result answers
// kErrorIoIncomplete, so the two tests are not interchangeable.
bool Pending(uint32_t answer) { return answer == orvix::console::kErrorIoIncomplete; }

}  // namespace

// The sign is lost here, -1 becoming 0xFFFFFFFF, so a test for a missing user has to read
// g_active_user_index itself.
uint32_t SaveUser() { return uint32_t(int32_t(*g_active_user_index)); }

uint32_t ManagerCompletion(uint32_t manager) { return manager + uint32_t(offsetof(SaveManager, completion)); }
uint32_t ManagerContent(uint32_t manager) { return manager + uint32_t(offsetof(SaveManager, content)); }

uint32_t CompletionArm(uint32_t record) {
  // The event is created first, so a failure returns 0 with the record untouched. An event already
  // in the record is overwritten, not closed; CompletionDisarm has to run before the record is
  // armed again.
  const uint32_t event = orvix::console::GuestCreateEvent(0, 0, 0, 0);
  if (event == 0) return 0;
  orvix::console::GuestMemset(record, 0, sizeof(ContentOverlapped));
  core::GuestRef<ContentOverlapped>(record).event = event;
  return event;
}

void CompletionDisarm(uint32_t manager) {
  ContentOverlapped& c = Manager(manager).completion;
  if (c.event != 0) orvix::console::GuestCloseHandle(c.event);
  // Zeroed so that a second disarm does not close the handle twice.
  c.event = 0;
}

uint32_t SaveFileOpen(uint32_t manager, uint32_t name, bool write) {
  bridge::GuestStackFrame frame;
  const uint32_t path = frame.Allocate(kSavePathBytes);
  // The path starts with the manager's root name, so the package must already be open under it.
  // The caller closes the returned handle.
  SavePathBuild(manager, name, path);
  using namespace orvix::console;
  return write ? GuestCreateFile(path, kGenericWrite, 7, 0, kCreateAlways, kFileAttributeNormal, 0)
               : GuestCreateFile(path, kGenericRead, 7, 0, kOpenExisting, kFileAttributeNormal, 0);
}

void SaveEntryReadFile(uint32_t manager, uint32_t index) {
  const uint32_t name = ListEntry(manager, index).name;
  // An unusable name could overrun the path buffer, so such an entry is left unread.
  if (!SaveNameUsable(name, "SaveListRefresh")) return;
  const uint32_t file = SaveFileOpen(manager, name, false);
  if (file == orvix::console::kInvalidHandleValue) return;
  const uint32_t entry = Manager(manager).list.data + index * kSaveListEntryBytes;
  // Taken before the contents are checked, so an entry whose file turns out damaged still gets its
  // write time.
  orvix::console::GuestGetFileTime(file, 0, 0, entry + uint32_t(offsetof(SaveListEntry, write_time)));
  bool whole = false;
  {
    // The inner block ends the reader, and with it its guest stack frame, before the file is
    // closed.
    SaveFileReader reader(file, name);
    whole = reader.ReadHeader() && reader.ReadWords(entry + uint32_t(offsetof(SaveListEntry, words)));
  }
  orvix::console::GuestCloseHandle(file);
  // Cleared once both header and words were read. The progress and world data are not looked at,
  // so this does not vouch for them.
  if (whole) ListEntry(manager, index).not_loaded = 0;
}

int32_t SaveListRefresh(uint32_t manager) {
  if (*g_active_user_index < 0) return kSaveListFailed;
  StorageLockScope lock;
  SaveManager& m = Manager(manager);
  // The manager's own clear runs while the count still tells how many entries there are; the count
  // is zeroed after it.
  if (m.list.count != 0) SaveClassCall<void>(manager, kSlotListClear);
  m.list.count = 0;
  if (m.device_id == 0) return kSaveListFailed;
  bridge::GuestStackFrame frame;
  const uint32_t handle = frame.Allocate(4);
  const uint32_t count = frame.Allocate(4);
  if (orvix::console::GuestContentCreateEnumerator(SaveUser(), m.device_id, orvix::console::kContentTypeSavedGame, 0,
                                                   kEnumerationRecords, 0, handle) != 0) {
    return kSaveListFailed;
  }
  const uint32_t enumeration = core::GuestRef<be<uint32_t>>(handle);
  const uint32_t records = frame.Allocate(kEnumerationBufferBytes);
  if (orvix::console::GuestEnumerate(enumeration, records, kEnumerationBufferBytes, count, 0) == 0) {
    // The reported count is capped at the number of records asked for, so the loop stays inside
    // the buffer.
    const uint32_t n = std::min<uint32_t>(core::GuestRef<be<uint32_t>>(count), kEnumerationRecords);
    for (uint32_t i = 0; i < n; ++i) {
      if (EntryFromRecord(manager, records, i)) EntryRead(manager, records, i);
    }
  }
  orvix::console::GuestCloseHandle(enumeration);
  // Reached after a failed enumeration too, in which case the list is simply empty.
  return kSaveDone;
}
TARN_GUEST_FUNCTION(SaveListRefresh);

int32_t SaveListRefreshStep(uint32_t manager) {
  StorageLockScope lock;
  SaveManager& m = Manager(manager);
  using namespace orvix::console;
  // Each call does one step. With two packages that open asynchronously and no waiting, the states
  // run 0, 2, 3, 4, 3, 4, 3, 5 and the eighth call returns kSaveDone. Every extra poll of an
  // unfinished operation adds a call.
  switch (uint32_t(m.state)) {
    case kStateIdle: {
      if (*g_active_user_index < 0) return kSaveListFailed;
      if (m.list.count != 0) SaveClassCall<void>(manager, kSlotListClear);
      m.list.count = 0;
      if (m.device_id == 0) return kSaveListFailed;
      // The handle is written straight into the manager, because it has to outlive this call.
      const uint32_t handle_word = manager + uint32_t(offsetof(SaveManager, enumeration_handle));
      if (GuestContentCreateEnumerator(SaveUser(), m.device_id, kContentTypeSavedGame, 0, kEnumerationRecords, 0,
                                       handle_word) != 0) {
        return kSaveListFailed;
      }
      if (CompletionArm(ManagerCompletion(manager)) == 0) {
        // Without an event there is nothing for RefreshEnd to disarm, so the enumerator alone is
        // closed here; the state is still idle.
        GuestCloseHandle(m.enumeration_handle);
        m.enumeration_handle = kNoEnumeration;
        return kSaveListFailed;
      }
      m.enumeration_buffer = core::NewLocked(kEnumerationBufferBytes);
      // If the buffer is missing or the enumeration did not go pending, RefreshEnd releases
      // whatever was obtained so far.
      if (m.enumeration_buffer != 0 &&
          GuestEnumerate(m.enumeration_handle, m.enumeration_buffer, kEnumerationBufferBytes, 0,
                         ManagerCompletion(manager)) == kErrorIoPending) {
        m.state = 2;
        return kSaveInProgress;
      }
      return RefreshEnd(manager, kSaveListFailed);
    }
    // No case of this switch sets 1 or 7, so a step leaves these states alone and reports
    // progress.
    case 1:
    case 7:
      return kSaveInProgress;
    case 2: {
      if (m.cancel != 0) {
        // Waits for the enumeration to finish, since it may still be writing into the buffer that
        // the cancel frees.
        GuestGetOverlappedResult(ManagerCompletion(manager), 0, 1);
        return RefreshCancel(manager);
      }
      m.record_count = 0;
      m.record_index = 0;
      const uint32_t answer =
          GuestGetOverlappedResult(ManagerCompletion(manager), manager + uint32_t(offsetof(SaveManager, record_count)), 0);
      if (Pending(answer)) return kSaveInProgress;
      // Capped before state 3 uses the count to index the buffer.
      if (m.record_count > kEnumerationRecords) m.record_count = kEnumerationRecords;
      // Any finished answer other than 0 goes to state 6, so the failure is reported by the next
      // step, not by this one.
      m.state = answer != 0 ? 6 : 3;
      return kSaveInProgress;
    }
    case 3: {
      if (m.cancel != 0) return RefreshCancel(manager);
      // Also ends an enumeration of no records: index 0 against count 0 goes straight to state 5.
      if (m.record_index >= m.record_count) {
        m.state = 5;
        return kSaveInProgress;
      }
      if (!EntryFromRecord(manager, m.enumeration_buffer, m.record_index)) {
        // A record the list could not take is passed over, and its package is not opened.
        m.record_index = m.record_index + 1;
        return kSaveInProgress;
      }
      // The completion is reused for each package. Its event must survive the clearing, or the
      // handle would be lost and CompletionDisarm could not close it.
      const uint32_t event = m.completion.event;
      GuestMemset(ManagerCompletion(manager), 0, sizeof(ContentOverlapped));
      m.completion.event = event;
      const uint32_t record = m.enumeration_buffer + m.record_index * uint32_t(sizeof(ContentDataRecord));
      if (GuestContentCreate(SaveUser(), RootName(manager), record, kContentOpenExisting, 0, 0,
                             ManagerCompletion(manager)) == kErrorIoPending) {
        m.state = 4;
      } else {
        // An open that did not go pending is skipped; the entry added above stays in the list
        // without its file having been read.
        m.record_index = m.record_index + 1;
      }
      return kSaveInProgress;
    }
    case 4: {
      if (m.cancel != 0) {
        // The open must finish before the package can be closed and the completion released, hence
        // the waiting form.
        GuestGetOverlappedResult(ManagerCompletion(manager), 0, 1);
        GuestContentClose(RootName(manager), 0);
        return RefreshCancel(manager);
      }
      const uint32_t answer = GuestGetOverlappedResult(ManagerCompletion(manager), 0, 0);
      if (Pending(answer)) return kSaveInProgress;
      if (answer == 0) {
        // State 3 appended this record's entry before starting the open, so it is the last in the
        // list.
        SaveEntryReadFile(manager, uint32_t(m.list.count) - 1);
        GuestContentClose(RootName(manager), 0);
      }
      // Advances after a failed open as well; otherwise state 3 would add and open the same record
      // again and again.
      m.record_index = m.record_index + 1;
      m.state = 3;
      return kSaveInProgress;
    }
    case 5:
      return RefreshEnd(manager, kSaveDone);
    case 6:
      return RefreshEnd(manager, kSaveListFailed);
    default:
      // Any other state value means the manager is occupied with something that is not a list
      // refresh, so nothing is touched.
      return kSaveBusy;
  }
}
TARN_GUEST_FUNCTION(SaveListRefreshStep);

}  // namespace tarn::save
