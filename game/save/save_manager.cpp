/*
 * Creates the one save manager, answers questions about its save list, keeps the words for the
 * next save and gives its memory back. SaveManagerCreate has to run first, since it fills the
 * class tables through which SaveClassCall finds its targets. The list, each entry's name and
 * words, and the manager's own words are separate game-heap blocks: SaveListClear and
 * SaveManagerDestroy free them, and SaveManagerGcMark passes their addresses to the collector.
 * Queries by index check it under the storage lock and answer a neutral value when it is outside
 * the list.
 */
#include "game/save/save_manager.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/locale.h"
#include "game/save/save_block.h"
#include "game/save/save_log.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/system_time.h"
#include "orvix/log.h"

namespace tarn::save {

bridge::PlacedGuestGlobal<be<uint32_t>> g_save_manager{"save.manager"};
bridge::PlacedGuestGlobal<int8_t> g_active_user_index{"save.active_user_index"};
bridge::PlacedGuestGlobal<SaveClassTable> g_save_class_table{"save.class_table"};
bridge::PlacedGuestGlobal<SaveClassTable> g_save_base_class_table{"save.base_class_table"};

namespace {

// The save manager's descriptor: a constant of the image data that scripts only pass on.
bridge::PlacedGuestGlobal<be<uint32_t>> g_save_descriptor{"save.descriptor"};
constexpr uint32_t kSaveDescriptorValue = 0x6B763773;  // "kv7s"
constexpr uint32_t kFixedValueA = 50000;
constexpr uint32_t kFixedValueB = 4096;
constexpr uint32_t kStorageLockIndex = 1;  // GcWorkerLocks: system messages, save data, sound loader

// SaveClassCall jumps to whatever address a slot holds, so a function added to the class needs its
// line here. The parameters must match what callers of that slot pass, as nothing checks them.
void ClassTablesFill() {
  SaveClassTable& t = *g_save_class_table;
  t.slots[kSlotDelete] = TARN_GUEST_ADDRESS(SaveManagerDelete);
  t.slots[kSlotListRefresh] = TARN_GUEST_ADDRESS(SaveListRefresh);
  t.slots[kSlotListRefreshStep] = TARN_GUEST_ADDRESS(SaveListRefreshStep);
  t.slots[kSlotListClear] = TARN_GUEST_ADDRESS(SaveListClear);
  t.slots[kSlotListCount] = TARN_GUEST_ADDRESS(SaveListCount);
  t.slots[kSlotWrite] = TARN_GUEST_ADDRESS(SaveWrite);
  // This slot takes a name, whereas kSlotDeleteStep below takes a list index.
  t.slots[kSlotDeleteSave] = TARN_GUEST_ADDRESS(SaveDeleteNamed);
  t.slots[kSlotListEntryWord] = TARN_GUEST_ADDRESS(SaveListEntryWord);
  t.slots[kSlotWordSet] = TARN_GUEST_ADDRESS(SaveWordSet);
  t.slots[kSlotListFind] = TARN_GUEST_ADDRESS(SaveListFind);
  t.slots[kSlotLoad] = TARN_GUEST_ADDRESS(SaveLoad);
  t.slots[kSlotLoadStep] = TARN_GUEST_ADDRESS(SaveLoadStep);
  t.slots[kSlotWorkerStart] = TARN_GUEST_ADDRESS(StorageWorkerStart);
  t.slots[kSlotListEntryInvalid] = TARN_GUEST_ADDRESS(SaveListEntryInvalid);
  t.slots[kSlotDeleteStep] = TARN_GUEST_ADDRESS(SaveDeleteStep);
  t.slots[kSlotListContains] = TARN_GUEST_ADDRESS(SaveListContains);
  t.slots[kSlotClockDateText] = TARN_GUEST_ADDRESS(SaveClockDateText);
  t.slots[kSlotClockTimeText] = TARN_GUEST_ADDRESS(SaveClockTimeText);
  t.slots[kSlotFixedValueA] = TARN_GUEST_ADDRESS(SaveFixedValueA);
  t.slots[kSlotFixedValueB] = TARN_GUEST_ADDRESS(SaveFixedValueB);
  t.slots[kSlotDescriptor] = TARN_GUEST_ADDRESS(SaveManagerDescriptor);
  t.slots[kSlotListEntryName] = TARN_GUEST_ADDRESS(SaveListEntryName);
  t.slots[kSlotListEntryDateText] = TARN_GUEST_ADDRESS(SaveListEntryDateText);
  t.slots[kSlotListEntryTimeText] = TARN_GUEST_ADDRESS(SaveListEntryTimeText);
  t.slots[kSlotOperationCancel] = TARN_GUEST_ADDRESS(SaveOperationCancel);
  // The base table gets its own delete, which frees no list or words; SaveManagerDestroy switches
  // to it once those are gone.
  g_save_base_class_table->slots[kSlotDelete] = TARN_GUEST_ADDRESS(SaveManagerBaseDelete);
  *g_save_descriptor = kSaveDescriptorValue;
}

// Callers hold the storage lock, so the count cannot shrink between this check and the use of the
// entry.
bool InList(uint32_t manager, int32_t i) { return i >= 0 && i < int32_t(uint32_t(Manager(manager).list.count)); }

// FileTimeToText into a local buffer, as a date or as a time of day, copied into a new block.
uint32_t FileTimeText(uint32_t time, bool date) {
  // The buffer ends with this frame, which is why the text is returned as a heap copy.
  // FormatDateTime gets 0 for the text that is not wanted.
  bridge::GuestStackFrame frame;
  const uint32_t buffer = frame.Allocate(core::kDateTextUnits * 2);
  core::FormatDateTime(time, date ? buffer : 0, date ? 0 : buffer);
  return WideTextCopy(buffer);
}

// Gives the address of the time, not its value, as FormatDateTime expects. For entry 2 that is the
// list's data plus 2 * 28 + 8 = 64.
uint32_t EntryTime(uint32_t manager, int32_t i) {
  return Manager(manager).list.data + uint32_t(i) * kSaveListEntryBytes + uint32_t(offsetof(SaveListEntry, write_time));
}

uint32_t ClockText(bool date) {
  bridge::GuestStackFrame frame;
  const uint32_t now = frame.Allocate(sizeof(orvix::console::GuestFileTime));
  orvix::console::GuestGetSystemTimeAsFileTime(now);
  return FileTimeText(now, date);
}

// Clearing the fields makes a second call find data 0 and free nothing. It fits the entry list
// too, as the element size plays no part.
void WordArrayFree(core::ShortArray& a) {
  if (a.data != 0) core::HeapFreeLocked(a.data);
  a.data = 0;
  a.capacity = 0;
  a.count = 0;
}

}  // namespace

// Counts the terminator: "ab" takes (2 + 1) * 2 = 6 bytes. The block belongs to the caller.
uint32_t WideTextCopy(uint32_t text) {
  const uint32_t bytes = (orvix::console::GuestWcslen(text) + 1) * 2;
  const uint32_t copy = core::NewLocked(bytes);
  if (copy != 0) orvix::console::GuestMemcpy(copy, text, bytes);
  return copy;
}

uint32_t StorageLock() { return core::GcWorkerLock(kStorageLockIndex); }
// A thread that already holds this critical section can enter it again, so a function that locks
// may be called from a locked caller.
StorageLockScope::StorageLockScope() { orvix::console::RtlEnterCriticalSection(StorageLock()); }
StorageLockScope::~StorageLockScope() { orvix::console::RtlLeaveCriticalSection(StorageLock()); }

SaveManager& Manager(uint32_t manager) { return core::GuestRef<SaveManager>(manager); }

// Does not check the index. The reference points into the list block, so it is good until the list
// grows or is moved.
SaveListEntry& ListEntry(uint32_t manager, uint32_t index) {
  return core::GuestRef<SaveListEntry>(Manager(manager).list.data + index * kSaveListEntryBytes);
}

void SaveManagerCreate() {
  ClassTablesFill();
  SaveBlockConstantsWrite();
  const uint32_t manager = core::NewLocked(sizeof(SaveManager));
  *g_save_manager = manager;
  // The global has already been set to 0 here, and the class tables stay filled.
  if (manager == 0) {
    ORVIX_LOG_ERROR(SaveLog(), "SaveManagerCreate: no room for the save manager");
    return;
  }
  // Zero is the starting state of the fields: idle, no device chosen, empty arrays, no cancel. It
  // must come before the class table and root name are written.
  orvix::console::GuestMemset(manager, 0, sizeof(SaveManager));
  SaveManager& m = Manager(manager);
  m.class_table = g_save_class_table.address();
  orvix::console::GuestMemcpy(manager + uint32_t(offsetof(SaveManager, root_name)), SaveRootNameText(),
                              kContentRootNameBytes);
}
TARN_GUEST_FUNCTION(SaveManagerCreate);

int32_t SaveListCount(uint32_t manager) {
  StorageLockScope lock;
  return int32_t(uint32_t(Manager(manager).list.count));
}
TARN_GUEST_FUNCTION(SaveListCount);

// The first match wins if a name is listed twice, and upper and lower case differ. The lock ends
// with the call, so the index holds just until the list next changes.
int32_t SaveListFind(uint32_t manager, uint32_t name) {
  StorageLockScope lock;
  const uint32_t count = Manager(manager).list.count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry_name = ListEntry(manager, i).name;
    // An entry without a name is passed over, as there is no text at address 0 to compare.
    if (entry_name != 0 && orvix::console::GuestWcscmp(entry_name, name) == 0) return int32_t(i);
  }
  return -1;
}
TARN_GUEST_FUNCTION(SaveListFind);

