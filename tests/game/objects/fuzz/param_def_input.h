// Any bytes as a block of the object directory: byte 0 chooses the reader (bit 7: the object
// parameter list's definition ids, else a parameter definition) and gives the number of ids in
// front of the payload (its low three bits); the rest is the payload. A definition that loads is
// entered in the handle table and moved through its range, stepped, dispatched and released; a
// parameter list is released. Every read stays inside the block, and all ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/app/static_globals.h"
#include "game/physics/entry_handle_table.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

inline constexpr uint8_t kParamSeedIdMask = 7;
inline constexpr uint8_t kParamSeedLockedVector = 0x80;
// The breakpoint pass sorts by passes of neighbour swaps: a bounded input keeps a run short.
inline constexpr size_t kParamSeedSizeLimit = 1u << 13;

inline void ParamDefInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 1 || size > kParamSeedSizeLimit) return;
  DataArchiveEnvironment env;
  app::StartupLocksStaticInit();
  objects::ObjectLockStaticInit();
  objects::ParamLocksStaticInit();
  const uint32_t payload = uint32_t(size - 1);
  const uint32_t ids = std::min<uint32_t>(data[0] & kParamSeedIdMask, payload / 4);
  const uint32_t block = core::NewLocked(payload + 1);
  if (block == 0) return;
  for (uint32_t i = 0; i < payload; ++i) GuestRef<uint8_t>(block + i) = data[1 + i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  DirectoryBlockOpen(d, block, block + 4 * ids, payload - 4 * ids);

  if ((data[0] & kParamSeedLockedVector) != 0) {
    const uint32_t list = objects::LockedVectorCreate();
    if (list == 0) return;
    objects::LockedVectorLoadRefs(list);
    objects::ObjectRecord44Release(list);
    core::HeapFreeLocked(list);
    core::HeapFreeLocked(block);
    return;
  }

  const uint32_t table = core::NewLockedZeroed(sizeof(physics::EntryHandleTable));
  if (table == 0 || !objects::ParamSlotPoolCreate()) return;
  *physics::g_entry_handle_table = table;
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t def = objects::ParamDefCreate(s);
  if (def != 0) {
    const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
    const uint32_t handle = physics::EntryHandleTableAdd(table, object, def);
    if (handle != physics::kNoEntryHandle) {
      const uint32_t pairs = GuestRef<physics::EntryHandleTable>(table).pairs.data;
      const uint32_t entry = GuestRef<physics::EntryHandlePair>(pairs).entry;
      for (const float v : {0.5f, 1.0f, 0.0f, 0.25f, 0.25f}) objects::ParamEntrySetB(entry, v);
      objects::ParamEntrySetA(entry, 1);
      for (int i = 0; i < 4; ++i) objects::ParamEntryStep(entry, 0.4f);
      GuestRef<objects::ParamEntry>(entry).handed_off = 1;
      physics::EntryHandleTableFrameStep(table, 0.1f);
    }
    objects::BindingListDispatch(def);
    objects::RefCounted16AddRefLocked(def);
    objects::RefCounted16ReleaseC(def);
  }
  core::HeapFreeLocked(block);
}

}  // namespace tarn::test
