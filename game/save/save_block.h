// The save file (SaveBlock), big-endian without gaps:
//   16-byte header: magic "kv7s", u32 version 1, 8 reserved bytes (zero)
//   u32 word count N, N words
//   u32 name byte count M = (characters + 1) * 2, the wide name with its terminator
//   u32 data length T = 16,384 + S, the progress block, then S bytes of world state
// and what names it on the storage: the package description and the path of the file inside the
// opened package ("<root>:\<narrowed name>.sav"). Readers compare every amount read with the amount
// asked for and bound every count by the bytes left in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/guest_stack_frame.h"
#include "orvix/memory/byte_order.h"

namespace tarn::save {

using orvix::be;

inline constexpr uint8_t kSaveMagic[4] = {'k', 'v', '7', 's'};
inline constexpr uint32_t kSaveVersion = 1;
inline constexpr uint32_t kSaveHeaderBytes = 16;
inline constexpr uint32_t kProgressBlockBytes = 16384;
inline constexpr uint32_t kWorldStateLimit = 0x80000;
inline constexpr uint32_t kSaveDataBytes = kProgressBlockBytes + kWorldStateLimit;  // 0x84000
// A save name fills the package's file name: 41 characters and the terminator.
inline constexpr uint32_t kSaveNameLimit = 41;
// Root name, separator, name and suffix with the terminator, rounded up.
inline constexpr uint32_t kSavePathBytes = 64;

struct SaveBlockHeader {
  uint8_t magic[4];
  be<uint32_t> version;
  uint8_t reserved[8];
};
static_assert(offsetof(SaveBlockHeader, version) == 4);
static_assert(sizeof(SaveBlockHeader) == kSaveHeaderBytes);

// Writes the image data's texts that the save code names: the content root name record, the
// path's separator and suffix, the thumbnail's path.
void SaveBlockConstantsWrite();
uint32_t SaveRootNameText();
uint32_t SaveThumbnailPathText();

// True for a wide name of 1 to 41 characters; otherwise logged with the routine and false.
bool SaveNameUsable(uint32_t name, const char* routine);
// The name as host text (each unit's low byte), for the log.
std::string SaveNameForLog(uint32_t name);
// Builds the path of the save file of name (usable) in the package opened under the manager's
// root name into buffer (kSavePathBytes).
void SavePathBuild(uint32_t manager, uint32_t name, uint32_t buffer);
// Fills the ContentDataRecord at record: zeroed, device, content type 1, name as display name,
// narrowed name as file name.
void SaveRecordFill(uint32_t record, uint32_t device_id, uint32_t name);

// Reads a save file that is open for reading.
class SaveFileReader {
 public:
  // name: the save's wide name, for the log.
  SaveFileReader(uint32_t file, uint32_t name);

  // The header; false (logged) for a short file, a wrong magic or version.
  bool ReadHeader();
  // N and the words into the word array at words, sized to exactly N words; false (logged, the
  // array left without words) for N above 65,535 or past the end of the file, or a short read.
  bool ReadWords(uint32_t words);
  // M (skipped) and T, then the T data bytes into a new heap block at *data; false (logged,
  // nothing allocated) for M or T past the end, T below 16,384 or above 0x84000, a short read,
  // or no room.
  bool ReadData(uint32_t* data, uint32_t* length);

 private:
  bool Read(uint32_t buffer, uint32_t n, const char* field);
  bool ReadWord(uint32_t* value, const char* field);
  bool Refuse(const char* field, uint64_t value);

  bridge::GuestStackFrame frame_;
  uint32_t file_;
  uint32_t name_;
  uint32_t scratch_;  // a word and the transferred count
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

// Writes the whole SaveBlock: header, the manager's current words, name, T and data. False at
// the first write that failed (logged); the rest is then not written.
bool SaveBlockWrite(uint32_t file, uint32_t manager, uint32_t name, uint32_t data, uint32_t length);

}  // namespace tarn::save