int32_t SaveListContains(uint32_t manager, uint32_t name) { return SaveListFind(manager, name) != -1 ? 1 : 0; }
TARN_GUEST_FUNCTION(SaveListContains);

// Returns the entry's own block, not a copy: the caller must not free it, and SaveListClear ends
// its life. The date and time texts below are new blocks instead.
uint32_t SaveListEntryName(uint32_t manager, int32_t i) {
  StorageLockScope lock;
  return InList(manager, i) ? uint32_t(ListEntry(manager, uint32_t(i)).name) : 0;
}
TARN_GUEST_FUNCTION(SaveListEntryName);

uint32_t SaveListEntryDateText(uint32_t manager, int32_t i) {
  StorageLockScope lock;
  return InList(manager, i) ? FileTimeText(EntryTime(manager, i), true) : 0;
}
TARN_GUEST_FUNCTION(SaveListEntryDateText);

uint32_t SaveListEntryTimeText(uint32_t manager, int32_t i) {
  StorageLockScope lock;
  return InList(manager, i) ? FileTimeText(EntryTime(manager, i), false) : 0;
}
TARN_GUEST_FUNCTION(SaveListEntryTimeText);

uint32_t SaveClockDateText(uint32_t) { return ClockText(true); }
TARN_GUEST_FUNCTION(SaveClockDateText);

