// Any bytes as a block of the object directory holding one sound descriptor: the low four bits of
// byte 0 give the number of ids in front of the payload, the rest is the payload. The descriptor
// is created, read and destroyed; every read stays inside the block, and all ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/objects/creation/sound_descriptors.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

inline constexpr uint8_t kSoundDescriptorSeedIdMask = 0x0F;
inline constexpr size_t kSoundDescriptorSeedSizeLimit = 1u << 12;

inline void SoundDescriptorInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 1 || size > kSoundDescriptorSeedSizeLimit) return;
  DataArchiveEnvironment env;
  const uint32_t payload = uint32_t(size - 1);
  const uint32_t ids = std::min<uint32_t>(data[0] & kSoundDescriptorSeedIdMask, payload / 4);
  const uint32_t block = core::NewLocked(payload + 1);
  if (block == 0) return;
  for (uint32_t i = 0; i < payload; ++i) GuestRef<uint8_t>(block + i) = data[1 + i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  DirectoryBlockOpen(d, block, block + 4 * ids, payload - 4 * ids);
  core::LoadStream s = core::LoadStream::Open();
  if (const uint32_t descriptor = objects::SoundDescriptorCreate(); descriptor != 0) {
    objects::SoundDescriptorRead(descriptor, s);
    objects::SoundDescriptorDestroy(descriptor);
  }
  s.Commit();
  core::HeapFreeLocked(block);
}

}  // namespace tarn::test
