// The save manager: the chosen storage device, the content root name, the list of the user's saves
// on it, the words the next save writes and the one polled operation in progress. Script natives
// reach it through its class table; the operations that touch the storage are in save_*.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "bridge/guest_invoke.h"
#include "game/core/short_array.h"
#include "orvix/console/content.h"
#include "orvix/console/system_time.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace tarn::save {

using orvix::be;

// Results of the save operations.
inline constexpr int32_t kSaveDone = 0;
inline constexpr int32_t kSaveInProgress = 2;
inline constexpr int32_t kSaveBusy = -1;          // another polled operation owns the manager
inline constexpr int32_t kSaveListFailed = -32;   // also the synchronous load's format failure
inline constexpr int32_t kSaveLoadFailed = -48;
inline constexpr int32_t kSaveLoadStepFailed = -49;
inline constexpr int32_t kSaveWriteFailed = -65;
inline constexpr int32_t kSaveDeleteFailed = -68;

// Operation state word ranges.
inline constexpr uint32_t kStateIdle = 0;
inline constexpr uint32_t kStateRefreshFirst = 1, kStateRefreshLast = 7;
inline constexpr uint32_t kStateLoadFirst = 8, kStateLoadLast = 12;
inline constexpr uint32_t kStateSaveFirst = 13, kStateSaveLast = 17;
inline constexpr uint32_t kStateDeleteFirst = 18, kStateDeleteLast = 22;

inline constexpr uint32_t kContentRootNameBytes = 11;
inline constexpr uint32_t kSaveListEntryBytes = 28;
inline constexpr uint32_t kEnumerationRecords = 100;
inline constexpr uint32_t kEnumerationBufferBytes = kEnumerationRecords * sizeof(orvix::console::ContentDataRecord);
inline constexpr uint32_t kNoEnumeration = 0xFFFFFFFF;
// The u16 counts of the list and the word arrays: the highest index is one below.
inline constexpr uint32_t kSaveArrayLimit = 0xFFFF;

struct SaveManager {
  be<uint32_t> class_table;
  be<uint32_t> device_id;  // 0: none chosen
  char root_name[kContentRootNameBytes];
  uint8_t reserved19[249];
  core::ShortArray list;   // SaveListEntry
  core::ShortArray words;  // the current word array
  be<uint32_t> state;
  orvix::console::ContentOverlapped completion;
  be<uint32_t> enumeration_buffer;
  orvix::console::ContentDataRecord content;
  be<uint32_t> enumeration_handle;
  be<uint32_t> record_count;
  be<uint32_t> record_index;
  be<uint32_t> worker_thread;
  uint8_t cancel;
  uint8_t reserved645[3];
};
static_assert(offsetof(SaveManager, root_name) == 8);
static_assert(offsetof(SaveManager, list) == 268 && offsetof(SaveManager, words) == 276);
static_assert(offsetof(SaveManager, state) == 284 && offsetof(SaveManager, completion) == 288);
static_assert(offsetof(SaveManager, completion) + offsetof(orvix::console::ContentOverlapped, event) == 300);
static_assert(offsetof(SaveManager, enumeration_buffer) == 316 && offsetof(SaveManager, content) == 320);
static_assert(offsetof(SaveManager, enumeration_handle) == 628 && offsetof(SaveManager, worker_thread) == 640);
static_assert(offsetof(SaveManager, cancel) == 644);
static_assert(sizeof(SaveManager) == 648);

struct SaveListEntry {
  be<uint32_t> device_id;
  uint8_t not_loaded;  // 1 until its header and words were read or written
  uint8_t reserved5[3];
  orvix::console::GuestFileTime write_time;
  be<uint32_t> name;  // heap copy of the wide name, owned
  core::ShortArray words;
};
static_assert(offsetof(SaveListEntry, write_time) == 8 && offsetof(SaveListEntry, name) == 16);
static_assert(offsetof(SaveListEntry, words) == 20);
static_assert(sizeof(SaveListEntry) == kSaveListEntryBytes);