uint32_t SaveClockTimeText(uint32_t) { return ClockText(false); }
TARN_GUEST_FUNCTION(SaveClockTimeText);

// An index outside the list answers 1, the same as an entry whose header and words were not read.
uint32_t SaveListEntryInvalid(uint32_t manager, int32_t i) {
  StorageLockScope lock;
  return InList(manager, i) ? ListEntry(manager, uint32_t(i)).not_loaded : 1;
}
TARN_GUEST_FUNCTION(SaveListEntryInvalid);

uint32_t SaveListEntryWord(uint32_t manager, int32_t i, int32_t j) {
  StorageLockScope lock;
  if (!InList(manager, i)) return 0;
  const core::ShortArray& words = ListEntry(manager, uint32_t(i)).words;
  // The bound is the capacity, not the count: with count 5 and capacity 8, index 6 is read from
  // the block and index 8 gives 0.
  if (j < 0 || j >= int32_t(uint32_t(words.capacity))) return 0;
  return core::GuestRef<be<uint32_t>>(words.data + uint32_t(j) * 4);
}
TARN_GUEST_FUNCTION(SaveListEntryWord);

// Setting past the end grows the array and fills the gap: with count 2, index 5 makes n 6, zeroes
// words 2 to 4, sets the count to 6 and writes word 5. An index below the count just replaces its
// word.
void SaveWordSet(uint32_t manager, int32_t i, uint32_t value) {
  // The count is 16 bits: index 0xFFFF would need a count of 0x10000.
  if (i < 0 || uint32_t(i) >= kSaveArrayLimit) {
    ORVIX_LOG_WARN(SaveLog(), "SaveWordSet: word index {} refused: the word array holds at most {} words", i,
                   kSaveArrayLimit);
    return;
  }
  StorageLockScope lock;
  const uint32_t array = manager + uint32_t(offsetof(SaveManager, words));
  core::ShortArray& a = core::GuestRef<core::ShortArray>(array);
  const uint32_t n = uint32_t(i) + 1;
  // Here a refers to the array's fields in the manager, so a.data below is the block as it is
  // after the resize.
  if (a.capacity < n && !core::ShortArrayResize(array, uint16_t(n), 4)) {
    ORVIX_LOG_ERROR(SaveLog(), "SaveWordSet: no room for {} words", n);
    return;
  }
  if (uint32_t(i) >= a.count) {
    for (uint32_t k = a.count; k < uint32_t(i); ++k) core::GuestRef<be<uint32_t>>(a.data + k * 4) = 0;
    a.count = uint16_t(n);
  }
  core::GuestRef<be<uint32_t>>(a.data + uint32_t(i) * 4) = value;
}
TARN_GUEST_FUNCTION(SaveWordSet);

