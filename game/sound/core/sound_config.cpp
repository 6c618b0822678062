/*
 * Turns a relocated sound data header into a running engine and takes it down again. Configuring
 * checks the header, hands its settings and tables to their owners, loads the file index, starts
 * the mode the header names and sets the initialised word last; the data shutdown works only while
 * that word is set. The file index and the data subdirectory are global records whose heap blocks
 * are replaced and freed here. The index must be initialised before a load has any effect, and a
 * localised header passes its check only once a language is set.
 */
#include "game/sound/core/sound_config.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/api_a/sound_version.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_groups.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_bank_system.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/manager/sound_manager_settings.h"
#include "game/sound/manager/sound_manager_text.h"
#include "game/sound/manager/sound_string.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Short read, wrong seek position.
constexpr uint32_t kSoundShortReadReport = 13;

SoundDataHeader& H(uint32_t header) { return GuestRef<SoundDataHeader>(header); }

// Gives the guest address of a header field, for callees that take an address instead of a host
// reference.
uint32_t Field(uint32_t header, size_t offset) { return header + uint32_t(offset); }

// The mode name (ending inside its field, as the load checked) against a host text.
bool ModeIs(uint32_t header, const char* text) {
  // Only the guest letters are lowered, so text must be lower case. The terminator is compared
  // too, so a name that is merely a prefix of text fails, as does one with no terminator inside
  // its field.
  const uint32_t name = Field(header, offsetof(SoundDataHeader, mode_name));
  for (uint32_t i = 0; i < kSoundModeNameBytes; ++i) {
    uint8_t c = GuestRef<uint8_t>(name + i);
    if (c >= 'A' && c <= 'Z') c = uint8_t(c + ('a' - 'A'));
    if (c != uint8_t(text[i])) return false;
    if (c == 0) return true;
  }
  return false;
}

float LevelToFloat(int32_t level) { return float(level) * kSoundReverseFactor; }

void HandOver(uint32_t header, uint32_t index_bytes) {
  SoundDataHeader& h = H(header);
  SoundSettingsSetS13(h.localised);
  SoundSettingsSetMasterWord(h.a0);
  for (uint32_t n = 0; n < kSoundManagerTableCount; ++n) {
    SoundManagerTableSet(n, Field(header, offsetof(SoundDataHeader, tables) + n * sizeof(SoundTablePair)));
  }
  SoundGroupTableInstall(Field(header, offsetof(SoundDataHeader, groups)));
  // The address passed is that of the word before the image pointer, since SoundFileIndexLoad
  // reads the image from source + 4.
  SoundFileIndexLoad(Field(header, offsetof(SoundDataHeader, record_lists_present)), index_bytes);
  SoundSettingsSetS7(h.a4_a9[0]);
  SoundSettingsSetS8(h.a4_a9[1]);
  SoundSettingsSetS9(h.a4_a9[2]);
  SoundSettingsSetWordA(h.a4_a9[3]);
  SoundSettingsSetWordB(h.a4_a9[4]);
  SoundSettingsSetWordC(h.a4_a9[5]);
  // Reads the four bytes of a3 in place as a big-endian float, with no numeric conversion of the
  // field's value.
  SoundSettingsSetS6(GuestRef<be<float>>(Field(header, offsetof(SoundDataHeader, a3))));
  SoundSettingsSetS1(h.a2);
  SoundSettingsSetS2(h.a1);
  // The pair settings: the six first words, then the six second words.
  for (uint32_t i = 0; i < kSoundSettingsBCount; ++i) SoundSettingsPairSet(i, h.b[i]);
  // The block is freed straight after the call, so SoundDefaultParamsSet must be finished with it
  // on return. Without memory the default parameters stay as they were and the hand-over goes on.
  const uint32_t quad = SoundHeapAlloc(sizeof(SoundParamQuad));
  if (quad != 0) {
    SoundParamQuad& q = GuestRef<SoundParamQuad>(quad);
    q.a = LevelToFloat(h.levels[0]);
    // In the last three levels -1 means unset and is tested before scaling, or it would become a
    // small negative level. The first level is scaled whatever its value.
    q.b = h.levels[1] == -1 ? kSoundUnsetMarker : LevelToFloat(h.levels[1]);
    q.c = h.levels[2] == -1 ? kSoundUnsetMarker : LevelToFloat(h.levels[2]);
    q.d = h.levels[3] == -1 ? kSoundUnsetMarker : LevelToFloat(h.levels[3]);
    SoundDefaultParamsSet(quad);
    SoundHeapFree(quad);
  }
  SoundSettingsPairSet(uint32_t(SoundPairWord::kTrailing), h.c1);
  SoundIdTableRelinkOk();
}

