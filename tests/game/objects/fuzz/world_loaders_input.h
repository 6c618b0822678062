// Any bytes as the block of one world loader's entry in an archive: byte 0 chooses the loader
// (bits 0-1: header, entry vector, object list, section; bit 2: a header is loaded as a top-level
// world; bit 3: the controller keeps its tables), byte 1 the number of little-endian ids in front
// of the payload (at most 64), then the ids and the payload. The archive also holds a world header,
// an entry vector, an object list and a section of its own, counted records and groups (ids 0x10
// to 0x1F, groups 0x20 to 0x2F naming slots by their low bits), which the listed ids may name, the
// entry itself among them. Every read stays inside its block, and the registry's work ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_controller.h"
#include "game/app/world_create.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/objects/world_loaders.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/record_seed.h"
#include "tools/data_archive/data_archive_writer.h"
#include "tools/data_archive/world_blocks.h"

namespace tarn::test {

inline constexpr uint32_t kWorldSeedEntry = 0x100;
inline constexpr uint16_t kWorldSeedCountedType = 0x0C02;
inline constexpr uint16_t kWorldSeedGroupType = 0x0C03;
inline constexpr uint32_t kWorldSeedFirstCounted = 0x10;
inline constexpr uint32_t kWorldSeedFirstGroup = 0x20;
inline constexpr uint32_t kWorldSeedRecords = 16;
inline constexpr uint32_t kWorldSeedMaxIds = 64;
inline constexpr uint8_t kWorldSeedLoaderMask = 3;
inline constexpr uint8_t kWorldSeedTopLevel = 0x04;
inline constexpr uint8_t kWorldSeedTables = 0x08;
inline constexpr size_t kWorldSeedSizeLimit = 1u << 12;

// A counted record per entry (a group's slot index is its payload's first byte).
uint32_t WorldSeedRecordLoad(uint32_t element, uint32_t);

inline void WorldLoadersInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 2 || size > kWorldSeedSizeLimit) return;
  const RecordSeed seed = RecordSeedSplit(data, size, kWorldSeedMaxIds);
  const uint8_t selector = seed.selector;
  const std::vector<uint32_t>& ids = seed.ids;
  const std::vector<uint8_t>& payload = seed.payload;
  static constexpr uint16_t kKinds[] = {objects::kWorldHeaderKind, objects::kWorldEntryVectorKind,
                                        objects::kWorldObjectListKind, objects::kWorldSectionKind};
  const uint16_t kind = kKinds[selector & kWorldSeedLoaderMask];

  tools::DataArchiveWriter w;
  w.Add(kWorldSeedEntry, kind, ids, payload);
  tools::WorldHeaderDesc own;
  own.first = 0x104;
  own.third = 0x102;
  own.groups = {kWorldSeedFirstGroup, kWorldSeedFirstGroup + 1};
  own.chain = {0x10, 0x11};
  const tools::WorldBlock header = tools::WorldHeaderBlock(own);
  w.Add(0x101, objects::kWorldHeaderKind, header.ids, header.bytes);
  const tools::WorldBlock vector = tools::WorldEntryVectorBlock({0x10, 0x12});
  w.Add(0x102, objects::kWorldEntryVectorKind, vector.ids, vector.bytes);
  const tools::WorldBlock list = tools::WorldObjectListBlock({{0x13, tools::kWorldGameObjectTag}, {0x14, 1}});
  w.Add(0x103, objects::kWorldObjectListKind, list.ids, list.bytes);
  tools::WorldSectionDesc own_section;
  own_section.pairs = {{0x15, 1.0f}};
  own_section.section_id = 0x16;
  const tools::WorldBlock section = tools::WorldSectionBlock(own_section);
  w.Add(0x104, objects::kWorldSectionKind, section.ids, section.bytes);
  for (uint32_t i = 0; i < kWorldSeedRecords; ++i) {
    const uint8_t byte = uint8_t(i);
    w.Add(kWorldSeedFirstCounted + i, kWorldSeedCountedType, {}, std::span(&byte, 1));
    w.Add(kWorldSeedFirstGroup + i, kWorldSeedGroupType, {}, std::span(&byte, 1));
  }
  std::vector<uint8_t> archive = w.Build();
  archive.resize(std::max<size_t>(archive.size(), 4096), 0);

  DataArchiveEnvironment env;
  if (!env.memory().Commit(app::kWorldController.address() & ~0xFFFFu, 0x10000)) return;
  env.WriteGameFile("Data.bin", archive);
  if (!env.OpenArchive("Data.bin")) return;
  const uint32_t controller = core::NewLockedZeroed(sizeof(app::WorldController));
  if (controller == 0) return;
  GuestRef<app::WorldController>(controller).keyed_tables_present = (selector & kWorldSeedTables) != 0 ? 1 : 0;
  *app::kWorldController = controller;
  const uint32_t registry = *core::g_resource_registry;
  const uint32_t load = registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  objects::WorldLoadersRegister(load);
  core::ResourceHandlerRegister(load, kWorldSeedCountedType, TARN_GUEST_ADDRESS(WorldSeedRecordLoad));
  core::ResourceHandlerRegister(load, kWorldSeedGroupType, TARN_GUEST_ADDRESS(WorldSeedRecordLoad));

  uint32_t argument = (selector & kWorldSeedTopLevel) != 0 ? objects::kTopLevelWorld : 0;
  if (kind != objects::kWorldHeaderKind) {
    argument = app::WorldCreate(1);
    if (argument == 0) return;
  }
  const uint32_t slot = core::NewLocked(4);
  if (slot == 0) return;
  core::RegistryAcquireById(registry, kWorldSeedEntry, 0, argument, slot);
  core::RegistryRunPending(registry);
  *app::kWorldController = 0;
}

}  // namespace tarn::test