uint32_t SaveFixedValueA(uint32_t) { return kFixedValueA; }
TARN_GUEST_FUNCTION(SaveFixedValueA);
uint32_t SaveFixedValueB(uint32_t) { return kFixedValueB; }
TARN_GUEST_FUNCTION(SaveFixedValueB);
// Scripts get the address of the descriptor word, not the word itself.
uint32_t SaveManagerDescriptor(uint32_t) { return g_save_descriptor.address(); }
TARN_GUEST_FUNCTION(SaveManagerDescriptor);

// Empties from the last entry down and lowers the count after the entry's blocks are freed, so the
// entries still counted keep valid addresses. The list block itself stays for reuse;
// SaveManagerDestroy frees it.
void SaveListClear(uint32_t manager) {
  StorageLockScope lock;
  core::ShortArray& list = Manager(manager).list;
  while (list.count != 0) {
    SaveListEntry& e = ListEntry(manager, uint32_t(list.count) - 1);
    if (e.words.data != 0) WordArrayFree(e.words);
    e.device_id = 0;
    if (e.name != 0) {
      core::HeapFreeLocked(e.name);
      e.name = 0;
    }
    e.not_loaded = 1;
    list.count = uint16_t(list.count - 1);
  }
}
TARN_GUEST_FUNCTION(SaveListClear);

uint32_t SaveListPush(uint32_t manager) {
  return core::ShortArrayAppend(manager + uint32_t(offsetof(SaveManager, list)), kSaveListEntryBytes);
}

uint32_t SaveListAddEntry(uint32_t manager, uint32_t name, uint32_t device_id) {
  // Copied before the list grows, so that running out of room leaves no nameless entry behind. If
  // the push then fails, the copy has no owner and is freed here.
  const uint32_t copy = WideTextCopy(name);
  if (copy == 0) {
    ORVIX_LOG_ERROR(SaveLog(), "SaveListAddEntry: no room for a name");
    return 0;
  }
  const uint32_t entry = SaveListPush(manager);
  if (entry == 0) {
    core::HeapFreeLocked(copy);
    return 0;
  }
  // The appended slot may hold old bytes, and a stale words address would later be freed as if it
  // were the entry's.
  orvix::console::GuestMemset(entry, 0, kSaveListEntryBytes);
  SaveListEntry& e = core::GuestRef<SaveListEntry>(entry);
  e.not_loaded = 1;
  e.name = copy;
  e.device_id = device_id;
  return entry;
}

