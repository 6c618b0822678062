/*
 * Reads the cache files at start and turns stored microcode into shader objects attached to the
 * engine's directories. ResourceFileOpen drives it: the key list creates the entries, the index
 * gives them ids, and ContainerLoadMicrocode collects the ids still without an object, reads their
 * code and attaches the results. The reads of file bodies go through one buffer in the engine
 * object, whose position and fill must be reset between streams. Joining ids with microcode needs
 * both sides sorted by id, so the order of the sort calls matters.
 */
#include "game/render/cache/container_load.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_scratch.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_files.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_engine.h"
#include "game/render/shader_records.h"
#include "game/scene/short_array_ensure.h"
#include "orvix/console/files.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/graphics.h"
#include "orvix/console/storage_files.h"
#include "orvix/console/streams.h"

namespace tarn::render::cache {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using core::ShortArray;
using orvix::be;

// The usage bit that selects entries during the load at start; ResourceFileOpen puts it into
// id_mask.
inline constexpr uint32_t kLoadUsageMask = 1;
inline constexpr uint8_t kCr = 13;
inline constexpr uint8_t kLf = 10;
// Kind, two bytes, six digits that are read but not used, eight switches and one hex digit: 1 + 2
// + 6 + 8 + 1 = 18.
inline constexpr uint32_t kProgramLineNumbers = 18;

EngineObject& Object(uint32_t object) { return GuestRef<EngineObject>(object); }
ShortArray& Array(uint32_t array) { return GuestRef<ShortArray>(array); }
// Guest address of a member, for functions that take an address where a host reference would not
// do.
uint32_t Field(uint32_t object, size_t offset) { return object + uint32_t(offset); }

template <typename T>
uint32_t ElementAt(const ShortArray& a, uint32_t i) {
  return a.data + i * uint32_t(sizeof(T));
}

uint32_t OpenForReading(ContainerFile file, uint32_t path) {
  ContainerFilePath(path, file);
  // Binary mode keeps the CR LF pairs that ReadKeyList checks for.
  return console::GuestFopen(path, ContainerText(g_container_texts->read_mode));
}

// The stream's length (its position is put back to 0), or 0.
uint32_t StreamLength(uint32_t stream) {
  if (console::GuestFseek(stream, 0, console::kSeekEnd) != 0) return 0;
  const int32_t length = console::GuestFtell(stream);
  console::GuestFseek(stream, 0, console::kSeekSet);
  return length < 0 ? 0 : uint32_t(length);
}

bool Magic(const ContainerHeader& h, const uint8_t (&magic)[4]) { return std::memcmp(h.magic, magic, 4) == 0; }

// The stamps tie the microcode file to the index it was written with. They are compared with the
// engine's, so the index header or the index must have been read before.
bool SdfxHeaderValid(const EngineObject& e, const ContainerHeader& h) {
  return Magic(h, kMicrocodeMagic) && h.stamps[1] == e.stamps[1] && h.stamps[0] == e.stamps[0] &&
         h.version == kMicrocodeVersion;
}

// Reads the 24-byte header of the file into header (a guest block); 1 no file, -1 short, else 0
// with the stream left open at *stream.
int32_t OpenHeader(ContainerFile file, uint32_t path, uint32_t header, uint32_t* stream) {
  *stream = OpenForReading(file, path);
  if (*stream == 0) return 1;
  // After a short read the stream is open as well; ReadHeader closes it whatever the answer is.
  if (console::GuestFread(header, sizeof(ContainerHeader), 1, *stream) != 1) return -1;
  return 0;
}

void AppendShaderEntry(uint32_t object, uint32_t line) {
  EngineObject& e = Object(object);
  const uint32_t array = Field(object, offsetof(EngineObject, shaders));
  if (!ShaderArrayReserve(array, uint32_t(e.shaders.count) + 1)) return;
  // Computed after the reserve, so that the entry lies in the array's current data.
  const uint32_t entry = ElementAt<ShaderEntry>(e.shaders, e.shaders.count);
  GuestRef<ShaderEntry>(entry) = ShaderEntry{};
  core::HeapScratch words(16);
  if (!words) return;
  console::GuestSscanf(line, ContainerText(g_container_texts->shader_line_scan), words.address(),
                       words.address() + 4, words.address() + 8, words.address() + 12);
  ContainerKey& key = GuestRef<ShaderEntry>(entry).key;
  key.kind = uint32_t(GuestRef<be<uint32_t>>(words.address()));
  key.word0 = uint32_t(GuestRef<be<uint32_t>>(words.address() + 4));
  key.word1 = uint32_t(GuestRef<be<uint32_t>>(words.address() + 8));
  key.origin = GuestRef<be<uint32_t>>(words.address() + 12) == 1u ? 1 : 0;
  // The count goes up last: an entry given up halfway stays outside the directory and the next
  // append overwrites it.
  e.shaders.count = uint16_t(e.shaders.count + 1);
}

void AppendProgramEntry(uint32_t object, uint32_t line) {
  EngineObject& e = Object(object);
  const uint32_t array = Field(object, offsetof(EngineObject, programs));
  if (!ProgramArrayReserve(array, uint32_t(e.programs.count) + 1)) return;
  const uint32_t entry = ElementAt<ProgramEntry>(e.programs, e.programs.count);
  GuestRef<ProgramEntry>(entry) = ProgramEntry{};
  ProgramKeyParse(object, line, entry);
  e.programs.count = uint16_t(e.programs.count + 1);
}

// Creates one directory entry per line and sorts both directories at the end. Reading stops at the
// first line that is short or does not end in CR LF; the keys before it are kept.
void ReadKeyList(uint32_t object, uint32_t path) {
  EngineObject& e = Object(object);
  const uint32_t stream = OpenForReading(ContainerFile::kKeyList, path);
  if (stream == 0) return;
  core::HeapScratch line(kLineBufferBytes);
  core::HeapScratch kind(4);
  if (!line || !kind) {
    console::GuestFclose(stream);
    return;
  }
  const uint32_t l = line.address();
  while (BufferedRead(object, stream, l, kKeyLineBytes) == kKeyLineBytes && GuestRef<uint8_t>(l + 25) == kCr &&
         GuestRef<uint8_t>(l + 26) == kLf) {
    // A directory holds at most 0xFFFF entries: the u16 count must not wrap.
    if (e.shaders.count == core::kShortArrayCapacityLimit || e.programs.count == core::kShortArrayCapacityLimit) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ResourceFileOpen: the key list holds more keys than a directory; the rest "
                      "are not read");
      break;
    }
    // The CR is replaced by a NUL so that the scans see just the 25 characters.
    GuestRef<uint8_t>(l + kKeyLineCharacters) = 0;
    GuestRef<be<uint32_t>>(kind.address()) = 0u;
    console::GuestSscanf(l, ContainerText(g_container_texts->kind_format), kind.address());
    const uint32_t k = GuestRef<be<uint32_t>>(kind.address());
    // The leading number decides the line's layout: "7 ..." or "8 ..." is a shader key, while a
    // program key starts with five digits such as "00005".
    if (k == kVertexShaderKind || k == kPixelShaderKind) {
      AppendShaderEntry(object, l);
    } else {
      AppendProgramEntry(object, l);
    }
  }
  console::GuestFclose(stream);
  ProgramDirectorySort(Field(object, offsetof(EngineObject, programs)));
  ShaderDirectorySort(Field(object, offsetof(EngineObject, shaders)));
}

