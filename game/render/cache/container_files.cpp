/*
 * Writes the shader cache's index, microcode and key list files and turns current files into
 * backups. The console calls take guest addresses, so paths, counts and records are laid out in
 * scratch blocks of guest memory. The index and microcode writers start with a header that carries
 * a "writing" magic and put the final magic in place after the last record went out; the loader
 * refuses a file without the final one, so a write cut short is not read as a whole file. Rotation
 * builds on the same helpers and on SatxFileSave.
 */
#include "game/render/cache/container_files.h"

#include <cstddef>
#include <cstring>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_scratch.h"
#include "game/render/engine_object.h"
#include "game/render/render_engine.h"
#include "orvix/console/files.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/storage_files.h"
#include "orvix/console/streams.h"

namespace tarn::render::cache {

bridge::PlacedGuestGlobal<ContainerTexts> g_container_texts{"render.cache.container_texts"};

namespace {

namespace console = orvix::console;
using core::GuestRef;
using orvix::be;

// Program option bits: eight switches, then a 4-bit field.
inline constexpr uint32_t kProgramSwitches[8] = {0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400};
// The field starts right above the last switch: 0x400 is bit 10, so it takes bits 11 to 14.
inline constexpr uint32_t kProgramFieldShift = 11;
inline constexpr uint32_t kProgramFieldMask = 0xF;

EngineObject& Object(uint32_t object) { return GuestRef<EngineObject>(object); }

// Writes size bytes from guest memory; true only when all were written.
bool WriteAll(uint32_t handle, uint32_t data, uint32_t size, uint32_t done) {
  // A call that succeeds but stores fewer bytes still counts as a failure, hence the check of the
  // count.
  return console::GuestWriteFile(handle, data, size, done, 0) != 0 && GuestRef<be<uint32_t>>(done) == size;
}

// Borrows an open handle: the function that opened it closes it, also after a failed write.
struct Writer {
  uint32_t handle;
  uint32_t done;  // a guest word for the count written

