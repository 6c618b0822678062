// Any bytes as the object directory's open block read by the reference-list and instance-data
// readers: byte 0 picks the reader (bit 0: instance data, else a reference list), byte 1 the
// number of id words (at most kStreamIdLimit) that follow it, the rest the block's bytes. Neither
// reader reads outside the block, a list never holds more records than its capacity, and instance
// data keeps no more references than its stream announced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/physics/instance_data.h"
#include "game/physics/ref_lists.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

inline constexpr size_t kStreamIdLimit = 64;
inline constexpr size_t kRefListStreamSizeLimit = 1u << 14;

inline void RefListStreamInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 2 || size > kRefListStreamSizeLimit) return;
  const size_t id_count = data[1] < kStreamIdLimit ? data[1] : kStreamIdLimit;
  if (size < 2 + 4 * id_count) return;
  DataArchiveEnvironment env;
  const uint32_t dir = core::NewLockedZeroed(sizeof(core::IdRegistry));
  if (dir == 0) std::abort();
  *core::g_object_directory = dir;
  std::vector<uint32_t> ids(id_count);
  for (size_t i = 0; i < id_count; ++i) {
    const uint8_t* w = data + 2 + 4 * i;
    ids[i] = uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3];
  }
  const std::span<const uint8_t> bytes(data + 2 + 4 * id_count, size - 2 - 4 * id_count);
  core::IdRegistry& d = GuestRef<core::IdRegistry>(dir);
  if (DirectoryBlockPut(d, ids, bytes) == 0) std::abort();
  const uint32_t block_end = d.payload_start + d.block_remainder;

  core::LoadStream s = core::LoadStream::Open();
  if ((data[0] & 1) != 0) {
    const uint32_t instance = physics::InstanceDataRead(s);
    s.Commit();
    const uint16_t objects = instance != 0 ? uint16_t(GuestRef<physics::InstanceData>(instance).object_count) : 0;
    const uint8_t records = instance != 0 ? GuestRef<physics::InstanceData>(instance).record_count : 0;
    core::RegistryRunPending(*core::g_resource_registry);
    if (instance != 0) {
      const physics::InstanceData& h = GuestRef<physics::InstanceData>(instance);
      if (h.object_count > objects || h.record_count > records) std::abort();
    }
  } else {
    const uint32_t list = physics::RefListLoad(s);
    s.Commit();
    if (list != 0 && GuestRef<physics::RefList>(list).list.count > GuestRef<physics::RefList>(list).list.capacity) {
      std::abort();
    }
  }
  if (d.block_cursor > block_end || d.word_table > d.payload_start) std::abort();
  *core::g_object_directory = 0;
}

}  // namespace tarn::test
