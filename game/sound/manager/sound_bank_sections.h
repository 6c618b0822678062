// A bank's section of one package loaded into one half of a bank slot (half 0 the primary
// package's, half 1 the secondary's), and unloaded again, optionally keeping the section's
// memory for a reload into it. Called by the bank operations, which hold the locks they need.
#pragma once

#include <cstdint>

#include "game/sound/manager/sound_package_records.h"

namespace tarn::sound {

// Where a section's blocks lie, from its header's counts; false when they wrap or leave the
// section of section_size bytes (the header included).
struct SoundSectionLayout {
  uint32_t definition_bytes;
  uint32_t first_bytes;
  uint32_t second_bytes;  // second array and blob
  uint32_t group_bytes;   // 0 without groups
};
bool SoundSectionLayoutOf(const SoundBankHeader& header, uint32_t section_size, SoundSectionLayout* layout);
// The group block's records with their list offsets turned into addresses (0 for empty lists);
// false, nothing changed, when the records or a list leave the block of size bytes.
bool SoundGroupBlockRelocate(uint32_t block, uint32_t size, uint32_t group_count);

// 1 when the entry's section loaded into its half. kept_header is 0 for a fresh load, else the
// header a keeping unload left in the half, with the section size it held; a section whose
// counts changed since is loaded fresh into it. On failure the half is left empty.
uint32_t SoundBankHalfLoad(uint32_t entry, uint32_t package, uint32_t kept_header, uint32_t old_section_size);
// Stops and releases the half's nodes; keep leaves the header with its definitions, second-array
// and group blocks in the half for a reuse load.
uint32_t SoundBankHalfUnload(uint32_t entry, uint32_t package, uint32_t keep);

}  // namespace tarn::sound
