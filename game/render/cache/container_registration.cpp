/*
 * Brings new shaders and programs into the cache in memory first and into its files afterwards.
 * ShaderRegister takes a finished shader record, while ProgramRegister and ProgramReplace take two
 * raw microcodes, pass each through FindOrMake and join the resulting records with
 * ProgramObjectCreate. All of them work on the engine object in g_engine and do nothing while it
 * is null. A side's counter supplies an id only where none can be carried over, and only microcode
 * with such a fresh id is appended to the microcode file.
 */
#include "game/render/cache/container_registration.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_scratch.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_files.h"
#include "game/render/cache/container_load.h"
#include "game/render/engine_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_engine.h"
#include "game/render/shader_records.h"
#include "orvix/console/graphics.h"

namespace tarn::render::cache {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using core::ShortArray;
using orvix::be;

EngineObject& Object(uint32_t object) { return GuestRef<EngineObject>(object); }
// Gives a member's address, for the array calls that take guest addresses instead of references.
uint32_t Field(uint32_t object, size_t offset) { return object + uint32_t(offset); }

// Takes the first 16-bit word of the record as its reference count, so it fits only records laid
// out that way.
void AddRef(uint32_t record) {
  be<uint16_t>& count = GuestRef<be<uint16_t>>(record);
  count = uint16_t(count + 1);
}

// The kind bit is forced on or off in the returned id only; the counter itself moves by one.
// Counter 5 gives the pixel side 5 | kPixelMicrocodeIdBit and leaves 6, so both sides can draw the
// same number and still get different ids.
uint32_t NextId(be<uint32_t>& counter, bool pixel) {
  const uint32_t id = pixel ? (counter | kPixelMicrocodeIdBit) : (counter & ~kPixelMicrocodeIdBit);
  counter = counter + 1;
  return id;
}

// The shader's microcode size (its kind's get-function asked without a buffer), or 0.
uint32_t ShaderCodeSize(uint32_t shader, bool pixel) {
  // The console call writes the size to a guest address, hence a heap word instead of a local.
  // Without it the size is 0, which ShaderRegister treats as nothing to append.
  core::HeapScratch size(4);
  if (!size) return 0;
  const uint32_t resource = GuestRef<GpuBufferRecord>(shader).resource;
  (pixel ? console::GpuShaderGetFunctionA : console::GpuShaderGetFunctionB)(resource, 0, size.address());
  return GuestRef<be<uint32_t>>(size.address());
}

// Finds the record of the microcode or inserts a new one (id from the counter); the record, or 0
// when the array is full. *fresh tells whether the microcode is new.
struct Side {
  // Offsets within EngineObject rather than addresses, so one constant per kind serves whichever
  // object is passed.
  size_t array;
  size_t counter;
  bool pixel;
};
inline constexpr Side kVertex{offsetof(EngineObject, vertex_microcode), offsetof(EngineObject, next_vertex_id), false};
inline constexpr Side kPixel{offsetof(EngineObject, pixel_microcode), offsetof(EngineObject, next_pixel_id), true};

// A nonzero reuse_id goes into a newly made record together with reuse_mask, and *fresh then stays
// false: the microcode counts as already filed, so AppendNew leaves it out.
uint32_t FindOrMake(uint32_t object, const Side& side, uint32_t code, uint32_t size, uint32_t crc, uint32_t reuse_id,
                    uint32_t reuse_mask, bool* fresh) {
  *fresh = false;
  // One block for both uses: the insert position found by the search at 0, the record to insert at
  // 4.
  core::HeapScratch at(4 + sizeof(MicrocodeRecord));
  if (!at) return 0;
  const uint32_t record = side.pixel ? PixelMicrocodeFind(object, code, size, at.address(), crc)
                                     : VertexMicrocodeFind(object, code, size, at.address(), crc);
  // Microcode already held wins over reuse_id, so the caller must read the id from the returned
  // record.
  if (record != 0) return record;
  const uint32_t index = GuestRef<be<uint32_t>>(at.address());
  MicrocodeRecord r{};
  if (reuse_id != 0) {
    r.id = reuse_id;
    r.usage = reuse_mask;
  } else {
    r.id = NextId(GuestRef<be<uint32_t>>(Field(object, side.counter)), side.pixel);
    *fresh = true;
  }
  r.size = size;
  r.crc = crc;
  r.object = side.pixel ? PixelShaderFromMicrocode(object, code, size) : VertexShaderFromMicrocode(object, code, size);
  GuestRef<MicrocodeRecord>(at.address() + 4) = r;
  const uint32_t array = Field(object, side.array);
  // The array did not take the record, so nothing else holds the shader just made and its
  // reference is given back here.
  if (!MicrocodeRecordInsert(array, index, at.address() + 4)) {
    if (r.object != 0u) (side.pixel ? GpuBufferReleaseRefB : GpuBufferReleaseRefA)(r.object);
    *fresh = false;
    return 0;
  }
  // Computed from the array's data word as it stands after the insert; index 3 gives data plus
  // three record sizes.
  return GuestRef<ShortArray>(array).data + index * uint32_t(sizeof(MicrocodeRecord));
}

// Appends the new microcode of a program to the microcode file.
void AppendNew(uint32_t object, uint32_t vertex_record, bool vertex_new, uint32_t vertex_code, uint32_t pixel_record,
               bool pixel_new, uint32_t pixel_code) {
  if (!vertex_new && !pixel_new) return;
  const MicrocodeRecord v = GuestRef<MicrocodeRecord>(vertex_record);
  const MicrocodeRecord p = GuestRef<MicrocodeRecord>(pixel_record);
  // A side that is not new is passed with size 0 but keeps its id and CRC, so the call still names
  // both halves of the program.
  SdfxFileAppend(object, v.id, vertex_code, vertex_new ? uint32_t(v.size) : 0u, p.id, pixel_code,
                 pixel_new ? uint32_t(p.size) : 0u, v.crc, p.crc);
}

}  // namespace

