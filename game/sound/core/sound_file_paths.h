// Where the engine's data files lie: the bucket of a name in the data-file index, the kind of
// place the index gives it, and the path to open, tried through the search directories, the
// data directory and its subdirectory in a fixed order.
#pragma once

#include <array>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/manager/sound_bank_reader.h"

namespace tarn::sound {

// Further directories tried before the data directory. Nothing of the engine fills them; the
// run ends at the first slot whose first four bytes are zero, and there is room for one slot
// between the data directory and the subdirectory string.
inline constexpr uint32_t kSoundSearchDirectoryCount = 1;
inline constexpr bridge::GuestGlobal<char[kSoundSearchDirectoryCount][kSoundDataDirectoryBytes]>
    g_sound_search_directories{0x8264EF88};

// The text that the manager puts in front of the names it makes (the companion file's among
// them); empty until the engine's start stores one.
inline constexpr uint32_t kSoundEngineLabelBytes = 32;
extern bridge::PlacedGuestGlobal<char[kSoundEngineLabelBytes]> g_sound_engine_label;
inline uint32_t SoundEngineLabelAddress() { return g_sound_engine_label.address(); }

inline constexpr uint32_t kSoundFileNameReport = 12;
inline constexpr uint32_t kSoundHashNameBytes = 37;

// The index images were built with this table; any table of values 0..255 makes a working index
// for data built with the same one.
constexpr std::array<uint32_t, 256> SoundFileHashTableMake() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) t[i] = (i * 167 + 13) & 0xFF;
  return t;
}
inline constexpr std::array<uint32_t, 256> kSoundFileHashTable = SoundFileHashTableMake();

enum SoundFileLocation : uint32_t {
  kSoundFileNoIndex = 0,
  kSoundFileInSubdirectory = 1,
  kSoundFileListed = 2,
  kSoundFileNotListed = 3,
};

// The bucket 0..255 of a name (cut to 36 characters, case-blind), or -1 for a null name or one
// with a character above 127 (reported).
int32_t SoundFileNameHash(uint32_t name);
uint32_t SoundFileLocationKind(uint32_t name);
// directory + (subdirectory + separator when asked) + name into out; 0 when an argument is null
// or the path with its terminator does not fit in capacity.
uint32_t SoundComposePath(uint32_t directory, uint32_t name, uint32_t out, uint32_t capacity,
                          uint32_t with_subdirectory);
// The path to open for a bare name; the bare name itself (reported) when no place is found.
void SoundBuildFilePath(uint32_t name, uint32_t out, uint32_t capacity);

}  // namespace tarn::sound
