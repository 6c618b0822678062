// The settings block in front of the manager object: the start configuration's words with their
// valid flags, the pair settings and the id tables of 8-, 20- and 52-byte entries. No lock of its
// own: the configuration call writes it under the engine lock, readers take single words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_data_header.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundPairSettings = 6;

struct SoundSettingsBlock {
  be<uint32_t> start_status;  // the manager start's result, 1 = success
  be<uint32_t> started;
  SoundTablePair table52;
  be<uint32_t> words5[2];
  be<uint32_t> s0;  // the master word, without a flag
  be<uint32_t> s1;
  be<uint32_t> s2;
  be<uint32_t> words10[3];
  be<float> s6;
  be<uint32_t> s7;
  be<uint32_t> s8;
  be<uint32_t> s9;
  be<uint32_t> word_a;
  be<uint32_t> word_b;
  be<uint32_t> word_c;
  be<uint32_t> s13;
  be<uint32_t> valid_s2;
  be<uint32_t> word22;
  be<uint32_t> valid_s6;
  be<uint32_t> words24[3];
  be<uint32_t> valid_s1;
  be<uint32_t> valid_s7;
  be<uint32_t> valid_s8;
  be<uint32_t> valid_s9;
  be<uint32_t> valid_s13;
  SoundTablePair table8;
  SoundTablePair table20;
  be<uint32_t> enabled;
  be<uint32_t> object_count;
  be<uint32_t> pair_first[kSoundPairSettings];
  be<uint32_t> pair_second[kSoundPairSettings];
  be<uint32_t> trailing;
};
static_assert(offsetof(SoundSettingsBlock, s0) == 24 && offsetof(SoundSettingsBlock, s6) == 48);
static_assert(offsetof(SoundSettingsBlock, s13) == 76 && offsetof(SoundSettingsBlock, valid_s1) == 104);
static_assert(offsetof(SoundSettingsBlock, table8) == 124 && offsetof(SoundSettingsBlock, enabled) == 140);
static_assert(offsetof(SoundSettingsBlock, pair_first) == 148 && offsetof(SoundSettingsBlock, trailing) == 196);
static_assert(sizeof(SoundSettingsBlock) == 200);
inline constexpr bridge::GuestGlobal<SoundSettingsBlock> g_sound_settings{0x82651150};

// The manager's settings record (SoundMgrSettings) is this block from S0 on: its word +N is the
// block's +N + kSoundMgrSettingsOffset, its initialised flag the enabled word.
inline constexpr uint32_t kSoundMgrSettingsOffset = offsetof(SoundSettingsBlock, s0);
static_assert(offsetof(SoundSettingsBlock, s13) - kSoundMgrSettingsOffset == 52);
static_assert(offsetof(SoundSettingsBlock, valid_s13) - kSoundMgrSettingsOffset == 96);
static_assert(offsetof(SoundSettingsBlock, table20) - kSoundMgrSettingsOffset == 108);
static_assert(offsetof(SoundSettingsBlock, enabled) - kSoundMgrSettingsOffset == 116);

// Once per enabling: clears the setting words and set flags that the start-up fills (S6 and its
// flag, S8's value, the three further words and S13 stay) and enables the block; 1. While the
// block is enabled it changes nothing. No lock: it runs during the engine's start-up.
uint32_t SoundMgrSettingsReset();
// Under lock A: S13, the bank variant option, while the block is enabled and S13 was given, else
// 0. Non-zero also enables the second variant of every bank (the secondary package with the
// localised data).
uint32_t SoundMgrBankVariantOption();

inline constexpr uint32_t kSoundIdEntry8Bytes = 8;
inline constexpr uint32_t kSoundIdEntry20Bytes = 20;
inline constexpr uint32_t kSoundIdEntry52Bytes = 52;

// An 8-byte id table entry.
struct SoundIdEntry8 {
  be<uint32_t> id;
  be<float> value;
};
static_assert(sizeof(SoundIdEntry8) == kSoundIdEntry8Bytes);

// Guarded setters: while the block is enabled, store the value and mark it valid.
void SoundSettingsSetS1(uint32_t value);
void SoundSettingsSetS2(uint32_t value);
void SoundSettingsSetS6(float value);
void SoundSettingsSetS7(uint32_t value);
void SoundSettingsSetS8(uint32_t value);
void SoundSettingsSetS9(uint32_t value);
void SoundSettingsSetS13(uint32_t value);
// While enabled: the master word (no flag), and the three further words in their order.
void SoundSettingsSetMasterWord(uint32_t value);
void SoundSettingsSetWordA(uint32_t value);
void SoundSettingsSetWordB(uint32_t value);
void SoundSettingsSetWordC(uint32_t value);
// S1, or the master word, while enabled and once S1 was stored; else 0.
uint32_t SoundSettingsGetValidA();
uint32_t SoundSettingsGetValidB();