uint32_t ShaderRegister(uint32_t ignored, uint32_t key, uint32_t shader, uint32_t unused) {
  (void)ignored;
  (void)unused;
  const uint32_t object = *g_engine;
  if (shader == 0 || object == 0) return 0;
  EngineObject& e = Object(object);
  // Scratch layout: directory index at 0, 16-bit microcode index at 4, microcode record at 6, and
  // the shader entry right behind that record.
  core::HeapScratch index(4 + 2 + sizeof(MicrocodeRecord) + sizeof(ShaderEntry));
  if (!index) return 0;
  const uint32_t entry = ContainerFindEntry(object, key, index.address());
  if (entry != 0 && GuestRef<ShaderEntry>(entry).object != 0u) return 0;
  const uint32_t kind = GuestRef<ContainerKey>(key).kind;
  if (kind != kVertexShaderKind && kind != kPixelShaderKind) return 0;
  const bool pixel = kind == kPixelShaderKind;
  const Side& side = pixel ? kPixel : kVertex;
  uint32_t id = 0;
  uint32_t mark = 0;
  bool fresh = false;
  // An entry without an object can still carry an id and usage; both must be nonzero for the id to
  // be kept. Otherwise a new one is drawn.
  if (entry != 0 && GuestRef<ShaderEntry>(entry).usage != 0u && GuestRef<ShaderEntry>(entry).id != 0u) {
    id = GuestRef<ShaderEntry>(entry).id;
    mark = GuestRef<ShaderEntry>(entry).usage;
  } else {
    // Tested before an id is drawn, so a full directory uses up no id and leaves no microcode
    // record behind. A known entry needs no room.
    if (entry == 0 && e.shaders.count == core::kShortArrayCapacityLimit) return 0;
    id = NextId(GuestRef<be<uint32_t>>(Field(object, side.counter)), pixel);
    fresh = true;
  }
  const uint32_t size = ShaderCodeSize(shader, pixel);
  const uint32_t probe = index.address() + 6;
  GuestRef<MicrocodeRecord>(probe) = MicrocodeRecord{id, size, shader, mark | uint32_t(e.id_mask), 0u};
  const uint32_t array = Field(object, side.array);
  const uint32_t at16 = index.address() + 4;
  if (pixel) {
    PixelMicrocodeSearch(array, probe, at16);
  } else {
    VertexMicrocodeSearch(array, probe, at16);
  }
  if (!MicrocodeRecordInsert(array, GuestRef<be<uint16_t>>(at16), probe)) return 0;
  // This reference belongs to the microcode record; the one added further down belongs to the
  // directory entry. ContainerReleaseObjects drops the two separately.
  AddRef(shader);
  const uint32_t shaders = Field(object, offsetof(EngineObject, shaders));
  if (entry != 0) {
    ShaderEntry& s = GuestRef<ShaderEntry>(entry);
    s.object = shader;
    s.id = id;
    s.usage = kEngineObjectFreeId;
  } else {
    const uint32_t made = probe + uint32_t(sizeof(MicrocodeRecord));
    GuestRef<ShaderEntry>(made) = ShaderEntry{GuestRef<ContainerKey>(key), shader, id, kEngineObjectFreeId};
    if (!ShaderEntryInsert(shaders, GuestRef<be<uint32_t>>(index.address()), made)) return 0;
    // Only a new key changes the key list, so filling a known entry skips this write. A nonzero
    // dirty holds back the list and the index, but not the microcode append.
    if (e.dirty == 0) ListFileWrite(object);
  }
  AddRef(shader);
  if (e.dirty == 0) SatxFileSave(object, 0);
  if (fresh && size != 0 && e.writer_disabled != 1) {
    // The copy allocates the block at the shader's own size: a buffer of the stored size would take
    // more bytes than it holds whenever the two differ.
    core::HeapScratch words(8);
    if (words) {
      // Zeroed first, so that the block word can be tested after a copy that failed.
      GuestRef<be<uint32_t>>(words.address()) = 0u;
      const bool copied =
          (pixel ? ShaderCodeCopyA : ShaderCodeCopy)(shader, words.address(), words.address() + 4) != 0;
      const uint32_t block = GuestRef<be<uint32_t>>(words.address());
      // The append uses the size stored in the record, so a copy of any other length is not
      // written.
      if (copied && GuestRef<be<uint32_t>>(words.address() + 4) == size) {
        if (pixel) {
          SdfxFileAppend(object, 0, 0, 0, id, block, size, 0, 0);
        } else {
          SdfxFileAppend(object, id, block, size, 0, 0, 0, 0, 0);
        }
      }
      // Freed whether or not the copy was used, since the block belongs to this function.
      if (block != 0) core::HeapFreeLocked(block);
    }
  }
  return 1;
}

