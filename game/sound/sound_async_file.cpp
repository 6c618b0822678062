#include "game/sound/sound_async_file.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "orvix/console/errors.h"
#include "orvix/console/graphics.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/threads.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundAsyncFileState> g_sound_async_file_state{"sound.async_file_state"};

namespace {

using core::GuestRef;
using orvix::console::kInvalidHandleValue;

constexpr uint32_t kSectorMask = kSoundSectorBytes - 1;
constexpr uint32_t kBufferAlignment = kSoundSectorBytes;
constexpr uint32_t kReadWrite = 4;

SoundAsyncFileState& State() { return *g_sound_async_file_state; }
SoundFileSlot& Slot(uint32_t i) { return State().slots[i]; }
SoundAsyncFile& File(uint32_t file) { return GuestRef<SoundAsyncFile>(file); }
uint32_t FileLock() { return g_sound_file_lock.address(); }

}  // namespace

void SoundAsyncFileClear(uint32_t file) {
  SoundAsyncFile& f = File(file);
  f.buffered_start = 0;
  f.buffered_length = 0;
  f.skip = 0;
  f.read_length = 0;
  f.chunk_length = 0;
  f.destination = 0;
  f.request_offset = 0;
  f.request_count = 0;
  f.delivered = 0;
}

namespace {

void CloseFile(SoundAsyncFile& f) {
  // The close ends the handle's reads before it returns, so the buffer is the record's again.
  orvix::console::GuestCloseHandle(f.handle);
  f.handle = kInvalidHandleValue;
}

void FinishSlot(uint32_t i, uint32_t delivered) {
  SoundFileSlot& s = Slot(i);
  s.result = delivered;
  s.offset = 0;
  s.count = 0;
  s.destination = 0;
  if (State().current == int32_t(i)) State().current = kSoundNoFileSlot;
}

// The first slot from `from` on with a posted read; kSoundFileSlotCount for none.
uint32_t PendingFrom(uint32_t from) {
  for (uint32_t i = from; i < kSoundFileSlotCount; ++i) {
    if (Slot(i).count != 0) return i;
  }
  return kSoundFileSlotCount;
}

// Ends the request with what has arrived; the poll reports it.
uint32_t EndShort(SoundAsyncFile& f, uint32_t out, const char* why) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound file read at {} ends after {} of {} bytes: {}", uint32_t(f.request_offset),
                 uint32_t(f.delivered), uint32_t(f.request_count), why);
  f.request_count = f.delivered;
  f.read_length = 0;
  GuestRef<be<uint32_t>>(out) = f.delivered;
  return 1;
}

bool FileRecordFree() {
  for (uint32_t i = 0; i < kSoundAsyncFileCount; ++i) {
    if (File(SoundAsyncFileAddress(i)).handle == kInvalidHandleValue) return true;
  }
  return false;
}

}  // namespace

bool SoundFileLockReady() { return State().lock_ready != 0; }

SoundFileLockScope::SoundFileLockScope() { orvix::console::RtlEnterCriticalSection(FileLock()); }
SoundFileLockScope::~SoundFileLockScope() { orvix::console::RtlLeaveCriticalSection(FileLock()); }

uint32_t SoundAsyncFileInit() {
  SoundAsyncFileState& state = State();
  if (state.lock_ready == 0) {
    orvix::console::RtlInitializeCriticalSection(FileLock());
    state.lock_ready = 1;
  }
  SoundFileLockScope lock;
  uint32_t ok = 1;
  for (uint32_t i = 0; i < kSoundAsyncFileCount; ++i) {
    SoundAsyncFile& f = File(SoundAsyncFileAddress(i));
    // A start without a stop first: the record's file closes, ending its read, before it is reset.
    if (f.handle != 0 && f.handle != kInvalidHandleValue) CloseFile(f);
    const uint32_t buffer = f.buffer;  // kept by a stop only while a read that outlived it may write
    const uint32_t event = f.overlapped.event;
    orvix::console::GuestMemset(SoundAsyncFileAddress(i), 0, sizeof(SoundAsyncFile));
    f.buffer = buffer != 0 ? buffer
                           : orvix::console::GuestPhysicalAlloc(kSoundAsyncBufferBytes, 0xFFFFFFFF, kBufferAlignment,
                                                                kReadWrite);
    f.overlapped.event = event != 0 ? event : orvix::console::GuestCreateEvent(0, 1, 0, 0);
    f.handle = kInvalidHandleValue;
    if (f.buffer == 0 || f.overlapped.event == 0) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound file record {}: no buffer or event", i);
      ok = 0;
    }
  }
  for (uint32_t i = 0; i < kSoundFileSlotCount; ++i) {
    orvix::console::GuestMemset(SoundFileSlotAddress(i), 0, sizeof(SoundFileSlot));
  }
  state.current = kSoundNoFileSlot;
  return ok;
}

