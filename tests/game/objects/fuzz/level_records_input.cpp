/*
 * Puts the input into an archive as one record of a chosen type, beside sixteen small objects, and
 * has the resource registry load it. The archive is built and opened first. The load routines are
 * registered next, ahead of the acquire and the run of pending work, because they are looked up by
 * type.
 */
#include "tests/game/objects/fuzz/level_records_input.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/creation_routines.h"
#include "tests/game/objects/fuzz/seed_objects.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/record_seed.h"
#include "tools/data_archive/data_archive_writer.h"

namespace tarn::test {

void LevelRecordRoutinesRegister() {
  objects::CreationRoutinesRegister();
  // Registered by other start-up parts.
  core::ResourceHandlerRegister(core::HandlerTable::kLoad, objects::kParamRecordKind, TARN_GUEST_ADDRESS(ParamRecordLoad));
  core::ResourceHandlerRegister(core::HandlerTable::kLoad, objects::kEntryArrayKind, TARN_GUEST_ADDRESS(EntryArrayLoad));
  core::ResourceHandlerRegister(core::HandlerTable::kLoad, objects::kSmallRecordKind,
                                TARN_GUEST_ADDRESS(SmallRecordListLoad));
  core::ResourceHandlerRegister(core::HandlerTable::kLoad, objects::kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad));
  core::ResourceHandlerRegister(core::HandlerTable::kLoad, objects::kAnimSequencePartType,
                                TARN_GUEST_ADDRESS(AnimSequenceLoad));
  core::ResourceHandlerRegister(core::HandlerTable::kLoad, objects::kAnimSequenceType,
                                TARN_GUEST_ADDRESS(AnimSequenceSetLoad));
  // The nameable objects share their routine with the game object input, registered here under
  // this input's own type.
  core::ResourceHandlerRegister(core::HandlerTable::kLoad, kLevelSeedObjectType, TARN_GUEST_ADDRESS(SeedObjectLoad));
}

void LevelRecordsInputRun(const uint8_t* data, size_t size) {
  // Two bytes are the least that hold both the type choice and the id count.
  if (size < 2 || size > kLevelSeedSizeLimit) return;
  // The modulo brings any byte into the table of eleven types: 13 gives index 2,
  // kRefArrayRecordKind.
  const uint16_t type = kLevelRecordTypes[data[0] % std::size(kLevelRecordTypes)];
  const RecordSeed seed = RecordSeedSplit(data, size, kLevelSeedMaxIds);
  const std::vector<uint32_t>& ids = seed.ids;
  const std::vector<uint8_t>& payload = seed.payload;
  tools::DataArchiveWriter w;
  w.Add(kLevelSeedRecord, type, ids, payload);
  // One zero byte serves as the payload of all sixteen objects; SeedObjectLoad consumes one byte
  // for each object it loads.
  const uint8_t byte = 0;
  for (uint32_t i = 0; i < kLevelSeedObjects; ++i) {
    w.Add(kLevelSeedFirstObject + i, kLevelSeedObjectType, {}, std::span(&byte, 1));
  }
  std::vector<uint8_t> archive = w.Build();
  // Pads a short archive with zeros to 4096 bytes; a longer one keeps its size.
  archive.resize(std::max<size_t>(archive.size(), 4096), 0);

  DataArchiveEnvironment env;
  env.WriteGameFile("Data.bin", archive);
  if (!env.OpenArchive("Data.bin")) return;
  LevelRecordRoutinesRegister();
  const uint32_t registry = *core::g_resource_registry;
  const uint32_t slot = core::NewLocked(4);
  if (slot == 0) return;
  core::RegistryAcquireById(registry, kLevelSeedRecord, 2, 0, slot);
  core::RegistryRunPending(registry);
}

}  // namespace tarn::test
