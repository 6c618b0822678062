/*
 * Loads one arbitrary record through the resource registry, as if it came from a game archive. The
 * input is split into a loader choice, ids and a payload, which become an entry of a small archive
 * beside sixteen plain variant records the ids can refer to. After the archive is opened and the
 * handlers are registered, the entry is requested and the pending work is run. There is no result
 * to return: the run only has to finish with its reads in bounds.
 */
#include "tests/game/characters/fuzz/character_records_input.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_function.h"
#include "game/characters/entry_block.h"
#include "game/characters/sound_events.h"
#include "game/characters/sound_mix_presets.h"
#include "game/characters/variant_records.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/sound/sound_package_loader.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/record_seed.h"
#include "tools/data_archive/data_archive_writer.h"

namespace tarn::test {

// The stored payload does not shape the record: its contents come from the reset alone. Returns 0
// when the entry's block cannot be fetched or the heap is full.
uint32_t CharacterSeedRecordLoad(uint32_t element, uint32_t) {
  if (!characters::EntryBlockFetch(element, "CharacterSeedRecordLoad")) return 0;
  const uint32_t record = core::NewLockedZeroed(sizeof(characters::VariantRecord));
  if (record != 0) characters::VariantRecordReset(record);
  return record;
}
TARN_GUEST_FUNCTION(CharacterSeedRecordLoad);

void CharacterRecordsInputRun(const uint8_t* data, size_t size) {
  if (size < 2 || size > kCharacterSeedSizeLimit) return;
  const RecordSeed seed = RecordSeedSplit(data, size, kCharacterSeedMaxIds);
  const uint8_t selector = seed.selector;
  const std::vector<uint32_t>& ids = seed.ids;
  const std::vector<uint8_t>& payload = seed.payload;
  // Indexed by the loader number, so the order must match CharacterSeedLoader. A selector of 0x06
  // gives 6 & 3 = 2, the word table.
  static constexpr uint16_t kKinds[] = {characters::kVariantSetKind, characters::kSoundMixPresetKind,
                                        characters::kWordTable64Kind, characters::kSoundEventKind};
  const uint8_t loader = selector & kCharacterSeedLoaderMask;

  tools::DataArchiveWriter w;
  w.Add(kCharacterSeedEntry, kKinds[loader], ids, payload);
  for (uint32_t i = 0; i < kCharacterSeedRecords; ++i) {
    const uint8_t byte = uint8_t(i);
    w.Add(kCharacterSeedFirstRecord + i, kCharacterSeedRecordKind, {}, std::span(&byte, 1));
  }
  std::vector<uint8_t> archive = w.Build();
  // Zeros pad a short archive to 4096 bytes; the maximum keeps a longer one from being cut.
  archive.resize(std::max<size_t>(archive.size(), 4096), 0);

  DataArchiveEnvironment env;
  sound::SoundLockStaticInit();
  env.WriteGameFile("Data.bin", archive);
  if (!env.OpenArchive("Data.bin")) return;
  sound::SoundManagerCreate();  // registers the preset and sound event loaders
  const uint32_t registry = *core::g_resource_registry;
  const uint32_t load = registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  // Handlers must be registered before the entry is requested, including the one for the variant
  // records its ids may name.
  core::ResourceHandlerRegister(load, characters::kVariantSetKind, TARN_GUEST_ADDRESS(VariantSetLoad));
  core::ResourceHandlerRegister(load, characters::kWordTable64Kind, TARN_GUEST_ADDRESS(WordTable64Load));
  core::ResourceHandlerRegister(load, kCharacterSeedRecordKind, TARN_GUEST_ADDRESS(CharacterSeedRecordLoad));

  // A guest cell that receives the loaded object's address. It has to live until the pending work
  // has run.
  const uint32_t slot = core::NewLockedZeroed(4);
  if (slot == 0) return;
  core::RegistryAcquireById(registry, kCharacterSeedEntry, 2, 0, slot);
  core::RegistryRunPending(registry);
  // Read only after the pending work, and 0 if the loader produced nothing.
  const uint32_t object = core::GuestRef<orvix::be<uint32_t>>(slot);
  if (loader == kCharacterSeedVariantSet && object != 0) characters::RefCounted16ReleaseI(object);
  core::HeapFreeLocked(slot);
  sound::SoundLoaderStop();  // the manager's creation started it
  *sound::g_sound_manager = 0;
}

}  // namespace tarn::test
