// The engine's configuration from a relocated sound data header: settings and tables to their
// owners, the mode selected by name and started, the initialised word; the data shutdown; the
// engine's language (the data subdirectory); the data-file index that the data file fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_data_header.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundFileIndexNameBytes = 40;

// An index entry, copied unchanged from the index image.
struct SoundFileIndexEntry {
  char name[kSoundFileIndexNameBytes];  // zero-terminated, compared without regard to case
  be<uint32_t> subdirectory;            // non-zero: the file lies in the data subdirectory
};
static_assert(offsetof(SoundFileIndexEntry, subdirectory) == 40 && sizeof(SoundFileIndexEntry) == kSoundRecordBytes);

struct SoundFileIndexBucket {
  be<int32_t> count;
  be<uint32_t> entries;  // heap block of count entries, or 0
};
static_assert(offsetof(SoundFileIndexBucket, entries) == 4 && sizeof(SoundFileIndexBucket) == 8);
struct SoundFileIndex {
  SoundFileIndexBucket buckets[kSoundRecordListCount];
  be<uint32_t> initialised;
  be<uint32_t> loaded;
};
static_assert(offsetof(SoundFileIndex, initialised) == 2048 && sizeof(SoundFileIndex) == 2056);
inline constexpr bridge::GuestGlobal<SoundFileIndex> g_sound_file_index{0x8264E680};
// The data subdirectory (the language's folder); its text is a heap copy, or 0.
inline constexpr bridge::GuestGlobal<SoundString> g_sound_data_subdirectory{0x8264F098};

// 0, or kSoundFail (a second configuration, a failed check, an unknown mode name, a failed start).
// index_bytes: the bytes of the data block from the index image on.
uint32_t SoundEngineConfigure(uint32_t header, uint32_t index_bytes);
uint32_t SoundEngineDataShutdown();
// The engine's language (SoundLanguageSet of the engine; the front end has its own).
void SoundEngineLanguageSet(uint32_t name);
void SoundLanguageClear();
uint32_t SoundEngineInitialisedGet();
uint32_t SoundDataHeaderCheck(uint32_t header);
uint32_t SoundFileIndexInit();
// Copies the 256 buckets of the index image that the source's second word points to into heap
// blocks. An image shorter than its counts (image_bytes from its start) or a failed allocation
// leaves the index unloaded; a short image also leaves it empty.
void SoundFileIndexLoad(uint32_t source, uint32_t image_bytes);
void SoundRecordListsRelease();
void SoundRecordListsShutdown();

}  // namespace tarn::sound