// Gives ids to entries that the key list has already created; a record whose key is not in a
// directory is dropped. A nonzero rotation means the index was saved by a rotation, and it is not
// used.
void ReadIndexFile(uint32_t object, uint32_t path) {
  EngineObject& e = Object(object);
  core::HeapScratch block(sizeof(IndexRecord));
  if (!block) return;
  const uint32_t stream = OpenForReading(ContainerFile::kIndex, path);
  if (stream == 0) return;
  const uint32_t length = StreamLength(stream);
  const uint32_t b = block.address();
  // A view of the block, not a copy: the header values must be taken out before the record loop
  // reads into the same bytes.
  const ContainerHeader& h = GuestRef<ContainerHeader>(b);
  if (BufferedRead(object, stream, b, sizeof(ContainerHeader)) != sizeof(ContainerHeader) ||
      !Magic(h, kIndexMagic) || h.version != kIndexVersion || h.rotation != 0) {
    console::GuestFclose(stream);
    return;
  }
  // The microcode file's header is checked against these stamps later, so they are taken over
  // here.
  e.stamps[1] = uint32_t(h.stamps[1]);
  e.stamps[0] = uint32_t(h.stamps[0]);
  const uint32_t ids = h.id_count;
  uint32_t records = h.record_count;
  // More ids than the table's 32 slots is damage: they would land past the engine object.
  if (ids > kEngineObjectIdCapacity) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ResourceFileOpen: the index file names {} ids; it is not read", ids);
    console::GuestFclose(stream);
    return;
  }
  const uint32_t body = sizeof(ContainerHeader) + 4 * ids;
  // The count is limited to what the file can hold. With 3 ids the records start at 24 + 12 = 36;
  // a length of 36 or less, or an unknown one given as 0, leaves no records.
  records = std::min(records, length > body ? (length - body) / uint32_t(sizeof(IndexRecord)) : 0u);
  for (uint32_t i = 0; i < ids; ++i) {
    if (BufferedRead(object, stream, Field(object, offsetof(EngineObject, ids) + 4 * i), 4) != 4) {
      console::GuestFclose(stream);
      return;
    }
  }
  for (uint32_t i = 0; i < records; ++i) {
    if (BufferedRead(object, stream, b, sizeof(IndexRecord)) != sizeof(IndexRecord)) break;
    const IndexRecord r = GuestRef<IndexRecord>(b);
    if (r.key.kind == kVertexShaderKind || r.key.kind == kPixelShaderKind) {
      // The key is the record's first member, so the record's address also serves as the key's
      // address.
      const uint32_t entry = ContainerFindEntry(object, b, 0);
      if (entry == 0 || GuestRef<ShaderEntry>(entry).object != 0u) continue;
      ShaderEntry& s = GuestRef<ShaderEntry>(entry);
      s.id = r.key.kind == kVertexShaderKind ? uint32_t(r.vertex_id) : uint32_t(r.pixel_id);
      // The stored usage is not taken over; the entry gets this value, which NeededIdsCollect
      // tests against id_mask.
      s.usage = kEngineObjectFreeId;
    } else {
      const uint32_t entry = ProgramFindEntry(object, b, 0);
      // An entry that already has an object keeps its ids and its object.
      if (entry == 0 || GuestRef<ProgramEntry>(entry).object != 0u) continue;
      ProgramEntry& p = GuestRef<ProgramEntry>(entry);
      p.usage = kEngineObjectFreeId;
      p.vertex_id = uint32_t(r.vertex_id);
      p.pixel_id = uint32_t(r.pixel_id);
      p.carried = uint32_t(r.carried);
    }
  }
  console::GuestFclose(stream);
}

