// Any bytes as a block of the object directory: byte 0 chooses the reader (bit 7: a link record,
// else an animation set) and gives the number of ids in front of the payload (its low three bits);
// the rest is the payload. A set that loads is refreshed, given a sequence and released; a link
// record's references are released. Every read stays inside the block, and all ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/core/resource_registry.h"
#include "game/objects/anim_sets.h"
#include "game/objects/link_record.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

inline constexpr uint8_t kAnimSeedIdMask = 7;
inline constexpr uint8_t kAnimSeedLinkRecord = 0x80;
inline constexpr size_t kAnimSeedSizeLimit = 1u << 12;

inline void AnimRecordInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 1 || size > kAnimSeedSizeLimit) return;
  DataArchiveEnvironment env;
  const uint32_t payload = uint32_t(size - 1);
  const uint32_t ids = std::min<uint32_t>(data[0] & kAnimSeedIdMask, payload / 4);
  const uint32_t block = core::NewLocked(payload + 1);
  if (block == 0) return;
  for (uint32_t i = 0; i < payload; ++i) GuestRef<uint8_t>(block + i) = data[1 + i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  DirectoryBlockOpen(d, block, block + 4 * ids, payload - 4 * ids);

  if ((data[0] & kAnimSeedLinkRecord) != 0) {
    const uint32_t record = core::NewLockedZeroed(sizeof(objects::StreamLinkRecord));
    if (record != 0) {
      objects::LinkRecordRead(record);
      const objects::StreamLinkRecord& r = GuestRef<objects::StreamLinkRecord>(record);
      for (const uint32_t ref : {uint32_t(r.first), uint32_t(r.second), uint32_t(r.third), uint32_t(r.fourth)}) {
        if (ref != 0) core::RefCounted16Release(ref);
      }
      core::HeapFreeLocked(record);
    }
    core::HeapFreeLocked(block);
    return;
  }
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t set = objects::AnimSetRead(s);
  s.Commit();
  if (set != 0) {
    objects::AnimSetRefresh(set);
    const uint32_t seq = core::NewLockedZeroed(sizeof(objects::AnimSequence));
    if (seq != 0) {
      core::RefCounted16Add(seq);
      objects::AnimSetAddSequence(set, seq);
      objects::RefCounted16ReleaseF(seq);
    }
    core::RefCounted16Add(set);
    objects::RefCounted16ReleaseN(set);
  }
  core::HeapFreeLocked(block);
}

}  // namespace tarn::test
