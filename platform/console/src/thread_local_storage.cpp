#include "orvix/console/thread_local_storage.h"

#include <array>
#include <mutex>
#include <optional>

#include "console_log.h"
#include "console_state.h"
#include "orvix/console/errors.h"

namespace orvix::console {
namespace {

// The slots of the current guest memory's process; a new process (a state of another serial)
// starts with none allocated and every thread's values at 0.
struct Slots {
  std::mutex mutex;
  uint64_t serial = 0;
  std::array<bool, kTlsSlotCount> allocated{};
  // Raised by every free: a thread's value counts only while it was set in the current lifetime.
  std::array<uint32_t, kTlsSlotCount> lifetime{};
};

Slots& ProcessSlots() {
  static Slots slots;
  return slots;
}

struct ThreadValues {
  uint64_t serial = 0;
  std::array<uint32_t, kTlsSlotCount> values{};
  std::array<uint32_t, kTlsSlotCount> lifetime{};
};

thread_local ThreadValues t_values;

uint64_t CurrentSerial() {
  const ConsoleState* state = ConsoleState::Get();
  return state ? state->serial() : 0;
}

// The slot's lifetime when it is allocated in the current process.
std::optional<uint32_t> Allocated(uint64_t serial, uint32_t slot) {
  Slots& slots = ProcessSlots();
  std::lock_guard lock(slots.mutex);
  if (serial == 0 || slots.serial != serial || slot >= kTlsSlotCount || !slots.allocated[slot]) return std::nullopt;
  return slots.lifetime[slot];
}

uint32_t RefuseSlot(const char* routine, uint32_t slot) {
  ORVIX_LOG_ERROR(LogCategory(), "{}: slot {} is not allocated", routine, slot);
  GuestSetLastError(kErrorInvalidParameter);
  return 0;
}

}  // namespace

uint32_t KeTlsAlloc() {
  const uint64_t serial = CurrentSerial();
  Slots& slots = ProcessSlots();
  std::lock_guard lock(slots.mutex);
  if (slots.serial != serial) {
    slots.serial = serial;
    slots.allocated.fill(false);
    slots.lifetime.fill(0);
  }
  for (uint32_t slot = 0; slot < kTlsSlotCount; ++slot) {
    if (slots.allocated[slot]) continue;
    slots.allocated[slot] = true;
    return slot;
  }
  ORVIX_LOG_ERROR(LogCategory(), "KeTlsAlloc: all {} slots are taken", kTlsSlotCount);
  return kTlsOutOfIndexes;
}

uint32_t KeTlsGetValue(uint32_t slot) {
  const uint64_t serial = CurrentSerial();
  const std::optional<uint32_t> lifetime = Allocated(serial, slot);
  if (!lifetime || t_values.serial != serial || t_values.lifetime[slot] != *lifetime) return 0;
  return t_values.values[slot];
}

uint32_t KeTlsSetValue(uint32_t slot, uint32_t value) {
  const uint64_t serial = CurrentSerial();
  const std::optional<uint32_t> lifetime = Allocated(serial, slot);
  if (!lifetime) return RefuseSlot("KeTlsSetValue", slot);
  if (t_values.serial != serial) t_values = {serial, {}, {}};
  t_values.values[slot] = value;
  t_values.lifetime[slot] = *lifetime;
  return 1;
}

uint32_t KeTlsFree(uint32_t slot) {
  const uint64_t serial = CurrentSerial();
  Slots& slots = ProcessSlots();
  std::lock_guard lock(slots.mutex);
  if (serial == 0 || slots.serial != serial || slot >= kTlsSlotCount || !slots.allocated[slot]) {
    return RefuseSlot("KeTlsFree", slot);
  }
  slots.allocated[slot] = false;
  slots.lifetime[slot] += 1;
  return 1;
}

}  // namespace orvix::console
