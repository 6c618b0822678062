// The console's file calls for reading the title's data: the system library's handles with
// overlapped reads, and the runtime library's descriptors. Names are the title's ("game:\Data.bin"),
// matched without regard to case under the game folder of the process's runtime; other devices and
// names that climb out of the folder are not found, and a symbolic link that leads out of it does
// not open. Only reading is offered.
//
// An overlapped read runs on the file service's own thread and lands in guest memory in ascending
// order, each aligned 8-byte word stored whole and ordered after the words before it, so that a
// poller that sees a word of the buffer change may read everything in front of it. The request's
// status word stays kStatusPending until the read has ended and is stored last, ordered after the
// data and the information word. Guest stores go through the runtime's page watches like any
// store, so watched pages are no obstacle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

// GuestCreateFile's arguments.
inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
inline constexpr uint32_t kCreateNew = 1;
inline constexpr uint32_t kCreateAlways = 2;  // package files of the content storage only
inline constexpr uint32_t kFileAttributeNormal = 0x80;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
inline constexpr uint32_t kFileShareRead = 0x1;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kFileFlagOverlapped = 0x40000000;
inline constexpr uint32_t kFileFlagNoBuffering = 0x20000000;
inline constexpr uint32_t kInvalidHandleValue = 0xFFFFFFFF;
// Offsets, lengths and buffers of reads on an unbuffered handle are multiples of this.
inline constexpr uint32_t kFileSectorSize = 2048;

// Status words of an overlapped request.
inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusPending = 0x103;
inline constexpr uint32_t kStatusEndOfFile = 0xC0000011;
inline constexpr uint32_t kStatusCancelled = 0xC0000120;
inline constexpr uint32_t kStatusDeviceError = 0xC0000185;

// System errors of the file calls (beside those of errors.h).
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorNoAccess = 998;          // a buffer outside committed guest memory
inline constexpr uint32_t kErrorIoIncomplete = 996;      // GuestGetOverlappedResultHandle without wait
inline constexpr uint32_t kErrorIoPending = 997;         // GuestReadFile queued the read
inline constexpr uint32_t kErrorOperationAborted = 995;  // the read was cancelled
inline constexpr uint32_t kErrorIoDevice = 1117;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorNegativeSeek = 131;

// GuestSetFilePointer's methods and its failure result.
inline constexpr uint32_t kFileBegin = 0;
inline constexpr uint32_t kFileCurrent = 1;
inline constexpr uint32_t kFileEnd = 2;
inline constexpr uint32_t kInvalidSetFilePointer = 0xFFFFFFFF;

// Runtime-library open flags and error numbers.
inline constexpr uint32_t kOpenAccessMask = 0x3;  // 0: read only
inline constexpr uint32_t kOpenBinary = 0x8000;
inline constexpr uint32_t kErrnoNoEntry = 2;       // ENOENT
inline constexpr uint32_t kErrnoIo = 5;            // EIO
inline constexpr uint32_t kErrnoBadDescriptor = 9;  // EBADF
inline constexpr uint32_t kErrnoAccess = 13;       // EACCES
inline constexpr uint32_t kErrnoTooManyFiles = 24;  // EMFILE
inline constexpr uint32_t kSeekSet = 0;
inline constexpr uint32_t kSeekCur = 1;
inline constexpr uint32_t kSeekEnd = 2;

// The system's overlapped request record.
struct GuestOverlapped {
  be<uint32_t> status;       // kStatusPending while the read runs
  be<uint32_t> information;  // bytes transferred, once it has ended
  be<uint32_t> offset_low;   // file offset of the read
  be<uint32_t> offset_high;
  be<uint32_t> event;        // an event reset when the read is queued, set once it ended; 0: none
};
static_assert(offsetof(GuestOverlapped, offset_low) == 8);
static_assert(sizeof(GuestOverlapped) == 20);

// path: guest address of a zero-terminated name of the game folder. kFileAttributeDirectory for a
// folder, kFileAttributeNormal for a regular file; kInvalidFileAttributes with the last error set
// for a name that is missing, unreadable or outside the game folder.
uint32_t GuestGetFileAttributes(uint32_t path);

