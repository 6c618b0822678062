// The system's notifications and the few system services around them: listeners over the
// runtime's notification queue, the hand-over record request, launch data, the network stack's
// start-up and the system state queries.
#pragma once

#include <cstdint>

namespace orvix::console {

// A listener for the notification areas of the mask; 0 on failure.
uint32_t GuestNotifyCreateListener(uint64_t areas);
// Takes the listener's next notification (filter 0: of any id) and writes its id and parameter;
// non-zero when one was taken.
uint32_t XNotifyGetNext(uint32_t listener, uint32_t filter, uint32_t id_address, uint32_t parameter_address);

uint32_t GuestOnlineStartup();
uint32_t GuestOnlineCleanup();
// The 84-byte record that belongs to the notification with parameter p; 0 when it was written.
uint32_t GuestMsgCallWithBuffer(uint32_t parameter, uint32_t record_address);
inline constexpr uint32_t kHandOverRecordBytes = 84;
// Stores the launch data that the next program receives; 0 on success.
uint32_t XamLoaderSetLaunchData(uint32_t data_address, uint32_t size);
// The stored launch data's size, copying at most max bytes to the host buffer.
uint32_t LaunchDataRead(void* buffer, uint32_t max);

// Writes the system's 32-bit state word; 0 on success.
uint32_t GuestSystemStateQuery(uint32_t state_address);
// Writes the media status word (1 while the system's media player plays); 0 on success.
uint32_t GuestSystemMediaStatus(uint32_t status_address);

}  // namespace orvix::console
