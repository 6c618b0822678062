// The shader cache's files in the cache folder: the key list (text, one 25-character line and
// CR LF per key), the index file and the microcode file, each with a backup, and the write-enable
// marker. The writers of the index, the microcode and the key list, and the rotation that makes
// the current files the backups.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::render::cache {

inline constexpr uint32_t kKeyLineCharacters = 25;
inline constexpr uint32_t kKeyLineBytes = 27;  // with CR LF
inline constexpr uint32_t kLineBufferBytes = 64;
inline constexpr uint32_t kPathBytes = 64;

enum class ContainerFile : uint32_t {
  kKeyList,
  kKeyListBackup,
  kIndex,
  kIndexBackup,
  kMicrocode,
  kMicrocodeBackup,
  kWriteEnable,
};
inline constexpr uint32_t kContainerFileCount = 7;

// The texts the cache files are reached and written with, in guest memory.
struct ContainerTexts {
  char path_format[8];
  char folder[8];
  char names[kContainerFileCount][16];
  char read_mode[4];
  char text_write_mode[4];
  char kind_format[4];
  char shader_line_format[32];   // kind, key word 0, key word 1, origin
  char shader_line_scan[32];
  char program_line_format[80];  // the program line's 18 numbers
  char program_line_scan[80];
};
extern bridge::PlacedGuestGlobal<ContainerTexts> g_container_texts;

// Fills g_container_texts (once).
void ContainerTextsInit();
// Formats the file's path into the guest buffer path (kPathBytes).
void ContainerFilePath(uint32_t path, ContainerFile file);
// The guest address of a text of g_container_texts.
uint32_t ContainerText(const char* text);

void SatxFileSave(uint32_t object, uint32_t rotation_flag);
void SdfxFileAppend(uint32_t object, uint32_t id1, uint32_t code1, uint32_t size1, uint32_t id2, uint32_t code2,
                    uint32_t size2, uint32_t crc1, uint32_t crc2);
void ListFileWrite(uint32_t object);
// Formats the program entry as a key list line with LF into line (kLineBufferBytes); false when
// it does not fit the line's 25 characters.
bool ProgramLineFormat(uint32_t object, uint32_t entry, uint32_t line);
// Formats a shader entry's line likewise.
bool ShaderLineFormat(uint32_t entry, uint32_t line);
void ContainerFileRotate();

}  // namespace tarn::render::cache
