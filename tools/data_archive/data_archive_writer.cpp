/*
 * Collects entries and lays them out as one archive in memory. The adding calls fill two lists:
 * entries_, whose order gives the element numbers and index records, and layout_, whose order
 * gives the places of blocks, copies and gaps. Build walks layout_ first and notes where each copy
 * lands, then makes the location table from those positions, and writes the header and index last,
 * since they need both. Block offsets and the data base therefore hold nothing useful before
 * Build, and additions after it need another Build.
 */
#include "tools/data_archive/data_archive_writer.h"

#include <set>
#include <utility>

#include <zlib.h>

#include <stdexcept>

#include "orvix/base/file_io.h"

namespace tarn::tools {
namespace {

void PutLe16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = uint8_t(value);
  out[at + 1] = uint8_t(value >> 8);
}
// Overwrites in place and never grows the vector: at + 3 must already be inside it.
void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (8 * i));
}
void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
  out.resize(out.size() + 4);
  PutLe32(out, out.size() - 4, value);
}

// The body's first word is the number of words in the table. Two words and a 7-byte payload make 4
// + 8 + 7 = 19 bytes.
std::vector<uint8_t> Body(std::span<const uint32_t> words, std::span<const uint8_t> payload) {
  std::vector<uint8_t> body;
  AppendLe32(body, uint32_t(words.size()));
  for (uint32_t w : words) AppendLe32(body, w);
  body.insert(body.end(), payload.begin(), payload.end());
  return body;
}

}  // namespace

DataArchiveWriter::DataArchiveWriter(IndexForm form, uint16_t extra_records)
    : form_(form), extra_records_(extra_records) {}

// Queues the block's first copy at once, so blocks lie in the order of the calls.
uint32_t DataArchiveWriter::Append(Entry entry) {
  const uint32_t element = uint32_t(entries_.size());
  const bool has_block = entry.has_block;
  entries_.push_back(std::move(entry));
  if (has_block) layout_.push_back({false, element});
  return element;
}

// Only an equal pair of id and type counts as a repeat; one id under two types does not. Returns
// the first repeat in element order.
std::optional<uint32_t> DataArchiveWriter::RepeatedId() const {
  std::set<std::pair<uint32_t, uint16_t>> seen;
  for (const Entry& e : entries_) {
    if (!seen.insert({e.id, e.type}).second) return e.id;
  }
  return std::nullopt;
}

uint32_t DataArchiveWriter::Add(uint32_t id, uint16_t type, std::span<const uint32_t> words,
                                std::span<const uint8_t> payload, uint32_t copies) {
  if (copies < 1 || copies > kMaxCopies) throw std::invalid_argument("copies must be 1 to 31");
  const uint32_t element = Append({id, type, true, Body(words, payload), false, 0, {}});
  // Starts at 1 because Append has already queued the first copy.
  for (uint32_t i = 1; i < copies; ++i) AddCopy(element);
  return element;
}

void DataArchiveWriter::AddCopy(uint32_t element) {
  // at() throws for an unknown element, which makes the unchecked index after it valid.
  if (!entries_.at(element).has_block || entries_[element].location_table) {
    throw std::invalid_argument("only a block of an ordinary resource has copies");
  }
  layout_.push_back({false, element});
}

uint32_t DataArchiveWriter::AddWithoutBlock(uint32_t id, uint16_t type) { return Append({id, type, false, {}, false, 0, {}}); }

uint32_t DataArchiveWriter::AddRedirect(uint32_t id, uint32_t target_id) {
  const uint32_t words[] = {target_id};
  return Append({id, kRedirectType, true, Body(words, {}), false, 0, {}});
}

uint32_t DataArchiveWriter::AddLocationTable(uint32_t id, uint16_t type) {
  for (const Entry& e : entries_) {
    if (e.location_table) throw std::invalid_argument("an archive has one location table");
  }
  // The body is written by Build, once the copies' positions are known.
  const uint32_t element = uint32_t(entries_.size());
  // Bypasses Append, which would queue the still empty body in layout_ among the other blocks.
  entries_.push_back({id, type, true, {}, true, 0, {}});
  return element;
}

void DataArchiveWriter::Gap(uint32_t bytes) { layout_.push_back({true, bytes}); }

// The long form's extra records follow the index, so they don't shift it: element 3 is at 128 + 3
// * 10 = 158 in the short form, 128 + 3 * 96 = 416 in the long.
uint32_t DataArchiveWriter::IndexRecordOffset(uint32_t element) const {
  const uint32_t size = form_ == IndexForm::kShort ? kShortIndexRecordSize : kLongIndexRecordSize;
  return kArchiveHeaderSize + size * element;
}

