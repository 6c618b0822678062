/*
 * Turns console notifications into table entries that KeyTableFind looks up by kind.
 * SystemNotifyInit builds the table and its listener, SystemNotifyPump drops the previous event
 * and takes at most one new notification, and SystemNotifyShutdown releases the storage. They meet
 * in g_key_table: while it is 0, the pump, the lookup and the shutdown simply return. Structures
 * that the system or the vector code must reach by guest address are placed in a GuestStackFrame.
 */
#include "game/core/system_notify.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/notifications.h"

namespace tarn::core {

using orvix::be;

bridge::PlacedGuestGlobal<be<uint32_t>> g_key_table{"core.key_table"};
bridge::PlacedGuestGlobal<uint8_t> g_system_notify_flag{"core.system_notify_flag"};
bridge::PlacedGuestGlobal<uint8_t> g_system_ui_showing{"core.system_ui_showing"};

namespace {

constexpr uint32_t kNoListener = 0xFFFFFFFF;
constexpr uint32_t kEventFlagCount = 4;

// The hand-over tag that opens the launch data.
constexpr char kHandOverTag[kLaunchTagSize] = {'T', 'A', 'R', 'N', '-', 'H', 'A', 'N',
                                               'D', 'O', 'V', 'E', 'R', '-', '0', '1'};

// The hand-over buffer: the tag, then the record that the system returned.
struct LaunchData {
  char tag[kLaunchTagSize];
  uint8_t record[kHandOverRecordSize];
};
// The sizes must add up, 16 bytes of tag and 84 of record making 100, because the buffer is handed
// over as one block.
static_assert(offsetof(LaunchData, record) == 16 && sizeof(LaunchData) == kLaunchDataSize);
// Where the returned record holds its title identifier.
constexpr uint32_t kRecordTitleIdOffset = 16;

// XNotifyGetNext writes both words through guest addresses, so they share one frame local and are
// addressed by offset.
struct Pending {
  be<uint32_t> id;
  be<uint32_t> parameter;
};

KeyTable& Table(uint32_t table) { return GuestRef<KeyTable>(table); }

SystemEvent WordEvent(uint32_t kind, uint32_t p) {
  SystemEvent e{};
  e.kind = kind;
  e.value.word = p;
  return e;
}

// Byte i = bit i of p.
SystemEvent BitFlagsEvent(uint32_t kind, uint32_t p) {
  SystemEvent e{};
  e.kind = kind;
  // For example, p = 5 gives the flags 1, 0, 1, 0; bits above 3 are ignored.
  for (uint32_t i = 0; i < kEventFlagCount; ++i) e.value.flags[i] = uint8_t((p >> i) & 1);
  return e;
}

// Byte i = 1 when p = i.
SystemEvent IndexFlagsEvent(uint32_t kind, uint32_t p) {
  SystemEvent e{};
  e.kind = kind;
  // For example, p = 2 gives 0, 0, 1, 0, and a p of 4 or more leaves all four flags 0.
  for (uint32_t i = 0; i < kEventFlagCount; ++i) e.value.flags[i] = uint8_t(p == i);
  return e;
}

// PairVectorPush16 takes its item by guest address, so the event is first copied into the frame.
// If the storage cannot grow, the event is dropped and nothing is reported to the caller.
void AppendEvent(uint32_t table, const SystemEvent& event, bridge::GuestStackFrame& frame) {
  auto item = frame.Local<SystemEvent>();
  *item = event;
  PairVectorPush16(table + offsetof(KeyTable, events), item.address());
}

// Stores the launch data of a hand-over when the system's record is this title's; true then.
bool StoreHandOverLaunchData(uint32_t p, bridge::GuestStackFrame& frame) {
  auto buffer = frame.Local<LaunchData>();
  orvix::console::GuestMemset(buffer.address(), 0, kLaunchDataSize);
  const uint32_t record = buffer.address() + offsetof(LaunchData, record);
  // The system fills the record part directly, leaving the first 16 bytes for the tag. A result
  // other than 0 means no launch data and no event.
  if (orvix::console::GuestMsgCallWithBuffer(p, record) != 0) return false;
  // The title identifier sits 16 bytes into the record, which is byte 32 of the whole buffer. A
  // record for another title is ignored.
  if (GuestRef<be<uint32_t>>(record + kRecordTitleIdOffset) != kGameTitleId) return false;
  std::memcpy(buffer->tag, kHandOverTag, kLaunchTagSize);
  orvix::console::XamLoaderSetLaunchData(buffer.address(), kLaunchDataSize);
  return true;
}

// The online start-up and cleanup bracket the request, and the cleanup runs whether or not the
// launch data was stored. The event is appended only on success, so finding kind 5 means the
// launch data is already set.
void HandOver(uint32_t table, uint32_t p, bridge::GuestStackFrame& frame) {
  const SystemEvent event = IndexFlagsEvent(5, p);
  orvix::console::GuestOnlineStartup();
  if (StoreHandOverLaunchData(p, frame)) AppendEvent(table, event, frame);
  orvix::console::GuestOnlineCleanup();
}

void MediaChanged(bridge::GuestStackFrame& frame) {
  auto state = frame.Local<be<uint32_t>>();
  orvix::console::GuestSystemStateQuery(state.address());
  // The sound groups follow the state once the sound front end keeps a manager.
  ORVIX_LOG_DEBUG(CoreLog(), "SystemNotifyPump: system state {} (no sound manager to switch)", uint32_t(*state));
}

}  // namespace

void SystemNotifyInit() {
  // A second call keeps the existing table and its listener.
  if (*g_key_table != 0) return;
  uint32_t table = 0;
  {
    HeapLockScope lock;
    table = HeapNew(sizeof(KeyTable));
  }
  if (table == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "SystemNotifyInit: no room for the notification table");
    return;
  }
  KeyTable& t = Table(table);
  t.listener = 0;
  // Stays 0 until the set-up below is finished; SystemNotifyShutdown frees event storage only when
  // it is set.
  t.ready = 0;
  *g_key_table = table;
  const uint32_t listener = orvix::console::GuestNotifyCreateListener(kNotifyListenerAreas);
  // A failed listener is stored as 0, the value that SystemNotifyPump tests before it polls.
  t.listener = (listener == kNoListener) ? 0 : listener;
  t.events = {0, 0, 0};
  const uint32_t data = HeapReallocLocked(0, kNotifyEventCapacity * sizeof(SystemEvent));
  // Missing storage does not stop the set-up: the vector stays at capacity 0, and the first append
  // grows it to 1 item.
  if (data != 0) {
    t.events.data = data;
    t.events.capacity = uint16_t(kNotifyEventCapacity);
  }
  t.ready = 1;
}
TARN_GUEST_FUNCTION(SystemNotifyInit);

