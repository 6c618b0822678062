/*
 * Sorts posted input events into raw, button and axis queues and answers queries about the state
 * of controls. A posted word is either queued as raw or resolved through its slot and id to a
 * control, whose kind picks the queue; readers fetch entries by queue number and index without
 * removing them. The press, release and value queries bypass the queues: they find the control
 * through the global manager and read its value and change timer, and InputIdleCheck builds on
 * them. The class tables must be filled before any slot call, and InputManagerInit must run before
 * a manager is used.
 */
#include "game/input/input_manager.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/input/input_log.h"
#include "game/input/input_records.h"
#include "game/math/float_util.h"
#include "game/render/render_layer_table.h"
#include "orvix/console/memory_routines.h"

namespace tarn::input {

using core::GuestRef;
using orvix::be;

// Holds 0 while there is no manager; control posts and lookups test for that and do nothing.
bridge::PlacedGuestGlobal<be<uint32_t>> g_input_manager{"input.manager"};
bridge::PlacedGuestGlobal<ClassTable<kManagerSlotCount>> g_input_manager_base_table{"input.manager_base_table"};
bridge::PlacedGuestGlobal<ClassTable<kDeviceSlotCount>> g_input_device_base_table{"input.device_base_table"};
bridge::PlacedGuestGlobal<ClassTable<kControlSlotCount>> g_input_control_base_table{"input.control_base_table"};
bridge::PlacedGuestGlobal<ClassTable<kEmptyBaseSlotCount>> g_empty_base_table{"input.empty_base_table"};

namespace {

constexpr uint32_t kEventBytes = 4;

InputManager& Manager(uint32_t manager) { return GuestRef<InputManager>(manager); }

// Queue numbers start at kRawQueue but array positions at 0, hence the subtraction.
uint32_t QueueAddress(uint32_t manager, InputQueue queue) {
  return manager + offsetof(InputManager, queues) + uint32_t(queue - kRawQueue) * sizeof(core::ByteArray);
}

// The queue of a queue number, or 0 for a number that names none.
uint32_t QueueOfNumber(uint32_t manager, uint8_t number) {
  if (number < kRawQueue || number > kAxisQueue) return 0;
  return QueueAddress(manager, InputQueue(number));
}

// Makes no bounds check: callers first compare the index with the count, or make sure of the
// capacity.
be<uint32_t>& Element(const core::ByteArray& queue, uint32_t i) {
  return GuestRef<be<uint32_t>>(queue.data + i * kEventBytes);
}

// Goes through the device's class table, so a derived device's own lookup is used where it has
// one.
uint32_t FindControl(uint32_t device, uint8_t id) {
  return bridge::GuestInvoke<uint32_t>(ClassSlotTarget(device, kDeviceSlotFindControl), device, id);
}

float ClockNow() { return float(GuestRef<core::GameClock>(*core::g_game_clock).accumulated_seconds); }

}  // namespace

// Records hold only the address of their table, so the slots must be filled before the first call
// through any of them.
void InputClassTablesStaticInit() {
  g_input_manager_base_table->slots[kManagerSlotDelete] = TARN_GUEST_ADDRESS(InputManagerDelete);
  g_input_manager_base_table->slots[kManagerSlotMark] = TARN_GUEST_ADDRESS(InputManagerMark);
  g_input_manager_base_table->slots[kManagerSlotUpdate] = TARN_GUEST_ADDRESS(EmptyBaseOperation);
  auto& device = g_input_device_base_table->slots;
  device[kDeviceSlotDelete] = TARN_GUEST_ADDRESS(InputDeviceDelete);
  device[kDeviceSlotMark] = TARN_GUEST_ADDRESS(InputDeviceMark);
  device[kDeviceSlotStepTimers] = TARN_GUEST_ADDRESS(InputDeviceStepTimers);
  device[kDeviceSlotFindControl] = TARN_GUEST_ADDRESS(InputDeviceFindControl);
  device[kDeviceSlotRemoveControl] = TARN_GUEST_ADDRESS(InputDeviceRemoveControl);
  device[kDeviceSlotAttachMixer] = TARN_GUEST_ADDRESS(InputDeviceAttachMixer);
  device[kDeviceSlotDetachMixer] = TARN_GUEST_ADDRESS(InputDeviceDetachMixer);
  g_input_control_base_table->slots[kControlSlotDelete] = TARN_GUEST_ADDRESS(InputControlDelete);
  g_input_control_base_table->slots[kControlSlotMark] = TARN_GUEST_ADDRESS(GcMarkRelocateB);
  g_empty_base_table->slots[kEmptyBaseSlotDelete] = TARN_GUEST_ADDRESS(EmptyBaseDelete);
  g_empty_base_table->slots[kEmptyBaseSlotMark] = TARN_GUEST_ADDRESS(EmptyBaseOperation);
}
TARN_GUEST_FUNCTION(InputClassTablesStaticInit);

// Does not store the manager in g_input_manager; while that is 0, events from controls are
// dropped.
uint32_t InputManagerInit(uint32_t manager) {
  InputManager& m = Manager(manager);
  m.class_table = g_input_manager_base_table.address();
  for (auto& device : m.devices) device = 0;
  for (uint32_t q = 0; q < kInputQueueCount; ++q) {
    core::ByteArray& queue = m.queues[q];
    queue = {0, 0, 0, {0, 0}};
    // Without storage the queue stays empty; its first event grows it.
    const uint32_t data = core::HeapReallocLocked(0, kInputQueueCapacity * kEventBytes);
    if (data == 0) {
      ORVIX_LOG_ERROR(InputLog(), "InputManagerInit: no room for queue {} of manager {:#010x}", q + 1, manager);
      continue;
    }
    queue.data = data;
    queue.capacity = kInputQueueCapacity;
  }
  // InputIdleCheck replaces this marker with the current time on its first run, so idle time
  // counts from then and not from the start of the clock.
  m.last_activity = kInputActivityUnset;
  m.idle = 0;
  return manager;
}

// Devices go first, each through its own delete slot with flag 1, which asks for the record to be
// freed too. Zeroed slots and queues leave nothing to free twice. The global manager is cleared
// whichever manager is destroyed, and posts and lookups then return early.
void InputManagerDestroy(uint32_t manager) {
  InputManager& m = Manager(manager);
  m.class_table = g_input_manager_base_table.address();
  for (auto& slot : m.devices) {
    if (const uint32_t device = slot; device != 0) {
      bridge::GuestInvoke<uint32_t>(ClassSlotTarget(device, kDeviceSlotDelete), device, 1u);
      slot = 0;
    }
  }
  for (core::ByteArray& queue : m.queues) {
    if (queue.data != 0) {
      core::HeapLockScope lock;
      core::HeapFree(queue.data);
    }
    queue = {0, 0, 0, {0, 0}};
  }
  *g_input_manager = 0;
}

uint32_t InputManagerDelete(uint32_t manager, uint32_t flags) {
  InputManagerDestroy(manager);
  if (flags & 1) {
    core::HeapLockScope lock;
    core::HeapFree(manager);
  }
  return manager;
}
TARN_GUEST_FUNCTION(InputManagerDelete);

// A false result means that the word was not stored and the count is unchanged.
bool ByteArrayPush32(uint32_t queue, uint32_t word) {
  const core::ByteArray& q = GuestRef<core::ByteArray>(queue);
  // The count is 8 bits wide: at 255 there is no room left to grow into.
  if (q.count == core::kByteArrayCapacityLimit) return false;
  // Growth may replace data and capacity; q refers to the record itself, so the store below uses
  // the new values. The second capacity test keeps that store from running past the end.
  if (!render::ByteArrayEnsure(queue, uint8_t(q.count + 1)) || q.capacity <= q.count) return false;
  Element(q, q.count) = word;
  GuestRef<core::ByteArray>(queue).count = uint8_t(q.count + 1);
  return true;
}

bool ByteArrayInsertFront32(uint32_t queue, uint32_t word) {
  const core::ByteArray& q = GuestRef<core::ByteArray>(queue);
  if (q.count == 0) return ByteArrayPush32(queue, word);
  if (q.count == core::kByteArrayCapacityLimit) return false;
  if (!render::ByteArrayEnsure(queue, uint8_t(q.count + 1)) || q.capacity <= q.count) return false;
  const uint32_t old_count = q.count;
  GuestRef<core::ByteArray>(queue).count = uint8_t(old_count + 1);
  // With 3 events queued, 12 bytes move up by 4. The ranges overlap, which needs a memmove, and
  // the move has to come before the store that overwrites element 0.
  orvix::console::GuestMemmove(q.data + kEventBytes, q.data, old_count * kEventBytes);
  Element(q, 0) = word;
  return true;
}

// An urgent event goes to the front and, in a full queue, costs the last entry; an ordinary one is
// appended. The raw queue is full at 255 entries, the others at kInputQueueCapacity. The results
// of the push and insert are not checked, so an event whose queue cannot grow is lost without a
// log entry.
void InputManagerPostEvent(uint32_t manager, uint32_t word) {
  const InputEventWord event{word};
  if (event.raw()) {
    const uint32_t queue = QueueAddress(manager, kRawQueue);
    core::ByteArray& q = GuestRef<core::ByteArray>(queue);
    // A full raw queue makes room for an urgent event as the other queues do; ordinary events
    // that find it full are dropped.
    if (event.urgent()) {
      if (q.count == core::kByteArrayCapacityLimit) q.count = uint8_t(q.count - 1);
      ByteArrayInsertFront32(queue, word);
    } else {
      ByteArrayPush32(queue, word);
    }
    return;
  }
  // The kind that picks the queue is read from the control itself, so an event is dropped unless
  // its slot and id still lead to one.
  const uint8_t slot = event.slot();
  if (slot >= kInputDeviceSlotCount) return;
  const uint32_t device = Manager(manager).devices[slot];
  if (device == 0) return;
  const uint32_t control = FindControl(device, event.control_id());
  if (control == 0) return;
  uint32_t queue;
  switch (InputControlKind(GuestRef<InputControl>(control).kind)) {
    case InputControlKind::kByte:
    case InputControlKind::kButton: queue = QueueAddress(manager, kButtonQueue); break;
    case InputControlKind::kAxis: queue = QueueAddress(manager, kAxisQueue); break;
    default: return;
  }
  core::ByteArray& q = GuestRef<core::ByteArray>(queue);
  if (event.urgent()) {
    // Giving up the last entry before the insert keeps a full queue at kInputQueueCapacity instead
    // of letting it grow.
    if (q.count >= kInputQueueCapacity) q.count = uint8_t(q.count - 1);
    ByteArrayInsertFront32(queue, word);
  } else if (q.count < kInputQueueCapacity) {
    ByteArrayPush32(queue, word);
  }
}

// An unknown queue number reads as an empty queue.
uint32_t InputQueueCount(uint32_t manager, uint8_t queue) {
  const uint32_t q = QueueOfNumber(manager, queue);
  return q != 0 ? GuestRef<core::ByteArray>(q).count : 0;
}
TARN_GUEST_FUNCTION(InputQueueCount);

// Index 0 is the front, where the latest urgent event is inserted. The entry stays queued. An
// unknown queue or an index at or past the count gives 0, so bound a loop with InputQueueCount.
uint32_t InputQueueGet(uint32_t manager, uint8_t index, uint8_t queue) {
  const uint32_t address = QueueOfNumber(manager, queue);
  if (address == 0) return 0;
  const core::ByteArray& q = GuestRef<core::ByteArray>(address);
  if (index >= q.count) return 0;
  return Element(q, index);
}
TARN_GUEST_FUNCTION(InputQueueGet);

uint32_t InputControlAt(uint8_t slot, uint8_t id) {
  if (slot >= kInputDeviceSlotCount) return 0;
  const uint32_t manager = *g_input_manager;
  if (manager == 0) return 0;
  const uint32_t device = Manager(manager).devices[slot];
  if (device == 0) return 0;
  return FindControl(device, id);
}

// The first argument is unused, as the lookup goes through the global manager. A press is any
// change not yet aged by a timer step that leaves the control active; it need not start from rest,
// so a byte control going from 200 to 100 counts too.
uint32_t InputControlJustPressed(uint32_t, uint8_t slot, uint8_t id) {
  const uint32_t control = InputControlAt(slot, id);
  if (control == 0) return 0;
  const InputControl& c = GuestRef<InputControl>(control);
  if (c.since_change != 0.0f) return 0;
  switch (InputControlKind(c.kind)) {
    case InputControlKind::kAxis: return std::fabs(c.value.axis) > kInputPressThreshold ? 1 : 0;
    case InputControlKind::kByte: return c.value.byte.value != 0 ? 1 : 0;
    // A button counts as pressed only at exactly 1, whereas InputControlValue reports any nonzero
    // button as 128.
    case InputControlKind::kButton: return c.value.byte.value == 1 ? 1 : 0;
    default: return 0;
  }
}
TARN_GUEST_FUNCTION(InputControlJustPressed);

uint32_t InputControlJustReleased(uint32_t, uint8_t slot, uint8_t id) {
  const uint32_t control = InputControlAt(slot, id);
  if (control == 0) return 0;
  const InputControl& c = GuestRef<InputControl>(control);
  if (c.since_change != 0.0f) return 0;
  switch (InputControlKind(c.kind)) {
    // This also holds for −0.0, which InputAxisUpdate stores for an input of 0.
    case InputControlKind::kAxis: return c.value.axis == 0.0f ? 1 : 0;
    case InputControlKind::kByte:
    case InputControlKind::kButton: return c.value.byte.value == 0 ? 1 : 0;
    default: return 0;
  }
}
TARN_GUEST_FUNCTION(InputControlJustReleased);

int32_t InputControlValue(uint32_t, uint8_t slot, uint8_t id) {
  const uint32_t control = InputControlAt(slot, id);
  if (control == 0) return 0;
  const InputControl& c = GuestRef<InputControl>(control);
  switch (InputControlKind(c.kind)) {
    case InputControlKind::kAxis: {
      // Truncation drops the fraction before the low byte is taken and negated: 0.75 gives 0, 1.0
      // gives -1, and -1.0 becomes byte 255 and gives -255.
      const uint8_t low_byte = uint8_t(math::TruncateToInt64Saturated(c.value.axis));
      return -int32_t(low_byte);
    }
    case InputControlKind::kByte: return c.value.byte.value;
    case InputControlKind::kButton: return c.value.byte.value != 0 ? 128 : 0;
    default: return 0;
  }
}
TARN_GUEST_FUNCTION(InputControlValue);

// Ids below kIdleButtonIds count only when just pressed, so holding a button is no activity; the
// ids after them count for as long as their value exceeds the threshold. Presses are visible only
// until the timers step, so this has to run between the control updates and that step.
void InputIdleCheck(uint32_t manager) {
  InputManager& m = Manager(manager);
  const float now = ClockNow();
  if (m.last_activity == kInputActivityUnset) m.last_activity = now;
  uint8_t slot = kNoDeviceSlot;
  // Only the first occupied slot is watched; input on other devices does not restart the idle
  // time.
  for (uint8_t s = 0; s < kInputDeviceSlotCount; ++s) {
    if (m.devices[s] != 0) {
      slot = s;
      break;
    }
  }
  bool active = false;
  for (uint8_t id = 0; id < kIdleControlIds && !active; ++id) {
    if (id < kIdleButtonIds) {
      active = InputControlJustPressed(manager, slot, id) == 1;
    } else {
      // An axis value can be negative, and the cast compares its low byte: -1 counts as 255.
      active = uint8_t(InputControlValue(manager, slot, id)) > kInputActivityThreshold;
    }
  }
  if (active) {
    m.last_activity = ClockNow();
  } else if (now - m.last_activity > kInputIdleLimit) {
    // Restarting the time here means that the flag is set again only after another full
    // kInputIdleLimit. Activity moves last_activity but leaves idle as it is.
    m.idle = 1;
    m.last_activity = ClockNow();
  }
}
TARN_GUEST_FUNCTION(InputIdleCheck);

}  // namespace tarn::input
