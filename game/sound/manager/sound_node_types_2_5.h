// The runtime definition of a type-5 sound object made from its stored record, whose two sentinel
// fields stand for engine defaults, and its float property. (The type-2 container's definition,
// entry set and instances are the sequence node's: sound_container_nodes.h, sound_node_collect.h.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundMgrTypeDefaults = 5;
// A stored +52 (+60) word that selects the engine defaults for value A (B).
inline constexpr uint32_t kSoundMgrDefaultSentinel = 0xFFFF0000;

struct SoundMgrStoredType5 {
  be<uint32_t> id;
  be<uint32_t> type;
  be<uint32_t> words8[3];
  be<uint32_t> word20;
  be<uint32_t> word24;
  be<uint32_t> half28;  // low half used
  be<uint32_t> half32;  // low half used
  be<float> value;
  be<float> value40;
  be<uint32_t> words44[2];
  be<uint32_t> value_a;  // or kSoundMgrDefaultSentinel
  be<uint32_t> byte_a;   // low byte used
  be<uint32_t> value_b;  // or kSoundMgrDefaultSentinel
  be<uint32_t> byte_b;   // low byte used
  be<uint32_t> word68;
  be<uint32_t> word72;
  be<uint32_t> byte76;  // low byte used
};
static_assert(offsetof(SoundMgrStoredType5, value) == 36 && offsetof(SoundMgrStoredType5, value_a) == 52);
static_assert(offsetof(SoundMgrStoredType5, word68) == 68 && sizeof(SoundMgrStoredType5) == 80);

struct SoundMgrType5Def {
  be<uint32_t> id;
  be<uint32_t> type;
  be<uint32_t> word8;
  be<uint32_t> word12;  // always 1
  be<uint32_t> word16;
  be<uint16_t> half20;
  be<uint16_t> half22;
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
static_assert(offsetof(SoundMgrType5Def, half20) == 20 && offsetof(SoundMgrType5Def, byte28) == 28);
static_assert(offsetof(SoundMgrType5Def, value) == 36 && offsetof(SoundMgrType5Def, value_a) == 48);
static_assert(sizeof(SoundMgrType5Def) == 56);

// The engine defaults that the sentinel selects.
uint32_t SoundMgrDefaultWordA();
uint32_t SoundMgrDefaultByteA();
uint32_t SoundMgrDefaultWordB();
uint32_t SoundMgrDefaultByteB();

void SoundMgrType5Convert(uint32_t stored, uint32_t runtime);

float SoundMgrType5Float(uint32_t definition);

}  // namespace tarn::sound
