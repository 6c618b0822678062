// The package directories: loaded on first use, released, and searched for a bank by name. No
// engine lock is taken here; the callers hold what they need.
#pragma once

#include <cstdint>

#include "game/sound/manager/sound_package_records.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundReportPackageOpen = 12;
inline constexpr uint32_t kSoundReportPackageRead = 13;

// The report of a package operation: its category settled, the text logged.
void SoundPackageReport(uint32_t category, const char* what, uint32_t package);

// The package file opened for reading through the data-file path search, or kSoundNoFile
// (category 12). The file's size in bytes into *size when size is set (the file is left at its
// start).
uint32_t SoundPackageOpen(uint32_t package, uint32_t* size);

// The address of the package's {entries, count} pair, or 0 (the directory left unloaded).
uint32_t SoundPackageDirLoad(uint32_t package);
// 1 when the directory is unloaded now or was never loaded; 0 for entries without the flag.
uint32_t SoundPackageDirUnload(uint32_t package);
// The first entry whose name equals the guest text name ignoring ASCII case, or 0.
uint32_t SoundBankDirFind(uint32_t name, uint32_t package);

}  // namespace tarn::sound
