/*
 * Builds sound mix presets and fixed-size word tables from load streams. SoundMixPresetLoad first
 * has SoundMixPresetCreate take a snapshot of the sound manager's current mix, then lets
 * SoundMixPresetRead write the stream's values over it, so whatever the stream leaves out keeps
 * the snapshot's value. Counts and strings from the stream are cut to the room the preset has,
 * while the bytes that do not fit are still consumed. A loaded preset is returned only if every
 * channel it holds names a bus that exists.
 */
#include "game/characters/sound_mix_presets.h"

#include <algorithm>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/characters/entry_block.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/sound/sound_front_end.h"
#include "orvix/console/memory_routines.h"

namespace tarn::characters {

namespace {

using core::GuestRef;
using Flags = SoundMixPresetFlags;

// Words that the stream does not supply keep this value.
constexpr uint32_t kWordTableFill = 0xFFFFFFFF;

SoundMixPreset& Preset(uint32_t preset) { return GuestRef<SoundMixPreset>(preset); }

// A zero-terminated string of the stream into a field of size bytes: what does not fit is read
// and dropped (logged), the field always ends in a zero.
void ReadString(core::LoadStream& s, char* field, uint32_t size, const char* what) {
  uint32_t n = 0;
  bool clipped = false;
  // Also ends when the stream fails or runs out, so a string without its zero cannot loop forever.
  while (s.ok() && s.bytes_left() != 0) {
    const char c = char(s.U8());
    if (c == '\0') break;
    // One byte is kept back for the closing zero: a field of 4 bytes given "abcdef" holds "abc",
    // and the other three characters are read and dropped.
    if (n + 1 < size) {
      field[n++] = c;
    } else {
      clipped = true;
    }
  }
  field[n] = '\0';
  if (clipped) ORVIX_LOG_WARN(core::CoreLog(), "SoundMixPresetRead: a {} longer than {} bytes is cut", what, size - 1);
}

// With room for 8, a count of 10 logs 2 dropped entries and gives 8. The cast loses nothing, since
// the capacity is below an 8-bit count when it is reached.
uint8_t ClipCount(uint8_t count, uint32_t capacity, const char* what) {
  if (count <= capacity) return count;
  ORVIX_LOG_WARN(core::CoreLog(), "SoundMixPresetRead: {} {} entries; the {} past {} are dropped", count, what,
                 count - capacity, capacity);
  return uint8_t(capacity);
}

void ReadFirst(core::LoadStream& s, sound::SoundMixFirstEntry& e) {
  ReadString(s, e.name, sizeof(e.name), "first entry's name");
  e.level = s.F32Be();
  e.value1 = s.U32Be();
}

// Bytes 5 and 6 are in the stream only when the preset's flags say so; reading them regardless
// would shift everything after them. Without its flag the field keeps its earlier value.
void ReadSecond(core::LoadStream& s, uint8_t flags, sound::SoundMixSecondEntry& e) {
  ReadString(s, e.name, sizeof(e.name), "second entry's name");
  e.level = s.F32Be();
  e.byte3 = s.U8();
  e.value2 = s.U32Be();
  e.byte4 = s.U8();
  if (flags & Flags::kSecondByte5) e.byte5 = s.U8();
  if (flags & Flags::kSecondByte6) e.byte6 = s.U8();
}

void ReadThird(core::LoadStream& s, sound::SoundMixThirdEntry& e) {
  ReadString(s, e.name, sizeof(e.name), "third entry's name");
  e.byte7 = s.U8();
  e.byte8 = s.U8();
  e.byte9 = s.U8();
}

}  // namespace

uint32_t SoundMixPresetLoad(uint32_t element, uint32_t) {
  if (!EntryBlockFetch(element, "SoundMixPresetLoad")) return 0;
  const uint32_t preset = SoundMixPresetCreate();
  if (preset == 0) return 0;
  SoundMixPresetRead(preset, element);
  const SoundMixPreset& p = Preset(preset);
  // Runs over the clipped count, so it stays inside the array.
  for (uint32_t i = 0; i < p.second_count; ++i) {
    // byte3 is a bus index, so the bus capacity itself is already too large. One bad channel
    // refuses the whole preset.
    if (p.second[i].byte3 < sound::kSoundMixFirstCount) continue;
    ORVIX_LOG_ERROR(core::CoreLog(),
                    "SoundMixPresetLoad: channel {} of element {} names bus {} (byte3), past the {} buses; the "
                    "configuration is refused",
                    i, element, p.second[i].byte3, sound::kSoundMixFirstCount);
    // Nothing else holds the preset's address yet, so it has to be freed here.
    core::HeapFreeLocked(preset);
    return 0;
  }
  return preset;
}
TARN_GUEST_FUNCTION(SoundMixPresetLoad);

// Gives a preset filled from the live mix, or 0 only when the heap has no room. Without a sound
// manager the preset comes back all zero, which is not a failure.
uint32_t SoundMixPresetCreate() {
  uint32_t preset = 0;
  {
    core::HeapLockScope lock;
    preset = core::HeapNew(sizeof(SoundMixPreset));
  }
  if (preset == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundMixPresetCreate: no room for a preset");
    return 0;
  }
  // Clearing comes first because the copy below is partial: the names of the first section, for
  // example, are not copied and stay empty.
  orvix::console::GuestMemset(preset, 0, sizeof(SoundMixPreset));
  const sound::SoundManager* m = core::GuestRecordOrNull<sound::SoundManager>(*sound::g_sound_manager);
  if (m == nullptr) return preset;
  const sound::SoundMixSettings& mix = m->mix;
  SoundMixPreset& p = Preset(preset);
  p.second_count = mix.second_count;
  p.first_count = mix.first_count;
  p.third_count = mix.third_count;
  // The loops copy each section's full capacity, whatever the counts copied above say.
  for (uint32_t i = 0; i < sound::kSoundMixFirstCount; ++i) {
    p.first[i].value1 = mix.first[i].value1;
    p.first[i].level = mix.first[i].level;
  }
  for (uint32_t i = 0; i < sound::kSoundMixSecondCount; ++i) {
    sound::SoundMixSecondEntry& e = p.second[i];
    const sound::SoundMixSecondEntry& from = mix.second[i];
    e.value2 = from.value2;
    e.byte3 = from.byte3;
    std::memcpy(e.name, from.name, sizeof(e.name));
    // The copy takes a fixed number of bytes and would carry over a name that fills its field, so
    // the last byte is forced to zero.
    e.name[sizeof(e.name) - 1] = '\0';
    e.level = from.level;
    std::copy(std::begin(from.words), std::end(from.words), e.words);
    e.byte4 = from.byte4;
    e.byte5 = from.byte5;
    e.byte6 = from.byte6;
  }
  // The flags tell which optional parts the preset holds. A later SoundMixPresetRead replaces them
  // with the stream's own.
  p.flags |= Flags::kSecondByte5 | Flags::kSecondByte6;
  // Entry 0 of the third section gives only its name and the entries after it only their bytes.
  std::memcpy(p.third[0].name, mix.third[0].name, sizeof(p.third[0].name));
  p.third[0].name[sizeof(p.third[0].name) - 1] = '\0';
  for (uint32_t i = 1; i < sound::kSoundMixThirdCount; ++i) {
    p.third[i].byte7 = mix.third[i].byte7;
    p.third[i].byte8 = mix.third[i].byte8;
    p.third[i].byte9 = mix.third[i].byte9;
  }
  if (m->extra_present != 0) {
    // The values are flagged as present only when the override block is really there.
    if (const auto* o = core::GuestRecordOrNull<sound::SoundOverrideRecord>(m->extra_block); o != nullptr) {
      p.flags |= Flags::kListenerValues;
      std::copy(std::begin(o->values), std::end(o->values), p.listener);
    }
  }
  p.flags |= Flags::kNames;
  std::memcpy(p.first_name, mix.names[0], sizeof(p.first_name));
  std::memcpy(p.second_name, mix.names[1], sizeof(p.second_name));
  p.first_name[sizeof(p.first_name) - 1] = '\0';
  p.second_name[sizeof(p.second_name) - 1] = '\0';
  return preset;
}

// Reads in the stream's fixed order: flags, counts, the three sections, then the optional listener
// values and names. The flags have to come first, since they decide which later fields exist.
void SoundMixPresetRead(uint32_t preset, uint32_t) {
  core::LoadStream s = core::LoadStream::Open();
  SoundMixPreset& p = Preset(preset);
  p.flags = s.U8();
  // The initialisers run from left to right, so the count bytes are taken as second, first, third.
  const uint8_t second = s.U8(), first = s.U8(), third = s.U8();
  p.second_count = ClipCount(second, sound::kSoundMixSecondCount, "second");
  p.first_count = ClipCount(first, sound::kSoundMixFirstCount, "first");
  p.third_count = ClipCount(third, sound::kSoundMixThirdCount, "third");
  // Entries past a section's room are read into a scratch entry, so that what follows them is
  // read from its place.
  sound::SoundMixFirstEntry first_scratch{};
  for (uint32_t i = 0; i < first; ++i) ReadFirst(s, i < p.first_count ? p.first[i] : first_scratch);
  sound::SoundMixSecondEntry second_scratch{};
  for (uint32_t i = 0; i < second; ++i) ReadSecond(s, p.flags, i < p.second_count ? p.second[i] : second_scratch);
  sound::SoundMixThirdEntry third_scratch{};
  // Entry 0 is not in the stream although the count includes it: a count of 3 reads two entries,
  // into 1 and 2.
  for (uint32_t i = 1; i < third; ++i) ReadThird(s, i < p.third_count ? p.third[i] : third_scratch);
  if (p.flags & Flags::kListenerValues) {
    for (be<float>& v : p.listener) v = s.F32Be();
  }
  if (p.flags & Flags::kNames) {
    ReadString(s, p.first_name, sizeof(p.first_name), "first name");
    ReadString(s, p.second_name, sizeof(p.second_name), "second name");
  }
  s.Commit();
}

// Returns 0 only when the block or the memory is missing; a short stream is logged and still gives
// a table.
uint32_t WordTable64Load(uint32_t element, uint32_t) {
  if (!EntryBlockFetch(element, "WordTable64Load")) return 0;
  uint32_t table = 0;
  {
    core::HeapLockScope lock;
    table = core::HeapNew(sizeof(WordTable64));
  }
  if (table == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "WordTable64Load: no room for the table of element {}", element);
    return 0;
  }
  WordTable64& t = GuestRef<WordTable64>(table);
  t.first_field = 0;
  // Filled before any reading, so a table cut short has no uninitialised words.
  for (be<uint32_t>& w : t.words) w = kWordTableFill;
  core::LoadStream s = core::LoadStream::Open();
  for (be<uint32_t>& w : t.words) {
    // A word needs four whole bytes: a stream of 10 bytes gives two words, and the 2 bytes left
    // over are not read.
    if (s.bytes_left() < sizeof(uint32_t)) {
      ORVIX_LOG_ERROR(core::CoreLog(), "WordTable64Load: element {} holds fewer than {} words", element,
                      kWordTableWords);
      break;
    }
    w = s.U32Be();
  }
  s.Commit();
  return table;
}
TARN_GUEST_FUNCTION(WordTable64Load);

}  // namespace tarn::characters
