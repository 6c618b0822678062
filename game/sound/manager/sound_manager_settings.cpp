/*
 * Holds the manager's data tables as heap copies that it owns, each described by an offset and a
 * count, and supplies the start and shutdown steps of the modes. SoundManagerTableSet fills a
 * table, the mode 2 lookups read table index 2, and SoundManagerShutdownStep frees everything. An
 * offset of 0 marks an empty table, for which the lookups give 0.
 */
#include "game/sound/manager/sound_manager_settings.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/manager/sound_package_records.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundManagerTables> g_sound_manager_tables{"sound.manager_tables"};

namespace {

using core::GuestRef;

constexpr uint32_t kMode2IdBit = 0x10000000;

// n has to be at least kSoundFirstStoreTable, because the subtraction is unsigned and would wrap.
SoundTablePair& Table(uint32_t n) { return g_sound_manager_tables->tables[n - kSoundFirstStoreTable]; }

uint32_t ElementOf(uint32_t n, uint32_t index) {
  const SoundTablePair& t = Table(n);
  return t.offset != 0 && index < t.count ? t.offset + index * kSoundTableElementBytes[n] : 0;
}

// The definition of table 3 whose first word is id, or 0.
uint32_t FindDefinition(uint32_t id) {
  const SoundTablePair& t = Table(2);
  for (uint32_t i = 0; t.offset != 0 && i < t.count; ++i) {
    // This stride has to agree with kSoundTableElementBytes[2], by which the same table is copied
    // and indexed.
    const uint32_t entry = t.offset + i * kSoundDefinitionBytes;
    if (GuestRef<be<uint32_t>>(entry) == id) return entry;
  }
  return 0;
}

}  // namespace

void SoundManagerTableSet(uint32_t n, uint32_t pair) {
  if (n == 0) return SoundIdTableReplace52(pair);
  if (n == 1) return SoundIdTableReplace8(pair);
  SoundTablePair& t = Table(n);
  // The old copy goes before the new data is read, so the source must not be the table's own copy.
  // Every early return below leaves the table empty.
  SoundHeapFree(t.offset);
  t = SoundTablePair{0, 0};
  const SoundTablePair p = GuestRef<SoundTablePair>(pair);
  if (g_sound_settings->enabled == 0 || p.offset == 0 || p.count == 0) return;
  // The product is taken in 64 bits: 0x10000000 elements of 16 bytes would wrap to 0 in 32 bits,
  // but here they count as no room.
  const uint64_t bytes = uint64_t(p.count) * kSoundTableElementBytes[n];
  const uint32_t copy = bytes > UINT32_MAX ? 0 : SoundHeapAlloc(uint32_t(bytes));
  if (copy == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound manager: no room for table {} of {} elements", n + 1, uint32_t(p.count));
    return;
  }
  SoundMemCopy(copy, p.offset, uint32_t(bytes));
  t = SoundTablePair{copy, p.count};
}

uint32_t SoundManagerPairListCheck(uint32_t pair_count) {
  const uint32_t count = GuestRef<be<uint32_t>>(pair_count);
  return count == 0 || count == 2 ? 1 : 0;
}

// No work of its own is given for the step after a mode start: a caller may rely on success (1).
uint32_t SoundManagerPostStart() { return 1; }

void SoundManagerShutdownStep() {
  SoundIdTablesRelease();
  for (uint32_t n = kSoundFirstStoreTable; n < kSoundManagerTableCount; ++n) {
    SoundHeapFree(Table(n).offset);
    Table(n) = SoundTablePair{0, 0};
  }
}

uint32_t SoundMode1Start() {
  SoundBankRegistryInit();
  *g_sound_mode1_state = 1;
  return 1;
}

uint32_t SoundMode2Start() {
  SoundIdTableRelink();
  return 1;
}

// No work of its own is given for the third mode's shutdown: a caller may rely on success (1).
uint32_t SoundMode2Shutdown() { return 1; }

void SoundMode2DefinitionFind(uint32_t slot, uint32_t id) {
  // Callers pass ids without the mode bit: 5 is searched as 0x10000005. An id that is already that
  // large is reported and stores 0, whereas an unknown one stores 0 without a report.
  if (id >= kMode2IdBit) {
    SoundSlotFlagSettle(8);
    GuestRef<be<uint32_t>>(slot) = 0;
    return;
  }
  GuestRef<be<uint32_t>>(slot) = FindDefinition(id | kMode2IdBit);
}

uint32_t SoundMode2ElementAt(uint32_t index) { return ElementOf(2, index); }

}  // namespace tarn::sound
