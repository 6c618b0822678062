/*
 * Builds three byte images in memory from one CacheFolder and then puts them on disk. Programs and
 * shaders feed both the text key list and the binary index, while the code blobs go to the
 * microcode file. The two binary files share one 24-byte header layout, with words stored
 * big-endian through Word. Index records are gathered before the header is written, because the
 * header carries their count. Cuts come last, so a shortened file still announces its full counts.
 */
#include "tools/shader_cache/shader_cache_writer.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>

namespace tarn::tools {
namespace {

constexpr char kIndexMagic[] = "SATX";
constexpr char kIndexMagicWriting[] = "_ATX";
constexpr char kMicrocodeMagic[] = "SDFX";
constexpr char kMicrocodeMagicWriting[] = "_DFX";
constexpr uint32_t kIndexVersion = 3;
constexpr uint32_t kMicrocodeVersion = 2;
// The order here is the order of the digits in a program's key line, so moving an entry changes
// the text of the keys.
constexpr uint32_t kProgramSwitches[8] = {0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400};
constexpr uint32_t kProgramFieldShift = 11;
constexpr uint32_t kProgramFieldMask = 0xF;
constexpr uint32_t kVertexKind = 7;
constexpr uint32_t kPixelKind = 8;

using Bytes = std::vector<uint8_t>;

void Word(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Writes 24 bytes: four magic characters without their terminator, version, stamp with its high
// word first, record count, then two single bytes and two bytes of padding.
void Header(Bytes& out, const char* magic, uint32_t version, uint64_t stamp, uint32_t records, uint8_t ids,
            uint8_t rotation) {
  out.insert(out.end(), magic, magic + 4);
  Word(out, version);
  Word(out, uint32_t(stamp >> 32));
  Word(out, uint32_t(stamp));
  Word(out, records);
  out.push_back(ids);
  out.push_back(rotation);
  out.push_back(0);
  out.push_back(0);
}

// A key takes 16 bytes: three words, the origin byte and three zeros that keep the words after it
// on a 4-byte boundary.
void Key(Bytes& out, uint32_t kind, uint32_t word0, uint32_t word1, uint8_t origin) {
  Word(out, kind);
  Word(out, word0);
  Word(out, word1);
  out.push_back(origin);
  out.insert(out.end(), 3, 0);
}

// Shortens but never lengthens: a cut at or past the end leaves the bytes as they are, and a cut
// of 0 empties them.
void Cut(Bytes& bytes, const std::optional<size_t>& cut) {
  if (cut && *cut < bytes.size()) bytes.resize(*cut);
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

// Kind 12, bits 0x1808 and word1 0x03040000 give "00012 0304000000100000003": switch 0x8 is the
// first digit after the ten hex characters, and 0x1808 >> 11 is the final 3. A kind of six or more
// digits makes the line too long, and the result is empty.
std::string CacheProgramLine(const CacheProgram& p) {
  char line[64];
  int n = std::snprintf(line, sizeof line, "%05u %02X%02X000000", p.kind, (p.word1 >> 24) & 0xFF,
                        (p.word1 >> 16) & 0xFF);
  // Each digit overwrites the terminator left by snprintf, and n moves on so that the last field
  // follows directly.
  for (const uint32_t bit : kProgramSwitches) line[n++] = (p.bits & bit) != 0 ? '1' : '0';
  n += std::snprintf(line + n, sizeof line - size_t(n), "%1X", (p.bits >> kProgramFieldShift) & kProgramFieldMask);
  std::string s(line, size_t(n));
  return s.size() == kCacheLineCharacters ? s : std::string();
}

// The widths add up to 1 + 1 + 10 + 1 + 10 + 1 + 1 = 25, so a kind of 10 or more yields an empty
// string. Any nonzero origin prints as 1, whereas the index stores the origin byte itself.
std::string CacheShaderLine(const CacheShader& s) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%1u %010u %010u %1u", s.kind, s.word0, s.word1, s.origin != 0 ? 1u : 0u);
  std::string text(line, size_t(n));
  return text.size() == kCacheLineCharacters ? text : std::string();
}

Bytes CacheKeyList(const CacheFolder& f) {
  std::string text;
  auto add = [&](const std::string& line) {
    if (!line.empty()) text += line + "\r\n";
  };
  for (const CacheProgram& p : f.programs) add(CacheProgramLine(p));
  for (const CacheShader& s : f.shaders) add(CacheShaderLine(s));
  // Extra lines skip the empty-line test in add, so an empty one still produces a bare CR LF.
  for (const std::string& line : f.extra_lines) text += line + "\r\n";
  return Bytes(text.begin(), text.end());
}

Bytes CacheIndexFile(const CacheFolder& f) {
  Bytes records;
  uint32_t count = 0;
  for (const CacheProgram& p : f.programs) {
    // A program needs both ids to get an index record; with one missing it stays in the key list
    // alone and is not counted.
    if (p.vertex_id == 0 || p.pixel_id == 0) continue;
    Key(records, p.kind, p.bits, p.word1, 0);
    Word(records, 0);
    Word(records, p.vertex_id);
    Word(records, p.pixel_id);
    Word(records, 0);
    ++count;
  }
  for (const CacheShader& s : f.shaders) {
    if (s.id == 0) continue;
    Key(records, s.kind, s.word0, s.word1, s.origin);
    Word(records, 0);
    Word(records, s.kind == kVertexKind ? s.id : 0);
    Word(records, s.kind == kPixelKind ? s.id : 0);
    Word(records, 0xFFFFFFFF);
    ++count;
  }
  const uint8_t ids = f.id_count.value_or(uint8_t(f.ids.size()));
  Bytes out;
  Header(out, f.index_in_progress ? kIndexMagicWriting : kIndexMagic, kIndexVersion, f.stamp, count, ids, f.rotation);
  // The count from the header decides how many ids follow. With id_count 5 and three ids, two zero
  // words are added; with id_count 2, the third id is left out.
  for (size_t i = 0; i < ids; ++i) Word(out, i < f.ids.size() ? f.ids[i] : 0);
  out.insert(out.end(), records.begin(), records.end());
  Cut(out, f.index_cut);
  return out;
}

Bytes CacheMicrocodeFile(const CacheFolder& f) {
  Bytes out;
  Header(out, f.microcode_in_progress ? kMicrocodeMagicWriting : kMicrocodeMagic, kMicrocodeVersion,
         f.microcode_stamp.value_or(f.stamp), uint32_t(f.microcode.size()), 0, 0);
  for (const CacheMicrocode& m : f.microcode) {
    Word(out, m.id);
    Word(out, uint32_t(m.code.size()));
    // The checksum covers the code bytes alone, not the id or size. Empty code gets 0, as does an
    // entry with crc off.
    Word(out, m.crc && !m.code.empty() ? uint32_t(crc32(0L, m.code.data(), uInt(m.code.size()))) : 0u);
    out.insert(out.end(), m.code.begin(), m.code.end());
  }
  Cut(out, f.microcode_cut);
  return out;
}

void CacheFolderWrite(const std::filesystem::path& folder, const CacheFolder& f) {
  std::filesystem::create_directories(folder);
  WriteFile(folder / "keys.txt", CacheKeyList(f));
  // Any damage setting forces both binary files out, even when there are no ids and no microcode
  // to store.
  const bool damaged = f.index_in_progress || f.microcode_in_progress || f.rotation != 0 || f.id_count ||
                       f.microcode_stamp || f.index_cut || f.microcode_cut;
  if (damaged || !f.ids.empty() || !f.microcode.empty()) {
    WriteFile(folder / "index.bin", CacheIndexFile(f));
    WriteFile(folder / "microcode.bin", CacheMicrocodeFile(f));
  }
}

}  // namespace tarn::tools
