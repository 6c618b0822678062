#include "game/sound/api_a/sound_files.h"

#include <optional>

#include "game/core/guest_ref.h"
#include "game/sound/sound_async_file.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

constexpr uint32_t kSeekOrigins = 3;

// The record's buffer goes with the layer (a start makes it again), unless a read outlived its
// close's cancel: that one may still write into it.
void ReleaseBuffer(SoundAsyncFile& f, uint32_t record, bool reading) {
  if (f.buffer == 0u) return;
  if (reading && orvix::load_shared_be(f.overlapped.status) == orvix::console::kStatusPending) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound file record {}: its read did not end; its buffer is kept", record);
    return;
  }
  orvix::console::GuestPhysicalFree(f.buffer);
  f.buffer = 0u;
}

}  // namespace

uint32_t SoundFileOpen(uint32_t name) {
  return orvix::console::GuestCreateFile(name, orvix::console::kGenericRead, orvix::console::kFileShareRead, 0,
                                         orvix::console::kOpenExisting, 0, 0);
}

uint32_t SoundFileExists(uint32_t name) {
  const uint32_t file = SoundFileOpen(name);
  if (file == kSoundNoFile) return 0;
  orvix::console::GuestCloseHandle(file);
  return 1;
}

uint32_t SoundFileRead(uint32_t file, uint32_t count, uint32_t destination) {
  const uint32_t read = orvix::console::GuestMalloc(sizeof(orvix::be<uint32_t>));
  if (read == 0) return 0;
  core::GuestRef<orvix::be<uint32_t>>(read) = 0;
  const uint32_t ok = orvix::console::GuestReadFile(file, destination, count, read, 0);
  const uint32_t bytes = ok != 0 ? uint32_t(core::GuestRef<orvix::be<uint32_t>>(read)) : 0;
  if (ok == 0) orvix::console::GuestGetLastError();
  orvix::console::GuestFree(read);
  return bytes;
}

uint32_t SoundFileSeek(uint32_t file, int32_t offset, uint32_t origin) {
  if (origin >= kSeekOrigins) return orvix::console::kInvalidSetFilePointer;
  return orvix::console::GuestSetFilePointer(file, offset, 0, origin);
}

void SoundFileClose(uint32_t file) {
  if (file != kSoundNoFile) orvix::console::GuestCloseHandle(file);
}

uint32_t SoundPathSeparator() { return kSoundPathSeparator; }

uint32_t SoundFileSystemStart(uint32_t data_rate) {
  *g_sound_stream_data_rate = data_rate;
  return SoundAsyncFileInit() & 0xFF;
}

void SoundFileSystemStop() {
  // Under the file lock, so that a service step on the loader thread never sees a half-closed
  // record.
  std::optional<SoundFileLockScope> lock;
  if (SoundFileLockReady()) lock.emplace();
  for (uint32_t i = 0; i < kSoundAsyncFileCount; ++i) {
    SoundAsyncFile& f = core::GuestRef<SoundAsyncFile>(SoundAsyncFileAddress(i));
    const bool reading = f.handle != orvix::console::kInvalidHandleValue && f.read_length != 0u;
    if (f.handle != orvix::console::kInvalidHandleValue) {
      orvix::console::GuestNotImplemented(f.handle);
      orvix::console::GuestCloseHandle(f.handle);  // ends its read, waiting a bounded while
    }
    f.handle = orvix::console::kInvalidHandleValue;
    SoundAsyncFileClear(SoundAsyncFileAddress(i));
    if (f.overlapped.event != 0) {
      orvix::console::GuestCloseHandle(f.overlapped.event);
      f.overlapped.event = 0;
    }
    ReleaseBuffer(f, i, reading);
  }
  // No slot keeps a record that another may now open.
  SoundAsyncFileState& state = *g_sound_async_file_state;
  for (SoundFileSlot& slot : state.slots) slot.file = 0;
  state.current = kSoundNoFileSlot;
}

}  // namespace tarn::sound