bool WordArrayResize(uint32_t array, uint32_t n) {
  core::ShortArray& a = core::GuestRef<core::ShortArray>(array);
  if (n == 0) {
    WordArrayFree(a);
    return true;
  }
  // The limit is tested before the cast: 0x10000 would otherwise become 0.
  return n <= kSaveArrayLimit && core::ShortArrayResize(array, uint16_t(n), 4);
}

// Never lowers the count: with count 5 and n 3, words 0 to 2 are replaced while 3 and 4 stay. A
// caller that wants exactly n words sizes the array first.
bool WordArrayAssign(uint32_t array, uint32_t source, uint32_t n) {
  core::ShortArray& a = core::GuestRef<core::ShortArray>(array);
  if (n > kSaveArrayLimit) return false;
  if (n >= a.count) {
    // Kept from before the growth to know where the new part starts: going from 4 to 8 words
    // clears 16 bytes from offset 16.
    const uint32_t capacity = a.capacity;
    if (n != 0 && !core::ShortArrayGrow(array, uint16_t(n), 4)) return false;
    // Readers bound word indexes by the capacity: the grown words read 0, not old heap bytes.
    if (a.capacity > capacity) orvix::console::GuestMemset(a.data + capacity * 4, 0, (a.capacity - capacity) * 4);
    a.count = uint16_t(n);
  }
  // The source's data address is read here, after the growth, rather than being carried across the
  // allocation.
  if (n != 0) orvix::console::GuestMemcpy(a.data, core::GuestRef<core::ShortArray>(source).data, n * 4);
  return true;
}

// Does not free the manager itself. The full class table is set first because the clear is called
// through it, and the entries must be emptied before the list block goes, since their names and
// words are reached through it.
void SaveManagerDestroy(uint32_t manager) {
  SaveManager& m = Manager(manager);
  m.class_table = g_save_class_table.address();
  SaveClassCall<void>(manager, kSlotListClear);
  WordArrayFree(m.list);
  WordArrayFree(m.words);
  m.class_table = g_save_base_class_table.address();
}

// Bit 0 of flags also frees the manager's block. The address returned then no longer names a live
// object.
uint32_t SaveManagerDelete(uint32_t manager, uint32_t flags) {
  SaveManagerDestroy(manager);
  if ((flags & 1) != 0) core::HeapFreeLocked(manager);
  return manager;
}
TARN_GUEST_FUNCTION(SaveManagerDelete);

uint32_t SaveManagerBaseDelete(uint32_t manager, uint32_t flags) {
  Manager(manager).class_table = g_save_base_class_table.address();
  if ((flags & 1) != 0) core::HeapFreeLocked(manager);
  return manager;
}
TARN_GUEST_FUNCTION(SaveManagerBaseDelete);

// Each heap address the manager owns needs a line here, or it would keep pointing to the old place
// after a move. The list's address goes first because ListEntry reads the entries through it.
void SaveManagerGcMark(uint32_t manager) {
  if (!core::GcVisitObject(manager)) return;
  SaveManager& m = Manager(manager);
  core::GcRelocateField(m.list.data);
  for (uint32_t i = 0; i < m.list.count; ++i) {
    SaveListEntry& e = ListEntry(manager, i);
    core::GcRelocateField(e.name);
    core::GcRelocateField(e.words.data);
  }
  core::GcRelocateField(m.words.data);
  // A polled refresh's buffer is only the manager's.
  core::GcRelocateField(m.enumeration_buffer);
}

}  // namespace tarn::save
