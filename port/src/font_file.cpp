/*
 * Decides whether a font can be handed to the rasteriser, and loads it from disk if so.
 * FontProblem finds where the font starts, then runs the directory, character map, glyph index and
 * composite checks in that order; later checks rely on what earlier ones proved, which is why many
 * of their reads ignore the result. A check returns a reason phrase on failure and nullopt on
 * success, and the first phrase ends the run. ReadFontFile hands that phrase to its caller, or the
 * bytes when there is none.
 */
#include "font_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "orvix/memory/byte_order.h"

namespace tarn::ui {
namespace {

// Packs four characters big-endian, so that a tag compares equal to a 32-bit word read from the
// file: "true" becomes 0x74727565. The array length of 5 includes the terminating zero.
constexpr uint32_t Tag(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
         uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kTrueTypeVersion = 0x00010000;
constexpr uint32_t kAppleTrueType = Tag("true");
constexpr uint32_t kCffOutlines = Tag("OTTO");
constexpr uint32_t kCollection = Tag("ttcf");
constexpr uint32_t kCollectionVersions[] = {0x00010000, 0x00020000};

constexpr size_t kOffsetTableSize = 12;
// Tag, checksum, offset and length, four bytes each. The checksum is not read.
constexpr size_t kTableRecordSize = 16;
constexpr size_t kCollectionHeaderSize = 16;  // tag, version, font count, first font's offset

// Where the rasteriser reads inside each table.
constexpr size_t kHeadIndexToLocFormat = 50;
constexpr size_t kHeadMinimumSize = 54;
constexpr size_t kHheaLongMetrics = 34;
constexpr size_t kHheaMinimumSize = 36;
constexpr size_t kMaxpGlyphCount = 4;
constexpr size_t kMaxpMinimumSize = 6;
// An advance width and a side bearing; glyphs beyond the long metrics store the bearing alone.
constexpr size_t kLongMetricSize = 4;
constexpr size_t kShortMetricSize = 2;
constexpr size_t kCmapHeaderSize = 4;
constexpr size_t kCmapRecordSize = 8;

constexpr size_t kGlyphHeaderSize = 10;  // contour count and bounding box
constexpr size_t kComponentHeaderSize = 4;  // flags and glyph index

// Composite component flags, and what each adds to the component's record.
constexpr uint16_t kComponentArgsAreWords = 0x0001;
constexpr uint16_t kComponentArgsAreOffsets = 0x0002;
constexpr uint16_t kComponentScale = 0x0008;
constexpr uint16_t kComponentMore = 0x0020;
constexpr uint16_t kComponentXYScale = 0x0040;
constexpr uint16_t kComponentTwoByTwo = 0x0080;

constexpr uint16_t kPlatformUnicode = 0;
constexpr uint16_t kPlatformMicrosoft = 3;
constexpr uint16_t kEncodingUnicodeBmp = 1;
constexpr uint16_t kEncodingUnicodeFull = 10;

// Big-endian reads that fail instead of leaving the data.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Subtracts instead of adding offset and size, so that a huge offset cannot wrap round: of 100
  // bytes, offset 98 with size 4 fails because 98 > 96.
  bool Holds(uint64_t offset, uint64_t size) const { return size <= bytes_.size() && offset <= bytes_.size() - size; }
  template <typename T>
  bool Read(uint64_t offset, T* value) const {
    // On failure *value keeps its old contents, so a caller that ignores the result must have
    // proved the range beforehand.
    if (!Holds(offset, sizeof(T))) return false;
    *value = orvix::load_be<T>(bytes_.data() + offset);
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

struct Table {
  uint32_t offset = 0;
  uint32_t length = 0;
  bool present = false;
};

struct Tables {
  Table cmap, head, hhea, hmtx, maxp, loca, glyf;
};

// Fills *tables from the directory at start and proves that every listed table, wanted or not,
// lies inside the data. The later checks then need to compare only with a table's own length.
// Table offsets count from the start of the data, inside a collection too.
std::optional<std::string> ReadTableDirectory(const Reader& font, uint32_t start, Tables* tables) {
  uint16_t count = 0;
  // Once the whole directory is known to fit, the record reads in the loop cannot fail. With 10
  // tables it takes 12 + 160 = 172 bytes.
  if (!font.Read(start + 4, &count) || !font.Holds(start, kOffsetTableSize + uint64_t(count) * kTableRecordSize)) {
    return "its table directory is cut off";
  }
  const std::pair<uint32_t, Table*> wanted[] = {
      {Tag("cmap"), &tables->cmap}, {Tag("head"), &tables->head}, {Tag("hhea"), &tables->hhea},
      {Tag("hmtx"), &tables->hmtx}, {Tag("maxp"), &tables->maxp}, {Tag("loca"), &tables->loca},
      {Tag("glyf"), &tables->glyf},
  };
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t record = start + kOffsetTableSize + uint64_t(i) * kTableRecordSize;
    uint32_t tag = 0, offset = 0, length = 0;
    font.Read(record, &tag);
    font.Read(record + 8, &offset);
    font.Read(record + 12, &length);
    if (!font.Holds(offset, length)) return "a table lies past the end of the file";
    for (const auto& [wanted_tag, table] : wanted) {
      // The rasteriser takes the first table of a tag.
      if (tag == wanted_tag && !table->present) *table = {offset, length, true};
    }
  }
  for (const auto& [tag, table] : wanted) {
    // An empty table counts as present; 'glyf' may be empty when no glyph has an outline, and the
    // other tables meet their length checks later.
    if (!table->present) return "it lacks a table the dialogs need";
  }
  return std::nullopt;
}

// The character map the rasteriser chooses: the last Unicode one.
std::optional<std::string> CheckCharacterMap(const Reader& font, const Table& cmap) {
  uint16_t count = 0;
  // The length test has to come first, since the subtraction would wrap for a table shorter than
  // its header. With the count proved to fit, the record reads below stay inside the table.
  if (cmap.length < kCmapHeaderSize || !font.Read(cmap.offset + 2, &count) ||
      cmap.length - kCmapHeaderSize < uint64_t(count) * kCmapRecordSize) {
    return "its character map is cut off";
  }
  std::optional<uint32_t> chosen;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t record = uint64_t(cmap.offset) + kCmapHeaderSize + uint64_t(i) * kCmapRecordSize;
    uint16_t platform = 0, encoding = 0;
    uint32_t offset = 0;
    font.Read(record, &platform);
    font.Read(record + 2, &encoding);
    font.Read(record + 4, &offset);
    // Platform 0 counts with whatever encoding, platform 3 only with 1 or 10. Of the records (0,
    // 3), (1, 0) and (3, 1), the third is chosen.
    const bool unicode = platform == kPlatformUnicode ||
                         (platform == kPlatformMicrosoft &&
                          (encoding == kEncodingUnicodeBmp || encoding == kEncodingUnicodeFull));
    if (unicode) chosen = offset;
  }
  if (!chosen) return "it has no Unicode character map";
  // The subtable, bounded by the character map table.
  const uint64_t at = uint64_t(cmap.offset) + *chosen;
  // An offset past the table gives no room, which the next test refuses; a plain subtraction would
  // wrap to a large number.
  const uint64_t room = *chosen <= cmap.length ? cmap.length - *chosen : 0;
  uint16_t format = 0;
  if (room < 2 || !font.Read(at, &format)) return "its character map is cut off";
  // The fewest bytes the chosen subtable occupies, counted from its own start.
  uint64_t needed = 0;
  switch (format) {
    case 0:
      // A 6-byte header and one glyph byte for each of 256 character codes.
      needed = 6 + 256;
      break;
    case 4: {
      uint16_t length = 0, segments_x2 = 0;
      if (room < 8 || !font.Read(at + 2, &length) || !font.Read(at + 6, &segments_x2)) {
        return "its character map is cut off";
      }
      // Four arrays of segments_x2 bytes each, plus 16 bytes of header and padding. The larger of
      // this and the declared length is required, so a small length cannot hide a large segment
      // count. For 8 segments the field holds 16, and the arrays need 16 + 64 = 80 bytes.
      needed = std::max<uint64_t>(length, 16 + uint64_t(segments_x2) * 4);
      break;
    }
    case 6: {
      uint16_t entries = 0;
      if (room < 10 || !font.Read(at + 8, &entries)) return "its character map is cut off";
      // A 10-byte header, then a 16-bit glyph index per entry.
      needed = 10 + uint64_t(entries) * 2;
      break;
    }
    case 12:
    case 13: {
      uint32_t length = 0, groups = 0;
      if (room < 16 || !font.Read(at + 4, &length) || !font.Read(at + 12, &groups)) {
        return "its character map is cut off";
      }
      // Groups take 12 bytes each after a 16-byte header; the product is formed in 64 bits, as a
      // 32-bit group count could overflow a narrower one.
      needed = std::max<uint64_t>(length, 16 + uint64_t(groups) * 12);
      break;
    }
    default:
      return "its character map has a format the dialogs cannot read";
  }
  if (needed > room) return "its character map is cut off";
  return std::nullopt;
}

// Also gives each glyph's offset in 'glyf', and the end of the last.
std::optional<std::string> CheckGlyphIndex(const Reader& font, const Tables& tables,
                                           std::vector<uint32_t>* glyph_offsets) {
  // These minimum lengths are what lets the three reads below go unchecked.
  if (tables.head.length < kHeadMinimumSize || tables.hhea.length < kHheaMinimumSize ||
      tables.maxp.length < kMaxpMinimumSize) {
    return "a header table is cut off";
  }
  uint16_t loca_format = 0, long_metrics = 0, glyphs = 0;
  font.Read(tables.head.offset + kHeadIndexToLocFormat, &loca_format);
  font.Read(tables.hhea.offset + kHheaLongMetrics, &long_metrics);
  font.Read(tables.maxp.offset + kMaxpGlyphCount, &glyphs);
  // 0 means 16-bit entries, 1 means 32-bit ones. The field is read as unsigned, so a negative
  // value is refused as well.
  if (loca_format > 1) return "its glyph index has an unknown format";
  if (long_metrics == 0) return "it has no glyph metrics";
  uint64_t metrics = uint64_t(long_metrics) * kLongMetricSize;
  // The glyphs after the long metrics have short ones: 100 glyphs with 90 long metrics need 90 * 4
  // + 10 * 2 = 380 bytes.
  if (glyphs > long_metrics) metrics += uint64_t(glyphs - long_metrics) * kShortMetricSize;
  if (tables.hmtx.length < metrics) return "its glyph metrics are cut off";

  const uint64_t entry_size = loca_format == 0 ? 2 : 4;
  // There is one entry more than there are glyphs, because glyph i runs from entry i to entry i +
  // 1. For 100 glyphs the short format needs 202 bytes.
  if (tables.loca.length < (uint64_t(glyphs) + 1) * entry_size) return "its glyph index is cut off";
  glyph_offsets->reserve(size_t(glyphs) + 1);
  // The counter is wider than the glyph count: a 16-bit one could not pass 65535, and the loop
  // would not end for a font with that many glyphs.
  for (uint32_t i = 0; i <= glyphs; ++i) {
    uint64_t offset = 0;
    if (loca_format == 0) {
      uint16_t half = 0;
      font.Read(tables.loca.offset + uint64_t(i) * 2, &half);
      // The short format stores half the offset, so an entry of 256 means byte 512.
      offset = uint64_t(half) * 2;
    } else {
      uint32_t full = 0;
      font.Read(tables.loca.offset + uint64_t(i) * 4, &full);
      offset = full;
    }
    if (offset > tables.glyf.length) return "a glyph lies past its table";
    // Equal neighbours are allowed and mean an empty glyph. Ascending order lets CompositeWalk
    // subtract a glyph's start from its end without wrapping.
    if (!glyph_offsets->empty() && offset < glyph_offsets->back()) return "its glyph index is out of order";
    glyph_offsets->push_back(uint32_t(offset));
  }
  return std::nullopt;
}

// Follows each composite glyph's parts as the rasteriser will, so that none recurses without end:
// no composite may contain itself, nest past kCompositeDepthLimit or expand to more than
// kCompositePartLimit parts, and every component record lies inside its glyph.
class CompositeWalk {
 public:
  // offsets needs at least one entry, since the glyph count is its size less one; CheckGlyphIndex
  // stores one even for a font without glyphs. The walk keeps references, so the arguments must
  // outlive it.
  CompositeWalk(const Reader& font, const Table& glyf, const std::vector<uint32_t>& offsets)
      : font_(font), glyf_(glyf), offsets_(offsets), glyphs_(offsets.size() - 1) {}