uint32_t ProgramRegister(uint32_t ignored, uint32_t key, uint32_t vertex_code, uint32_t vertex_size,
                         uint32_t pixel_code, uint32_t pixel_size, uint32_t save_flag) {
  (void)ignored;
  const uint32_t object = *g_engine;
  if (object == 0) return 0;
  EngineObject& e = Object(object);
  core::HeapScratch index(4 + sizeof(ProgramEntry));
  if (!index) return 0;
  // A known key returns whatever its entry holds, which is 0 if no object was made for it yet;
  // ProgramReplace is the call that fills such an entry. On a miss the scratch word holds the
  // insert position.
  if (const uint32_t entry = ProgramFindEntry(object, key, index.address()); entry != 0) {
    return GuestRef<ProgramEntry>(entry).object;
  }
  if (e.programs.count == core::kShortArrayCapacityLimit) return 0;
  const uint32_t crc_v = MicrocodeCrc(vertex_code, vertex_size);
  const uint32_t crc_p = MicrocodeCrc(pixel_code, pixel_size);
  bool vertex_new = false;
  bool pixel_new = false;
  const uint32_t v = FindOrMake(object, kVertex, vertex_code, vertex_size, crc_v, 0, 0, &vertex_new);
  // The pixel record goes into another array, so inserting it does not shift the vertex record
  // whose address is in v.
  const uint32_t p = v != 0 ? FindOrMake(object, kPixel, pixel_code, pixel_size, crc_p, 0, 0, &pixel_new) : 0;
  if (p == 0) return 0;
  const uint32_t pair = ProgramObjectCreate(object, v, p);
  if (pair == 0) return 0;
  const uint32_t made = index.address() + 4;
  GuestRef<ProgramEntry>(made) = ProgramEntry{GuestRef<ContainerKey>(key), pair, GuestRef<MicrocodeRecord>(v).id,
                                              GuestRef<MicrocodeRecord>(p).id, kEngineObjectFreeId, 0u};
  if (!ProgramEntryInsert(Field(object, offsetof(EngineObject, programs)), GuestRef<be<uint32_t>>(index.address()),
                          made)) {
    BufferPairRelease(pair);
    return 0;
  }
  BufferPairRecord& b = GuestRef<BufferPairRecord>(pair);
  // Counted only after the insert succeeded, so the failure path above releases the pair at the
  // count it was created with.
  b.ref_count = uint16_t(b.ref_count + 1);
  // The mask is added by OR, so a microcode shared by several programs keeps the bits it already
  // had.
  for (uint32_t r : {v, p}) GuestRef<MicrocodeRecord>(r).usage = GuestRef<MicrocodeRecord>(r).usage | e.id_mask;
  if (e.dirty == 0) ListFileWrite(object);
  // Only the index and the microcode depend on the flag; the key list was written above
  // regardless. A save_flag of 0x100 has a zero low byte and saves neither.
  if ((save_flag & 0xFF) != 0) {
    if (e.dirty == 0) SatxFileSave(object, 0);
    AppendNew(object, v, vertex_new, vertex_code, p, pixel_new, pixel_code);
  }
  return pair;
}