std::vector<uint8_t> DataArchiveWriter::Build() {
  const uint32_t n = uint32_t(entries_.size());
  const bool short_form = form_ == IndexForm::kShort;
  // Fixed before any block is placed, because the recorded offsets are file offsets. Three long
  // entries with two extra records give 128 + 128 + 288 = 544.
  data_base_ = short_form ? kArchiveHeaderSize + kShortIndexRecordSize * n
                          : kArchiveHeaderSize + kLongExtraRecordSize * extra_records_ + kLongIndexRecordSize * n;

  // Blocks, in layout order; the location table goes last.
  std::vector<uint8_t> data;
  // n stands for "no table", as element numbers end at n - 1.
  uint32_t table_element = n;
  for (uint32_t i = 0; i < n; ++i) {
    // Without this a second Build would add to the first one's offsets and count every copy twice.
    entries_[i].offsets.clear();
    if (entries_[i].location_table) table_element = i;
  }
  for (const Item& item : layout_) {
    if (item.gap) {
      data.resize(data.size() + item.value);
      continue;
    }
    Entry& e = entries_[item.value];
    e.offsets.push_back(data_base_ + uint32_t(data.size()));
    // The length leaves out its own four bytes.
    AppendLe32(data, uint32_t(e.body.size()));
    data.insert(data.end(), e.body.begin(), e.body.end());
  }
  std::vector<uint32_t> table;
  for (Entry& e : entries_) {
    // Add checks only its own copies; AddCopy can push a block past the limit later.
    if (e.offsets.size() > kMaxCopies) throw std::invalid_argument("a block has at most 31 copies");
    if (e.offsets.size() < 2) continue;
    // An index into the table, not a byte position: blocks with 1, 3 and 2 copies get no place, 0
    // and 3.
    e.first_copy = uint32_t(table.size());
    for (uint32_t offset : e.offsets) table.push_back(offset - data_base_);
  }
  const uint32_t table_words = uint32_t(table.size());
  if (table_words > 0 && table_element == n) throw std::invalid_argument("copies need a location table");
  if (table_element != n) {
    Entry& t = entries_[table_element];
    std::vector<uint8_t> payload;
    AppendLe32(payload, table_words);
    for (uint32_t w : table) AppendLe32(payload, w);
    t.body = Body({}, payload);
    // The table's one offset is added after the copies were gathered, so the table never lists
    // itself and its index record takes the single-copy form.
    t.offsets.push_back(data_base_ + uint32_t(data.size()));
    AppendLe32(data, uint32_t(t.body.size()));
    data.insert(data.end(), t.body.begin(), t.body.end());
  }

  std::vector<uint8_t> out(data_base_, 0);
  PutLe16(out, 2, extra_records_);
  PutLe32(out, 4, n);
  out[11] = short_form ? kShortIndexFlag : 0;
  PutLe16(out, 12, header_half_word_);
  for (uint32_t i = 0; i < n; ++i) {
    const Entry& e = entries_[i];
    uint32_t location = kNoBlockLocation;
    if (e.offsets.size() == 1) location = e.offsets[0] - data_base_;
    // Tag, copy count from bit 19, and first table index below it: two copies starting at table
    // word 3 give 0xFE100003. The index must stay under 2^19 or it would run into the count.
    if (e.offsets.size() > 1) location = kMultiCopyTag | uint32_t(e.offsets.size()) << kMultiCopyCountShift | e.first_copy;
    const size_t at = IndexRecordOffset(i);
    PutLe32(out, at, location);
    PutLe32(out, at + 4, e.id);
    if (short_form) {
      PutLe16(out, at + 8, e.type);
    } else {
      PutLe16(out, at + 12, e.type);
      out[at + kLongRedirectMarkerOffset] = e.type == kRedirectType ? 0 : 1;
    }
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Builds afresh on each call; what Build throws passes through and is not turned into false.
bool DataArchiveWriter::WriteTo(const std::filesystem::path& path, std::string* error) {
  const std::vector<uint8_t> bytes = Build();
  return orvix::ReplaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> data) {
  // size goes in as the buffer's capacity, an upper bound, and comes back as the stream's real
  // length, to which the buffer is then cut.
  uLongf size = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib could not compress");
  }
  out.resize(size);
  return out;
}

}  // namespace tarn::tools
