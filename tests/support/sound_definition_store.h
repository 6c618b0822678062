// Definitions a test hands to mode 1, which finds them in the package banks' sections: they
// become the level bank's primary section, with nothing else loaded.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_package_records.h"

namespace tarn::test {

// header: guest room for a section header; definitions: count 104-byte records.
inline void SoundDefinitionStoreSet(uint32_t header, uint32_t definitions, uint32_t count) {
  sound::SoundBankRegistryInit();
  sound::SoundBankHeader& h = core::GuestRef<sound::SoundBankHeader>(header);
  h = sound::SoundBankHeader{};
  h.definitions = definitions;
  h.definition_count = count;
  sound::SoundBankRegistryGet().level_slot.halves[0].header = header;
}

}  // namespace tarn::test
