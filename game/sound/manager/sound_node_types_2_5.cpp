#include "game/sound/manager/sound_node_types_2_5.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_key_index.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_description.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kWord = 4;
// Containers inside containers: deeper than this the data holds a cycle.
constexpr uint32_t kMaxContainerDepth = 16;
thread_local uint32_t t_container_depth = 0;

// The engine's default settings for the sentinel fields.
constexpr uint32_t kDefaultWordA = 0;
constexpr uint32_t kDefaultByteA = 0x40;
constexpr uint32_t kDefaultWordB = 0;
constexpr uint32_t kDefaultByteB = 0x40;

uint32_t Word(uint32_t address) { return GuestRef<be<uint32_t>>(address); }
uint32_t ArrayOf(uint32_t set) { return set + uint32_t(offsetof(SoundArrayRecord, array)); }
uint32_t SetClass() {
  return g_sound_container_classes.address() + uint32_t(offsetof(SoundContainerClasses, array_holder));
}

bool Append(uint32_t set, uint32_t word) {
  const uint32_t array = ArrayOf(set);
  return SoundWordArrayResize(array, GuestRef<SoundDynArray>(array).count + 1, word);
}

// A multi-track object adds the channel count of each of its streams.
uint32_t EnumerateStreams(uint32_t object, uint32_t set) {
  if (!SoundDescMultiTrackShapeOk(object)) return 1;
  const SoundDescription& d = GuestRef<SoundDescription>(object);
  for (uint32_t i = 0; i < d.entry_count; ++i) {
    if (!Append(set, GuestRef<SoundTrackEntry>(d.entries + i * uint32_t(sizeof(SoundTrackEntry))).channels)) return 0;
  }
  return 1;
}

}  // namespace

uint32_t SoundMgrDefaultWordA() { return kDefaultWordA; }
uint32_t SoundMgrDefaultByteA() { return kDefaultByteA; }
uint32_t SoundMgrDefaultWordB() { return kDefaultWordB; }
uint32_t SoundMgrDefaultByteB() { return kDefaultByteB; }

uint32_t SoundMgrInstantiateByType(uint32_t stored, uint32_t runtime, const SoundBlob& block) {
  const uint32_t type = Word(stored + 4);
  GuestRef<be<uint32_t>>(runtime + 4) = type;
  switch (type) {
    case kSoundMgrTypeContainer: return SoundMgrType2Instantiate(stored, runtime, block);
    case kSoundMgrTypeDefaults: SoundMgrType5Convert(stored, runtime); return 1;
    default:
      ORVIX_LOG_WARN(orvix::log::core(), "sound definition {:08X}: no runtime form for type {}", Word(stored), type);
      return 0;
  }
}

uint32_t SoundMgrType2Instantiate(uint32_t stored, uint32_t runtime, const SoundBlob& block) {
  const SoundMgrStoredType2& s = GuestRef<SoundMgrStoredType2>(stored);
  SoundMgrType2Def& d = GuestRef<SoundMgrType2Def>(runtime);
  d.id = s.id;
  d.type = s.type;
  d.word8 = s.word20;
  for (uint32_t i = 0; i < 5; ++i) d.words16[i] = s.words24[i];
  d.count = s.count;
  d.value = s.value;
  d.value44 = s.value52;
  d.instance_count = s.count;
  // Offset and count come from the data: the words they name must lie in the block.
  const uint32_t table = SoundContainerTable(block, s.table, s.count, kWord, s.id);
  d.table = table;
  if (table == 0 && s.count != 0) return 0;
  for (uint32_t i = 0; i < s.count; ++i) {
    be<uint32_t>& entry = GuestRef<be<uint32_t>>(table + i * kWord);
    entry = SoundNodeRefResolve(entry);
  }
  return 1;
}

