/*
 * Finds sound definitions and turns the references inside a bank's nodes from indices into
 * addresses. The word g_sound_mode is read on each dispatch to pick the store, whether the lookup
 * is by id or by index. SoundNodeResolve sends its reference words through the two index lookups;
 * in mode 0 these read the bank behind the reader in g_sound_bank_state, so that reader must be
 * set while nodes are resolved. An address of 0 means nothing was found, and an unknown mode is
 * reported.
 */
#include "game/sound/core/sound_modes.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_bank_system.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_lookups.h"
#include "game/sound/manager/sound_manager_settings.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kNodeReport = 22;
// Bounds the walk of the bank list, so a list linked into a loop ends after 65536 nodes.
constexpr uint32_t kListWalkLimit = 1u << 16;

be<uint32_t>& Word(uint32_t address) { return GuestRef<be<uint32_t>>(address); }

// A reference word holds an element index (a sound id in mode 1), or -1 for none; it becomes the
// element's address.
void Resolve(uint32_t word, uint32_t (*at)(uint32_t)) {
  // The word is overwritten in place, so it may be resolved only once: a second pass would take
  // the address for an index.
  const uint32_t index = Word(word);
  Word(word) = index == 0xFFFFFFFF ? 0 : at(index);
}

// The loading bank's table at offset in the bank record, element index of element_size bytes.
uint32_t LoadingElement(uint32_t table_offset, uint32_t count_offset, uint32_t element_size, uint32_t index) {
  const uint32_t reader = g_sound_bank_state->reader;
  if (reader == 0) return 0;
  const uint32_t bank = SoundStreamRequestSource(reader);
  if (bank == 0) return 0;
  const uint32_t table = Word(bank + table_offset);
  const uint32_t header = GuestRef<SoundBankDescriptor>(bank).header;
  // The index comes from the file: an element past its table is none.
  if (table == 0 || header == 0 || index >= Word(header + count_offset)) return 0;
  // With a count of 5, index 4 is the last to get here.
  return table + index * element_size;
}

}  // namespace

uint32_t SoundModeDispatchChecked(uint32_t slot, uint32_t id) {
  if (*g_sound_initialised == 0) {
    SoundSlotFlagSettle(kSoundReportRequest);
    // Cleared on failure too, so the caller never reads an address left from an earlier lookup.
    Word(slot) = 0;
    return slot;
  }
  switch (uint32_t(*g_sound_mode)) {
    case 0: SoundBankDefinitionFind(slot, id); break;
    case 1: SoundDefFindById(slot, id); break;
    case 2: SoundMode2DefinitionFind(slot, id); break;
    default:
      SoundSlotFlagSettle(kSoundReportRequest);
      Word(slot) = 0;
      break;
  }
  return slot;
}

void SoundBankDefinitionFind(uint32_t slot, uint32_t id) {
  Word(slot) = 0;
  uint32_t walked = 0;
  for (uint32_t node = GuestRef<SoundList>(SoundBankListAddress()).head; node != 0 && walked < kListWalkLimit;
       node = GuestRef<SoundListNode>(node).next, ++walked) {
    const SoundBankDescriptor& b = GuestRef<SoundBankDescriptor>(GuestRef<SoundListNode>(node).payload);
    if (b.loaded == 0 || b.header == 0) continue;
    // Each search clears the slot first, so the walk must stop at the first hit; for an id held by
    // two banks, the earlier bank in the list wins.
    SoundEntryBinarySearch(slot, id, b.definitions, GuestRef<SoundBankFileHeader>(b.header).definition_count);
    if (Word(slot) != 0) return;
  }
}

// Needs the table in ascending unsigned order of each element's first word, the id. With ids 10,
// 20, 30, 40 and id 40, the middle goes 1, 2, then lo reaches 3 and the comparison after the loop
// finds it.
void SoundEntryBinarySearch(uint32_t slot, uint32_t id, uint32_t table, uint32_t count) {
  const auto key = [&](uint32_t i) { return uint32_t(Word(table + i * kSoundDefinitionBytes)); };
  Word(slot) = 0;
  // The count is tested first because count - 1 would wrap for an empty table.
  if (count == 0 || table == 0 || id < key(0) || id > key(count - 1)) return;
  uint32_t lo = 0, hi = count - 1;
  // A table of one element skips the loop and is settled by the last comparison.
  while (hi != 0) {
    const uint32_t mid = (lo + hi) / 2;
    const uint32_t k = key(mid);
    if (k == id) {
      Word(slot) = table + mid * kSoundDefinitionBytes;
      return;
    }
    if (k < id) {
      lo = mid + 1;
      if (lo >= hi) break;
    } else {
      // Nothing is left below mid; without this exit, hi could stay equal to lo and the loop would
      // not end.
      if (lo >= mid) break;
      hi = mid;
    }
  }
  if (key(lo) == id) Word(slot) = table + lo * kSoundDefinitionBytes;
}

