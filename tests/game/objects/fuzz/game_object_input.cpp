/*
 * Wraps the input bytes as two archive records with the same ids and payload, then loads both
 * through the resource registry. The archive is built first; the environment, world controller and
 * load handlers follow, and only then are the records acquired. The controller's address is stored
 * in its global before the first acquire and cleared after the last.
 */
#include "tests/game/objects/fuzz/game_object_input.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/creation/world_placement.h"
#include "tests/game/objects/fuzz/seed_objects.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/record_seed.h"
#include "tools/data_archive/data_archive_writer.h"

namespace tarn::test {

void GameObjectInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 2 || size > kObjectSeedSizeLimit) return;
  const RecordSeed seed = RecordSeedSplit(data, size, kObjectSeedMaxIds);
  const uint8_t selector = seed.selector;
  const std::vector<uint32_t>& ids = seed.ids;
  const std::vector<uint8_t>& payload = seed.payload;
  tools::DataArchiveWriter w;
  w.Add(kObjectSeedEntry, objects::kGameObjectLoadKind, ids, payload);
  w.Add(kObjectSeedCopy, objects::kGameObjectLoadKind, ids, payload);
  for (uint32_t i = 0; i < kObjectSeedBound; ++i) {
    const uint8_t byte = uint8_t(i);
    // Record 0x10 + i holds the single byte i, so id 0x13 carries the payload 3.
    w.Add(kObjectSeedFirstBound + i, kObjectSeedBoundType, {}, std::span(&byte, 1));
  }
  std::vector<uint8_t> archive = w.Build();
  archive.resize(std::max<size_t>(archive.size(), 4096), 0);

  DataArchiveEnvironment env;
  // Commits the 64 KiB of guest memory around the controller global, from its address rounded down
  // to a 64 KiB boundary; the stores to that global below rely on it.
  if (!env.memory().Commit(app::kWorldController.address() & ~0xFFFFu, 0x10000)) return;
  env.WriteGameFile("Data.bin", archive);
  if (!env.OpenArchive("Data.bin")) return;
  const uint32_t controller = core::NewLockedZeroed(sizeof(app::WorldController));
  if (controller == 0) return;
  app::WorldController& c = GuestRef<app::WorldController>(controller);
  c.record_word_c = 1;
  // Bit 0 wins over bit 1: selectors 1 and 3 set tables_byte to 1, selector 2 leaves it 0. Bit 2
  // counts only beside one of them, so selector 4 alone leaves both tables null.
  if (selector & (kObjectSeedLists | kObjectSeedListBOnly)) {
    c.alias_table = core::NewLockedZeroed(objects::kControllerAliasTableBytes);
    c.keyed_table = core::NewLockedZeroed(objects::kControllerKeyedTableBytes);
    c.tables_byte = (selector & kObjectSeedLists) ? 1 : 0;
    c.keyed_tables_present = 1;
    if (selector & kObjectSeedListsFull) {
      c.alias_count = objects::kInstanceEntryRoom - 1;
      c.keyed_count = objects::kPlacementEntryRoom - 1;
    }
  }
  *app::kWorldController = controller;
  const uint32_t registry = *core::g_resource_registry;
  const uint32_t load = registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  core::ResourceHandlerRegister(load, objects::kGameObjectLoadKind, TARN_GUEST_ADDRESS(GameObjectLoad));
  core::ResourceHandlerRegister(load, kObjectSeedBoundType, TARN_GUEST_ADDRESS(SeedObjectLoad));
  const uint32_t slots = core::NewLocked(8);
  if (slots == 0) return;
  // Pending work runs after each acquire, so the copy is requested only after the first record's
  // turn. The slot offset is 0 for 0x100 and 4 for 0x101.
  for (const uint32_t id : {kObjectSeedEntry, kObjectSeedCopy}) {
    core::RegistryAcquireById(registry, id, 0, 0, slots + (id - kObjectSeedEntry) * 4);
    core::RegistryRunPending(registry);
  }
  *app::kWorldController = 0;
}

}  // namespace tarn::test