// path: guest address of a zero-terminated name. Opens an existing regular file for reading;
// returns its handle, or kInvalidHandleValue with the last error set. With kGenericWrite in access
// only a file of the cache folder ("cache\\name" in the user folder) opens, synchronously:
// disposition kCreateNew makes it (failing when it exists), kOpenExisting opens it; kGenericRead
// as well allows reading it.
uint32_t GuestCreateFile(uint32_t path, uint32_t access, uint32_t share, uint32_t security, uint32_t disposition,
                         uint32_t flags, uint32_t template_file);

// Files of an open content package (content.h) are reached as "root:\\file": kOpenExisting for
// reading, or kGenericWrite with kCreateAlways, which writes a temporary file that replaces the
// old one when the handle closes (the close fails, and the old file stays, when a write fell short
// or the replacement failed).

// Reads length bytes into the guest buffer. On an overlapped handle the read starts at the
// request's offset and runs in the background: the result is 0 with the last error
// kErrorIoPending, and the request's status tells when it has ended (0 and another error when it
// could not start; the request is then left as it was). On another handle the read runs at the
// handle's position before the call returns, and *bytes_read gets the count. bytes_read may be 0.
uint32_t GuestReadFile(uint32_t handle, uint32_t buffer, uint32_t length, uint32_t bytes_read, uint32_t overlapped);

// Writes length bytes from the guest buffer at the position of a handle opened for writing
// (never overlapped); *bytes_written (when not 0) gets the count. Non-zero when all were written.
uint32_t GuestWriteFile(uint32_t handle, uint32_t buffer, uint32_t length, uint32_t bytes_written,
                        uint32_t overlapped);
// Moves a synchronous handle's position by distance from kFileBegin, kFileCurrent or kFileEnd
// (distance_high must be 0); the new position, or kInvalidSetFilePointer with the last error set.
uint32_t GuestSetFilePointer(uint32_t handle, int32_t distance, uint32_t distance_high, uint32_t method);

// The outcome of an overlapped read: non-zero with *bytes the count when it succeeded; 0 with the
// last error kErrorIoIncomplete while it runs (and wait is 0), kErrorHandleEof when it began at or
// past the end of the file, kErrorOperationAborted when cancelled, kErrorIoDevice when the file
// could not be read. wait non-zero waits for the end of the read (at most kReadWaitBound).
uint32_t GuestGetOverlappedResultHandle(uint32_t handle, uint32_t overlapped, uint32_t bytes, uint32_t wait);

// Ends every read of the handle that has not finished: queued ones end cancelled without writing
// anything, the running one stops at its next piece. Returns once none of them can write guest
// memory any more (logged when that takes longer than kReadWaitBound). Non-zero on success.
uint32_t GuestCancelIo(uint32_t handle);

// Cancels the handle's reads as GuestCancelIo does and closes it. Non-zero on success; 0 with
// kErrorInvalidHandle for a handle that is not open.
uint32_t GuestCloseHandle(uint32_t handle);

// The file's times as file times (high word first) into the records at creation, access and write,
// each may be 0; the host keeps no creation time, so that is the time of the last status change.
// Non-zero on success.
uint32_t GuestGetFileTime(uint32_t handle, uint32_t creation, uint32_t access, uint32_t write);
// The file's size: its low word, the high word at size_high (when not 0); 0xFFFFFFFF with the last
// error set on failure.
uint32_t GuestQueryFileSize(uint32_t handle, uint32_t size_high);
// The file's 64-bit size, big-endian, into the 8 bytes at size; non-zero on success, 0 with the
// last error set (the bytes untouched).
uint32_t GuestGetFileSizeEx(uint32_t handle, uint32_t size);

// The runtime library's low-level calls: a descriptor (0 and up) or -1 with the error number set.
// Only reading opens (flags kOpenAccessMask 0); mode is not used.
int32_t GuestOpen(uint32_t path, uint32_t flags, uint32_t mode);
// The file's length, or -1 (also for files of 2 GiB or more, which the 32-bit result cannot hold).
int32_t GuestFilelength(int32_t descriptor);
// The new position, or -1.
int32_t GuestSeek(int32_t descriptor, int32_t offset, uint32_t origin);
// Bytes read into the guest buffer at the descriptor's position (0 at the end of the file), or -1.
int32_t GuestRead(int32_t descriptor, uint32_t buffer, uint32_t count);
// Closes the descriptor, whose number may then be handed out again: 0, or -1 for one not open.
int32_t GuestClose(int32_t descriptor);

// How long a cancel, a close or a waiting result call waits for a running read, in milliseconds.
inline constexpr uint32_t kReadWaitBound = 30000;

}  // namespace orvix::console