// single tells LoadedObjectsAttach which directory index refers to: 1 for shaders, 0 for programs.
// The index fits 16 bits because directory counts do. When the list is full, this id goes without
// loading and collecting continues.
bool PushId(uint32_t list, uint32_t id, uint32_t index, uint8_t single) {
  const uint32_t element = scene::ShortArrayPush64(list);
  if (element == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "NeededIdsCollect: the list of needed ids is full; {:#010x} is not loaded", id);
    return false;
  }
  GuestRef<IdListElement>(element) = IdListElement{id, uint16_t(index), single, 0};
  return true;
}

void SortMicrocode(uint32_t object) {
  VertexMicrocodeSort(Field(object, offsetof(EngineObject, vertex_microcode)));
  PixelMicrocodeSort(Field(object, offsetof(EngineObject, pixel_microcode)));
}

// Sets the order for both microcode sorts together; 0 goes with the sort by id that MergeWalk
// needs. SortMicrocode has to follow for the arrays to change.
void SetBySize(uint8_t by_size) {
  *g_vertex_microcode_by_size = by_size;
  *g_pixel_microcode_by_size = by_size;
}

// Walks an id list and a microcode array, both sorted by id, calling step(element, record) for
// every element whose id has a record.
template <typename Step>
void MergeWalk(uint32_t list, const ShortArray& records, Step step) {
  const ShortArray& l = Array(list);
  // r moves forward only, so one pass is enough. For list ids 3, 3, 9 and records 2, 3, 5, 9 it
  // skips 2, serves both elements with id 3 from the same record, skips 5 and stops at 9.
  uint32_t r = 0;
  for (uint32_t i = 0; i < l.count; ++i) {
    const uint32_t element = ElementAt<IdListElement>(l, i);
    const uint32_t id = GuestRef<IdListElement>(element).id;
    while (r < records.count && GuestRef<MicrocodeRecord>(ElementAt<MicrocodeRecord>(records, r)).id < id) ++r;
    if (r < records.count && GuestRef<MicrocodeRecord>(ElementAt<MicrocodeRecord>(records, r)).id == id) {
      step(element, ElementAt<MicrocodeRecord>(records, r));
    }
  }
}

using ShaderCreate = uint32_t (*)(uint32_t, uint32_t, uint32_t);
using ShaderGetFunction = uint32_t (*)(uint32_t, uint32_t, uint32_t);
using ShaderRelease = uint32_t (*)(uint32_t);

