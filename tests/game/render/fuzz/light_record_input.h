// Any bytes as a block of light records: byte 0 gives the number of ids in front of the payload
// (its low three bits; the id cursor), the rest is the payload (the byte cursor). Records are read
// into fresh lights until the stream ends; every read stays inside the block and every light's
// release gives back what the load took: the heap's used bytes after the run are those before it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/render/lights/light_load.h"
#include "game/render/lights/loaded_record.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"
#include "tests/support/heap_used_bytes.h"

namespace tarn::test {

inline constexpr uint8_t kLightSeedIdMask = 7;
inline constexpr uint32_t kLightSeedRecordLimit = 4096;

// False when the run did not give the heap back.
inline bool LightRecordInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 1 || size > (1u << 20)) return true;
  DataArchiveEnvironment env;
  const uint32_t before = HeapUsedBytesNow();
  const uint32_t payload = uint32_t(size - 1);
  const uint32_t ids = std::min<uint32_t>(data[0] & kLightSeedIdMask, payload / 4);
  const uint32_t block = core::NewLocked(payload + 1);
  if (block == 0) return true;
  for (uint32_t i = 0; i < payload; ++i) GuestRef<uint8_t>(block + i) = data[1 + i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  DirectoryBlockOpen(d, block, block + 4 * ids, payload - 4 * ids);
  for (uint32_t n = 0; n < kLightSeedRecordLimit && core::LoadStream::Open().bytes_left() != 0; ++n) {
    const uint32_t light = render::LoadedRecordCreate();
    if (light == 0) break;
    render::TypedLoadDispatch(light);
    if (GuestRef<render::LoadedRecord>(light).render_set_pending != 0) render::LoadedRecordResolvePending(light);
    render::LoadedRecordFree(light);
  }
  core::HeapFreeLocked(block);
  return HeapUsedBytesNow() == before;
}

}  // namespace tarn::test
