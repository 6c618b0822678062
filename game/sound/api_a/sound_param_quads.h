// Parameter quads: four floats {a, b, c, d} that the engine turns into its integer parameter
// records. A field may hold the unset marker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_mix_level.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundParamQuad {
  be<float> a, b, c, d;
};
static_assert(sizeof(SoundParamQuad) == 16);

// The marker of an unset field (the time conversion turns it into -0x10000).
inline constexpr float kSoundUnsetMarker = -1.0f;

// The six error words of the validation, by the rule each names (title image data).
inline constexpr uint32_t kSoundQuadErrorCount = 6;
inline constexpr bridge::GuestGlobal<be<uint32_t>[kSoundQuadErrorCount]> g_sound_quad_errors{0x825D0BAC};

// 1 for a valid quad; 0, with the error word of the first rule it breaks stored at error, for
// one that is not. 0 is stored at error first.
uint32_t SoundParamQuadValidate(uint32_t quad, uint32_t error);
// The quad as a parameter record: a valid a scaled (0 unset), b scaled or -1, c and d scaled only
// when both are set and a < c < d (else -1); -2 fields take the default record's. An invalid quad
// is reported and converted all the same.
void SoundParamQuadToRecord(uint32_t quad, uint32_t record);
// Turns the block's -1 entry fields into -2 and, when the action carries a record that is not all
// -2, sets every entry and the current record from it (its -2 fields from the default record).
void SoundParamBlockSetRecords(uint32_t action, uint32_t block);

inline constexpr uint32_t kSoundParamEntries = 11;
inline constexpr uint32_t kSoundIndexedValues = 25;
inline constexpr uint32_t kSoundParamsFromRecords = 0x4;

struct SoundParamEntry {
  be<uint32_t> index;
  SoundParamRecord record;
};
static_assert(sizeof(SoundParamEntry) == 20);

// An entry of the owner table that the owner's callback fills.
struct SoundOwnerTableEntry {
  be<uint32_t> words[25];
  be<float> value;
  be<uint32_t> index;
};
static_assert(offsetof(SoundOwnerTableEntry, value) == 100 && sizeof(SoundOwnerTableEntry) == 108);

// A sound's parameter block (1,892 bytes): the core evaluates an instance's parameters into it
// each update, and the manager's voice requests, the output layer's voices and players and the
// voices' stages take it as the sound's settings. The one declaration of the record.
inline constexpr uint32_t kSoundOutRatioUnity = 0x10000;  // 16.16: the sound's own rate
struct SoundParamBlock {
  be<uint32_t> ratio;  // pitch ratio, 16.16
  be<int32_t> level;   // 16.16 level units, 0 = full, not below -0x600000
  uint8_t pan;         // 0 to 128, 64 centre
  uint8_t pad9[3];
  be<float> position[3];
  be<float> velocity[3];
  be<uint32_t> flags;  // the core's 0x1 pan or no word +76, 0x2 no word +68, kSoundParamsFromRecords;
                       // the output layer's kSoundOutSettings... bits
  // The core's count of listeners at the evaluation; the entry a sequence starts at (4095 = none)
  // once the block is a sound's settings.
  be<uint32_t> word40;
  SoundMixBlock mix;   // filled by the owner's callback; group count 0 when it gives none
  be<uint32_t> advance[2];      // a sequence's two advance words
  SoundParamRecord attenuation;  // the current record: the sound's own distance model
  be<uint32_t> indexed_queried;
  be<uint32_t> indexed[kSoundIndexedValues];
  be<uint32_t> play_word;  // the play action's r10 word
  be<uint32_t> words280[45];
  be<uint32_t> owner_table_count;
  SoundOwnerTableEntry owner_table[kSoundParamEntries];
  be<uint32_t> entry_count;  // always 11
  SoundParamEntry entries[kSoundParamEntries];
  be<int32_t> key;
  be<int32_t> owner;
  be<int32_t> instance_id;
  be<uint32_t> action_id;
};
static_assert(offsetof(SoundParamBlock, pan) == 8 && offsetof(SoundParamBlock, position) == 12);
static_assert(offsetof(SoundParamBlock, velocity) == 24 && offsetof(SoundParamBlock, flags) == 36);
static_assert(offsetof(SoundParamBlock, word40) == 40 && offsetof(SoundParamBlock, mix) == 44);
static_assert(offsetof(SoundParamBlock, advance) == 148 && offsetof(SoundParamBlock, attenuation) == 156);
static_assert(offsetof(SoundParamBlock, indexed_queried) == 172 && offsetof(SoundParamBlock, indexed) == 176);
static_assert(offsetof(SoundParamBlock, owner_table_count) == 460 && offsetof(SoundParamBlock, owner_table) == 464);
static_assert(offsetof(SoundParamBlock, entry_count) == 1652 && offsetof(SoundParamBlock, entries) == 1656);
static_assert(offsetof(SoundParamBlock, play_word) == 276 && offsetof(SoundParamBlock, key) == 1876);
static_assert(sizeof(SoundParamBlock) == 1892);

}  // namespace tarn::sound
