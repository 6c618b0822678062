/*
 * Encodes and decodes the save file and builds the names it is stored under. The fixed texts are
 * copied into guest memory first, and paths are then put together from them and the manager's root
 * name. A reader is used in file order, header, words, then data, because it advances one position
 * against which later amounts are bounded. The writer emits its sections in that same order.
 * Failures on either side are logged and come back as false.
 */
#include "game/save/save_block.h"

#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/string_widening.h"
#include "game/save/save_log.h"
#include "game/save/save_manager.h"
#include "orvix/console/content.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"

namespace tarn::save {
namespace {

struct SaveTexts {
  char root_name[kContentRootNameBytes + 1];  // the constant record the manager copies
  char separator[4];
  char suffix[8];
  char thumbnail_path[32];
};

bridge::PlacedGuestGlobal<SaveTexts> g_save_texts{"save.texts"};

constexpr char kRootName[] = "save";
constexpr char kSeparator[] = ":\\";
constexpr char kSuffix[] = ".sav";
constexpr char kThumbnailPath[] = "game:\\SaveIcon.png";

template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  // Clearing the whole field and copying at most N - 1 characters leaves a terminator even when
  // the text is too long; a longer text is cut.
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

void WriteText(uint32_t at, const char* text) {
  // The + 1 copies the terminator too. No size is checked, so the target needs room for the whole
  // text.
  std::memcpy(orvix::memory::Memory::active()->TranslateVirtual(at), text, std::strlen(text) + 1);
}

}  // namespace

orvix::LogCategoryId SaveLog() {
  static const orvix::LogCategoryId id = orvix::RegisterLogCategory("save");
  return id;
}

void SaveBlockConstantsWrite() {
  // SavePathBuild takes the separator and suffix from this record, not from the constants above,
  // so the record has to be filled before a path is built.
  SaveTexts& t = *g_save_texts;
  CopyText(t.root_name, kRootName);
  CopyText(t.separator, kSeparator);
  CopyText(t.suffix, kSuffix);
  CopyText(t.thumbnail_path, kThumbnailPath);
}

uint32_t SaveRootNameText() { return g_save_texts.address() + uint32_t(offsetof(SaveTexts, root_name)); }
uint32_t SaveThumbnailPathText() { return g_save_texts.address() + uint32_t(offsetof(SaveTexts, thumbnail_path)); }

std::string SaveNameForLog(uint32_t name) {
  std::string text;
  const uint32_t n = name != 0 ? orvix::console::GuestWcslen(name) : 0;
  // Stops at 64 units, so that an overlong name, which SaveNameUsable logs when it refuses it,
  // cannot flood the log. A null name gives an empty text.
  for (uint32_t i = 0; i < n && i < 64; ++i) text.push_back(char(uint16_t(core::GuestRef<be<uint16_t>>(name + i * 2))));
  return text;
}

bool SaveNameUsable(uint32_t name, const char* routine) {
  const uint32_t n = name != 0 ? orvix::console::GuestWcslen(name) : 0;
  if (n == 0 || n > kSaveNameLimit) {
    ORVIX_LOG_WARN(SaveLog(), "{}: save name \"{}\" of {} characters refused: names have 1 to {}", routine,
                   SaveNameForLog(name), n, kSaveNameLimit);
    return false;
  }
  return true;
}

void SavePathBuild(uint32_t manager, uint32_t name, uint32_t buffer) {
  const SaveManager& m = Manager(manager);
  const SaveTexts& t = *g_save_texts;
  // The length is bounded by the field, since a root name may fill it without a terminator.
  const size_t root = strnlen(m.root_name, sizeof(m.root_name));
  std::string head(m.root_name, root);
  head += t.separator;
  orvix::console::GuestMemset(buffer, 0, kSavePathBytes);
  WriteText(buffer, head.c_str());
  // The narrowed name goes directly behind the head and the suffix behind the name, which counts
  // on one byte per wide character. With root "save" and name "abc" the head is 6 bytes, the name
  // starts at 6 and the suffix at 9. The longest name with that root takes 4 + 2 + 41 + 4 + 1 = 52
  // bytes of the 64.
  core::WideToNarrowCopy(buffer + uint32_t(head.size()), name);
  const uint32_t end = buffer + uint32_t(head.size() + orvix::console::GuestWcslen(name));
  WriteText(end, t.suffix);
}

void SaveRecordFill(uint32_t record, uint32_t device_id, uint32_t name) {
  using orvix::console::ContentDataRecord;
  // Must come before the fields are set; it also leaves the rest of both name fields zero. Neither
  // name copy below is given a size, so the name must have passed SaveNameUsable.
  orvix::console::GuestMemset(record, 0, sizeof(ContentDataRecord));
  ContentDataRecord& r = core::GuestRef<ContentDataRecord>(record);
  r.device_id = device_id;
  r.content_type = orvix::console::kContentTypeSavedGame;
  orvix::console::GuestWcscpy(record + uint32_t(offsetof(ContentDataRecord, display_name)), name);
  core::WideToNarrowCopy(record + uint32_t(offsetof(ContentDataRecord, file_name)), name);
}

SaveFileReader::SaveFileReader(uint32_t file, uint32_t name)
    : file_(file), name_(name), scratch_(frame_.Allocate(kSaveHeaderBytes)) {
  const uint32_t low = orvix::console::GuestQueryFileSize(file, scratch_);
  // 0xFFFFFFFF can be the true low half of a large size, so the last error decides. After a real
  // failure size_ stays 0 and any read of one byte or more is refused.
  if (low != 0xFFFFFFFF || orvix::console::GuestGetLastError() == orvix::console::kErrorSuccess) {
    size_ = uint64_t(uint32_t(core::GuestRef<be<uint32_t>>(scratch_))) << 32 | low;
  }
}

// Returns false in every case, so a caller can log and fail in one return statement.
bool SaveFileReader::Refuse(const char* field, uint64_t value) {
  ORVIX_LOG_WARN(SaveLog(), "Save file \"{}\": {} {} refused ({} of {} bytes left)", SaveNameForLog(name_), field,
                 value, size_ - position_, size_);
  return false;
}

bool SaveFileReader::Read(uint32_t buffer, uint32_t n, const char* field) {
  // The subtraction cannot wrap: position_ advances here and in ReadData, both times by an amount
  // already checked against the bytes left.
  if (n > size_ - position_) return Refuse(field, n);
  // The transferred count sits behind the first scratch word, because ReadWord uses that word as
  // its read buffer.
  const uint32_t count = scratch_ + 4;
  core::GuestRef<be<uint32_t>>(count) = 0;
  if (n != 0 && (orvix::console::GuestReadFile(file_, buffer, n, count, 0) == 0 ||
                 uint32_t(core::GuestRef<be<uint32_t>>(count)) != n)) {
    ORVIX_LOG_WARN(SaveLog(), "Save file \"{}\": {} read short: {} of {} bytes", SaveNameForLog(name_), field,
                   uint32_t(core::GuestRef<be<uint32_t>>(count)), n);
    return false;
  }
  position_ += n;
  return true;
}

bool SaveFileReader::ReadWord(uint32_t* value, const char* field) {
  if (!Read(scratch_, 4, field)) return false;
  *value = core::GuestRef<be<uint32_t>>(scratch_);
  return true;
}

bool SaveFileReader::ReadHeader() {
  // The header needs its own 16 bytes: read into scratch_, it would overlap the transferred count
  // that Read keeps at offset 4.
  const uint32_t header = frame_.Allocate(kSaveHeaderBytes);
  if (!Read(header, kSaveHeaderBytes, "header")) return false;
  const SaveBlockHeader& h = core::GuestRef<SaveBlockHeader>(header);
  if (std::memcmp(h.magic, kSaveMagic, sizeof(kSaveMagic)) != 0) return Refuse("magic", 0);
  if (h.version != kSaveVersion) return Refuse("version", h.version);
  return true;
}

bool SaveFileReader::ReadWords(uint32_t words) {
  uint32_t n = 0;
  if (!ReadWord(&n, "word count")) return false;
  // Checked before the resize, so a damaged count cannot cause a huge allocation. The product is
  // taken in 64 bits; the limit then keeps n * 4 within 32 bits for the read below.
  if (n > kSaveArrayLimit || uint64_t(n) * 4 > size_ - position_) return Refuse("word count", n);
  // Runs for a count of 0 as well, so words from an earlier read do not survive.
  if (!WordArrayResize(words, n)) {
    ORVIX_LOG_ERROR(SaveLog(), "Save file \"{}\": no room for {} words", SaveNameForLog(name_), n);
    return false;
  }
  if (n == 0) return true;
  if (!Read(core::GuestRef<core::ShortArray>(words).data, n * 4, "words")) {
    // Drops the partly filled array, so that no caller sees words that were not read.
    WordArrayResize(words, 0);
    return false;
  }
  return true;
}

bool SaveFileReader::ReadData(uint32_t* data, uint32_t* length) {
  uint32_t m = 0;
  if (!ReadWord(&m, "name byte count")) return false;
  if (m > size_ - position_) return Refuse("name byte count", m);
  // The stored name is skipped, not compared. This moves the file pointer without Read, so
  // position_ has to be advanced by hand afterwards or the later bounds would be wrong.
  if (orvix::console::GuestSetFilePointer(file_, int32_t(m), 0, orvix::console::kFileCurrent) ==
      orvix::console::kInvalidSetFilePointer) {
    return Refuse("name byte count", m);
  }
  position_ += m;
  uint32_t t = 0;
  if (!ReadWord(&t, "data length")) return false;
  // The lower bound guarantees a whole progress block; the upper one, 16,384 + 524,288 = 540,672,
  // caps the allocation that follows.
  if (t < kProgressBlockBytes || t > kSaveDataBytes || t > size_ - position_) return Refuse("data length", t);
  const uint32_t block = core::NewLocked(t);
  if (block == 0) {
    ORVIX_LOG_ERROR(SaveLog(), "Save file \"{}\": no room for {} data bytes", SaveNameForLog(name_), t);
    return false;
  }
  if (!Read(block, t, "data")) {
    // The outputs are set on success alone, so a failed read has to free the block here. After
    // success the caller owns it.
    core::HeapFreeLocked(block);
    return false;
  }
  *data = block;
  *length = t;
  return true;
}

bool SaveBlockWrite(uint32_t file, uint32_t manager, uint32_t name, uint32_t data, uint32_t length) {
  bridge::GuestStackFrame frame;
  const uint32_t header = frame.Allocate(kSaveHeaderBytes);
  const uint32_t word = frame.Allocate(4);
  SaveBlockHeader& h = core::GuestRef<SaveBlockHeader>(header);
  std::memcpy(h.magic, kSaveMagic, sizeof(kSaveMagic));
  h.version = kSaveVersion;
  const std::string log_name = SaveNameForLog(name);
  auto write = [&](uint32_t buffer, uint32_t n, const char* field) {
    // An empty part counts as written without a file call, which covers a manager that holds no
    // words.
    if (n == 0 || orvix::console::GuestWriteFile(file, buffer, n, 0, 0) != 0) return true;
    ORVIX_LOG_ERROR(SaveLog(), "Save file \"{}\": writing the {} failed (error {})", log_name, field,
                    orvix::console::GuestGetLastError());
    return false;
  };
  auto write_word = [&](uint32_t value, const char* field) {
    // One guest word serves all three counts, because each is written out before the next is
    // stored.
    core::GuestRef<be<uint32_t>>(word) = value;
    return write(word, 4, field);
  };
  const core::ShortArray& words = Manager(manager).words;
  const uint32_t n = words.count;
  // The terminator is counted: "abc" takes (3 + 1) * 2 = 8 bytes.
  const uint32_t name_bytes = (orvix::console::GuestWcslen(name) + 1) * 2;
  // The && chain fixes the file order and stops at the first failure. With 3 words, the name "abc"
  // and 16,384 data bytes the file has 16 + 4 + 12 + 4 + 8 + 4 + 16,384 = 16,432 bytes.
  return write(header, kSaveHeaderBytes, "header") && write_word(n, "word count") &&
         write(words.data, n * 4, "words") && write_word(name_bytes, "name byte count") &&
         write(name, name_bytes, "name") && write_word(length, "data length") && write(data, length, "data");
}

}  // namespace tarn::save
