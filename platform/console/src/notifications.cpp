/*
 * Gives the guest the kernel's notifications, hand-over records and system and media state, and
 * keeps the launch data that one call stores and another reads. Guest addresses go through
 * GuestBytes, which yields a host pointer or null, before the queue is asked or anything is
 * written. The notification state belongs to the kernel library; the launch data is held here,
 * under its own mutex, for the life of the process.
 */
#include "orvix/console/notifications.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "console_log.h"
#include "orvix/console/errors.h"
#include "orvix/console/guest_range.h"
#include "orvix/kernel/notification_queue.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kMaxLaunchDataSize = 0x400;
constexpr uint32_t kErrorNoRecord = 0x80004005;

// The host bytes of [address, address + size) when they all lie in guest memory with protect
// (reading, or reading and writing for an output), else null.
uint8_t* GuestBytes(uint32_t address, uint32_t size, uint32_t protect = memory::kProtectReadWrite) {
  memory::Memory* memory = memory::Memory::active();
  if (!memory || address == 0 || !GuestRangeOk(*memory, address, size, protect)) return nullptr;
  return memory->TranslateVirtual(address);
}

// The bytes of the last accepted XamLoaderSetLaunchData; the mutex must be held for each use of
// them.
struct LaunchData {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
};
// The static is built on the first call, which C++ makes safe between threads, so start-up order
// does not matter.
LaunchData& StoredLaunchData() {
  static LaunchData data;
  return data;
}

}  // namespace

uint32_t GuestNotifyCreateListener(uint64_t areas) { return kernel::notifications().CreateListener(areas); }

uint32_t XNotifyGetNext(uint32_t listener, uint32_t filter, uint32_t id_address, uint32_t parameter_address) {
  // Both outputs are resolved before TakeNext, so a bad address cannot cost the listener a
  // notification.
  uint8_t* id = GuestBytes(id_address, 4);
  uint8_t* parameter = GuestBytes(parameter_address, 4);
  if (!id || !parameter) {
    ORVIX_LOG_ERROR(LogCategory(), "XNotifyGetNext: outputs {:#010x} and {:#010x} are not guest memory", id_address,
                    parameter_address);
    return 0;
  }
  kernel::Notification n;
  if (!kernel::notifications().TakeNext(listener, filter, &n)) return 0;
  store_be<uint32_t>(id, n.id);
  store_be<uint32_t>(parameter, n.parameter);
  return 1;
}

// The network stack is not modelled: it starts and stops without effect.
uint32_t GuestOnlineStartup() { return 0; }
uint32_t GuestOnlineCleanup() { return 0; }

uint32_t GuestMsgCallWithBuffer(uint32_t parameter, uint32_t record_address) {
  // The room for a whole record is checked first; a bad address gives the same result as a missing
  // record.
  uint8_t* out = GuestBytes(record_address, kHandOverRecordBytes);
  if (!out) return kErrorNoRecord;
  const auto record = kernel::notifications().FindHandOverRecord(parameter);
  if (!record) return kErrorNoRecord;
  std::memcpy(out, record->data(), kHandOverRecordBytes);
  return 0;
}

uint32_t XamLoaderSetLaunchData(uint32_t data_address, uint32_t size) {
  // The limit itself passes: 0x400 bytes are accepted, 0x401 are not. Address 0 is refused even
  // for size 0.
  const uint8_t* data = size <= kMaxLaunchDataSize ? GuestBytes(data_address, size, memory::kProtectRead) : nullptr;
  if (!data) {
    ORVIX_LOG_ERROR(LogCategory(), "XamLoaderSetLaunchData: {} bytes at {:#010x} refused", size, data_address);
    return kErrorInvalidParameter;
  }
  LaunchData& stored = StoredLaunchData();
  std::lock_guard lock(stored.mutex);
  // Replaces what was stored before; a size of 0 at a readable address empties it.
  stored.bytes.assign(data, data + size);
  return 0;
}

uint32_t LaunchDataRead(void* buffer, uint32_t max) {
  LaunchData& stored = StoredLaunchData();
  std::lock_guard lock(stored.mutex);
  // Nothing stored leaves the vector without storage: memcpy may not be given its null pointer.
  if (!stored.bytes.empty()) std::memcpy(buffer, stored.bytes.data(), std::min<size_t>(max, stored.bytes.size()));
  // The stored size, not the number of bytes copied: with 0x400 stored and max 0x100, 0x100 are
  // copied and 0x400 is returned, so the caller can tell that its buffer was too small.
  return uint32_t(stored.bytes.size());
}

uint32_t GuestSystemStateQuery(uint32_t state_address) {
  uint8_t* out = GuestBytes(state_address, 4);
  if (!out) return kErrorInvalidParameter;
  store_be<uint32_t>(out, kernel::notifications().system_state());
  return 0;
}

uint32_t GuestSystemMediaStatus(uint32_t status_address) {
  uint8_t* out = GuestBytes(status_address, 4);
  if (!out) return kErrorInvalidParameter;
  store_be<uint32_t>(out, kernel::notifications().media_playing() ? 1 : 0);
  return 0;
}

}  // namespace orvix::console