// Creates the device shader and wraps it in a counted record. Returns 0 on failure, and a shader
// already made is released first, so nothing is left over.
uint32_t ShaderFromMicrocode(uint32_t microcode, uint32_t size, ShaderCreate create, ShaderRelease release) {
  if (microcode == 0) return 0;
  core::HeapScratch size_word(4);
  if (!size_word) return 0;
  // The create call stores the size of the shader it made in size_word, which is why the size is
  // read only after it.
  const uint32_t shader = create(*g_device_record_pointer, size_word.address(), microcode);
  if (shader == 0) return 0;
  const uint32_t made = GuestRef<be<uint32_t>>(size_word.address());
  // Code whose own header claims more than the stored bytes read past them: refused. Fewer is the
  // compiled code's constant table after the microcode, which the shader does not keep.
  if (size != 0 && made > size) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderFromMicrocode: {} stored bytes make a shader of {}; refused", size, made);
    release(shader);
    return 0;
  }
  const uint32_t record = GpuBufferRecordAlloc();
  if (record == 0) {
    release(shader);
    return 0;
  }
  GpuBufferRecord& r = GuestRef<GpuBufferRecord>(record);
  r.resource = shader;
  r.byte2 = 0;
  r.flags = 0;
  r.size = made;
  // This first reference belongs to the caller; SdfxFileReadAll passes it on to the microcode
  // record. Further holders count themselves in with AddRef.
  r.ref_count = 1;
  orvix::add_shared_be(*g_gpu_memory_count, uint32_t(made));
  return record;
}

void AddRef(uint32_t record) {
  // Relies on the reference count being the record's first 16-bit word.
  be<uint16_t>& count = GuestRef<be<uint16_t>>(record);
  count = uint16_t(count + 1);
}

}  // namespace

uint32_t ReadBufferCreate(uint32_t object) {
  const uint32_t buffer = core::NewLocked(kReadBufferBytes);
  if (buffer == 0) return 0;
  EngineObject& e = Object(object);
  e.read_buffer = buffer;
  // Position and fill of 0 make the next BufferedRead start with a refill.
  e.read_position = 0u;
  e.read_held = 0u;
  return 1;
}

// Copies count bytes from the shared buffer and refills it from the stream as needed. The buffer
// does not know its stream, so a caller that changes streams must zero read_position and read_held
// first. The stream's own position is at the end of the buffered bytes, ahead of what was handed
// out. Fewer bytes than asked mean the end of the stream, and 0 also comes back without a buffer.
uint32_t BufferedRead(uint32_t object, uint32_t stream, uint32_t destination, uint32_t count) {
  EngineObject& e = Object(object);
  if (count == 0 || e.read_buffer == 0u) return 0;
  const uint32_t held = std::min<uint32_t>(e.read_held, kReadBufferBytes);
  // Both limits keep the copy inside the buffer and the subtraction below from going under 0.
  uint32_t position = std::min<uint32_t>(e.read_position, held);
  // With 10 bytes left and 27 wanted, 10 are copied here; the loop refills, takes the other 17 and
  // leaves the position at 17.
  uint32_t done = std::min(count, held - position);
  std::memmove(&GuestRef<uint8_t>(destination), &GuestRef<uint8_t>(e.read_buffer + position), done);
  e.read_position = position + done;
  while (done < count) {
    const uint32_t got = console::GuestFread(e.read_buffer, 1, kReadBufferBytes, stream);
    e.read_held = got;
    e.read_position = 0u;
    const uint32_t take = std::min(count - done, got);
    std::memmove(&GuestRef<uint8_t>(destination + done), &GuestRef<uint8_t>(e.read_buffer), take);
    e.read_position = take;
    done += take;
    // A short refill is the end of the stream.
    if (got < kReadBufferBytes) break;
  }
  return done;
}

// Opens file at its header and hands the header to check: 1 without scratch room, the open's
// answer when it fails, -1 when check refuses the header, else 0.
template <typename Check>
int32_t ReadHeader(ContainerFile file, Check&& check) {
  core::HeapScratch block(kPathBytes + sizeof(ContainerHeader));
  if (!block) return 1;
  const uint32_t header = block.address() + kPathBytes;
  uint32_t stream = 0;
  int32_t result = OpenHeader(file, block.address(), header, &stream);
  // The header is read straight from the stream, so checking a file does not disturb the shared
  // read buffer.
  if (result == 0 && !check(GuestRef<ContainerHeader>(header))) result = -1;
  if (stream != 0) console::GuestFclose(stream);
  return result;
}

int32_t ReadSatxHeader(uint32_t object) {
  return ReadHeader(ContainerFile::kIndex, [&](const ContainerHeader& h) {
    if (!(Magic(h, kIndexMagic) && h.version == kIndexVersion && h.rotation == 0)) return false;
    // Stored for ReadSdfxHeader, which compares the microcode file's stamps with them. This
    // function has to run first.
    Object(object).stamps[0] = uint32_t(h.stamps[0]);
    Object(object).stamps[1] = uint32_t(h.stamps[1]);
    return true;
  });
}

int32_t ReadSdfxHeader(uint32_t object) {
  return ReadHeader(ContainerFile::kMicrocode,
                    [&](const ContainerHeader& h) { return SdfxHeaderValid(Object(object), h); });
}