void SoundMgrType5Convert(uint32_t stored, uint32_t runtime) {
  const SoundMgrStoredType5& s = GuestRef<SoundMgrStoredType5>(stored);
  SoundMgrType5Def& d = GuestRef<SoundMgrType5Def>(runtime);
  d.id = s.id;
  d.type = s.type;
  d.word8 = s.word20;
  d.word12 = 1;
  d.word16 = s.word24;
  d.half20 = uint16_t(s.half28 & 0xFFFF);
  d.half22 = uint16_t(s.half32 & 0xFFFF);
  d.word24 = s.word68;
  d.byte28 = uint8_t(s.byte76 & 0xFF);
  d.value = s.value;
  d.value40 = s.value40;
  d.word44 = s.word72;
  const bool default_a = s.value_a == kSoundMgrDefaultSentinel;
  d.value_a = default_a ? SoundMgrDefaultWordA() : uint32_t(s.value_a);
  d.byte_a = uint8_t((default_a ? SoundMgrDefaultByteA() : uint32_t(s.byte_a)) & 0xFF);
  const bool default_b = s.value_b == kSoundMgrDefaultSentinel;
  d.value_b = default_b ? SoundMgrDefaultWordB() : uint32_t(s.value_b);
  d.byte_b = uint8_t((default_b ? SoundMgrDefaultByteB() : uint32_t(s.byte_b)) & 0xFF);
}

float SoundMgrType2Float(uint32_t definition) { return GuestRef<SoundMgrType2Def>(definition).value; }

float SoundMgrType5Float(uint32_t definition) { return GuestRef<SoundMgrType5Def>(definition).value; }

bool SoundMgrSetAssign(uint32_t out, uint32_t from) {
  const SoundDynArray& f = GuestRef<SoundDynArray>(from);
  const uint32_t count = f.count;
  SoundDynArray& o = GuestRef<SoundDynArray>(out);
  if (count > o.count && !SoundArrayMakeGap4(out, count, o.count, 1)) return false;
  for (uint32_t i = 0; i < count; ++i) GuestRef<be<uint32_t>>(o.data + i * kWord) = Word(f.data + i * kWord);
  o.count = count;
  return true;
}

uint32_t SoundMgrSetEquals(uint32_t a, uint32_t b) {
  const SoundDynArray& x = GuestRef<SoundDynArray>(a);
  const SoundDynArray& y = GuestRef<SoundDynArray>(b);
  if (x.count != y.count) return 0;
  for (uint32_t i = 0; i < x.count; ++i) {
    if (Word(x.data + i * kWord) != Word(y.data + i * kWord)) return 0;
  }
  return 1;
}

uint32_t SoundMgrNodeEnumerate(uint32_t object, uint32_t set) {
  if (object == 0) return 0;  // an entry that named no object
  switch (Word(object + 4)) {
    case kSoundMgrTypeContainer: return SoundMgrType2Enumerate(object, set);
    case kSoundDescTypeMultiTrack: return EnumerateStreams(object, set);
    default: return 1;
  }
}

uint32_t SoundMgrType2Enumerate(uint32_t definition, uint32_t out_set) {
  const SoundMgrType2Def& d = GuestRef<SoundMgrType2Def>(definition);
  if (d.table == 0) return 0;
  const uint32_t count = d.count;
  // Without entries there is nothing to collect: out stays as it is.
  if (count == 0) return 1;
  if (t_container_depth >= kMaxContainerDepth) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound definition {:08X}: containers nested too deep", uint32_t(d.id));
    return 0;
  }
  ++t_container_depth;
  bridge::GuestStackFrame frame;
  const uint32_t local = frame.Local<SoundArrayRecord>().address();
  GuestRef<SoundArrayRecord>(local) = SoundArrayRecord{SetClass(), {0, 0, 0}};
  // The local set keeps what every entry left in it: each must leave the same words.
  uint32_t result = 1;
  for (uint32_t i = 0; i < count && result != 0; ++i) {
    if (SoundMgrNodeEnumerate(Word(d.table + i * kWord), local) == 0) {
      result = 0;
    } else if (i == 0) {
      result = SoundMgrSetAssign(ArrayOf(out_set), ArrayOf(local)) ? 1 : 0;
    } else {
      result = SoundMgrSetEquals(ArrayOf(local), ArrayOf(out_set));
    }
  }
  GuestRef<SoundArrayRecord>(local).class_table = g_sound_base_data_class.address();
  SoundArrayRelease(ArrayOf(local));
  --t_container_depth;
  return result;
}

}  // namespace tarn::sound