  // Starts from each glyph in turn, as a bad composite need not be part of another. Finished
  // glyphs return at once, so a shared part is walked only once.
  std::optional<std::string> Check() {
    for (uint32_t glyph = 0; glyph < glyphs_.size(); ++glyph) {
      if (std::optional<std::string> problem = Visit(glyph, 0)) return problem;
    }
    return std::nullopt;
  }

 private:
  // kOpen marks a composite on the current path, so reaching it again means a cycle; kDone means
  // its depth and parts are final.
  enum class State : uint8_t { kUnseen, kOpen, kDone };
  struct Glyph {
    State state = State::kUnseen;
    uint32_t depth = 0;  // composite levels below this glyph
    uint32_t parts = 0;  // components, nested ones included
  };

  // `level` is the number of composites above `glyph` on the current path.
  std::optional<std::string> Visit(uint32_t glyph, uint32_t level) {
    if (glyphs_[glyph].state == State::kDone) return std::nullopt;
    if (glyphs_[glyph].state == State::kOpen) return "a composite glyph contains itself";
    // Bounds this walk's own recursion: a long chain is refused on the way down, before it can use
    // up the stack.
    if (level > kCompositeDepthLimit) return "its composite glyphs nest too deep";
    const uint64_t start = uint64_t(glyf_.offset) + offsets_[glyph];
    const uint64_t end = uint64_t(glyf_.offset) + offsets_[glyph + 1];
    // An empty or simple glyph ends with this value as it stands: done, with no depth and no
    // parts.
    Glyph walked{State::kDone};
    if (start != end) {
      if (end - start < kGlyphHeaderSize) return "a glyph is cut off";
      int16_t contours = 0;
      font_.Read(start, &contours);
      // A negative contour count marks a composite glyph.
      if (contours < 0) {
        // Has to be set before the parts are visited, or a cycle would go unseen.
        glyphs_[glyph].state = State::kOpen;
        if (std::optional<std::string> problem = VisitComponents(start + kGlyphHeaderSize, end, level, &walked)) {
          return problem;
        }
      }
    }
    glyphs_[glyph] = walked;
    return std::nullopt;
  }

