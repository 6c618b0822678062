/*
 * Keeps the one global settings block and the object list that sits right behind it. The guarded
 * setters and the table replacements do nothing until SoundMgrSettingsReset raises the enabled
 * word, and SoundSettingsRelease stops them again. Replacements copy the source's entries into
 * engine heap storage that the block owns, and the finds return guest addresses into that storage,
 * so a found address is stale once its table is replaced or released. The finds and the pair words
 * do not look at the enabled word.
 */
#include "game/sound/manager/sound_settings_block.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_text.h"
#include "game/sound/manager/sound_string.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundSettingsBlock& Block() { return *g_sound_settings; }
bool Enabled() { return Block().enabled != 0; }

// valid is null for the words that have no flag (s0 and word_a to word_c). The flag records that a
// value was stored, not that it is non-zero: storing 0 raises it too.
template <typename T>
void SetGuarded(be<T>& word, be<uint32_t>* valid, T value) {
  if (!Enabled()) return;
  word = value;
  if (valid != nullptr) *valid = 1;
}

// Maps a flat index to its word: 0 to 5 are pair_first, 6 to 11 pair_second and 12 the trailing
// word, so 8 gives pair_second[2]. From 13 up the result is null, which the setter drops and the
// getter turns into 0.
be<uint32_t>* PairWord(uint32_t word) {
  SoundSettingsBlock& b = Block();
  if (word < kSoundPairSettings) return &b.pair_first[word];
  if (word < 2 * kSoundPairSettings) return &b.pair_second[word - kSoundPairSettings];
  if (word == uint32_t(SoundPairWord::kTrailing)) return &b.trailing;
  ORVIX_LOG_ERROR(orvix::log::core(), "sound settings: no pair word {}", word);
  return nullptr;
}

// A linear scan that relies on the id being the first word of every entry size. The result is the
// entry's guest address: a match at index 2 of the 52-byte table gives offset + 104.
uint32_t Find(const SoundTablePair& table, uint32_t entry_bytes, uint32_t id) {
  // Read as signed, so a count with its top bit set is negative and the table counts as empty.
  const int32_t count = int32_t(uint32_t(table.count));
  const uint32_t entries = table.offset;
  if (count <= 0 || entries == 0) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t entry = entries + uint32_t(i) * entry_bytes;
    if (GuestRef<be<uint32_t>>(entry) == id) return entry;
  }
  return 0;
}

// The old storage is freed and the pair zeroed before the source is read, so each later return
// leaves an empty table instead of a pointer to freed memory. For the same reason the source must
// not lie in the table's own storage.
void Replace(SoundTablePair& table, uint32_t entry_bytes, uint32_t source) {
  if (!Enabled()) return;
  if (table.offset != 0) SoundHeapFree(table.offset);
  table = SoundTablePair{0, 0};
  if (source == 0) return;
  const SoundTablePair s = GuestRef<SoundTablePair>(source);
  const uint32_t count = s.count;
  if (s.offset == 0 || count == 0) return;
  // Without this test the product could wrap to a tiny block: 82595525 entries of 52 bytes come to
  // 4294967300, which is 4 in 32 bits, and the count would then run far past the storage.
  if (count > UINT32_MAX / entry_bytes) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound settings: an id table of {} entries of {} bytes is refused", count,
                    entry_bytes);
    return;
  }
  const uint32_t bytes = count * entry_bytes;
  const uint32_t copy = SoundHeapAlloc(bytes);
  if (copy == 0) return;
  SoundMemCopy(copy, s.offset, bytes);
  // Set only after the copy, so the count does not describe entries that are not there yet.
  table = SoundTablePair{copy, count};
}

// Zeroing the pair makes a second release do nothing and lets a later find return 0.
void Release(SoundTablePair& table) {
  if (table.offset != 0) SoundHeapFree(table.offset);
  table = SoundTablePair{0, 0};
}

// New entries of the 20-byte table start at the engine's default level (full level); the source
// then overwrites every one of them.
constexpr float kSoundIdEntryDefaultValue = 0.0f;
// The largest count whose block (a count word and 20-byte entries) fits in 32 bits.
constexpr uint32_t kSoundIdTable20CountLimit = 0x0CCCCCCC;