  bool Write(uint32_t data, uint32_t size) { return WriteAll(handle, data, size, done); }
  template <typename T>
  bool WriteRecord(uint32_t at, const T& record) {
    // The file call reads guest memory, so the record is first copied to at, which needs room for
    // sizeof(T) bytes and loses what it held.
    GuestRef<T>(at) = record;
    return Write(at, sizeof(T));
  }
};

void SetMagic(ContainerHeader& header, const uint8_t (&magic)[4]) { std::memcpy(header.magic, magic, 4); }

// The path stays formatted in the buffer afterwards, and SatxFileSave creates the new file from
// it. A false answer also covers a file that was not there.
bool Deleted(ContainerFile file, uint32_t path) {
  ContainerFilePath(path, file);
  return console::GuestRemoveFile(path) == 0;
}

bool Exists(ContainerFile file, uint32_t path) {
  ContainerFilePath(path, file);
  return console::GuestStat(path, 0) == 0;
}

// Renames from to to's name; 0 on success.
int32_t Rename(ContainerFile from, ContainerFile to, uint32_t paths) {
  // Both names are needed at once, so paths must have room for two buffers of kPathBytes.
  ContainerFilePath(paths, from);
  ContainerFilePath(paths + kPathBytes, to);
  return console::GuestRenameFile(paths, paths + kPathBytes);
}

// The used ids stand at the front of the table: counting ends at the first free slot, or at the
// capacity when the table is full.
uint32_t IdCount(const EngineObject& e) {
  uint32_t n = 0;
  while (n < kEngineObjectIdCapacity && e.ids[n] != kEngineObjectFreeId) ++n;
  return n;
}

bool LineFits(uint32_t line, int32_t length) {
  // The length includes the LF: 25 characters and the LF make 26, with the LF at index 25. The
  // text stream adds the CR, which gives the 27 bytes that the loader reads per key.
  return length == int32_t(kKeyLineCharacters) + 1 && GuestRef<char>(line + kKeyLineCharacters) == '\n';
}

template <typename T>
uint32_t ElementAt(const core::ShortArray& a, uint32_t i) {
  return a.data + i * uint32_t(sizeof(T));
}

}  // namespace

void ContainerTextsInit() {
  ContainerTexts& t = *g_container_texts;
  // A filled path_format marks the whole block as filled, so repeated calls cost one test.
  if (t.path_format[0] != '\0') return;
  std::strcpy(t.path_format, "%s%s");
  std::strcpy(t.folder, "cache\\");
  const char* names[kContainerFileCount] = {"keys.txt",      "keys.bak",      "index.bin",  "index.bak",
                                            "microcode.bin", "microcode.bak", "write.enable"};
  for (uint32_t i = 0; i < kContainerFileCount; ++i) std::strcpy(t.names[i], names[i]);
  std::strcpy(t.read_mode, "rb");
  std::strcpy(t.text_write_mode, "wt");
  std::strcpy(t.kind_format, "%u");
  // Fixed widths: every key of kind 7 or 8 renders in exactly 25 characters, so does every program
  // key whose kind has at most five decimal digits.
  std::strcpy(t.shader_line_format, "%1u %010u %010u %1u");
  std::strcpy(t.shader_line_scan, "%1u %10u %10u %1u");
  std::strcpy(t.program_line_format, "%05u %02X%02X%1u%1u%1u%1u%1u%1u%1u%1u%1u%1u%1u%1u%1u%1u%1X");
  // The digits after the blank have no separators, so the scan can split them by width alone; its
  // widths must match those of the line format one by one.
  std::strcpy(t.program_line_scan, "%5u %2X%2X%1u%1u%1u%1u%1u%1u%1u%1u%1u%1u%1u%1u%1u%1u%1X");
}

uint32_t ContainerText(const char* text) {
  // Takes the text's offset inside the host view of the block and adds it to the block's guest
  // address; text must therefore point into g_container_texts.
  return g_container_texts.address() + uint32_t(text - reinterpret_cast<const char*>(g_container_texts.get()));
}

void ContainerFilePath(uint32_t path, ContainerFile file) {
  ContainerTextsInit();
  const ContainerTexts& t = *g_container_texts;
  // The folder and "keys.bak" give "cache\keys.bak". The longest result, with "microcode.bin", has
  // 19 characters and a NUL and fits kPathBytes.
  console::GuestSprintf(path, kPathBytes, ContainerText(t.path_format), ContainerText(t.folder),
                        ContainerText(t.names[uint32_t(file)]));
}

// Writes header, ids, program records and shader records in this order, which ReadIndexFile relies
// on. The loader refuses a file whose rotation_flag is not 0.
void SatxFileSave(uint32_t object, uint32_t rotation_flag) {
  EngineObject& e = Object(object);
  if (e.writer_disabled == 1) return;
  // Path, count word and record lie one after the other. The header uses the record's room too, so
  // IndexRecord must not be smaller than ContainerHeader.
  core::HeapScratch scratch(kPathBytes + 4 + sizeof(IndexRecord));
  if (!scratch) return;
  const uint32_t path = scratch.address();
  Deleted(ContainerFile::kIndex, path);
  // kCreateNew fails if the old index is still there, so a file that could not be deleted is left
  // as it is.
  const uint32_t handle = console::GuestCreateFile(path, console::kGenericWrite, 0, 0, console::kCreateNew,
                                                   console::kFileAttributeNormal, 0);
  if (handle == console::kInvalidHandleValue) return;
  Writer w{handle, path + kPathBytes};
  const uint32_t record_at = path + kPathBytes + 4;
  const uint32_t ids = IdCount(e);
  ContainerHeader header{};
  SetMagic(header, kIndexMagicWriting);
  header.version = kIndexVersion;
  header.stamps[0] = uint32_t(e.stamps[0]);
  header.stamps[1] = uint32_t(e.stamps[1]);
  header.id_count = uint8_t(ids);
  header.rotation = uint8_t(rotation_flag);
  bool ok = w.WriteRecord(record_at, header);
  for (uint32_t i = 0; ok && i < ids; ++i) ok = w.WriteRecord(record_at, be<uint32_t>(e.ids[i]));
  uint32_t records = 0;
  for (uint32_t i = 0; ok && i < e.programs.count; ++i) {
    const ProgramEntry& p = GuestRef<ProgramEntry>(ElementAt<ProgramEntry>(e.programs, i));
    // A program is stored when both halves have an id; with one missing, the loader could not
    // complete it.
    if (p.vertex_id == 0u || p.pixel_id == 0u) continue;
    ok = w.WriteRecord(record_at, IndexRecord{p.key, p.carried, p.vertex_id, p.pixel_id, p.usage});
    ++records;
  }
  for (uint32_t i = 0; ok && i < e.shaders.count; ++i) {
    const ShaderEntry& s = GuestRef<ShaderEntry>(ElementAt<ShaderEntry>(e.shaders, i));
    if (s.id == 0u) continue;
    const bool vertex = s.key.kind == kVertexShaderKind;
    const bool pixel = s.key.kind == kPixelShaderKind;
    // The id goes into the field for the shader's kind and the other field stays 0. ReadIndexFile
    // picks the field by the same kind.
    ok = w.WriteRecord(record_at, IndexRecord{s.key, 0u, vertex ? uint32_t(s.id) : 0u, pixel ? uint32_t(s.id) : 0u,
                                              s.usage});
    ++records;
  }
  // The record count is known only now, so the header at the start is written a second time, with
  // the count and the final magic.
  if (ok && console::GuestSetFilePointer(handle, 0, 0, console::kFileBegin) != console::kInvalidSetFilePointer) {
    SetMagic(header, kIndexMagic);
    header.record_count = records;
    w.WriteRecord(record_at, header);
  }
  console::GuestCloseHandle(handle);
}

// Adds up to two microcode blocks, each behind its own record; a size of 0 leaves that block out.
void SdfxFileAppend(uint32_t object, uint32_t id1, uint32_t code1, uint32_t size1, uint32_t id2, uint32_t code2,
                    uint32_t size2, uint32_t crc1, uint32_t crc2) {
  EngineObject& e = Object(object);
  if (e.writer_disabled == 1 || (size1 == 0 && size2 == 0)) return;
  core::HeapScratch scratch(kPathBytes + 4 + sizeof(ContainerHeader));
  if (!scratch) return;
  const uint32_t path = scratch.address();
  const uint32_t record_at = path + kPathBytes + 4;
  ContainerFilePath(path, ContainerFile::kMicrocode);
  ContainerHeader header{};
  bool existing = true;
  uint32_t handle = console::GuestCreateFile(path, console::kGenericRead | console::kGenericWrite, 0, 0,
                                             console::kOpenExisting, console::kFileAttributeNormal, 0);
  if (handle == console::kInvalidHandleValue) {
    existing = false;
    handle = console::GuestCreateFile(path, console::kGenericWrite, 0, 0, console::kCreateNew,
                                      console::kFileAttributeNormal, 0);
    if (handle == console::kInvalidHandleValue) return;
    // A new file takes the engine's stamps. An existing one keeps those in its header, and the
    // loader compares them with the index's.
    header.version = kMicrocodeVersion;
    header.stamps[0] = uint32_t(e.stamps[0]);
    header.stamps[1] = uint32_t(e.stamps[1]);
  }
  Writer w{handle, path + kPathBytes};
  bool ok = true;
  if (existing) {
    // An existing file is extended if its header is complete and has the final magic. One left in
    // the writing state gets no more records.
    ok = console::GuestReadFile(handle, record_at, sizeof(ContainerHeader), w.done, 0) != 0 &&
         GuestRef<be<uint32_t>>(w.done) == sizeof(ContainerHeader) &&
         std::memcmp(GuestRef<ContainerHeader>(record_at).magic, kMicrocodeMagic, 4) == 0 &&
         console::GuestSetFilePointer(handle, 0, 0, console::kFileBegin) == 0;
    if (ok) header = GuestRef<ContainerHeader>(record_at);
  }
  if (ok) {
    // From here until the last header write the file is marked as unfinished, so a failure in
    // between makes the loader refuse it.
    SetMagic(header, kMicrocodeMagicWriting);
    ok = w.WriteRecord(record_at, header);
  }
  // The header was written at the start, so the position has to move past the old records before
  // appending.
  if (ok && existing) ok = console::GuestSetFilePointer(handle, 0, 0, console::kFileEnd) != console::kInvalidSetFilePointer;
  const struct {
    uint32_t id, code, size, crc;
  } records[] = {{id1, code1, size1, crc1}, {id2, code2, size2, crc2}};
  for (const auto& r : records) {
    if (!ok || r.size == 0) continue;
    header.record_count = header.record_count + 1;
    ok = w.WriteRecord(record_at, MicrocodeFileRecord{r.id, r.size, r.crc}) && w.Write(r.code, r.size);
  }
  if (ok && console::GuestSetFilePointer(handle, 0, 0, console::kFileBegin) != console::kInvalidSetFilePointer) {
    SetMagic(header, kMicrocodeMagic);
    w.WriteRecord(record_at, header);
  }
  console::GuestCloseHandle(handle);
}

bool ProgramLineFormat(uint32_t object, uint32_t entry, uint32_t line) {
  (void)object;
  ContainerTextsInit();
  const ContainerKey& key = GuestRef<ProgramEntry>(entry).key;
  const uint32_t bits = key.word0;
  uint32_t on[8];
  for (uint32_t i = 0; i < 8; ++i) on[i] = (bits & kProgramSwitches[i]) != 0 ? 1 : 0;
  const uint32_t word1 = key.word1;
  // Kind 5, word1 0x12340000 and word0 0x1808 give "00005 1234", six zeros, "10000000" for the
  // single switch 0x8, and "3" from 0x1808 >> 11: 25 characters in all.
  const int32_t length = console::GuestSprintf(
      line, kLineBufferBytes, ContainerText(g_container_texts->program_line_format), uint32_t(key.kind),
      word1 >> 24, (word1 >> 16) & 0xFF, 0u, 0u, 0u, 0u, 0u, 0u, on[0], on[1], on[2], on[3], on[4], on[5], on[6],
      on[7], (bits >> kProgramFieldShift) & kProgramFieldMask);
  // LF and NUL need two more bytes, so at most 62 characters pass here; LineFits then insists on
  // 25.
  if (length < 0 || uint32_t(length) + 2 > kLineBufferBytes) return false;
  GuestRef<char>(line + uint32_t(length)) = '\n';
  GuestRef<char>(line + uint32_t(length) + 1) = '\0';
  return LineFits(line, length + 1);
}

bool ShaderLineFormat(uint32_t entry, uint32_t line) {
  ContainerTextsInit();
  const ContainerKey& key = GuestRef<ShaderEntry>(entry).key;
  // The widths add up to 1 + 1 + 10 + 1 + 10 + 1 + 1 = 25, and ten digits hold the largest 32-bit
  // value. Any origin other than 0 is written as 1.
  const int32_t length =
      console::GuestSprintf(line, kLineBufferBytes, ContainerText(g_container_texts->shader_line_format),
                            uint32_t(key.kind), uint32_t(key.word0), uint32_t(key.word1), key.origin != 0 ? 1u : 0u);
  if (length < 0 || uint32_t(length) + 2 > kLineBufferBytes) return false;
  GuestRef<char>(line + uint32_t(length)) = '\n';
  GuestRef<char>(line + uint32_t(length) + 1) = '\0';
  return LineFits(line, length + 1);
}

void ListFileWrite(uint32_t object) {
  EngineObject& e = Object(object);
  if (e.writer_disabled == 1) return;
  core::HeapScratch scratch(2 * kPathBytes + kLineBufferBytes);
  if (!scratch) return;
  const uint32_t paths = scratch.address();
  const uint32_t line = paths + 2 * kPathBytes;
  // The old backup goes first to free its name for the rename. On a first run there is no list to
  // rename, and the result is not needed.
  Deleted(ContainerFile::kKeyListBackup, paths);
  Rename(ContainerFile::kKeyList, ContainerFile::kKeyListBackup, paths);
  ContainerFilePath(paths, ContainerFile::kKeyList);
  const uint32_t stream = console::GuestFopen(paths, ContainerText(g_container_texts->text_write_mode));
  if (stream == 0) return;
  uint32_t left_out = 0;
  for (uint32_t i = 0; i < e.programs.count; ++i) {
    if (ProgramLineFormat(object, ElementAt<ProgramEntry>(e.programs, i), line)) {
      console::GuestFputs(line, stream);
    } else {
      ++left_out;
    }
  }
  for (uint32_t i = 0; i < e.shaders.count; ++i) {
    if (ShaderLineFormat(ElementAt<ShaderEntry>(e.shaders, i), line)) {
      console::GuestFputs(line, stream);
    } else {
      ++left_out;
    }
  }
  console::GuestFclose(stream);
  // A longer line would end the next start's reading of the list there, losing every key after it.
  if (left_out != 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "ListFileWrite: {} keys do not fit a key list line and are left out", left_out);
  }
}

