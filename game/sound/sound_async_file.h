// The front end's asynchronous file layer: sixteen named request slots that the sound engine's
// streams post reads into, served in turn, one device read at a time, through four open-file
// records with sector-aligned buffers and overlapped unbuffered reads. Everything here runs under
// the file lock, the innermost lock of the sound engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/files.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundFileSlotCount = 16;
inline constexpr uint32_t kSoundFileNameBytes = 260;
inline constexpr uint32_t kSoundAsyncFileCount = 4;
inline constexpr uint32_t kSoundAsyncBufferBytes = 0xA1000;  // 659,456
inline constexpr uint32_t kSoundAsyncChunkBytes = 0xA0000;   // 655,360 payload bytes per read
inline constexpr uint32_t kSoundSectorBytes = orvix::console::kFileSectorSize;
inline constexpr int32_t kSoundNoFileSlot = -1;

struct SoundFileSlot {
  uint8_t name[kSoundFileNameBytes];  // first byte 0 = free
  be<uint32_t> offset;       // file offset of the posted read
  be<uint32_t> count;        // non-zero while a read is pending or in progress
  be<uint32_t> destination;
  be<uint32_t> file;         // the slot's SoundAsyncFile, 0 while not open
  be<uint32_t> result;       // bytes delivered by the last finished read
};
static_assert(offsetof(SoundFileSlot, offset) == 260 && offsetof(SoundFileSlot, result) == 276);
static_assert(sizeof(SoundFileSlot) == 280);

struct SoundAsyncFile {
  be<uint32_t> buffer;
  be<uint32_t> buffered_start;   // a multiple of the sector size
  be<uint32_t> buffered_length;  // 0 while a read is outstanding
  be<uint32_t> skip;             // where the chunk's first requested byte lies in the buffer
  be<uint32_t> read_length;      // of the outstanding device read
  be<uint32_t> chunk_length;
  be<uint32_t> destination;
  be<uint32_t> request_offset;
  be<uint32_t> request_count;    // clipped to the file size
  be<uint32_t> delivered;
  be<uint32_t> size_high;
  be<uint32_t> size_low;
  orvix::console::GuestOverlapped overlapped;
  be<uint32_t> handle;  // kInvalidHandleValue = free
};
static_assert(offsetof(SoundAsyncFile, size_high) == 40 && offsetof(SoundAsyncFile, overlapped) == 48);
static_assert(offsetof(SoundAsyncFile, handle) == 68 && sizeof(SoundAsyncFile) == 72);

struct SoundAsyncFileState {
  be<int32_t> current;  // the slot being transferred, kSoundNoFileSlot for none
  be<uint32_t> lock_ready;   // the file lock is set up
  be<uint32_t> transferred;  // the overlapped result's count, read under the lock
  SoundFileSlot slots[kSoundFileSlotCount];
};

inline constexpr bridge::GuestGlobal<orvix::console::GuestCriticalSection> g_sound_file_lock{0x828F8180};
inline constexpr bridge::GuestGlobal<SoundAsyncFile[kSoundAsyncFileCount]> g_sound_async_files{0x8266B7B8};
extern bridge::PlacedGuestGlobal<SoundAsyncFileState> g_sound_async_file_state;

inline uint32_t SoundFileSlotAddress(uint32_t i) {
  return g_sound_async_file_state.address() + uint32_t(offsetof(SoundAsyncFileState, slots)) +
         i * uint32_t(sizeof(SoundFileSlot));
}
inline uint32_t SoundAsyncFileAddress(uint32_t i) {
  return g_sound_async_files.address() + i * uint32_t(sizeof(SoundAsyncFile));
}

// Whether SoundAsyncFileInit has set up the file lock.
bool SoundFileLockReady();

// The file lock around a scope.
class SoundFileLockScope {
 public:
  SoundFileLockScope();
  ~SoundFileLockScope();
  SoundFileLockScope(const SoundFileLockScope&) = delete;
  SoundFileLockScope& operator=(const SoundFileLockScope&) = delete;
};

// Creates the records' events and buffers and frees every slot; 1, or 0 when an event or a buffer
// cannot be had.
uint32_t SoundAsyncFileInit();
// A free slot now holding a copy of name; -1 when all are in use or the name does not fit.
int32_t SoundFileSlotOpen(uint32_t name);
// Frees the slot and closes its file; an index of 16 or more is ignored.
void SoundFileSlotClose(int32_t slot);
// Every slot freed and its file closed.
void SoundFileSlotsCloseAll();
// One service step: finishes the current transfer when it has ended, else starts the next slot's.
// A read whose file cannot be opened ends with 0; one that finds all four records open waits.
void SoundAsyncFileService();
// Waits at most milliseconds, less once the current transfer's device read has ended, so that the
// next service step finishes it and starts the next slot's read at once; the whole time when no
// read is outstanding.
void SoundAsyncFileAwaitRead(uint32_t milliseconds);

// The steps of one record, under the file lock.
// Clears words 4 to 36: the current request and the buffered range.
void SoundAsyncFileClear(uint32_t file);
uint32_t SoundAsyncFileOpen(uint32_t name);
uint32_t SoundAsyncReadStart(uint32_t file, uint32_t destination, uint32_t offset, uint32_t count);
uint32_t SoundAsyncReadIssue(uint32_t file);
// 1 with the delivered count at out once the request has ended: whole, or cut short by a device
// read that was refused or came back short (logged).
uint32_t SoundAsyncReadPoll(uint32_t file, uint32_t out);

}  // namespace tarn::sound