// The pair settings' thirteen words, without enable check or flags: P0..P5 first words, then
// their second words, then T.
enum class SoundPairWord : uint32_t {
  kFirst0 = 0,
  kSecond0 = kSoundPairSettings,
  kTrailing = 2 * kSoundPairSettings,
};
void SoundSettingsPairSet(uint32_t word, uint32_t value);
uint32_t SoundSettingsPairGet(uint32_t word);

// The first entry (in table order) whose id word is id, or 0 (also for a count of 0 or below).
uint32_t SoundIdTableFind8(uint32_t id);
uint32_t SoundIdTableFind52(uint32_t id);
uint32_t SoundFindEntry20(uint32_t id);
// While enabled: frees the table and keeps a heap copy of the source's entries (source: the
// guest address of a {pointer, count} pair, or 0); an empty source, a failed allocation or a
// count whose size wraps leaves {0, 0}.
void SoundIdTableReplace8(uint32_t source);
void SoundIdTableReplace52(uint32_t source);
// Frees the 8- and 52-byte tables' storage and leaves them {0, 0}, enabled or not.
void SoundIdTablesRelease();

// An entry of the 20-byte id table: a key, the node id it names and the node that id resolved to.
// The table's block starts with a count word in front of the entries.
struct SoundIdEntry20 {
  be<uint32_t> id;
  be<uint32_t> tagged_id;  // a node id in the form SoundNodeLookup takes
  be<uint32_t> resolved;   // node record, 0 until relinked
  be<float> value_a;
  be<float> value_b;
};
static_assert(offsetof(SoundIdEntry20, resolved) == 8 && sizeof(SoundIdEntry20) == kSoundIdEntry20Bytes);

// A source entry of SoundIdTableReplace20 (the source record is a {pointer, count} pair).
struct SoundIdSource20 {
  be<uint32_t> id;
  be<uint32_t> tagged_id;
  be<float> value_a;
  be<float> value_b;
};
static_assert(sizeof(SoundIdSource20) == 16);

// The object list, the three words right after the settings block. Nodes {next, previous,
// entry} come from the engine heap (SoundListNode), entries from the general allocator.
struct SoundObjectListEntry {
  be<uint32_t> key;
  SoundString name;
  be<uint32_t> words;  // SoundKeyWordList {data, count}
  be<int32_t> word_count;
};
static_assert(offsetof(SoundObjectListEntry, name) == 4 && offsetof(SoundObjectListEntry, words) == 12);
static_assert(sizeof(SoundObjectListEntry) == 20);
inline constexpr bridge::GuestGlobal<SoundList> g_sound_object_list{0x82651150 + sizeof(SoundSettingsBlock)};

// A source record of SoundObjectListRebuild (the source is a {pointer, count} pair).
inline constexpr uint32_t kSoundObjectNameBytes = 256;
struct SoundObjectSource {
  char name[kSoundObjectNameBytes];
  be<uint32_t> key;
};
static_assert(offsetof(SoundObjectSource, key) == 256 && sizeof(SoundObjectSource) == 260);

// S9 while enabled and once S9 was stored; else 0.
uint32_t SoundSettingsGetValidC();

// While enabled: frees the table and fills a new one from the source (the guest address of a
// {pointer, count} pair of SoundIdSource20, or 0) with every resolved word 0; an empty source or
// a failed allocation leaves {0, 0}.
void SoundIdTableReplace20(uint32_t source);
// Resolves every entry's tagged id through SoundNodeLookup (after bank content changed).
void SoundIdTableRelink();
uint32_t SoundIdTableRelinkOk();

// While enabled: empties the object list and builds one entry per source record, in order. The
// source (a {pointer, count} pair) must be present; a count below 1 leaves the list empty.
void SoundObjectListRebuild(uint32_t source);
void SoundObjectListRebuildB(uint32_t source);
// The word list of the object list's first entry with the key, or 0.
uint32_t SoundObjectListFind(uint32_t key);

// Empties the object list, frees the id tables' storage and the block's word 5, and disables
// the block.
void SoundSettingsRelease();

}  // namespace tarn::sound
