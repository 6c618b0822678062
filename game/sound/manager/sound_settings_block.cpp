#include "game/sound/manager/sound_settings_block.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundSettingsBlock& Block() { return *g_sound_settings; }
bool Enabled() { return Block().enabled != 0; }

template <typename T>
void SetGuarded(be<T>& word, be<uint32_t>* valid, T value) {
  if (!Enabled()) return;
  word = value;
  if (valid != nullptr) *valid = 1;
}

be<uint32_t>* PairWord(uint32_t word) {
  SoundSettingsBlock& b = Block();
  if (word < kSoundPairSettings) return &b.pair_first[word];
  if (word < 2 * kSoundPairSettings) return &b.pair_second[word - kSoundPairSettings];
  if (word == uint32_t(SoundPairWord::kTrailing)) return &b.trailing;
  ORVIX_LOG_ERROR(orvix::log::core(), "sound settings: no pair word {}", word);
  return nullptr;
}

uint32_t Find(const SoundTablePair& table, uint32_t entry_bytes, uint32_t id) {
  const int32_t count = int32_t(uint32_t(table.count));
  const uint32_t entries = table.offset;
  if (count <= 0 || entries == 0) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t entry = entries + uint32_t(i) * entry_bytes;
    if (GuestRef<be<uint32_t>>(entry) == id) return entry;
  }
  return 0;
}

void Replace(SoundTablePair& table, uint32_t entry_bytes, uint32_t source) {
  if (!Enabled()) return;
  if (table.offset != 0) SoundHeapFree(table.offset);
  table = SoundTablePair{0, 0};
  if (source == 0) return;
  const SoundTablePair s = GuestRef<SoundTablePair>(source);
  const uint32_t count = s.count;
  if (s.offset == 0 || count == 0) return;
  if (count > UINT32_MAX / entry_bytes) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound settings: an id table of {} entries of {} bytes is refused", count,
                    entry_bytes);
    return;
  }
  const uint32_t bytes = count * entry_bytes;
  const uint32_t copy = SoundHeapAlloc(bytes);
  if (copy == 0) return;
  SoundMemCopy(copy, s.offset, bytes);
  table = SoundTablePair{copy, count};
}

void Release(SoundTablePair& table) {
  if (table.offset != 0) SoundHeapFree(table.offset);
  table = SoundTablePair{0, 0};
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

uint32_t SoundSettingsGetValidA() { return Enabled() && Block().valid_s1 != 0 ? uint32_t(Block().s1) : 0; }
uint32_t SoundSettingsGetValidB() { return Enabled() && Block().valid_s1 != 0 ? uint32_t(Block().s0) : 0; }

void SoundSettingsPairSet(uint32_t word, uint32_t value) {
  if (be<uint32_t>* w = PairWord(word)) *w = value;
}

uint32_t SoundSettingsPairGet(uint32_t word) {
  const be<uint32_t>* w = PairWord(word);
  return w != nullptr ? uint32_t(*w) : 0;
}

uint32_t SoundIdTableFind8(uint32_t id) { return Find(Block().table8, kSoundIdEntry8Bytes, id); }
uint32_t SoundIdTableFind52(uint32_t id) { return Find(Block().table52, kSoundIdEntry52Bytes, id); }
uint32_t SoundFindEntry20(uint32_t id) { return Find(Block().table20, kSoundIdEntry20Bytes, id); }

void SoundIdTableReplace8(uint32_t source) { Replace(Block().table8, kSoundIdEntry8Bytes, source); }
void SoundIdTableReplace52(uint32_t source) { Replace(Block().table52, kSoundIdEntry52Bytes, source); }

void SoundIdTablesRelease() {
  Release(Block().table8);
  Release(Block().table52);
}

uint32_t SoundObjectListFind(uint32_t) { return 0; }

}  // namespace tarn::sound