// Puts both backups in place of the current files and returns 1 if both renames worked. The
// current index and microcode are deleted in either case.
uint32_t ContainerRestoreBackups(uint32_t object) {
  (void)object;
  core::HeapScratch paths(2 * kPathBytes);
  if (!paths) return 0;
  const uint32_t a = paths.address();
  const uint32_t b = a + kPathBytes;
  auto path = [](uint32_t at, ContainerFile file) {
    ContainerFilePath(at, file);
    return at;
  };
  console::GuestRemoveFile(path(a, ContainerFile::kIndex));
  const bool index = console::GuestRenameFile(path(a, ContainerFile::kIndexBackup), path(b, ContainerFile::kIndex)) == 0;
  console::GuestRemoveFile(path(a, ContainerFile::kMicrocode));
  const bool microcode =
      index && console::GuestRenameFile(path(a, ContainerFile::kMicrocodeBackup), path(b, ContainerFile::kMicrocode)) == 0;
  if (index && microcode) return 1;
  // The two backups stay together.
  if (index) console::GuestRenameFile(path(a, ContainerFile::kIndex), path(b, ContainerFile::kIndexBackup));
  return 0;
}

// Reverses ProgramLineFormat. "00005 1234", six zeros, "10000000" and "3" give kind 5, word1
// 0x12340000 and word0 0x8 | 3 << 11 = 0x1808.
void ProgramKeyParse(uint32_t object, uint32_t line, uint32_t entry) {
  (void)object;
  ContainerTextsInit();
  core::HeapScratch words(4 * kProgramLineNumbers);
  if (!words) return;
  const uint32_t w = words.address();
  console::GuestSscanf(line, ContainerText(g_container_texts->program_line_scan), w, w + 4, w + 8, w + 12, w + 16,
                       w + 20, w + 24, w + 28, w + 32, w + 36, w + 40, w + 44, w + 48, w + 52, w + 56, w + 60,
                       w + 64, w + 68);
  auto number = [&](uint32_t i) { return uint32_t(GuestRef<be<uint32_t>>(w + 4 * i)); };
  ContainerKey& key = GuestRef<ProgramEntry>(entry).key;
  key.kind = number(0);
  key.word1 = (number(1) & 0xFF) << 24 | (number(2) & 0xFF) << 16;
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    // Numbers 9 to 16 are the switches, the first for 0x8 and the last for 0x400, as in the
    // writer's table.
    if (number(9 + i) != 0) bits |= 0x8u << i;
  }
  bits |= (number(17) & 0xF) << 11;
  key.word0 = bits;
}

// Lists the microcode ids of entries that id_mask selects and that have no object yet. With a mask
// of 0 nothing is collected.
void NeededIdsCollect(uint32_t object, uint32_t vertex_list, uint32_t pixel_list) {
  EngineObject& e = Object(object);
  const uint32_t mask = e.id_mask;
  for (uint32_t i = 0; i < e.programs.count; ++i) {
    const ProgramEntry& p = GuestRef<ProgramEntry>(ElementAt<ProgramEntry>(e.programs, i));
    if ((p.usage & mask) == 0 || p.object != 0u || p.vertex_id == 0u || p.pixel_id == 0u) continue;
    // Both halves carry the same entry index, through which the attach step finds the program
    // again. Programs that share a shader put its id into the list more than once.
    PushId(vertex_list, p.vertex_id, i, 0);
    PushId(pixel_list, p.pixel_id, i, 0);
  }
  for (uint32_t i = 0; i < e.shaders.count; ++i) {
    const ShaderEntry& s = GuestRef<ShaderEntry>(ElementAt<ShaderEntry>(e.shaders, i));
    if ((s.usage & mask) == 0 || s.object != 0u || s.id == 0u) continue;
    if (s.key.kind == kVertexShaderKind) PushId(vertex_list, s.id, i, 1);
    if (s.key.kind == kPixelShaderKind) PushId(pixel_list, s.id, i, 1);
  }
}

// Marks ids whose microcode is already in memory, so that SdfxFileReadAll passes over their code.
// They stay in the lists, because their entries still need the object attached. Lists and arrays
// must be sorted by id here.
void NeededIdsMarkLoaded(uint32_t object, uint32_t vertex_list, uint32_t pixel_list) {
  const EngineObject& e = Object(object);
  auto mark = [](uint32_t element, uint32_t) { GuestRef<IdListElement>(element).loaded = 1; };
  MergeWalk(vertex_list, e.vertex_microcode, mark);
  MergeWalk(pixel_list, e.pixel_microcode, mark);
}

