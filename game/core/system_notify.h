// System notifications: the console's notifications that the game reacts to become one event per
// frame in the notification table (KeyTable), which script natives and the present job look up by
// kind; the hand-over notification stores launch data for the next program of the disc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

struct KeyTable {
  orvix::be<uint32_t> listener;  // notification listener handle, 0 when there is none
  uint8_t ready;                 // 1 once set up
  uint8_t padding[3];
  PairVector16 events;  // of SystemEvent: the current frame's event, or none
};
static_assert(offsetof(KeyTable, ready) == 4 && offsetof(KeyTable, events) == 8);
static_assert(sizeof(KeyTable) == 16);

union SystemEventValue {
  orvix::be<uint32_t> word;
  uint8_t flags[4];
};

struct SystemEvent {
  orvix::be<uint32_t> kind;
  SystemEventValue value;
};
static_assert(offsetof(SystemEvent, value) == 4 && sizeof(SystemEvent) == 8);

// The notifications handled, as XNotifyGetNext reports them.
enum SystemNotificationId : uint32_t {
  kNotifySignInChanged = 9,          // event 0, value p; sets the flag when p = 1
  kNotifyStorageDevicesChanged = 10, // event 1, flags from bits 0 to 3 of p
  kNotifyUiShown = 11,               // event 2, value p
  kNotifyControllerChanged = 14,     // event 3, flags from bits 0 to 3 of p
  kNotifyLiveLinkChanged = 18,       // event 4, value p
  kNotifyHandOver = 0x02000002,      // event 5 once the launch data is stored
  kNotifyMediaChanged = 0x0A000001,  // switches the sound groups
};

inline constexpr uint32_t kNotifyListenerAreas = 0x23;
inline constexpr uint32_t kNotifyEventCapacity = 10;
inline constexpr uint32_t kLaunchDataSize = 100;
inline constexpr uint32_t kLaunchTagSize = 16;
inline constexpr uint32_t kHandOverRecordSize = 84;
inline constexpr uint32_t kGameTitleId = 0x7A4E21C6;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_key_table;    // the KeyTable, 0 until start-up
extern bridge::PlacedGuestGlobal<uint8_t> g_system_notify_flag;       // SystemNotifyFlag
extern bridge::PlacedGuestGlobal<uint8_t> g_system_ui_showing;        // SystemUiShowing: 1 while the system UI is shown

void SystemNotifyInit();
void SystemNotifyPump();
// Core shutdown's step: forgets the listener, frees the event storage and the table.
void SystemNotifyShutdown();
// The first event of the current frame of that kind, or 0.
uint32_t KeyTableFind(uint32_t key);

}  // namespace tarn::core
