/*
 * Converts a stored type-5 record into its runtime definition, moving fields to their new places,
 * narrowing some, and replacing two sentinel-marked pairs with defaults.
 */
#include "game/sound/manager/sound_node_types_2_5.h"

#include "game/core/guest_ref.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The engine's default settings for the sentinel fields.
constexpr uint32_t kDefaultWordA = 0;
constexpr uint32_t kDefaultByteA = 0x40;
constexpr uint32_t kDefaultWordB = 0;
constexpr uint32_t kDefaultByteB = 0x40;

}  // namespace

uint32_t SoundMgrDefaultWordA() { return kDefaultWordA; }
uint32_t SoundMgrDefaultByteA() { return kDefaultByteA; }
uint32_t SoundMgrDefaultWordB() { return kDefaultWordB; }
uint32_t SoundMgrDefaultByteB() { return kDefaultByteB; }

// The definition's word32 and unused31 are not written and keep what the memory held. The record's
// table, count and extra are not read here.
void SoundMgrType5Convert(uint32_t stored, uint32_t runtime) {
  const SoundMgrStoredType5& s = GuestRef<SoundMgrStoredType5>(stored);
  SoundMgrType5Def& d = GuestRef<SoundMgrType5Def>(runtime);
  d.h.id = s.id;
  d.h.type = s.type;
  d.h.level = s.level;
  d.h.payload = 1;
  d.word16 = s.word24;
  // Only the low half survives: a stored 0x00012345 becomes 0x2345.
  d.half20 = uint16_t(s.half28 & 0xFFFF);
  d.start_index = uint16_t(s.start_index & 0xFFFF);
  d.word24 = s.word68;
  d.byte28 = uint8_t(s.byte76 & 0xFF);
  d.value = s.value;
  d.value40 = s.value40;
  d.word44 = s.word72;
  // The sentinel in the word decides for its byte as well. A stored value_a of 0xFFFF0000 gives
  // word 0 and byte 0x40, whatever byte_a holds. Pair B is decided separately.
  const bool default_a = s.value_a == kSoundMgrDefaultSentinel;
  d.value_a = default_a ? SoundMgrDefaultWordA() : uint32_t(s.value_a);
  d.byte_a = uint8_t((default_a ? SoundMgrDefaultByteA() : uint32_t(s.byte_a)) & 0xFF);
  const bool default_b = s.value_b == kSoundMgrDefaultSentinel;
  d.value_b = default_b ? SoundMgrDefaultWordB() : uint32_t(s.value_b);
  d.byte_b = uint8_t((default_b ? SoundMgrDefaultByteB() : uint32_t(s.byte_b)) & 0xFF);
}

float SoundMgrType5Float(uint32_t definition) { return GuestRef<SoundMgrType5Def>(definition).value; }

}  // namespace tarn::sound