// Goes through the microcode file once, makes shaders for the listed ids not yet loaded and skips
// the other code. Returns 1 if every record the header counts was handled, or if nothing was
// needed. After an early stop, the records inserted so far stay in the arrays.
uint32_t SdfxFileReadAll(uint32_t object, uint32_t vertex_list, uint32_t pixel_list) {
  EngineObject& e = Object(object);
  if (Array(vertex_list).count == 0 && Array(pixel_list).count == 0) return 1;
  // During the start the buffer of ResourceFileOpen is used; otherwise one is created here and
  // freed at the end.
  const bool own_buffer = e.read_buffer == 0u;
  if (own_buffer && ReadBufferCreate(object) == 0) return 0;
  e.read_position = 0u;
  e.read_held = 0u;
  core::HeapScratch block(kPathBytes + sizeof(ContainerHeader) + 4);
  uint32_t processed = 0;
  uint32_t records = 0;
  uint32_t largest_vertex = 0;
  uint32_t largest_pixel = 0;
  const uint32_t stream = block ? OpenForReading(ContainerFile::kMicrocode, block.address()) : 0;
  if (stream != 0) {
    const uint32_t head = block.address() + kPathBytes;
    const uint32_t index16 = head + sizeof(ContainerHeader);
    uint32_t left = StreamLength(stream);
    const bool valid = BufferedRead(object, stream, head, sizeof(ContainerHeader)) == sizeof(ContainerHeader) &&
                       SdfxHeaderValid(e, GuestRef<ContainerHeader>(head));
    // The count is taken now because head is reused for each record. For a refused header, 1 is a
    // count that processed, still 0, cannot match, so the result is 0.
    records = valid ? uint32_t(GuestRef<ContainerHeader>(head).record_count) : 1;
    left = left >= sizeof(ContainerHeader) ? left - uint32_t(sizeof(ContainerHeader)) : 0;
    while (valid && processed < records) {
      if (left < sizeof(MicrocodeFileRecord) ||
          BufferedRead(object, stream, head, sizeof(MicrocodeFileRecord)) != sizeof(MicrocodeFileRecord)) {
        break;
      }
      left -= uint32_t(sizeof(MicrocodeFileRecord));
      const MicrocodeFileRecord r = GuestRef<MicrocodeFileRecord>(head);
      // A size beyond the bytes the file still holds is damage.
      if (r.size > left) break;
      const bool pixel = (r.id & kPixelMicrocodeIdBit) != 0;
      if (pixel) {
        // Skipped records count too, because the ids that follow must be new to the whole file.
        largest_pixel = std::max<uint32_t>(largest_pixel, r.id);
      } else {
        largest_vertex = std::max<uint32_t>(largest_vertex, r.id);
      }
      const uint32_t list = pixel ? pixel_list : vertex_list;
      const bool wanted = IdListSearch(list, r.id, index16) != 0 &&
                          GuestRef<IdListElement>(ElementAt<IdListElement>(Array(list), GuestRef<be<uint16_t>>(index16))).loaded == 0;
      if (wanted) {
        // The engine's scratch buffer grows to the largest block met and is kept for the next
        // ones. The new buffer is allocated before the old one is freed, so a failed allocation
        // leaves the old one usable.
        if (e.scratch_capacity < r.size || e.scratch == 0u) {
          const uint32_t grown = core::NewLocked(std::max<uint32_t>(r.size, 1));
          if (grown == 0) break;
          if (e.scratch != 0u) core::HeapFreeLocked(e.scratch);
          e.scratch = grown;
          e.scratch_capacity = r.size;
        }
        if (BufferedRead(object, stream, e.scratch, r.size) != r.size) break;
        const uint32_t shader = pixel ? PixelShaderFromMicrocode(object, e.scratch, r.size)
                                      : VertexShaderFromMicrocode(object, e.scratch, r.size);
        const uint32_t array = Field(object, pixel ? offsetof(EngineObject, pixel_microcode)
                                                   : offsetof(EngineObject, vertex_microcode));
        const uint32_t record_at = head;
        // The stored record replaces the file record in head; r is a copy and stays valid. A
        // shader of 0 is inserted too, and the attach step passes over such a record.
        GuestRef<MicrocodeRecord>(record_at) = MicrocodeRecord{r.id, r.size, shader, 0u, r.crc};
        if (!MicrocodeRecordInsert(array, Array(array).count, record_at)) {
          // Without a record nobody would hold the shader's first reference, so it is given back
          // here.
          if (shader != 0) (pixel ? GpuBufferReleaseRefB : GpuBufferReleaseRefA)(shader);
          break;
        }
      } else {
        const uint32_t held = e.read_held;
        const uint32_t position = e.read_position;
        const uint32_t available = held - std::min(position, held);
        // Code that lies wholly in the buffer is skipped by moving the position.
        if (r.size <= available) {
          e.read_position = position + r.size;
        } else {
          uint32_t rest = r.size - available;
          // The stream already stands behind the buffered bytes, so only the rest is passed over.
          // If that is two and a half buffers, the seek covers two, the refill loads the next one
          // and the position starts at its middle.
          const uint32_t whole = rest / kReadBufferBytes * kReadBufferBytes;
          if (whole != 0 && console::GuestFseek(stream, int32_t(whole), console::kSeekCur) != 0) break;
          rest -= whole;
          const uint32_t got = console::GuestFread(e.read_buffer, 1, kReadBufferBytes, stream);
          e.read_held = got;
          e.read_position = 0u;
          if (got < rest) break;
          e.read_position = rest;
        }
      }
      left -= r.size;
      ++processed;
    }
    console::GuestFclose(stream);
  }
  // New ids must not repeat stored ones: with 12 as the largest vertex id and 5 as the next, the
  // next becomes 13.
  if (e.next_vertex_id <= largest_vertex) e.next_vertex_id = largest_vertex + 1;
  // Pixel ids have kPixelMicrocodeIdBit set, so a largest of 0 means the file had none and the
  // counter stays as it is.
  if (largest_pixel != 0 && e.next_pixel_id <= largest_pixel) e.next_pixel_id = largest_pixel + 1;
  if (own_buffer) {
    core::HeapFreeLocked(e.read_buffer);
    e.read_buffer = 0u;
    e.read_position = 0u;
    e.read_held = 0u;
  }
  // The handle is closed by now and serves just as a sign that the file was opened.
  return stream != 0 && processed == records ? 1 : 0;
}