  // Reads component records from at until one lacks the more flag, adding their depth and parts to
  // *walked. at does not pass end, which keeps the subtractions from wrapping.
  std::optional<std::string> VisitComponents(uint64_t at, uint64_t end, uint32_t level, Glyph* walked) {
    for (bool more = true; more;) {
      uint16_t flags = 0, component = 0;
      if (end - at < kComponentHeaderSize) return "a composite glyph is cut off";
      font_.Read(at, &flags);
      font_.Read(at + 2, &component);
      // The rasteriser stops the program on a part placed by matching points.
      if (!(flags & kComponentArgsAreOffsets)) return "a composite glyph places a part by matching points";
      // The two placement arguments take a word or a byte each, and at most one transform follows,
      // by the first flag that matches. Word arguments with a 2x2 matrix make 4 + 4 + 8 = 16
      // bytes.
      uint64_t size = kComponentHeaderSize + ((flags & kComponentArgsAreWords) ? 4 : 2);
      if (flags & kComponentScale) {
        size += 2;
      } else if (flags & kComponentXYScale) {
        size += 4;
      } else if (flags & kComponentTwoByTwo) {
        size += 8;
      }
      if (end - at < size) return "a composite glyph is cut off";
      at += size;
      more = (flags & kComponentMore) != 0;
      // A part counts as itself plus all it contains: using a composite of 3 parts twice gives 2 *
      // (1 + 3) = 8.
      uint64_t parts = uint64_t(walked->parts) + 1;
      // The rasteriser draws nothing for a glyph past the count.
      if (component < glyphs_.size()) {
        if (std::optional<std::string> problem = Visit(component, level + 1)) return problem;
        walked->depth = std::max(walked->depth, glyphs_[component].depth + 1);
        parts += glyphs_[component].parts;
      }
      // Visit's level test does not see below a glyph that is already done. If such a glyph has
      // depth 8, a composite using it reaches 9 and is refused here.
      if (walked->depth > kCompositeDepthLimit) return "its composite glyphs nest too deep";
      if (parts > kCompositePartLimit) return "a composite glyph has too many parts";
      walked->parts = uint32_t(parts);
    }
    return std::nullopt;
  }

