// Writes data archives for tests, fuzz seeds and benchmarks: a 128-byte header, a short (10-byte)
// or long (96-byte) index, and the data blocks, each {u32 body length, u32 header, word table,
// payload}, all little-endian.
//   DataArchiveWriter w(IndexForm::kLong);
//   w.Add(0x1234, 0x0010, {7, 8}, Bytes("payload"));           // one copy
//   uint32_t e = w.Add(0x1235, 0x0010, {}, Bytes("spread"));   // copies go through the location table
//   w.Gap(0x100000); w.AddCopy(e);                              // a second copy 1 MiB further on
//   w.AddRedirect(0x1236, 0x1234);                              // a redirect entry naming 0x1234
//   w.AddLocationTable(0x0001, kLocationTableType);             // the table the copies refer to
//   std::vector<uint8_t> archive = w.Build();
// Copies of a block and the blocks that Gap separates lie apart, so that a reader's nearest-copy
// choice and read joining can be observed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

namespace tarn::tools {

enum class IndexForm { kShort, kLong };

inline constexpr uint32_t kArchiveHeaderSize = 128;
inline constexpr uint32_t kShortIndexRecordSize = 10;
inline constexpr uint32_t kLongIndexRecordSize = 96;
inline constexpr uint32_t kLongExtraRecordSize = 64;
inline constexpr uint32_t kNoBlockLocation = 0xFFFFFFFF;
inline constexpr uint32_t kMultiCopyTag = 0xFE000000;
inline constexpr uint32_t kMultiCopyCountShift = 19;
inline constexpr uint32_t kMaxCopies = 31;
inline constexpr uint16_t kRedirectType = 0xFFFF;
// Header byte 11, bit 0: the index holds short records.
inline constexpr uint8_t kShortIndexFlag = 0x01;
// Long records: byte 22 is 0 for a redirect entry, non-zero otherwise.
inline constexpr uint32_t kLongRedirectMarkerOffset = 22;

class DataArchiveWriter {
 public:
  // extra_records: the long form's 64-byte records between the index and the data.
  explicit DataArchiveWriter(IndexForm form = IndexForm::kShort, uint16_t extra_records = 0);

  // A resource with a data block, in copies copies (1 to 31; more than one goes through the
  // location table). Returns its element number.
  uint32_t Add(uint32_t id, uint16_t type, std::span<const uint32_t> words, std::span<const uint8_t> payload,
               uint32_t copies = 1);
  uint32_t Add(uint32_t id, uint16_t type, std::initializer_list<uint32_t> words, std::span<const uint8_t> payload,
               uint32_t copies = 1) {
    return Add(id, type, std::span<const uint32_t>(words.begin(), words.size()), payload, copies);
  }
  // One more copy of element's block, placed here (after what was added so far).
  void AddCopy(uint32_t element);
  // A resource without a data block.
  uint32_t AddWithoutBlock(uint32_t id, uint16_t type);
  // A redirect entry whose block names target_id.
  uint32_t AddRedirect(uint32_t id, uint32_t target_id);
  // The location table resource: the positions of every copy of the multi-copy blocks, in the
  // order their entries refer to them. Its block is written last. At most one.
  uint32_t AddLocationTable(uint32_t id, uint16_t type);
  // Unused bytes between the blocks written before and after it.
  void Gap(uint32_t bytes);
  // Header bytes 12 and 13.
  void SetHeaderHalfWord(uint16_t value) { header_half_word_ = value; }

  std::vector<uint8_t> Build();
  // Writes Build()'s bytes; false with error set when the file cannot be written.
  bool WriteTo(const std::filesystem::path& path, std::string* error);

  // After Build: the file offset of the data base, of an element's index record and of each copy
  // of its block (its body-length word); no copies for an entry without a block.
  uint32_t data_base() const { return data_base_; }
  uint32_t IndexRecordOffset(uint32_t element) const;
  const std::vector<uint32_t>& BlockOffsets(uint32_t element) const { return entries_.at(element).offsets; }
  uint32_t element_count() const { return uint32_t(entries_.size()); }
  // The id of an element that another element of the same type repeats, if any: a reader finds
  // only one of the two.
  std::optional<uint32_t> RepeatedId() const;

 private:
  struct Entry {
    uint32_t id = 0;
    uint16_t type = 0;
    bool has_block = false;
    std::vector<uint8_t> body;          // header word, word table, payload
    bool location_table = false;
    uint32_t first_copy = 0;            // in the location table, when copies > 1
    std::vector<uint32_t> offsets;      // filled by Build
  };
  struct Item {
    bool gap = false;
    uint32_t value = 0;  // element, or gap bytes
  };

  uint32_t Append(Entry entry);

  IndexForm form_;
  uint16_t extra_records_;
  uint16_t header_half_word_ = 0;
  std::vector<Entry> entries_;
  std::vector<Item> layout_;
  uint32_t data_base_ = 0;
};

// The bytes of a text, for payloads.
std::vector<uint8_t> Bytes(std::string_view text);
// A zlib stream (RFC 1950) of data, as compressed payloads hold it.
std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> data);

}  // namespace tarn::tools
