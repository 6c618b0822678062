// Runtime definitions of two sound object types, made from the stored records of a registered
// data block: type 2, a container whose entries are other sound objects, and type 5, whose two
// sentinel fields stand for engine defaults. Also their float property and the entry-set
// collection of a container.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_node_copies.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundMgrTypeContainer = 2;
inline constexpr uint32_t kSoundMgrTypeDefaults = 5;
// A stored +52 (+60) word that selects the engine defaults for value A (B).
inline constexpr uint32_t kSoundMgrDefaultSentinel = 0xFFFF0000;

struct SoundMgrStoredType2 {
  be<uint32_t> id;
  be<uint32_t> type;
  be<uint32_t> word8;
  be<uint32_t> table;  // offset of the entry table from the data block's base
  be<uint32_t> word16;
  be<uint32_t> word20;
  be<uint32_t> words24[5];
  be<uint32_t> count;
  be<float> value;
  be<float> value52;
};
static_assert(offsetof(SoundMgrStoredType2, table) == 12 && offsetof(SoundMgrStoredType2, words24) == 24);
static_assert(offsetof(SoundMgrStoredType2, count) == 44 && sizeof(SoundMgrStoredType2) == 56);

struct SoundMgrType2Def {
  be<uint32_t> id;
  be<uint32_t> type;
  be<uint32_t> word8;
  be<uint32_t> word12;  // the caller's
  be<uint32_t> words16[5];
  be<uint32_t> count;
  be<float> value;
  be<float> value44;
  be<uint32_t> table;  // one sound object per entry
  be<uint32_t> instance_count;  // the count again, for the instances
};
static_assert(offsetof(SoundMgrType2Def, words16) == 16 && offsetof(SoundMgrType2Def, count) == 36);
static_assert(offsetof(SoundMgrType2Def, table) == 48 && sizeof(SoundMgrType2Def) == 56);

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

// The runtime definition of a stored record of type 2 or 5 (the type code copied first); 0 for
// the other types and for a container whose table leaves the block.
uint32_t SoundMgrInstantiateByType(uint32_t stored, uint32_t runtime, const SoundBlob& block);
// Fills a type-2 definition, each entry word resolved to its sound object. 0 (reported, nothing
// resolved, the table address 0) when the count's words do not lie in the block; else 1.
uint32_t SoundMgrType2Instantiate(uint32_t stored, uint32_t runtime, const SoundBlob& block);
void SoundMgrType5Convert(uint32_t stored, uint32_t runtime);

float SoundMgrType2Float(uint32_t definition);
float SoundMgrType5Float(uint32_t definition);

// Collects the entry set of a sound object into the set object (a SoundArrayRecord) by its type
// code: a container's entries must all leave the same set; a type-6 object adds one word per
// stream entry; other types add nothing. 1, or 0 when the entries disagree or a set cannot grow.
uint32_t SoundMgrNodeEnumerate(uint32_t object, uint32_t set);
uint32_t SoundMgrType2Enumerate(uint32_t definition, uint32_t out_set);
// out becomes a copy of the word array from; false (out unchanged) when there is no room.
bool SoundMgrSetAssign(uint32_t out, uint32_t from);
// 1 when both sets hold the same words in the same order.
uint32_t SoundMgrSetEquals(uint32_t a, uint32_t b);

}  // namespace tarn::sound
