// Opening the data archive named on the command line: an overlapped, unbuffered handle for the
// streaming reader and a runtime-library descriptor for the directory's loading, with the
// archive's length and the shape its header claims checked first. A missing or damaged archive
// makes the game run its render-only path; the user is told which archive and what is wrong.
#pragma once

#include <cstdint>
#include <string>

namespace tarn::core {

inline constexpr uint32_t kArchiveMinimumLength = 257;  // bytes
inline constexpr uint32_t kStartupCreateFlags = 0x60000000;  // overlapped and unbuffered
inline constexpr uint32_t kStartupOpenFlags = 0x8000;        // untranslated
inline constexpr uint32_t kStartupOpenMode = 0x180;          // owner read and write

// path: guest address of the zero-terminated name. Works on the directory of the global slot;
// the directory argument and the flag are not used. True when the archive is open and sound.
uint8_t StartupFileLoad(uint32_t directory, uint32_t path, uint32_t flag);
// Opens the descriptor (stored in the directory) and checks the archive; true when it is sound.
uint8_t StartupFileCheck(uint32_t directory, uint32_t path);
// What is wrong with the archive open at the directory's descriptor; empty when nothing is.
std::string StartupFileProblem(uint32_t directory);

}  // namespace tarn::core