void SystemNotifyPump() {
  const uint32_t table = *g_key_table;
  if (table == 0) return;
  KeyTable& t = Table(table);
  // Cleared before the listener test, so an event never outlives its frame even without a
  // listener. The storage is kept for reuse.
  t.events.count = 0;
  if (t.listener == 0) return;
  bridge::GuestStackFrame frame;
  auto pending = frame.Local<Pending>();
  const uint32_t at = pending.address();
  // The 0 filter accepts any notification id, and a result of 0 means that none is waiting.
  // Further notifications are left for later calls.
  if (orvix::console::XNotifyGetNext(t.listener, 0, at + offsetof(Pending, id), at + offsetof(Pending, parameter)) == 0) {
    return;
  }
  const uint32_t id = pending->id;
  const uint32_t p = pending->parameter;
  switch (id) {
    case kNotifySignInChanged:
      *g_system_notify_flag = uint8_t(p == 1);
      AppendEvent(table, WordEvent(0, p), frame);
      break;
    case kNotifyStorageDevicesChanged: AppendEvent(table, BitFlagsEvent(1, p), frame); break;
    case kNotifyUiShown:
      *g_system_ui_showing = p != 0 ? 1 : 0;
      AppendEvent(table, WordEvent(2, p), frame);
      break;
    case kNotifyControllerChanged: AppendEvent(table, BitFlagsEvent(3, p), frame); break;
    case kNotifyLiveLinkChanged: AppendEvent(table, WordEvent(4, p), frame); break;
    case kNotifyHandOver: HandOver(table, p, frame); break;
    case kNotifyMediaChanged: MediaChanged(frame); break;
    default: break;
  }
}
TARN_GUEST_FUNCTION(SystemNotifyPump);

void SystemNotifyShutdown() {
  const uint32_t table = *g_key_table;
  if (table == 0) return;
  KeyTable& t = Table(table);
  if (t.ready != 0) {
    t.listener = 0;
    t.events.count = 0;
    if (t.events.data != 0) {
      // The lock covers just this free; freeing the table below takes it again.
      HeapLockScope lock;
      HeapFree(t.events.data);
    }
    t.events = {0, 0, 0};
    t.ready = 0;
  }
  {
    HeapLockScope lock;
    HeapFree(table);
  }
  *g_key_table = 0;
}

uint32_t KeyTableFind(uint32_t key) {
  const uint32_t table = *g_key_table;
  if (table == 0) return 0;
  const PairVector16& events = Table(table).events;
  for (uint32_t i = 0; i < events.count; ++i) {
    // Events are 8 bytes apart. The address returned points into the table's storage, so the
    // caller must use it before the next pump reuses the slot or the shutdown frees it.
    const uint32_t event = events.data + i * sizeof(SystemEvent);
    if (GuestRef<SystemEvent>(event).kind == key) return event;
  }
  return 0;
}
TARN_GUEST_FUNCTION(KeyTableFind);

}  // namespace tarn::core