// Class-table positions. Those the save code does not fix follow the script natives' shapes: the
// text results at 5 to 7 (an entry's own name, then its date and time as heap copies) and 22, 23
// (the clock's, heap copies, no argument); the blocking write and the delete take a name that the
// natives at 15 and 20 release after the call.
enum SaveClassSlot : uint32_t {
  kSlotDelete = 0,
  kSlotListRefresh = 1,
  kSlotListRefreshStep = 2,
  kSlotListClear = 3,
  kSlotListCount = 4,
  kSlotListEntryName = 5,
  kSlotListEntryDateText = 6,
  kSlotListEntryTimeText = 7,
  kSlotListEntryWord = 8,
  kSlotWordSet = 11,
  kSlotListFind = 12,
  kSlotLoad = 13,
  kSlotLoadStep = 14,
  kSlotWrite = 15,
  kSlotWorkerStart = 16,
  kSlotListEntryInvalid = 17,
  kSlotDeleteStep = 18,
  kSlotDeleteSave = 20,
  kSlotListContains = 21,
  kSlotClockDateText = 22,
  kSlotClockTimeText = 23,
  kSlotFixedValueA = 26,
  kSlotFixedValueB = 27,
  kSlotDescriptor = 28,
  kSlotOperationCancel = 33,
  kSaveClassSlots = 37,
};

struct SaveClassTable {
  be<uint32_t> slots[kSaveClassSlots];
};

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_save_manager;  // the save manager pointer
extern bridge::PlacedGuestGlobal<int8_t> g_active_user_index;   // ActiveUserIndex: negative without a user
extern bridge::PlacedGuestGlobal<SaveClassTable> g_save_class_table;
extern bridge::PlacedGuestGlobal<SaveClassTable> g_save_base_class_table;

// The storage lock: the save data's collector worker lock, so that no compaction runs while the
// storage worker holds it.
uint32_t StorageLock();
class StorageLockScope {
 public:
  StorageLockScope();
  ~StorageLockScope();
  StorageLockScope(const StorageLockScope&) = delete;
  StorageLockScope& operator=(const StorageLockScope&) = delete;
};

SaveManager& Manager(uint32_t manager);
// A new game-heap block holding the wide text at text with its terminator; 0 without room.
uint32_t WideTextCopy(uint32_t text);
SaveListEntry& ListEntry(uint32_t manager, uint32_t index);

// Engine start-up: the manager in the game heap, its pointer in g_save_manager (0 without room).
void SaveManagerCreate();

int32_t SaveListCount(uint32_t manager);
int32_t SaveListFind(uint32_t manager, uint32_t name);
int32_t SaveListContains(uint32_t manager, uint32_t name);
uint32_t SaveListEntryName(uint32_t manager, int32_t i);
uint32_t SaveListEntryDateText(uint32_t manager, int32_t i);
uint32_t SaveListEntryTimeText(uint32_t manager, int32_t i);
uint32_t SaveClockDateText(uint32_t manager);
uint32_t SaveClockTimeText(uint32_t manager);
uint32_t SaveListEntryInvalid(uint32_t manager, int32_t i);
uint32_t SaveListEntryWord(uint32_t manager, int32_t i, int32_t j);
// Refuses (logged) a negative index, one at or above 0xFFFF, and a word the heap has no room for.
void SaveWordSet(uint32_t manager, int32_t i, uint32_t value);
uint32_t SaveFixedValueA(uint32_t manager);
uint32_t SaveFixedValueB(uint32_t manager);
uint32_t SaveManagerDescriptor(uint32_t manager);
void SaveListClear(uint32_t manager);
uint32_t SaveManagerDelete(uint32_t manager, uint32_t flags);
uint32_t SaveManagerBaseDelete(uint32_t manager, uint32_t flags);
void SaveManagerDestroy(uint32_t manager);
void SaveManagerGcMark(uint32_t manager);

// Appends one entry (not filled) and returns its address; 0 when the list holds 0xFFFF entries or
// the heap has no room. The caller holds the storage lock.
uint32_t SaveListPush(uint32_t manager);
// An entry appended, zeroed, marked not loaded, with a copy of name and device; 0 as above.
uint32_t SaveListAddEntry(uint32_t manager, uint32_t name, uint32_t device_id);
// Sizes a word array to exactly n words (capacity n, count at most n); false without room.
bool WordArrayResize(uint32_t array, uint32_t n);
// Copies n words of source into array, growing it by the doubling rule; false without room.
bool WordArrayAssign(uint32_t array, uint32_t source, uint32_t n);

// Calls position slot of the manager's class table with the manager and args.
template <typename R, typename... Args>
R SaveClassCall(uint32_t manager, SaveClassSlot slot, Args... args) {
  const uint32_t table = Manager(manager).class_table;
  const uint32_t target = orvix::memory::Memory::active()->At<SaveClassTable>(table)->slots[slot];
  return bridge::GuestInvoke<R>(target, manager, args...);
}

}  // namespace tarn::save