// Hands the loaded shaders to the entries that asked for them and adds a reference for each
// holder. Both arrays must be sorted by id again after the file was read, because new records were
// appended at their ends.
void LoadedObjectsAttach(uint32_t object, uint32_t vertex_list, uint32_t pixel_list) {
  const EngineObject& e = Object(object);
  auto attach = [&](bool pixel) {
    return [&e, pixel](uint32_t element, uint32_t record) {
      const IdListElement& l = GuestRef<IdListElement>(element);
      MicrocodeRecord& r = GuestRef<MicrocodeRecord>(record);
      if (r.object == 0u) return;
      if (l.single_shader != 0) {
        ShaderEntry& s = GuestRef<ShaderEntry>(ElementAt<ShaderEntry>(e.shaders, l.entry_index));
        s.object = uint32_t(r.object);
        AddRef(r.object);
        // The microcode record collects the usage bits of the entries that share it.
        r.usage = r.usage | s.usage;
        return;
      }
      ProgramEntry& p = GuestRef<ProgramEntry>(ElementAt<ProgramEntry>(e.programs, l.entry_index));
      // The vertex walk creates the program's pair and the pixel walk completes it. If no pair was
      // made for the vertex half, the pixel half is not attached.
      if (!pixel) {
        const uint32_t pair = BufferPairCreate();
        if (pair == 0) return;
        GuestRef<BufferPairRecord>(pair).shader_b = uint32_t(r.object);
        AddRef(r.object);
        p.object = pair;
        BufferPairRecord& b = GuestRef<BufferPairRecord>(pair);
        // The program entry holds a reference of its own to the pair.
        b.ref_count = uint16_t(b.ref_count + 1);
      } else if (p.object != 0u) {
        GuestRef<BufferPairRecord>(p.object).shader_a = uint32_t(r.object);
        AddRef(r.object);
      }
      r.usage = r.usage | p.usage;
    };
  };
  MergeWalk(vertex_list, e.vertex_microcode, attach(false));
  MergeWalk(pixel_list, e.pixel_microcode, attach(true));
}

// Loads and attaches the microcode for the entries that id_mask selects. The arrays are kept by id
// during the work and by size afterwards.
void ContainerLoadMicrocode(uint32_t object) {
  core::HeapScratch lists(2 * sizeof(ShortArray));
  if (!lists) return;
  const uint32_t vertex_list = lists.address();
  const uint32_t pixel_list = vertex_list + uint32_t(sizeof(ShortArray));
  if (IdListInit(vertex_list) && IdListInit(pixel_list)) {
    NeededIdsCollect(object, vertex_list, pixel_list);
    IdListSort(vertex_list);
    IdListSort(pixel_list);
    SetBySize(0);
    // Sorted by id before the marking, and again after the file was read, since both steps that
    // follow walk the arrays with MergeWalk.
    SortMicrocode(object);
    NeededIdsMarkLoaded(object, vertex_list, pixel_list);
    // Objects are attached only after a complete read; otherwise the entries stay without an
    // object.
    if (SdfxFileReadAll(object, vertex_list, pixel_list) == 1) {
      SortMicrocode(object);
      LoadedObjectsAttach(object, vertex_list, pixel_list);
    }
  }
  for (uint32_t list : {vertex_list, pixel_list}) {
    if (Array(list).data != 0u) core::HeapFreeLocked(Array(list).data);
  }
  SetBySize(1);
  SortMicrocode(object);
}