// The 20-byte table's block begins with its count word, just in front of the entries.
void ReleaseTable20(SoundTablePair& table) {
  // The pair points at the first entry, 4 bytes into the block, while the heap must get back the
  // address it handed out. The pair is not cleared here; both callers set it to {0, 0} right
  // afterwards.
  if (table.offset != 0) SoundHeapFree(table.offset - 4);
}

uint32_t EntryWords(uint32_t entry) { return entry + uint32_t(offsetof(SoundObjectListEntry, words)); }

// The word list and the name live inside the entry, so they are dealt with before the entry itself
// goes. The entry came from GuestOperatorNew and therefore goes back through GuestOperatorDelete,
// not to the engine heap.
void DestroyEntry(uint32_t entry) {
  SoundMgrPairFree(EntryWords(entry));
  SoundHeapFreeAndClear(entry + uint32_t(offsetof(SoundObjectListEntry, name)));
  orvix::console::GuestOperatorDelete(entry);
}

void ObjectListEmpty() {
  SoundList& list = *g_sound_object_list;
  while (list.count != 0 && list.head != 0) {
    const uint32_t node = list.head;
    // Copied by value because next and payload are still needed after the node is freed.
    const SoundListNode n = GuestRef<SoundListNode>(node);
    list.head = n.next;
    if (n.next != 0) {
      GuestRef<SoundListNode>(n.next).prev = 0;
    } else {
      list.tail = 0;
    }
    SoundHeapFree(node);
    list.count = list.count - 1;
    if (n.payload != 0) DestroyEntry(n.payload);
  }
  // A count that outlived its nodes would make the next append link to a freed tail.
  list = SoundList{0, 0, 0};
}

// Returns 0 only when the entry itself cannot be allocated. If the temporary string cannot be had,
// the entry is still built and its name stays as SoundPairInit left it.
uint32_t MakeEntry(const SoundObjectSource& source, uint32_t source_address) {
  const uint32_t entry = orvix::console::GuestOperatorNew(sizeof(SoundObjectListEntry));
  if (entry == 0) return 0;
  SoundObjectListEntry& e = GuestRef<SoundObjectListEntry>(entry);
  e.key = source.key;
  const uint32_t name = entry + uint32_t(offsetof(SoundObjectListEntry, name));
  SoundPairInit(name);
  const uint32_t temporary = SoundHeapAlloc(sizeof(SoundString));
  if (temporary != 0) {
    SoundPairInit(temporary);
    SoundStringFromText(temporary, source_address + uint32_t(offsetof(SoundObjectSource, name)));
    SoundStringCopy(name, temporary);
    // Two steps: the first works on the string held in the temporary, the second gives back the
    // block that held it.
    SoundHeapFreeAndClear(temporary);
    SoundHeapFree(temporary);
  }
  e.words = 0;
  e.word_count = 0;
  SoundMgrPairClear(EntryWords(entry));
  return entry;
}

// Links the entry at the list's end; an entry without a node is destroyed, the list unchanged.
void AppendEntry(uint32_t entry) {
  // The entry's ownership passes in here: afterwards the list holds it or it is destroyed, so the
  // caller must not use it again.
  const uint32_t node = SoundHeapAlloc(sizeof(SoundListNode));
  if (node == 0) {
    DestroyEntry(entry);
    return;
  }
  SoundList& list = *g_sound_object_list;
  GuestRef<SoundListNode>(node) = SoundListNode{0, list.tail, entry};
  // A tail of 0 means an empty list, where the new node must become the head as well.
  if (list.tail != 0) {
    GuestRef<SoundListNode>(list.tail).next = node;
  } else {
    list.head = node;
  }
  list.tail = node;
  list.count = list.count + 1;
}

}  // namespace

void SoundSettingsSetS1(uint32_t value) { SetGuarded(Block().s1, &Block().valid_s1, value); }
void SoundSettingsSetS2(uint32_t value) { SetGuarded(Block().s2, &Block().valid_s2, value); }
void SoundSettingsSetS6(float value) { SetGuarded(Block().s6, &Block().valid_s6, value); }
void SoundSettingsSetS7(uint32_t value) { SetGuarded(Block().s7, &Block().valid_s7, value); }
void SoundSettingsSetS8(uint32_t value) { SetGuarded(Block().s8, &Block().valid_s8, value); }
void SoundSettingsSetS9(uint32_t value) { SetGuarded(Block().s9, &Block().valid_s9, value); }
void SoundSettingsSetS13(uint32_t value) { SetGuarded(Block().s13, &Block().valid_s13, value); }
void SoundSettingsSetMasterWord(uint32_t value) { SetGuarded(Block().s0, nullptr, value); }
void SoundSettingsSetWordA(uint32_t value) { SetGuarded(Block().word_a, nullptr, value); }
void SoundSettingsSetWordB(uint32_t value) { SetGuarded(Block().word_b, nullptr, value); }
void SoundSettingsSetWordC(uint32_t value) { SetGuarded(Block().word_c, nullptr, value); }