  const Reader& font_;
  const Table& glyf_;
  const std::vector<uint32_t>& offsets_;
  std::vector<Glyph> glyphs_;
};

}  // namespace

std::optional<std::string> FontProblem(std::span<const uint8_t> bytes) {
  const Reader font(bytes);
  uint32_t version = 0;
  if (!font.Read(0, &version)) return "it is too short for a font";
  uint32_t start = 0;
  if (version == kCollection) {
    uint32_t collection_version = 0, fonts = 0;
    if (!font.Holds(0, kCollectionHeaderSize)) return "it is too short for a font collection";
    font.Read(4, &collection_version);
    font.Read(8, &fonts);
    font.Read(12, &start);
    if (std::find(std::begin(kCollectionVersions), std::end(kCollectionVersions), collection_version) ==
            std::end(kCollectionVersions) ||
        fonts == 0) {
      return "it is no font collection that the dialogs read";
    }
    // Replaces the collection's tag with the first font's own version, so that the tests below
    // judge that font.
    if (!font.Read(start, &version)) return "its first font lies past the end of the file";
  }
  if (version == kCffOutlines) return "its outlines are CFF, not TrueType";
  if (version != kTrueTypeVersion && version != kAppleTrueType) return "it is not a TrueType font";
  Tables tables;
  if (std::optional<std::string> problem = ReadTableDirectory(font, start, &tables)) return problem;
  if (std::optional<std::string> problem = CheckCharacterMap(font, tables.cmap)) return problem;
  std::vector<uint32_t> glyph_offsets;
  if (std::optional<std::string> problem = CheckGlyphIndex(font, tables, &glyph_offsets)) return problem;
  return CompositeWalk(font, tables.glyf, glyph_offsets).Check();
}

// Sets *reason only when it returns nothing. Once the file is open, the branches all lead to the
// one close at the end.
std::optional<std::vector<uint8_t>> ReadFontFile(const std::string& path, std::string* reason) {
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  std::optional<std::vector<uint8_t>> result;
  if (fstat(fd, &status) != 0) {
    *reason = std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    *reason = "it is not a regular file";
  } else if (uint64_t(status.st_size) > kFontFileLimit) {
    *reason = "it is larger than " + std::to_string(kFontFileLimit >> 20) + " MiB";
  } else {
    // One byte more than the file holds tells a file that grew while it was read.
    std::vector<uint8_t> bytes(size_t(status.st_size) + 1);
    size_t size = 0;
    int read_error = 0;
    // A read may return less than was asked, so this goes on until the buffer is full, the file
    // ends or an error occurs. A file of 1000 bytes gets a buffer of 1001; filling it means the
    // file grew.
    while (size < bytes.size()) {
      const ssize_t got = read(fd, bytes.data() + size, bytes.size() - size);
      // A signal interrupted the call before it read anything; it is simply repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) read_error = errno;
      if (got <= 0) break;
      size += size_t(got);
    }
    // Drops the extra byte, and the unread rest if the file shrank; a shorter file is then judged
    // by its contents.
    bytes.resize(size);
    if (read_error != 0) {
      *reason = std::strerror(read_error);
    } else if (size > uint64_t(status.st_size)) {
      *reason = "it changed while it was read";
    } else if (std::optional<std::string> problem = FontProblem(bytes)) {
      *reason = *problem;
    } else {
      // These are the file's bytes alone; the kFontReadSlack zeros are not added here.
      result = std::move(bytes);
    }
  }
  close(fd);
  return result;
}

}  // namespace tarn::ui