uint32_t VertexShaderFromMicrocode(uint32_t object, uint32_t microcode, uint32_t size) {
  (void)object;
  // The create and release functions must be of the same family: B for vertex shaders, A for pixel
  // shaders.
  return ShaderFromMicrocode(microcode, size, ShaderObjectCreateB, console::GpuShaderReleaseB);
}

uint32_t PixelShaderFromMicrocode(uint32_t object, uint32_t microcode, uint32_t size) {
  (void)object;
  return ShaderFromMicrocode(microcode, size, DeviceShaderCreateA, console::GpuShaderReleaseA);
}

// Builds a pair from two microcode records, either of which may be 0 or have no shader; that half
// is then not set. Each shader used gains a reference, while the pair's own count stays as
// BufferPairCreate left it.
uint32_t ProgramObjectCreate(uint32_t object, uint32_t vertex_record, uint32_t pixel_record) {
  (void)object;
  const uint32_t pair = BufferPairCreate();
  if (pair == 0) return 0;
  BufferPairRecord& p = GuestRef<BufferPairRecord>(pair);
  if (vertex_record != 0 && GuestRef<MicrocodeRecord>(vertex_record).object != 0u) {
    p.shader_b = uint32_t(GuestRef<MicrocodeRecord>(vertex_record).object);
    AddRef(p.shader_b);
  }
  if (pixel_record != 0 && GuestRef<MicrocodeRecord>(pixel_record).object != 0u) {
    p.shader_a = uint32_t(GuestRef<MicrocodeRecord>(pixel_record).object);
    AddRef(p.shader_a);
  }
  return pair;
}

// Runs the whole load at start. Without an engine or a read buffer it does nothing.
void ResourceFileOpen() {
  const uint32_t object = *g_engine;
  if (object == 0 || ReadBufferCreate(object) == 0) return;
  EngineObject& e = Object(object);
  core::HeapScratch path(kPathBytes);
  if (path) {
    ContainerTextsInit();
    // Writing is off unless the marker file is found. The marker is deleted once seen, so the next
    // start needs a new one to write again.
    e.writer_disabled = 1;
    const uint32_t marker = OpenForReading(ContainerFile::kWriteEnable, path.address());
    if (marker != 0) {
      e.writer_disabled = 0;
      console::GuestFclose(marker);
      ContainerFilePath(path.address(), ContainerFile::kWriteEnable);
      console::GuestRemoveFile(path.address());
    }
    // The keys come first because the index is matched against the entries they create.
    ReadKeyList(object, path.address());
    // The buffer may still hold the tail of the key list, which the index read would otherwise
    // take for its header.
    e.read_position = 0u;
    e.read_held = 0u;
    bool consistent = true;
    if (e.writer_disabled == 0) {
      // Braces evaluate their elements from left to right, so the index header stores its stamps
      // before the microcode header is compared with them.
      auto pair = [&] { return std::pair{ReadSatxHeader(object), ReadSdfxHeader(object)}; };
      auto [s, d] = pair();
      // Both files missing is a valid empty cache, and both valid is a usable one. One without the
      // other would give ids without code, or code that no id refers to.
      consistent = (s == 1 && d == 1) || (s == 0 && d == 0);
      if (!consistent && ContainerRestoreBackups(object) == 1) {
        std::tie(s, d) = pair();
        consistent = s == 0 && d == 0;
        // The backups have already been moved into place and failed the check, so this call finds
        // none to restore and its effect is to delete both files.
        if (!consistent) ContainerRestoreBackups(object);
      }
    }
    // After a failed check the entries keep their keys but get no ids, so the load below finds
    // nothing to fetch for them.
    if (consistent) ReadIndexFile(object, path.address());
    e.read_position = 0u;
    e.read_held = 0u;
    e.id_mask = kLoadUsageMask;
    ContainerLoadMicrocode(object);
    // The mask applies to this load alone; at 0 no entry is selected.
    e.id_mask = 0u;
  }
  SetBySize(1);
  // Reached without path scratch as well, so the buffer is freed on that way out too. The zero
  // tells later readers to create their own.
  core::HeapFreeLocked(e.read_buffer);
  e.read_buffer = 0u;
  e.read_position = 0u;
  e.read_held = 0u;
}

}  // namespace tarn::render::cache
