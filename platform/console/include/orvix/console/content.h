// The console's content storage: packages of one user on one storage device, each holding files
// that the title reaches by the root name it opened the package under ("save:\file"), plus a
// thumbnail. Here a package is the folder content/user<N>/<device id>/<file name> of the user's
// data folder; its display name and thumbnail lie beside its files. A file created "create
// always" in an open package is written to a temporary file beside it, synced and renamed over
// the old one when the handle closes, and the folder is synced: a writer killed part of the way
// leaves the old file whole.
//
// Requests that take a completion record answer kErrorIoPending (997) and complete on a later
// GuestGetOverlappedResult: the first query without waiting answers kErrorIoIncomplete (996), the
// next one completes the request (a waiting query completes it at once). A completed request
// stores its result in the record's status and extended-error words and sets the record's event.
// Without a record a request completes before the call returns.
//
// The device selector offers two fixed devices; it completes on its own a few milliseconds after
// it was shown, with the first device unless a test picks the other or cancels it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

inline constexpr uint32_t kContentTypeSavedGame = 1;
inline constexpr uint32_t kContentCreateAlways = 2;
inline constexpr uint32_t kContentOpenExisting = 3;
inline constexpr uint32_t kContentUserCount = 4;
inline constexpr uint32_t kContentFileNameBytes = 42;  // 41 characters and the terminator
inline constexpr uint32_t kContentDisplayNameUnits = 128;
inline constexpr uint32_t kContentRootNameBytes = 16;  // the longest root name with its terminator

// The two devices the selector offers: the hard drive and a memory unit.
inline constexpr uint32_t kContentDeviceHardDrive = 0x00000001;
inline constexpr uint32_t kContentDeviceMemoryUnit = 0x00000002;

inline constexpr uint32_t kErrorNoMoreFiles = 18;
inline constexpr uint32_t kErrorCancelled = 1223;
inline constexpr uint32_t kErrorNotFound = 1168;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;

// The description of a package.
struct ContentDataRecord {
  be<uint32_t> device_id;
  be<uint32_t> content_type;
  be<uint16_t> display_name[kContentDisplayNameUnits];  // zero-terminated
  char file_name[kContentFileNameBytes];                // zero-terminated
  uint8_t reserved[2];
};
static_assert(offsetof(ContentDataRecord, display_name) == 8);
static_assert(offsetof(ContentDataRecord, file_name) == 264);
static_assert(sizeof(ContentDataRecord) == 308);

// The completion record of a content request (the system's extended overlapped record).
struct ContentOverlapped {
  be<uint32_t> status;  // kErrorIoPending while the request runs, then its result
  be<uint32_t> transferred;
  be<uint32_t> context;
  be<uint32_t> event;  // set when the request completes (0: none)
  be<uint32_t> completion_routine;
  be<uint32_t> completion_context;
  be<uint32_t> extended_error;
};
static_assert(offsetof(ContentOverlapped, event) == 12);
static_assert(offsetof(ContentOverlapped, extended_error) == 24);
static_assert(sizeof(ContentOverlapped) == 28);

// 0 with the enumeration's handle at handle_out (and the bytes of max_items records at
// buffer_size_out, either may be 0); an error for a bad user, device or record address.
uint32_t GuestContentCreateEnumerator(uint32_t user, uint32_t device_id, uint32_t content_type, uint32_t flags,
                                      uint32_t max_items, uint32_t buffer_size_out, uint32_t handle_out);
// Fills the buffer with up to its size / 308 records (at most the enumerator's max_items) of the
// packages found, once: a second call answers kErrorNoMoreFiles. count_out (when not 0) gets the
// count; with a record, the record's transferred word does.
uint32_t GuestEnumerate(uint32_t handle, uint32_t buffer, uint32_t size, uint32_t count_out, uint32_t overlapped);
// Opens the package of the record under root_name (kContentCreateAlways makes it when missing,
// kContentOpenExisting fails with kErrorFileNotFound then). One package per root name at a time.
uint32_t GuestContentCreate(uint32_t user, uint32_t root_name, uint32_t record, uint32_t disposition,
                            uint32_t reserved_a, uint32_t reserved_b, uint32_t overlapped);
// Closes what GuestContentCreate opened under root_name; kErrorNotFound when nothing is open there.
uint32_t GuestContentClose(uint32_t root_name, uint32_t overlapped);
// Removes the package of the record with every file in it.
uint32_t GuestContentDelete(uint32_t user, uint32_t record, uint32_t overlapped);
// Stores size bytes at image as the thumbnail of the record's package, which must exist.
uint32_t GuestContentSetThumbnail(uint32_t user, uint32_t record, uint32_t image, uint32_t size,
                                  uint32_t overlapped);
// 0 while the device of device_id is connected (the two fixed devices), else
// kErrorDeviceNotConnected; a record makes it a request as above.
uint32_t GuestContentGetDeviceState(uint32_t device_id, uint32_t overlapped);
// Shows the selector: the record's status is kErrorIoPending until the user has chosen; then the
// device id is at device_id_out and the extended error is 0, or kErrorCancelled without a choice.
uint32_t GuestShowDeviceSelectorUI(uint32_t user, uint32_t content_type, uint32_t content_flags,
                                   uint64_t bytes_requested, uint32_t device_id_out, uint32_t overlapped);
// The outcome of a content request (see above): 0, kErrorIoIncomplete, or the request's error.
// transferred_out (when not 0) gets the record's transferred word. A record that no request
// names answers its status word.
uint32_t GuestGetOverlappedResult(uint32_t overlapped, uint32_t transferred_out, uint32_t wait);

// What tests make of the next requests.
enum class ContentRequestMode {
  kNormal,       // complete on the second query
  kFail,         // complete with kErrorIoDevice
  kStayPending,  // queries without waiting answer kErrorIoIncomplete until released or waited for
};
// Applies mode to the next count requests made with a record (kNormal: clears what was set).
void ContentRequestModeForTesting(ContentRequestMode mode, uint32_t count);
// Completes requests held pending by kStayPending on their next query.
void ContentReleasePendingForTesting();
// What the next selector shown does: picks device (0: cancelled) after delay_ms.
void ContentSelectorForTesting(uint32_t device, uint32_t delay_ms);
// Closes every package, forgets every request and restores the selector's default.
void ContentResetForTesting();

}  // namespace orvix::console
