// The manager's record of one playable sound as the voice layer reads it, the per-track records of
// a multi-track sound, and the mix record that a track item plays from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_node_header.h"
#include "game/sound/manager/sound_positional_pan.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/voices/sound_data_source.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundDescTypeStream = 1;
inline constexpr uint32_t kSoundDescTypeSequence = 5;
inline constexpr uint32_t kSoundDescTypeMultiTrack = 6;
inline constexpr uint32_t kSoundDescTypeSilence = 8;

// One track of a multi-track sound; the same 48-byte entry as the output layer's
// SoundMgrNodeEntry (its active word is the separate-output word).
struct SoundTrackEntry {
  be<uint32_t> sample_rate;
  be<uint32_t> bits;
  be<uint32_t> channels;
  be<uint32_t> setting;       // handed to the track item: the decoder kind
  be<int32_t> level_offset;   // 16.16
  be<uint32_t> word20;
  be<uint32_t> separate_output;  // non-zero: the track has an output of its own
  be<uint32_t> words28_44[5];
};
static_assert(offsetof(SoundTrackEntry, setting) == 12 && offsetof(SoundTrackEntry, level_offset) == 16);
static_assert(offsetof(SoundTrackEntry, separate_output) == 24 && sizeof(SoundTrackEntry) == 48);

// The manager's sound node as the voice layer reads it: the node header (its payload word is
// non-zero once the sound data is present), then the words of types 1 and 6. The same record as
// the output layer's SoundMgrNodeType1 and SoundMgrNodeType6 views, at the same offsets.
struct SoundDescription {
  SoundNodeHeader h;      // type: kSoundDescType...
  be<uint32_t> setting;   // handed to track items (type 1)
  be<uint32_t> channels;  // type 1; a type-8 node keeps its float length here
  be<float> length;       // seconds: the length word of the types without a routine of their own
  be<uint32_t> word28;
  be<uint16_t> track_count;  // type 6
  be<uint16_t> half34;
  be<uint32_t> mix_table_id;   // type 6
  SoundSourceRequest request;  // the data of a type-6 sound
  be<uint32_t> words64_68[2];
  be<uint32_t> entries;        // SoundTrackEntry array (type 6)
  be<uint32_t> entry_count;
};
static_assert(offsetof(SoundDescription, h) == 0 && offsetof(SoundDescription, length) == 24);
static_assert(offsetof(SoundDescription, setting) == 16 && offsetof(SoundDescription, channels) == 20);
static_assert(offsetof(SoundDescription, track_count) == 32 && offsetof(SoundDescription, mix_table_id) == 36);
static_assert(offsetof(SoundDescription, request) == 40 && offsetof(SoundDescription, entries) == 72);
static_assert(offsetof(SoundDescription, entry_count) == 76 && sizeof(SoundDescription) == 80);
// A type-6 node is written by the bank copy and read by the players as SoundMgrNodeType6; the
// voices read the same bytes, and its slot table as their track entries.
static_assert(offsetof(SoundDescription, track_count) == offsetof(SoundMgrNodeType6, stream_count));
static_assert(offsetof(SoundDescription, mix_table_id) == offsetof(SoundMgrNodeType6, word36));
static_assert(offsetof(SoundDescription, request) == offsetof(SoundMgrNodeType6, segment));
static_assert(offsetof(SoundDescription, entries) == offsetof(SoundMgrNodeType6, entries));
static_assert(offsetof(SoundDescription, entry_count) == offsetof(SoundMgrNodeType6, entry_count));
static_assert(sizeof(SoundDescription) == sizeof(SoundMgrNodeType6));
static_assert(sizeof(SoundTrackEntry) == sizeof(SoundMgrNodeEntry) && sizeof(SoundTrackEntry) == sizeof(SoundNodeSlot));
static_assert(offsetof(SoundTrackEntry, separate_output) == offsetof(SoundMgrNodeEntry, active));
static_assert(offsetof(SoundTrackEntry, separate_output) == offsetof(SoundNodeSlot, marked));
static_assert(offsetof(SoundTrackEntry, channels) == offsetof(SoundNodeSlot, channel));

// Track counts a multi-track sound may carry.
inline constexpr uint32_t kSoundMinTracks = 2;
inline constexpr uint32_t kSoundMaxTracks = 11;

// The per-track parameters of a playing instance (1892 bytes each) are the output layer's
// SoundPlayParams.

// What a track item plays: pitch 0x10000 is unchanged, level 0 is full level; in pan mode 0 the
// position word's first byte is the pan position (0..128, 64 the centre), in mode 2 the word is
// an angle.
inline constexpr uint32_t kSoundPanModePosition = kSoundPanModeBalance;
struct SoundMixRecord {
  be<uint32_t> pitch;
  be<int32_t> level;
  be<uint32_t> pan_mode;
  be<uint32_t> position;
};
static_assert(offsetof(SoundMixRecord, pan_mode) == 8 && sizeof(SoundMixRecord) == 16);
// The default record: pitch one, full level, centred.
inline SoundMixRecord SoundDefaultMixRecord() {
  return SoundMixRecord{0x10000, 0, kSoundPanModePosition, kSoundPanCentre << 24};
}

// A type-6 description whose track and entry counts agree and lie in 2..11, with its entries in
// guest memory: the shape both multi-track nodes need before they size their per-track arrays.
bool SoundDescMultiTrackShapeOk(uint32_t description);

}  // namespace tarn::sound
