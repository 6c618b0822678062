// Where a sound node's sample data lies (the segment record), the settings block that travels with
// every voice, the manager node fields the output layer reads, and the choice of voice by node
// type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_node_header.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundOutSegmentRecord {
  be<uint32_t> stream;  // non-zero: the data is read from a stream
  be<uint32_t> memory;  // address of the data when stream is 0
  be<uint32_t> stream_offset;
  be<uint32_t> word12;  // carried through unchanged
  be<uint32_t> bytes;
  be<uint32_t> frames;
};
static_assert(offsetof(SoundOutSegmentRecord, memory) == 4 && offsetof(SoundOutSegmentRecord, stream_offset) == 8);
static_assert(offsetof(SoundOutSegmentRecord, bytes) == 16 && offsetof(SoundOutSegmentRecord, frames) == 20);
static_assert(sizeof(SoundOutSegmentRecord) == 24);

// A voice's settings are its sound's parameter block (SoundPlayParams); the layer reads the ratio,
// level, pan, position, velocity, flags and attenuation set, the rest is the voices'.
// Flag bits: the sound sits at the listener; the block's attenuation set is used; play looping.
inline constexpr uint32_t kSoundOutSettingsAtListener = 0x1;
inline constexpr uint32_t kSoundOutSettingsOwnAttenuation = 0x4;
inline constexpr uint32_t kSoundOutSettingsLooping = 0x8;
// A block at its defaults: the sound's own rate, full level, centred, heard at the listener.
void SoundOutSettingsDefaults(uint32_t block);

// The manager's sound node as the output layer reads it; the type decides which view holds.
inline constexpr uint32_t kSoundMgrNodeSegmentType1 = 1;
inline constexpr uint32_t kSoundMgrNodeMultiStream = 6;
inline constexpr uint32_t kSoundMgrNodeNoSegment = 8;

struct SoundMgrNodeType1 {
  SoundNodeHeader h;          // payload: non-zero once the sound data is present
  be<uint32_t> setting;       // handed to the track item: the decoder kind
  be<uint32_t> channels;
  be<uint32_t> words24_32[3];
  be<uint32_t> playable;      // 0: the node has nothing to play
  be<uint32_t> word40;
  be<uint32_t> intro_bytes;
  be<uint32_t> intro_frames;
  be<uint32_t> word52;
  be<uint32_t> frame_rate;
  be<uint32_t> words60_64[2];
  SoundOutSegmentRecord segment;  // its stream word is the limit word
};
static_assert(offsetof(SoundMgrNodeType1, h) == 0 && offsetof(SoundMgrNodeType1, intro_bytes) == 44);
static_assert(offsetof(SoundMgrNodeType1, setting) == 16);
static_assert(offsetof(SoundMgrNodeType1, channels) == 20 && offsetof(SoundMgrNodeType1, playable) == 36);
static_assert(offsetof(SoundMgrNodeType1, intro_frames) == 48 && offsetof(SoundMgrNodeType1, frame_rate) == 56);
static_assert(offsetof(SoundMgrNodeType1, segment) == 68 && sizeof(SoundMgrNodeType1) == 92);

// A type-8 node: silence of a length, the float its copy moves from the record's eighth word.
struct SoundMgrNodeType8 {
  SoundNodeHeader h;
  be<uint32_t> word16;
  be<float> length;  // seconds
};
static_assert(offsetof(SoundMgrNodeType8, length) == 20 && sizeof(SoundMgrNodeType8) == 24);

// A type-6 node: the one declaration of its first 80 bytes, written by the bank copy
// (SoundNodeType6Copy) and read by the voices (SoundDescription) and the players. Its slot table
// is the voices' track entries.
struct SoundMgrNodeType6 {
  SoundNodeHeader h;
  be<uint32_t> word16;        // record +24
  be<uint32_t> ready;         // record +36
  be<uint32_t> kind;          // record +40: non-zero, the stream players play it
  be<uint32_t> present;       // record +44
  be<uint16_t> stream_count;  // the slot count, low half of record +32
  be<uint16_t> half34;
  be<uint32_t> word36;        // record +28: the voices' mix table id
  // stream: the placement flag; memory: the data address; stream_offset: the placement word
  // (placed data only); then record words +52, +56 and +60.
  SoundOutSegmentRecord segment;
  be<uint32_t> items;       // the 8-byte item list
  be<uint32_t> item_count;  // also the limit word the players' ratio check reads
  be<uint32_t> entries;     // the slot table: 48-byte entries
  be<uint32_t> entry_count;
};
static_assert(offsetof(SoundMgrNodeType6, ready) == 20 && offsetof(SoundMgrNodeType6, kind) == 24);
static_assert(offsetof(SoundMgrNodeType6, present) == 28);
static_assert(offsetof(SoundMgrNodeType6, stream_count) == 32 && offsetof(SoundMgrNodeType6, segment) == 40);
static_assert(offsetof(SoundMgrNodeType6, items) == 64 && offsetof(SoundMgrNodeType6, item_count) == 68);
static_assert(offsetof(SoundMgrNodeType6, entries) == 72 && offsetof(SoundMgrNodeType6, entry_count) == 76);
static_assert(sizeof(SoundMgrNodeType6) == 80);

struct SoundMgrNodeEntry {
  be<uint32_t> words0_20[6];
  be<uint32_t> active;
  be<uint32_t> words28_44[5];
};
static_assert(offsetof(SoundMgrNodeEntry, active) == 24 && sizeof(SoundMgrNodeEntry) == 48);

// The address of the node's segment record (type 1 at +68, type 6 at +40), 0 for other types and
// for a node that is not guest memory.
uint32_t SoundMgrNodeSegment(uint32_t node);
// 1 when the node is of type 6 and one of its entries has a non-zero word +24, else 0.
uint32_t SoundMgrNodeHasActiveEntry(uint32_t node);

// The six words of the segment record of the node held in the slot, or 24 zero bytes when it has
// none; the destination.
uint32_t SoundOutSegmentCopy(uint32_t destination, uint32_t node_slot);
// The voice that suits the node held in the slot, made into the voice slot: the creator's answer
// (0 or -1), or -1 with the voice slot untouched for a type without a creator.
int32_t SoundOutVoiceCreateForNode(uint32_t voice_slot, uint32_t segment, uint32_t format, uint32_t node_slot,
                                   uint32_t settings);

}  // namespace tarn::sound