// Selects and starts the mode; 0 when the name is none of the three or the start failed.
uint32_t StartMode(uint32_t header) {
  // The mode word is written before the matching start runs; a name that matches nothing leaves it
  // unchanged.
  if (ModeIs(header, kSoundModeName1)) {
    *g_sound_mode = 1;
    return SoundMode1Start();
  }
  if (ModeIs(header, kSoundModeName0)) {
    *g_sound_mode = 0;
    return SoundBankSystemStart();
  }
  if (ModeIs(header, kSoundModeName2)) {
    SoundSlotFlagSettle(kSoundReportRequest);
    // Stored, so that the dispatchers reach the third store.
    *g_sound_mode = 2;
    return SoundMode2Start();
  }
  return 0;
}

// Empties the manager's tables, the group table and the record lists.
void ReleaseTables() {
  // Tables are emptied by setting each to a zero pair, which must lie in guest memory. If that
  // allocation fails the tables keep their contents, but the groups and record lists are still
  // released.
  const uint32_t zero = SoundHeapAlloc(sizeof(SoundTablePair));
  if (zero != 0) {
    GuestRef<SoundTablePair>(zero) = SoundTablePair{0, 0};
    for (uint32_t n = 0; n < kSoundManagerTableCount; ++n) SoundManagerTableSet(n, zero);
    SoundHeapFree(zero);
  }
  SoundGroupTableRelease();
  SoundRecordListsRelease();
}

bool LanguageEmpty(uint32_t text) { return text == 0 || GuestRef<uint8_t>(text) == 0; }

// Every bucket's count and entries lie inside the image's bytes (no wrap).
bool IndexImageFits(uint32_t image, uint32_t image_bytes) {
  // left counts the bytes not yet walked, so image_bytes - left is the current offset. Dividing
  // left avoids overflow: a count of 97612894 times 44 bytes would wrap to 40 and seem to fit.
  // With all 256 buckets empty, 1024 bytes are enough.
  uint32_t left = image_bytes;
  for (uint32_t i = 0; i < kSoundRecordListCount; ++i) {
    if (left < 4) return false;
    const uint32_t count = GuestRef<be<uint32_t>>(image + (image_bytes - left));
    left -= 4;
    if (count > left / kSoundRecordBytes) return false;
    left -= count * kSoundRecordBytes;
  }
  return true;
}

}  // namespace

uint32_t SoundDataHeaderCheck(uint32_t header) {
  const SoundDataHeader& h = H(header);
  const uint32_t version = SoundHeapAlloc(12);
  if (version == 0) return 0;
  SoundVersionGet(version, version + 4, version + 8);
  // The first version word goes in the upper half and the second is added: 2 and 46 give 131118.
  // The third word is fetched but not compared.
  const uint32_t engine = (uint32_t(GuestRef<be<int32_t>>(version)) << 16) + uint32_t(GuestRef<be<int32_t>>(version + 4));
  SoundHeapFree(version);
  // The conditions are tried in order, so only the first failure is logged.
  const char* why = h.version != engine      ? "its version is not the engine's"
                    : h.word4 != kSoundHeaderWord4 ? "word 4 is not 32"
                    : h.localised != 0 && SoundStringLength(g_sound_data_subdirectory.address()) == 0
                        ? "its files lie in the data subdirectory and none is set"
                        : nullptr;
  if (why == nullptr) return 1;
  ORVIX_LOG_WARN(orvix::log::core(), "sound data file: {}", why);
  SoundSlotFlagSettle(kSoundReportRequest);
  return 0;
}

uint32_t SoundEngineConfigure(uint32_t header, uint32_t index_bytes) {
  SoundLockAScope lock;
  if (!lock) return kSoundFail;
  // A second configuration is refused before anything is handed over, leaving the running engine's
  // settings alone.
  if (*g_sound_initialised != 0) {
    SoundSlotFlagSettle(kSoundReportRequest);
    return kSoundFail;
  }
  if (SoundDataHeaderCheck(header) != 0) {
    HandOver(header, index_bytes);
    // Each step runs only if the one before succeeded, and SoundManagerPostStart must return
    // exactly 1.
    if (SoundManagerPairListCheck(Field(header, offsetof(SoundDataHeader, pair_count))) != 0 &&
        StartMode(header) != 0 && SoundManagerPostStart() == 1) {
      *g_sound_initialised = 1;
      return 0;
    }
    // What was handed over goes again: an unconfigured engine has no shutdown to free it.
    ReleaseTables();
  }
  *g_sound_initialised = 0;
  return kSoundFail;
}

uint32_t SoundEngineDataShutdown() {
  SoundLockAScope lock;
  // Returns 1 when the mode's shutdown succeeded, the reverse of SoundEngineConfigure, where 0 is
  // success.
  if (!lock || *g_sound_initialised == 0) return 0;
  const uint32_t zero = SoundHeapAlloc(sizeof(SoundTablePair));
  if (zero != 0) {
    GuestRef<SoundTablePair>(zero) = SoundTablePair{0, 0};
    for (uint32_t n = 0; n < kSoundManagerTableCount; ++n) SoundManagerTableSet(n, zero);
    SoundHeapFree(zero);
  }
  SoundGroupTableRelease();
  uint32_t result = 0;
  switch (uint32_t(*g_sound_mode)) {
    case 0: result = SoundBankSystemShutdown() != 0 ? 1 : 0; break;
    case 1: result = SoundMode1Shutdown() != 0 ? 1 : 0; break;
    case 2: result = SoundMode2Shutdown() != 0 ? 1 : 0; break;
    default: SoundSlotFlagSettle(kSoundReportRequest); break;
  }
  *g_sound_initialised = 0;
  // The mode word is reset only while the first-shutdown flag is clear; after that it keeps the
  // last mode's number.
  if (*g_sound_first_shutdown == 0) {
    *g_sound_mode = kSoundNoMode;
    *g_sound_first_shutdown = 1;
  }
  SoundRecordListsRelease();
  SoundManagerShutdownStep();
  return result;
}

