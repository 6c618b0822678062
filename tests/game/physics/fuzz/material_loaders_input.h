// Any bytes as the block of a physics material entry or list in an archive: byte 0 chooses the
// loader (bit 0: 0 an entry, 1 a list), byte 1 the number of little-endian ids in front of the
// payload (at most 16), then the ids and the payload. The archive also holds one good entry of
// each kind (ids 0x10 to 0x17, material ids 1 to 8), which a list's ids may name. A list becomes
// the controller's and answers the kit index of every material id from 0 to 9 before it is
// destroyed; an entry is freed. Every read stays inside its block, and the registry's work ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/physics/physics_materials.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/record_seed.h"
#include "tools/data_archive/data_archive_writer.h"
#include "tools/physics_meshes/material_entry_writer.h"

namespace tarn::test {

inline constexpr uint32_t kMaterialSeedNode = 0x100;
inline constexpr uint32_t kMaterialSeedFirstEntry = 0x10;
inline constexpr uint16_t kMaterialSeedEntryType = 0x7A01;
inline constexpr uint16_t kMaterialSeedListType = 0x7A02;
inline constexpr uint8_t kMaterialSeedList = 0x01;
inline constexpr size_t kMaterialSeedMaxIds = 16;
inline constexpr size_t kMaterialSeedSizeLimit = 1u << 12;

inline void MaterialLoadersInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 2 || size > kMaterialSeedSizeLimit) return;
  const bool list = (data[0] & kMaterialSeedList) != 0;
  const RecordSeed seed = RecordSeedSplit(data, size, kMaterialSeedMaxIds);
  const std::vector<uint32_t>& ids = seed.ids;
  const std::vector<uint8_t>& payload = seed.payload;
  tools::DataArchiveWriter w;
  w.Add(kMaterialSeedNode, list ? kMaterialSeedListType : kMaterialSeedEntryType, ids, payload);
  for (uint8_t kind = 0; kind < 8; ++kind) {
    const std::vector<uint8_t> entry = tools::WriteMaterialEntry(
        uint16_t(kind + 1), kind, std::vector<uint8_t>(tools::kStoredMaterialPayload[kind], 1));
    w.Add(kMaterialSeedFirstEntry + kind, kMaterialSeedEntryType, {}, entry);
  }
  std::vector<uint8_t> archive = w.Build();
  archive.resize(std::max<size_t>(archive.size(), 4096), 0);

  DataArchiveEnvironment env;
  if (!env.memory().Commit(app::kWorldController.address() & ~0xFFFFu, 0x10000)) return;
  env.WriteGameFile("Data.bin", archive);
  if (!env.OpenArchive("Data.bin")) return;
  const uint32_t controller = core::NewLockedZeroed(sizeof(app::WorldController));
  if (controller == 0) return;
  *app::kWorldController = controller;
  physics::PhysicsMaterialIndexCacheClear();
  const uint32_t registry = *core::g_resource_registry;
  const uint32_t load = registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  core::ResourceHandlerRegister(load, kMaterialSeedEntryType, TARN_GUEST_ADDRESS(MaterialEntryLoad));
  core::ResourceHandlerRegister(load, kMaterialSeedListType, TARN_GUEST_ADDRESS(MaterialListLoad));
  const uint32_t slot = core::NewLockedZeroed(4);
  if (slot == 0) return;
  core::RegistryAcquireById(registry, kMaterialSeedNode, 0, 0, slot);
  core::RegistryRunPending(registry);
  const uint32_t built = GuestRef<orvix::be<uint32_t>>(slot);
  if (built != 0 && list) {
    GuestRef<app::WorldController>(controller).physics_record = built;
    for (uint16_t id = 0; id < 10; ++id) physics::PhysicsMaterialIndexForId(id);
    GuestRef<app::WorldController>(controller).physics_record = 0;
    physics::MaterialListDestroy(built);
  } else if (built != 0) {
    core::RegistryReleaseById(*core::g_object_directory, built);
    core::HeapFreeLocked(built);
  }
  *app::kWorldController = 0;
}

}  // namespace tarn::test