int32_t SoundFileSlotOpen(uint32_t name) {
  SoundFileLockScope lock;
  // The name with its terminator must fit the slot's field.
  uint32_t length = 0;
  for (; length < kSoundFileNameBytes; ++length) {
    const uint8_t* c = core::GuestRecordOrNull<uint8_t>(name + length);
    if (c == nullptr) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound file slot: a name at {:08X} runs out of guest memory", name);
      return kSoundNoFileSlot;
    }
    if (*c == 0) break;
  }
  if (length >= kSoundFileNameBytes) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound file slot: a name of {} bytes or more does not fit",
                    kSoundFileNameBytes);
    return kSoundNoFileSlot;
  }
  for (uint32_t i = 0; i < kSoundFileSlotCount; ++i) {
    if (Slot(i).name[0] != 0) continue;
    orvix::console::GuestStrncpy(SoundFileSlotAddress(i), name, kSoundFileNameBytes);
    return int32_t(i);
  }
  return kSoundNoFileSlot;
}

void SoundFileSlotClose(int32_t slot) {
  if (uint32_t(slot) >= kSoundFileSlotCount) return;
  SoundFileLockScope lock;
  SoundFileSlot& s = Slot(uint32_t(slot));
  s.name[0] = 0;
  s.offset = 0;
  s.count = 0;
  s.destination = 0;
  s.result = 0;
  if (State().current == slot) State().current = kSoundNoFileSlot;
  if (s.file != 0) {
    SoundAsyncFile& f = File(s.file);
    if (f.handle != kInvalidHandleValue) CloseFile(f);
    SoundAsyncFileClear(s.file);
    s.file = 0;
  }
}

void SoundFileSlotsCloseAll() {
  for (uint32_t i = 0; i < kSoundFileSlotCount; ++i) SoundFileSlotClose(int32_t(i));
}

void SoundAsyncFileService() {
  SoundFileLockScope lock;
  SoundAsyncFileState& state = State();
  const int32_t current = state.current;
  if (current >= 0 && current < int32_t(kSoundFileSlotCount)) {
    SoundFileSlot& s = Slot(uint32_t(current));
    const uint32_t out = g_sound_async_file_state.address() + uint32_t(offsetof(SoundAsyncFileState, transferred));
    if (s.file == 0 || SoundAsyncReadPoll(s.file, out) == 0) return;
    FinishSlot(uint32_t(current), state.transferred);
  }
  uint32_t next = kSoundFileSlotCount;
  if (current >= 0 && current < int32_t(kSoundFileSlotCount)) next = PendingFrom(uint32_t(current) + 1);
  if (next == kSoundFileSlotCount) next = PendingFrom(0);
  state.current = kSoundNoFileSlot;
  if (next == kSoundFileSlotCount) return;
  SoundFileSlot& s = Slot(next);
  if (s.file == 0 && s.name[0] != 0) {
    if (!FileRecordFree()) return;  // stays pending until a slot's close frees a record
    s.file = SoundAsyncFileOpen(SoundFileSlotAddress(next));
    if (s.file == 0) {
      // A file that cannot be opened ends the read with nothing, so that its stream reports the
      // failure; the next read of the slot tries the open again.
      ORVIX_LOG_WARN(orvix::log::core(), "sound file slot {}: the file cannot be opened", next);
      FinishSlot(next, 0);
      return;
    }
  }
  if (s.file == 0) return;
  if (SoundAsyncReadStart(s.file, s.destination, s.offset, s.count) != 0) {
    // Served from the buffer, or nothing to read: done at once.
    FinishSlot(next, File(s.file).request_count);
    return;
  }
  state.current = int32_t(next);
}

void SoundAsyncFileAwaitRead(uint32_t milliseconds) {
  uint32_t event = 0;
  if (SoundFileLockReady()) {
    SoundFileLockScope lock;
    const int32_t current = State().current;
    if (current >= 0 && current < int32_t(kSoundFileSlotCount)) {
      const uint32_t file = Slot(uint32_t(current)).file;
      // Only a read still running: one the device refused left no request, and one that ended
      // before this pass took it would end no wait.
      const SoundAsyncFile* f = file != 0 ? &File(file) : nullptr;
      if (f && f->read_length != 0u && orvix::load_shared_be(f->overlapped.status) == orvix::console::kStatusPending) {
        event = f->overlapped.event;
      }
    }
  }
  if (event == 0 || orvix::console::GuestWaitForSingleObject(event, milliseconds) == orvix::console::kWaitFailed) {
    orvix::console::GuestSleep(milliseconds);
  }
}