void SoundEngineLanguageSet(uint32_t name) {
  SoundLockAScope lock;
  if (!lock) return;
  SoundString& subdirectory = *g_sound_data_subdirectory;
  const uint32_t current = subdirectory.text;
  // The limit includes the terminator, so setting "en" over "eng" compares three characters and
  // counts as a change. A null name and an empty one also differ here.
  const bool same = (current == 0 && name == 0) ||
                    (current != 0 && name != 0 && SoundNamesEqual(current, name, orvix::console::GuestStrlen(name) + 1));
  if (same) return;
  const bool had_one = !LanguageEmpty(current);
  uint32_t copy = 0, bytes = 0;
  if (name != 0) {
    bytes = orvix::console::GuestStrlen(name) + 1;
    // The copy is made before the old text is freed, so a failed allocation leaves the current
    // language in place.
    copy = SoundHeapAlloc(bytes);
    if (copy == 0) return;
    SoundMemCopy(copy, name, bytes);
  }
  SoundHeapFree(current);
  subdirectory = SoundString{copy, bytes};
  // Reloads only when a non-empty language was replaced; a first language is just stored.
  if (had_one) SoundModeReload();
}

void SoundLanguageClear() {
  // Drops the language without a reload, unlike SoundEngineLanguageSet with 0.
  SoundLockAScope lock;
  if (!lock) return;
  // An empty string record has no characters: assigning it frees the slot's text and holds none,
  // so that a shutdown leaves nothing of the language in the heap.
  bridge::GuestStackFrame frame;
  auto empty = frame.Local<SoundString>();
  SoundPairInit(empty.address());
  SoundStringCopy(g_sound_data_subdirectory.address(), empty.address());
  SoundStringAssignText(empty.address(), 0);
}

uint32_t SoundEngineInitialisedGet() { return *g_sound_initialised; }

uint32_t SoundFileIndexInit() {
  SoundFileIndex& x = *g_sound_file_index;
  // Buckets are cleared on the first call only; clearing them again would lose the heap blocks
  // they own.
  if (x.initialised == 0) {
    for (auto& b : x.buckets) b = SoundFileIndexBucket{0, 0};
    x.loaded = 0;
    x.initialised = 1;
  }
  return 1;
}

void SoundFileIndexLoad(uint32_t source, uint32_t image_bytes) {
  SoundFileIndex& x = *g_sound_file_index;
  if (x.initialised == 0) return;
  const uint32_t image = GuestRef<be<uint32_t>>(source + 4);
  if (image == 0) return;
  // The whole image is checked before any bucket is replaced, so the copy loop below can trust the
  // counts.
  if (!IndexImageFits(image, image_bytes)) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound file index: its buckets run past its {} bytes", image_bytes);
    SoundSlotFlagSettle(kSoundShortReadReport);
    SoundRecordListsRelease();
    return;
  }
  // Stays 0 until every bucket is copied, so an early return leaves the index marked as not
  // loaded.
  x.loaded = 0;
  uint32_t at = image;
  for (auto& b : x.buckets) {
    const uint32_t count = GuestRef<be<uint32_t>>(at);
    at += 4;
    SoundHeapFree(b.entries);
    b = SoundFileIndexBucket{int32_t(count), 0};
    if (count != 0) {
      const uint32_t bytes = count * kSoundRecordBytes;
      const uint32_t entries = SoundHeapAlloc(bytes);
      // Buckets already copied stay filled and later ones keep their former entries; this one is
      // set to empty so that its count matches its missing block.
      if (entries == 0) {
        b.count = 0;
        return;
      }
      SoundMemCopy(entries, at, bytes);
      b.entries = entries;
      // Steps to the next bucket's count: a bucket of 3 entries takes 4 + 132 = 136 bytes.
      at += bytes;
    }
  }
  x.loaded = 1;
}

void SoundRecordListsRelease() {
  // Zeroing each bucket after its free makes a repeated release harmless. The initialised word
  // stays set, so another load can follow.
  SoundFileIndex& x = *g_sound_file_index;
  for (auto& b : x.buckets) {
    SoundHeapFree(b.entries);
    b = SoundFileIndexBucket{0, 0};
  }
  x.loaded = 0;
}

void SoundRecordListsShutdown() {
  SoundRecordListsRelease();
  // From here SoundFileIndexLoad does nothing until SoundFileIndexInit runs again.
  g_sound_file_index->initialised = 0;
}

}  // namespace tarn::sound