uint32_t ProgramReplace(uint32_t ignored, uint32_t key, uint32_t vertex_code, uint32_t vertex_size,
                        uint32_t pixel_code, uint32_t pixel_size, uint32_t carried_word) {
  (void)ignored;
  const uint32_t object = *g_engine;
  if (object == 0) return 0;
  EngineObject& e = Object(object);
  const uint32_t crc_v = MicrocodeCrc(vertex_code, vertex_size);
  const uint32_t crc_p = MicrocodeCrc(pixel_code, pixel_size);
  // Passes 0 for the index address, because nothing is ever inserted here: an unknown key ends the
  // call.
  const uint32_t entry = ProgramFindEntry(object, key, 0);
  if (entry == 0) return 0;
  ProgramEntry& en = GuestRef<ProgramEntry>(entry);
  en.carried = carried_word;
  if (en.object != 0u) {
    BufferPairRelease(en.object);
    en.object = 0u;
    // Without usage the ids are dropped along with the object, and the new microcode gets ids from
    // its records.
    if (en.usage == 0u) {
      en.vertex_id = 0u;
      en.pixel_id = 0u;
    }
  }
  const bool reuse = en.usage != 0u;
  bool vertex_new = false;
  bool pixel_new = false;
  const uint32_t v = FindOrMake(object, kVertex, vertex_code, vertex_size, crc_v,
                                reuse && en.vertex_id != 0u ? uint32_t(en.vertex_id) : 0u, en.usage, &vertex_new);
  const uint32_t p = v != 0 ? FindOrMake(object, kPixel, pixel_code, pixel_size, crc_p,
                                         reuse && en.pixel_id != 0u ? uint32_t(en.pixel_id) : 0u, en.usage, &pixel_new)
                            : 0;
  const uint32_t pair = p != 0 ? ProgramObjectCreate(object, v, p) : 0;
  // Stored even when 0: the old pair is already released, so after a failure the entry must not go
  // on pointing at it.
  GuestRef<ProgramEntry>(entry).object = pair;
  if (pair == 0) return 0;
  ProgramEntry& after = GuestRef<ProgramEntry>(entry);
  BufferPairRecord& b = GuestRef<BufferPairRecord>(pair);
  b.ref_count = uint16_t(b.ref_count + 1);
  // Taken from the records, not from the old entry, because FindOrMake may have matched a record
  // with another id.
  after.vertex_id = uint32_t(GuestRef<MicrocodeRecord>(v).id);
  after.pixel_id = uint32_t(GuestRef<MicrocodeRecord>(p).id);
  after.usage = after.usage | e.id_mask;
  for (uint32_t r : {v, p}) GuestRef<MicrocodeRecord>(r).usage = GuestRef<MicrocodeRecord>(r).usage | e.id_mask;
  if (e.dirty == 0) SatxFileSave(object, 0);
  AppendNew(object, v, vertex_new, vertex_code, p, pixel_new, pixel_code);
  return pair;
}

void ProgramsReleaseByKind(uint32_t ignored, uint32_t kind) {
  (void)ignored;
  const uint32_t object = *g_engine;
  if (object == 0) return;
  core::HeapScratch cursor(4);
  if (!cursor) return;
  while (const uint32_t entry = ProgramNextOfKind(object, kind, cursor.address())) {
    const uint32_t pair = GuestRef<ProgramEntry>(entry).object;
    if (pair == 0) continue;
    BufferPairRecord& b = GuestRef<BufferPairRecord>(pair);
    // A pair lacking either shader is left alone, which also makes a second call for the same kind
    // harmless to pairs already emptied.
    if (b.shader_b == 0u || b.shader_a == 0u) continue;
    // The letters cross over: shader_b goes to the release function used for vertex shaders,
    // shader_a to the one for pixel shaders.
    GpuBufferReleaseRefA(b.shader_b);
    GpuBufferReleaseRefB(b.shader_a);
    b.shader_b = 0u;
    b.shader_a = 0u;
  }
}

}  // namespace tarn::render::cache
