// Any bytes as a block of the object directory: byte 0 gives the number of ids in front of the
// payload (its low three bits); the rest is a binding-group list. The tables are those the
// reader meets at run time in shape: binding type 0 the object reference, types 1 to 3 payloads
// of 0, 4 and 8 bytes, type 4 unbuildable; group types 0 and 1 payloads of 0 and 4 bytes, type 2
// unbuildable. A list that is read is sized and freed with all it holds. Every read stays inside
// the block, and all ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/objects/creation/binding_groups.h"
#include "game/objects/locked_vector.h"
#include "game/objects/param_entry.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

inline constexpr uint8_t kBindingSeedIdMask = 7;
inline constexpr size_t kBindingSeedSizeLimit = 1u << 14;

inline void BindingTablesForInput() {
  objects::BindingTypeTable& b = *objects::g_binding_type_table;
  b = {};
  b.types[0].payload_size = sizeof(objects::ObjectRefBinding) - objects::kBindingHeaderBytes;
  b.types[0].init = TARN_GUEST_ADDRESS(ObjectRefBindingInit);
  b.types[0].load = TARN_GUEST_ADDRESS(ObjectRefBindingLoad);
  b.types[0].release = TARN_GUEST_ADDRESS(ObjectRefBindingRelease);
  b.types[1].payload_size = 0;
  b.types[2].payload_size = 4;
  b.types[3].payload_size = 8;
  b.types[4].payload_size = objects::kUnbuildablePayload;
  objects::GroupTypeTable& g = *objects::g_group_type_table;
  g = {};
  g.types[0].payload_size = 0;
  g.types[1].payload_size = 4;
  g.types[2].payload_size = objects::kUnbuildablePayload;
}

inline void BindingGroupsInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 1 || size > kBindingSeedSizeLimit) return;
  DataArchiveEnvironment env;
  app::StartupLocksStaticInit();
  objects::ObjectLockStaticInit();
  objects::ParamLocksStaticInit();
  BindingTablesForInput();
  const uint32_t payload = uint32_t(size - 1);
  const uint32_t ids = std::min<uint32_t>(data[0] & kBindingSeedIdMask, payload / 4);
  const uint32_t block = core::NewLocked(payload + 1);
  if (block == 0) return;
  for (uint32_t i = 0; i < payload; ++i) GuestRef<uint8_t>(block + i) = data[1 + i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  DirectoryBlockOpen(d, block, block + 4 * ids, payload - 4 * ids);
  if (const uint32_t list = objects::BindingGroupListRead(); list != 0) {
    const core::ByteArray& groups = GuestRef<objects::BindingGroupList>(list).groups;
    for (uint32_t i = 0; i < groups.count; ++i) {
      objects::BindingGroupMemSize(GuestRef<orvix::be<uint32_t>>(groups.data + 4 * i));
    }
    objects::BindingGroupListFree(list);
  }
  core::HeapFreeLocked(block);
  *objects::g_binding_type_table = {};
  *objects::g_group_type_table = {};
}

}  // namespace tarn::test