void ContainerFileRotate() {
  const uint32_t object = *g_engine;
  if (object == 0) return;
  EngineObject& e = Object(object);
  // With dirty already set, or the writer disabled, no file is touched; dirty ends up as 1 on this
  // path and after a completed rotation.
  if (e.dirty != 0 || e.writer_disabled != 0) {
    e.dirty = 1;
    return;
  }
  core::HeapScratch scratch(2 * kPathBytes);
  if (!scratch) return;
  const uint32_t paths = scratch.address();
  if (Exists(ContainerFile::kIndex, paths)) {
    Deleted(ContainerFile::kIndexBackup, paths);
    Rename(ContainerFile::kIndex, ContainerFile::kIndexBackup, paths);
    // The index was renamed away, so a new one is saved at once. Its flag of 1 makes the loader
    // refuse it until a save with flag 0 replaces it, and meanwhile the backup is the index to
    // fall back on.
    SatxFileSave(object, 1);
  }
  if (Exists(ContainerFile::kMicrocode, paths)) {
    ContainerFilePath(paths, ContainerFile::kMicrocode);
    ContainerFilePath(paths + kPathBytes, ContainerFile::kMicrocodeBackup);
    // Copied, not renamed, because SdfxFileAppend goes on extending the current file. The last
    // argument of 0 lets the copy replace an older backup.
    console::GuestCopyFile(paths, paths + kPathBytes, 0);
  }
  e.dirty = 1;
}

}  // namespace tarn::render::cache
