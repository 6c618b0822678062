// Any bytes as a block of the object directory: byte 0 chooses the reader (bits 3-4: 0 a level
// set, 1 a 264-byte stream record, 2 a 168-byte stream record; 3 reads nothing here) and gives the
// number of ids in front of the payload (its low three bits); the rest is the payload. The record
// read is released at its one reference. Every read stays inside the block, and all ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

inline constexpr uint8_t kSoundSeedIdMask = 7;
inline constexpr uint8_t kSoundSeedReaderShift = 3;
inline constexpr uint8_t kSoundSeedReaderMask = 3;
inline constexpr uint8_t kSoundSeedLevelSet = 0;
inline constexpr uint8_t kSoundSeedRecord264 = 1;
inline constexpr uint8_t kSoundSeedRecord168 = 2;
inline constexpr size_t kSoundSeedSizeLimit = 1u << 14;

inline void SoundRecordsInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 1 || size > kSoundSeedSizeLimit) return;
  DataArchiveEnvironment env;
  sound::SoundLockStaticInit();
  const uint32_t payload = uint32_t(size - 1);
  const uint32_t ids = std::min<uint32_t>(data[0] & kSoundSeedIdMask, payload / 4);
  const uint32_t block = core::NewLocked(payload + 1);
  if (block == 0) return;
  for (uint32_t i = 0; i < payload; ++i) GuestRef<uint8_t>(block + i) = data[1 + i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  DirectoryBlockOpen(d, block, block + 4 * ids, payload - 4 * ids);
  core::LoadStream s = core::LoadStream::Open();
  switch ((data[0] >> kSoundSeedReaderShift) & kSoundSeedReaderMask) {
    case kSoundSeedLevelSet:
      if (const uint32_t set = core::NewLockedZeroed(sizeof(objects::SoundLevelSet)); set != 0) {
        objects::SoundLevelSetRead(set, s);
        GuestRef<objects::SoundLevelSet>(set).count = 1;
        objects::RefCounted16ReleaseB(set);
      }
      break;
    case kSoundSeedRecord264:
      if (const uint32_t r = objects::StreamRecord264Create(); r != 0) {
        objects::StreamRecord264Read(r, s);
        GuestRef<objects::StreamRecord264>(r).count = 1;
        objects::RefCounted16ReleaseD(r);
      }
      break;
    case kSoundSeedRecord168:
      if (const uint32_t r = objects::StreamRecord168Create(); r != 0) {
        objects::StreamRecord168Read(r, 0x100, s);
        GuestRef<objects::StreamRecord168>(r).count = 1;
        objects::RefCounted16ReleaseE(r);
      }
      break;
    default:
      break;
  }
  s.Commit();
  core::HeapFreeLocked(block);
}

}  // namespace tarn::test