uint32_t SoundMgrSettingsReset() {
  SoundSettingsBlock& b = Block();
  // A repeated call while enabled must not wipe values stored since the first one. The result is 1
  // either way, so the caller cannot tell the two cases apart.
  if (Enabled()) return 1;
  // S13 keeps its old value but loses its flag, so SoundMgrBankVariantOption gives 0 until S13 is
  // stored again.
  for (be<uint32_t>* word : {&b.s0, &b.s1, &b.s2, &b.words10[0], &b.words10[1], &b.words10[2], &b.s7, &b.s9,
                             &b.valid_s2, &b.word22, &b.words24[0], &b.words24[1], &b.words24[2], &b.valid_s1,
                             &b.valid_s7, &b.valid_s8, &b.valid_s9, &b.valid_s13}) {
    *word = 0;
  }
  b.enabled = 1;
  return 1;
}

uint32_t SoundMgrBankVariantOption() {
  SoundLockAScope lock;
  // A lock that is not obtained reads the same as an option that was not given.
  if (!lock) return 0;
  const SoundSettingsBlock& b = Block();
  return b.enabled != 0 && b.valid_s13 != 0 ? uint32_t(b.s13) : 0;
}

uint32_t SoundSettingsGetValidA() { return Enabled() && Block().valid_s1 != 0 ? uint32_t(Block().s1) : 0; }
// The master word has no flag, so S1's flag stands in for it: after SoundSettingsSetMasterWord(5)
// alone this returns 0, and once S1 is stored too it returns 5.
uint32_t SoundSettingsGetValidB() { return Enabled() && Block().valid_s1 != 0 ? uint32_t(Block().s0) : 0; }
uint32_t SoundSettingsGetValidC() { return Enabled() && Block().valid_s9 != 0 ? uint32_t(Block().s9) : 0; }

void SoundSettingsPairSet(uint32_t word, uint32_t value) {
  if (be<uint32_t>* w = PairWord(word)) *w = value;
}

uint32_t SoundSettingsPairGet(uint32_t word) {
  const be<uint32_t>* w = PairWord(word);
  return w != nullptr ? uint32_t(*w) : 0;
}

uint32_t SoundIdTableFind8(uint32_t id) { return Find(Block().table8, kSoundIdEntry8Bytes, id); }
uint32_t SoundIdTableFind52(uint32_t id) { return Find(Block().table52, kSoundIdEntry52Bytes, id); }
// The table's offset points past the count word, straight at the entries, so the shared scan works
// here unchanged.
uint32_t SoundFindEntry20(uint32_t id) { return Find(Block().table20, kSoundIdEntry20Bytes, id); }

void SoundIdTableReplace8(uint32_t source) { Replace(Block().table8, kSoundIdEntry8Bytes, source); }
void SoundIdTableReplace52(uint32_t source) { Replace(Block().table52, kSoundIdEntry52Bytes, source); }

void SoundIdTablesRelease() {
  Release(Block().table8);
  Release(Block().table52);
}

