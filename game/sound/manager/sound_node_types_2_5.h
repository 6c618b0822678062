// The runtime definition of a type-5 sound object made from its stored record, whose two sentinel
// fields stand for engine defaults, and its float property. The playlist node is this definition
// with its entry table behind it (sound_container_records.h); the playlist's build fills it.
// (The type-2 container's definition, entry set and instances are the sequence node's:
// sound_container_nodes.h, sound_node_collect.h.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_node_header.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundMgrTypeDefaults = 5;
// A stored +52 (+60) word that selects the engine defaults for value A (B).
inline constexpr uint32_t kSoundMgrDefaultSentinel = 0xFFFF0000;

// The 112-byte stored record of type 5 (the playlist's file record): the words the definition
// takes, and the table, count and extra word that the playlist's build reads.
struct SoundMgrStoredType5 {
  be<uint32_t> id;
  be<uint32_t> type;
  be<uint32_t> word8;
  be<uint32_t> table;  // entry table offset in the blob
  be<uint32_t> word16;
  be<int32_t> level;
  be<uint32_t> word24;
  be<uint32_t> half28;       // low half used
  be<uint32_t> start_index;  // low half used
  be<float> value;
  be<float> value40;
  be<uint32_t> count;
  be<int32_t> extra;     // offset of the extra reference word, -1 none
  be<uint32_t> value_a;  // or kSoundMgrDefaultSentinel
  be<uint32_t> byte_a;   // low byte used
  be<uint32_t> value_b;  // or kSoundMgrDefaultSentinel
  be<uint32_t> byte_b;   // low byte used
  be<uint32_t> word68;
  be<uint32_t> word72;
  be<uint32_t> byte76;  // low byte used
  be<uint32_t> rest[8];
};
static_assert(offsetof(SoundMgrStoredType5, table) == 12 && offsetof(SoundMgrStoredType5, level) == 20);
static_assert(offsetof(SoundMgrStoredType5, start_index) == 32 && offsetof(SoundMgrStoredType5, value) == 36);
static_assert(offsetof(SoundMgrStoredType5, count) == 44 && offsetof(SoundMgrStoredType5, extra) == 48);
static_assert(offsetof(SoundMgrStoredType5, value_a) == 52 && offsetof(SoundMgrStoredType5, word68) == 68);
static_assert(sizeof(SoundMgrStoredType5) == 112);

struct SoundMgrType5Def {
  SoundNodeHeader h;  // payload: always 1
  be<uint32_t> word16;
  be<uint16_t> half20;
  be<uint16_t> start_index;
  be<uint32_t> word24;
  uint8_t byte28;
  uint8_t byte_a;
  uint8_t byte_b;
  uint8_t unused31;
  be<uint32_t> word32;  // not written
  be<float> value;
  be<float> value40;
  be<uint32_t> word44;
  be<uint32_t> value_a;
  be<uint32_t> value_b;
};
static_assert(offsetof(SoundMgrType5Def, half20) == 20 && offsetof(SoundMgrType5Def, start_index) == 22);
static_assert(offsetof(SoundMgrType5Def, byte28) == 28 && offsetof(SoundMgrType5Def, value) == 36);
static_assert(offsetof(SoundMgrType5Def, value_a) == 48 && sizeof(SoundMgrType5Def) == 56);

// The engine defaults that the sentinel selects.
uint32_t SoundMgrDefaultWordA();
uint32_t SoundMgrDefaultByteA();
uint32_t SoundMgrDefaultWordB();
uint32_t SoundMgrDefaultByteB();

void SoundMgrType5Convert(uint32_t stored, uint32_t runtime);

float SoundMgrType5Float(uint32_t definition);

}  // namespace tarn::sound