uint32_t SoundAsyncFileOpen(uint32_t name) {
  for (uint32_t i = 0; i < kSoundAsyncFileCount; ++i) {
    const uint32_t file = SoundAsyncFileAddress(i);
    SoundAsyncFile& f = File(file);
    if (f.handle != kInvalidHandleValue || f.buffer == 0u) continue;  // no buffer once the layer stopped
    SoundAsyncFileClear(file);
    f.handle = orvix::console::GuestCreateFile(
        name, orvix::console::kGenericRead, orvix::console::kFileShareRead, 0, orvix::console::kOpenExisting,
        orvix::console::kFileFlagOverlapped | orvix::console::kFileFlagNoBuffering, 0);
    if (f.handle == kInvalidHandleValue) return 0;
    f.size_high = 0;
    f.size_low = 0;
    const uint32_t size = file + uint32_t(offsetof(SoundAsyncFile, size_high));
    // Any size will do: the read of a short last sector ends at the end of the file.
    if (orvix::console::GuestGetFileSizeEx(f.handle, size) == 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound file: the size of a file is unknown");
      CloseFile(f);
      return 0;
    }
    return file;
  }
  return 0;
}

uint32_t SoundAsyncReadStart(uint32_t file, uint32_t destination, uint32_t offset, uint32_t count) {
  if (file == 0 || count == 0) return 0;
  SoundAsyncFile& f = File(file);
  if (f.handle == kInvalidHandleValue) return 0;
  // A read past the end is clipped; one that starts at or past it has nothing to read.
  const uint64_t size = (uint64_t(f.size_high) << 32) | uint32_t(f.size_low);
  const uint32_t available = offset >= size ? 0 : uint32_t(std::min<uint64_t>(size - offset, UINT32_MAX));
  const uint32_t clipped = std::min(count, available);
  f.destination = destination;
  f.request_offset = offset;
  f.request_count = clipped;
  f.delivered = 0;
  if (clipped == 0) return 1;
  const uint64_t buffered_end = uint64_t(f.buffered_start) + f.buffered_length;
  if (f.buffered_start <= offset && offset < buffered_end) {
    const uint32_t n = uint32_t(std::min<uint64_t>(buffered_end - offset, clipped));
    orvix::console::GuestMemcpy(destination, f.buffer + (offset - f.buffered_start), n);
    f.delivered = n;
  }
  if (f.delivered == f.request_count) return 1;
  SoundAsyncReadIssue(file);
  return 0;
}

uint32_t SoundAsyncReadIssue(uint32_t file) {
  SoundAsyncFile& f = File(file);
  const uint32_t position = f.request_offset + f.delivered;  // below the file size: no wrap
  f.buffered_start = position & ~kSectorMask;
  f.skip = position - f.buffered_start;
  f.chunk_length = std::min(uint32_t(f.request_count - f.delivered), kSoundAsyncChunkBytes);
  f.read_length = (f.skip + f.chunk_length + kSectorMask) & ~kSectorMask;
  f.buffered_length = 0;
  orvix::console::GuestMemset(f.buffer, 0, kSoundAsyncBufferBytes);
  f.overlapped.status = orvix::console::kStatusPending;
  f.overlapped.information = 0;
  f.overlapped.offset_low = f.buffered_start;
  f.overlapped.offset_high = 0;
  const uint32_t overlapped = file + uint32_t(offsetof(SoundAsyncFile, overlapped));
  if (orvix::console::GuestReadFile(f.handle, f.buffer, f.read_length, 0, overlapped) != 0 ||
      orvix::console::GuestGetLastError() == orvix::console::kErrorIoPending) {
    return 1;
  }
  f.read_length = 0;  // no read outstanding: the poll ends the request
  return 0;
}

uint32_t SoundAsyncReadPoll(uint32_t file, uint32_t out) {
  SoundAsyncFile& f = File(file);
  if (f.delivered == f.request_count) {
    GuestRef<be<uint32_t>>(out) = f.request_count;
    return 1;
  }
  if (f.read_length == 0) return EndShort(f, out, "the device refused the read");
  const uint32_t overlapped = file + uint32_t(offsetof(SoundAsyncFile, overlapped));
  if (orvix::console::GuestGetOverlappedResultHandle(f.handle, overlapped, out, 0) == 0) {
    if (orvix::console::GuestGetLastError() == orvix::console::kErrorIoIncomplete) return 0;
    return EndShort(f, out, "the device read failed");
  }
  // A read that reaches the end of the file comes back short of its sector-rounded length; only
  // the chunk's own bytes must have arrived, and what lies past the end is not buffered.
  const uint32_t transferred = std::min<uint32_t>(GuestRef<be<uint32_t>>(out), f.read_length);
  if (transferred < f.skip + f.chunk_length) return EndShort(f, out, "the device read came back short");
  f.buffered_length = transferred;
  orvix::console::GuestMemcpy(f.destination + f.delivered, f.buffer + f.skip, f.chunk_length);
  f.delivered = f.delivered + f.chunk_length;
  if (f.delivered == f.request_count) {
    GuestRef<be<uint32_t>>(out) = f.request_count;
    return 1;
  }
  if (SoundAsyncReadIssue(file) == 0) return EndShort(f, out, "the device refused the read");
  return 0;
}

}  // namespace tarn::sound