uint32_t SoundModeItemAt(uint32_t index) {
  switch (uint32_t(*g_sound_mode)) {
    case 0: return SoundLoadingItemAt(index);
    case 1: return SoundNodeAt(index);
    case 2: return SoundMode2ElementAt(index);
    default: SoundSlotFlagSettle(kSoundReportRequest); return 0;
  }
}

uint32_t SoundModeDefinitionAt(uint32_t index) {
  switch (uint32_t(*g_sound_mode)) {
    case 0: return SoundLoadingBankDefAt(index);
    case 1: return SoundDefAtId(index);
    // Mode 2 uses one lookup for both items and definitions.
    case 2: return SoundMode2ElementAt(index);
    default: SoundSlotFlagSettle(kSoundReportRequest); return 0;
  }
}

uint32_t SoundLoadingItemAt(uint32_t index) {
  return LoadingElement(offsetof(SoundBankDescriptor, nodes), offsetof(SoundBankFileHeader, node_count), kSoundBankNodeBytes,
                        index);
}

uint32_t SoundLoadingBankDefAt(uint32_t index) {
  return LoadingElement(offsetof(SoundBankDescriptor, definitions), offsetof(SoundBankFileHeader, definition_count),
                        kSoundDefinitionBytes, index);
}

uint32_t SoundNodeResolve(uint32_t node, uint32_t base) {
  SoundNode& n = GuestRef<SoundNode>(node);
  const uint32_t w8 = node + 8, w12 = node + 12, w16 = node + 16, w20 = node + 20, w24 = node + 24;
  // The type decides which words are references and whether they index items or definitions; other
  // words must stay untouched.
  switch (uint32_t(n.type)) {
    case 1: case 5: case 6: case 7: case 9: Resolve(w8, SoundModeItemAt); break;
    case 2: Resolve(w8, SoundModeDefinitionAt); break;
    case 4:
      Resolve(w8, SoundModeDefinitionAt);
      Resolve(w12, SoundModeDefinitionAt);
      break;
    case 11:
      // An offset from base becomes an address: base 0x1000 and word 0x40 give 0x1040. A zero at
      // +24 or no base gives 0.
      Word(w20) = Word(w24) != 0 && base != 0 ? base + Word(w20) : 0;
      Resolve(w16, SoundModeDefinitionAt);
      break;
    case 12: {
      const uint32_t count = Word(w12);
      // The list's own address must be set before the loop, which reads its elements through this
      // word.
      Word(w8) = count != 0 && base != 0 ? base + Word(w8) : 0;
      for (uint32_t i = 0; i < count && Word(w8) != 0; ++i) Resolve(Word(w8) + 4 * i, SoundModeDefinitionAt);
      break;
    }
    case 3: case 8: case 10: break;
    default:
      SoundSlotFlagSettle(kNodeReport);
      n.resolved = 0;
      return 0;
  }
  // Says that the type was handled, not that each target exists: a reference may have come out as
  // 0.
  n.resolved = 1;
  return 1;
}

void SoundModeReload() {
  SoundLockAScope lock;
  // The state is read only once the lock is held.
  if (!lock || *g_sound_initialised == 0 || SoundMgrBankVariantOption() == 0) return;
  switch (uint32_t(*g_sound_mode)) {
    case 0: SoundBankReloadDispatch(); break;
    case 1: SoundMode1Reload(); break;
    case 2: break;
    default: SoundSlotFlagSettle(kSoundReportRequest); break;
  }
}

uint32_t SoundSlotIdGet(uint32_t slot) {
  const uint32_t record = Word(slot);
  // The first word is the same id that the binary search compares; an empty slot gives all ones.
  return record == 0 ? 0xFFFFFFFF : uint32_t(Word(record));
}

}  // namespace tarn::sound
