// The engine's configuration from a relocated sound data header: settings and tables to their
// owners, the mode selected by name and started, the initialised word; the data shutdown; the
// engine's language; the record-list table that the data file fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_data_header.h"

namespace tarn::sound {

struct SoundRecordList {
  be<uint32_t> count;
  be<uint32_t> records;  // heap block of count × kSoundRecordBytes, or 0
};
struct SoundRecordLists {
  SoundRecordList lists[kSoundRecordListCount];
  be<uint32_t> initialised;
  be<uint32_t> filled;
};
static_assert(offsetof(SoundRecordLists, initialised) == 2048 && sizeof(SoundRecordLists) == 2056);
inline constexpr bridge::GuestGlobal<SoundRecordLists> g_sound_record_lists{0x8264E680};
// The language name: a heap copy, or 0.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_language{0x8264F098};

// 0, or kSoundFail (a second configuration, a failed check, an unknown mode name, a failed start).
uint32_t SoundEngineConfigure(uint32_t header);
uint32_t SoundEngineDataShutdown();
// The engine's language (SoundLanguageSet of the engine; the front end has its own).
void SoundEngineLanguageSet(uint32_t name);
void SoundLanguageClear();
uint32_t SoundEngineInitialisedGet();
uint32_t SoundHeaderCheck(uint32_t header);
uint32_t SoundRecordListsInit();
// Copies the 256 serialised lists at the pair's address (checked by the relocation to lie in
// the data block) into heap blocks.
void SoundRecordListsFill(uint32_t pair);
void SoundRecordListsRelease();
void SoundRecordListsShutdown();

}  // namespace tarn::sound