// Separate from Replace because the entries change size on the way, 16 bytes in the source and 20
// in the table, and a count word goes in front.
void SoundIdTableReplace20(uint32_t source) {
  if (!Enabled()) return;
  SoundTablePair& table = Block().table20;
  ReleaseTable20(table);
  table = SoundTablePair{0, 0};
  if (source == 0) return;
  const SoundTablePair s = GuestRef<SoundTablePair>(source);
  const uint32_t count = s.count;
  if (s.offset == 0 || count == 0) return;
  // Three entries take 4 + 60 = 64 bytes. At the limit the size is 0xFFFFFFF4; one entry more
  // would wrap to 8, so the largest size is requested instead of the wrapped one.
  const uint32_t bytes = count > kSoundIdTable20CountLimit ? 0xFFFFFFFF : 4 + count * kSoundIdEntry20Bytes;
  const uint32_t block = SoundHeapAlloc(bytes);
  if (block == 0) return;
  GuestRef<be<uint32_t>>(block) = count;
  const uint32_t entries = block + 4;
  for (uint32_t i = 0; i < count; ++i) {
    GuestRef<SoundIdEntry20>(entries + i * kSoundIdEntry20Bytes) =
        SoundIdEntry20{0xFFFFFFFE, 0xFFFFFFFE, 0, kSoundIdEntryDefaultValue, kSoundIdEntryDefaultValue};
  }
  // The source has no resolved word, so that field keeps the 0 of the first pass until
  // SoundIdTableRelink runs.
  for (uint32_t i = 0; i < count; ++i) {
    const SoundIdSource20 from = GuestRef<SoundIdSource20>(s.offset + i * uint32_t(sizeof(SoundIdSource20)));
    SoundIdEntry20& to = GuestRef<SoundIdEntry20>(entries + i * kSoundIdEntry20Bytes);
    to.id = from.id;
    to.tagged_id = from.tagged_id;
    to.value_a = from.value_a;
    to.value_b = from.value_b;
  }
  table = SoundTablePair{entries, count};
}

// Needed again after each replacement, since new entries start unresolved. Each resolved word is
// overwritten with whatever the lookup gives, so an earlier result does not linger.
void SoundIdTableRelink() {
  const SoundTablePair table = Block().table20;
  const int32_t count = int32_t(uint32_t(table.count));
  if (table.offset == 0) return;
  for (int32_t i = 0; i < count; ++i) {
    SoundIdEntry20& e = GuestRef<SoundIdEntry20>(table.offset + uint32_t(i) * kSoundIdEntry20Bytes);
    e.resolved = SoundNodeLookup(e.tagged_id);
  }
}

// Reports 1 whatever the lookups returned; an id that did not resolve shows only in its entry.
uint32_t SoundIdTableRelinkOk() {
  SoundIdTableRelink();
  return 1;
}

// The old entries go with their word lists, so words stored through SoundKeyWordsAdd must be added
// again after a rebuild.
void SoundObjectListRebuild(uint32_t source) {
  if (!Enabled()) return;
  ObjectListEmpty();
  const SoundTablePair s = GuestRef<SoundTablePair>(source);
  const int32_t count = int32_t(uint32_t(s.count));
  // This is the source's count. The list's own count can be lower, because a record whose entry or
  // node cannot be allocated is skipped.
  Block().object_count = uint32_t(count);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t record = s.offset + uint32_t(i) * uint32_t(sizeof(SoundObjectSource));
    const uint32_t entry = MakeEntry(GuestRef<SoundObjectSource>(record), record);
    if (entry != 0) AppendEntry(entry);
  }
}

void SoundObjectListRebuildB(uint32_t source) { SoundObjectListRebuild(source); }

// Returns the address of the word list inside the entry (entry + 12), not the entry. With
// duplicate keys the one appended first is found and the later ones stay hidden. The walk also
// stops after list.count nodes.
uint32_t SoundObjectListFind(uint32_t key) {
  const SoundList& list = *g_sound_object_list;
  uint32_t node = list.head;
  for (uint32_t walked = 0; node != 0 && walked < list.count; ++walked) {
    const SoundListNode n = GuestRef<SoundListNode>(node);
    if (n.payload != 0 && GuestRef<SoundObjectListEntry>(n.payload).key == key) return EntryWords(n.payload);
    node = n.next;
  }
  return 0;
}

// Not tied to the enabled word, and the tables and list are left zeroed, so a repeated call finds
// nothing there to free.
void SoundSettingsRelease() {
  SoundSettingsBlock& b = Block();
  ObjectListEmpty();
  Release(b.table52);
  // Cleared with their storage: SoundFindEntry20 does not look at the enabled word, and a later
  // replacement would free the storage again.
  ReleaseTable20(b.table20);
  b.table20 = SoundTablePair{0, 0};
  Release(b.table8);
  SoundHeapFreeAndClear(g_sound_settings.address() + uint32_t(offsetof(SoundSettingsBlock, words5)));
  // The setting words and their flags keep their values; the getters hide them because the block
  // is disabled. The pair words survive both this call and the next SoundMgrSettingsReset.
  b.enabled = 0;
}

}  // namespace tarn::sound
