/*
 * Keeps the shader cache's sorted arrays in guest memory and finds, inserts and sorts their
 * elements. Most public functions are thin wrappers that pick an array, an element size and an
 * ordering for shared helpers such as BinarySearch, Insert and ExchangeSort. A find that misses
 * reports an index, which the matching insert can take so that the array stays in order without
 * another sort. Microcode lookups narrow by size and CRC, then compare the bytes read back from
 * the shader itself. Probes and result words sit in small heap blocks because the helpers take
 * guest addresses.
 */
#include "game/render/cache/container_directory.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/gpu_buffer.h"
#include "orvix/console/graphics.h"
#include "orvix/console/performance_counter.h"
#include "orvix/memory/memory.h"

namespace tarn::render::cache {

// Both flags are read on every search and sort, so an array must be sorted again when its flag
// changes; a search with the other ordering would run over unsorted values.
bridge::PlacedGuestGlobal<uint8_t> g_vertex_microcode_by_size{"render.cache.vertex_microcode_by_size"};
bridge::PlacedGuestGlobal<uint8_t> g_pixel_microcode_by_size{"render.cache.pixel_microcode_by_size"};

namespace {

using core::GuestRef;
using core::ShortArray;
using orvix::be;

ShortArray& Array(uint32_t array) { return GuestRef<ShortArray>(array); }
EngineObject& Object(uint32_t object) { return GuestRef<EngineObject>(object); }

uint32_t FieldAddress(uint32_t object, size_t offset) { return object + uint32_t(offset); }

// The order is that of the raw key bytes, the first byte weighing most. Directory elements are
// passed by their own address, so the key has to stay at offset 0 of ShaderEntry and ProgramEntry.
int CompareKeys(uint32_t a, uint32_t b) {
  return std::memcmp(&GuestRef<uint8_t>(a), &GuestRef<uint8_t>(b), kContainerKeySize);
}

// The binary search shared by the directories, the microcode arrays and the id lists: compare(i)
// orders element i against the probe (<0, 0, >0).
template <typename Compare>
uint32_t BinarySearch(uint32_t array, uint32_t out_index16, Compare compare) {
  // On a miss lo ends on the first element greater than the probe, which is the insertion index.
  // With ids 10, 20, 30 and probe 25, mid 1 moves lo to 2, mid 2 moves hi to 1, and the answer is
  // index 2. An empty array gives index 0.
  const uint32_t count = Array(array).count;
  uint32_t index = 0;
  bool found = false;
  if (count != 0) {
    int32_t lo = 0;
    int32_t hi = int32_t(count) - 1;
    while (lo <= hi) {
      const uint32_t mid = uint32_t(lo + hi) >> 1;
      const int order = compare(mid);
      if (order < 0) {
        lo = int32_t(mid) + 1;
      } else if (order == 0) {
        index = mid;
        found = true;
        break;
      } else if (mid == 0) {
        // Reached with lo still 0: the probe belongs before the first element, and the loop ends
        // without taking hi below 0.
        break;
      } else {
        hi = int32_t(mid) - 1;
      }
    }
    if (!found) index = uint32_t(lo);
  }
  if (out_index16 != 0) GuestRef<be<uint16_t>>(out_index16) = uint16_t(index);
  return found ? 1 : 0;
}

// The index is not checked, and the address holds only until the next insert or growth, which can
// shift the elements or move the block.
uint32_t Element(uint32_t array, uint32_t index, uint32_t size) { return Array(array).data + index * size; }

uint32_t DirectorySearch(uint32_t array, uint32_t key, uint32_t out_index16, uint32_t size) {
  return BinarySearch(array, out_index16, [&](uint32_t i) { return CompareKeys(Element(array, i, size), key); });
}

bool ByteGlobalSet(bridge::PlacedGuestGlobal<uint8_t>& global) { return *global != 0; }

// The field a microcode array is ordered by.
uint32_t MicrocodeField(uint32_t record, bool by_size) {
  const MicrocodeRecord& r = GuestRef<MicrocodeRecord>(record);
  return by_size ? uint32_t(r.size) : uint32_t(r.id);
}

uint32_t MicrocodeSearch(uint32_t array, uint32_t probe, uint32_t out_index16, bool by_size) {
  const uint32_t wanted = MicrocodeField(probe, by_size);
  return BinarySearch(array, out_index16, [&](uint32_t i) {
    const uint32_t have = MicrocodeField(Element(array, i, sizeof(MicrocodeRecord)), by_size);
    return have < wanted ? -1 : have == wanted ? 0 : 1;
  });
}

bool Reserve(uint32_t array, uint32_t n, uint32_t size) {
  // Tested before the cast: 0x10000 would narrow to 0 and no longer ask for the room needed.
  if (n > core::kShortArrayCapacityLimit) return false;
  return core::ShortArrayGrow(array, uint16_t(n), size);
}

bool Insert(uint32_t array, uint32_t index, uint32_t element, uint32_t size, const char* call) {
  const uint32_t count = Array(array).count;
  if (count >= core::kShortArrayCapacityLimit || !Reserve(array, count + 1, size)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: the array at {:#010x} is full ({} elements); nothing is inserted", call,
                    array, count);
    return false;
  }
  // An index past the end is taken as the end, so the element is appended.
  const uint32_t at = index < count ? index : count;
  // Read after Reserve, because growing can move the block. For the same reason element must lie
  // outside this array: it is copied only after the growth and the shift.
  uint8_t* data = &GuestRef<uint8_t>(Array(array).data);
  // With 5 elements and index 2, elements 2 to 4 move to 3 to 5; the ranges overlap, so memcpy
  // would not do.
  std::memmove(data + (at + 1) * size, data + at * size, (count - at) * size);
  std::memcpy(data + at * size, &GuestRef<uint8_t>(element), size);
  Array(array).count = uint16_t(count + 1);
  return true;
}

// The order the exchange sort leaves (adjacent elements swapped until none is out of order), which
// is the one stable order by less: made by a stable sort of the elements' addresses, then the
// elements gathered in that order and written back. Swapping passes cost count^2 compares and
// copies on an array that comes in unsorted. less(a, b) says element a goes before b.
template <typename Less>
void ExchangeSort(uint32_t array, uint32_t size, Less less) {
  const uint32_t count = Array(array).count;
  if (count < 2) return;
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = Element(array, i, size);
  std::stable_sort(order.begin(), order.end(), less);
  // The elements are gathered in a separate buffer, since writing them in place would overwrite
  // some that are still to be read.
  std::vector<uint8_t> sorted(size_t(count) * size);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(&sorted[size_t(i) * size], &GuestRef<uint8_t>(order[i]), size);
  std::memcpy(&GuestRef<uint8_t>(Element(array, 0, size)), sorted.data(), sorted.size());
}

void MicrocodeSort(uint32_t array, bool by_size) {
  ExchangeSort(array, sizeof(MicrocodeRecord),
               [&](uint32_t a, uint32_t b) { return MicrocodeField(a, by_size) < MicrocodeField(b, by_size); });
}

using ShaderGetFunction = uint32_t (*)(uint32_t, uint32_t, uint32_t);

// The shader's size is asked first: the copy writes all of it, and the scratch block holds only
// the record's size.
uint32_t MicrocodeEquals(uint32_t record, uint32_t data, uint32_t size, uint32_t scratch, uint32_t scratch_capacity,
                         ShaderGetFunction get) {
  const MicrocodeRecord& r = GuestRef<MicrocodeRecord>(record);
  // A record without an object has no shader to read back, and a different size settles the
  // question before any allocation.
  if (r.object == 0u || r.size != size) return 0;
  be<uint32_t>& block = GuestRef<be<uint32_t>>(scratch);
  be<uint32_t>& capacity = GuestRef<be<uint32_t>>(scratch_capacity);
  // The scratch block is kept between calls and replaced when it is too small. The new block is
  // obtained before the old one is freed, so a failed allocation leaves the caller's block and
  // capacity as they were. Size 0 still asks for one byte.
  if (block == 0u || capacity < size) {
    const uint32_t fresh = core::NewLocked(size == 0 ? 1 : size);
    if (fresh == 0) return 0;
    if (block != 0u) core::HeapFreeLocked(block);
    block = fresh;
    capacity = size;
  }
  const uint32_t shader = GuestRef<GpuBufferRecord>(r.object).resource;
  const uint32_t size_word = core::NewLocked(4);
  if (size_word == 0) return 0;
  GuestRef<be<uint32_t>>(size_word) = 0u;
  get(shader, 0, size_word);
  bool copied = GuestRef<be<uint32_t>>(size_word) == size;
  if (copied) get(shader, block, size_word);
  copied = copied && GuestRef<be<uint32_t>>(size_word) == size;
  core::HeapFreeLocked(size_word);
  // An unreadable data range counts as different, so memcmp never runs over it.
  if (!copied || !core::GuestReadable(data, size)) return 0;
  return std::memcmp(&GuestRef<uint8_t>(block), &GuestRef<uint8_t>(data), size) == 0 ? 1 : 0;
}

using Equals = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

uint32_t MicrocodeFind(uint32_t object, size_t array_offset, uint32_t data, uint32_t size, uint32_t out_index,
                       uint32_t crc, Equals equals) {
  const uint32_t array = FieldAddress(object, array_offset);
  MicrocodeRecord probe{};
  probe.size = size;
  // One block holds the probe record and, right behind it, the u16 index the search writes.
  const uint32_t probe_at = core::NewLocked(sizeof(MicrocodeRecord) + 2);
  if (probe_at == 0) return 0;
  GuestRef<MicrocodeRecord>(probe_at) = probe;
  // The search is by size whatever the byte globals say, so the array has to be in size order
  // here.
  const uint32_t found = MicrocodeSearch(array, probe_at, probe_at + sizeof(MicrocodeRecord), true);
  uint32_t index = GuestRef<be<uint16_t>>(probe_at + sizeof(MicrocodeRecord));
  core::HeapFreeLocked(probe_at);
  if (found != 0) {
    // Several records can share one size, and the search may land on any of them. With sizes 16,
    // 32, 32, 32, 48 and size 32 it lands on index 2, steps back to 1, tests 1 to 3 and, without a
    // match, leaves index 4, just after the run.
    auto size_at = [&](uint32_t i) { return uint32_t(GuestRef<MicrocodeRecord>(Element(array, i, sizeof(MicrocodeRecord))).size); };
    while (index > 0 && size_at(index - 1) == size) --index;
    const uint32_t count = Array(array).count;
    for (; index < count && size_at(index) == size; ++index) {
      const uint32_t record = Element(array, index, sizeof(MicrocodeRecord));
      // The CRC is compared first because equals has to copy the microcode back from the shader.
      if (GuestRef<MicrocodeRecord>(record).crc == crc &&
          equals(record, data, size, FieldAddress(object, offsetof(EngineObject, scratch)),
                 FieldAddress(object, offsetof(EngineObject, scratch_capacity))) != 0) {
        return record;
      }
    }
  }
  if (out_index != 0) GuestRef<be<uint32_t>>(out_index) = index;
  return 0;
}

uint32_t FindEntry(uint32_t object, size_t array_offset, uint32_t key, uint32_t out_index, uint32_t size) {
  const uint32_t array = FieldAddress(object, array_offset);
  // The search's u16 index lands in a heap word of its own: the caller's key may be anywhere.
  const uint32_t index_at = core::NewLocked(2);
  // A failed allocation answers 0 like a miss, but *out_index keeps the caller's value.
  if (index_at == 0) return 0;
  const uint32_t found = DirectorySearch(array, key, index_at, size);
  const uint32_t index = GuestRef<be<uint16_t>>(index_at);
  core::HeapFreeLocked(index_at);
  if (found != 0) return Element(array, index, size);
  if (out_index != 0) GuestRef<be<uint32_t>>(out_index) = index;
  return 0;
}

}  // namespace

uint32_t EngineObjectCreate() {
  const uint32_t object = core::NewLockedZeroed(sizeof(EngineObject));
  if (object == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EngineObjectCreate: no room for the engine object");
    return 0;
  }
  const struct {
    size_t offset;
    uint16_t capacity;
    uint32_t size;
  } arrays[] = {
      {offsetof(EngineObject, programs), kProgramArrayFirstCapacity, sizeof(ProgramEntry)},
      {offsetof(EngineObject, shaders), kShaderArrayFirstCapacity, sizeof(ShaderEntry)},
      {offsetof(EngineObject, vertex_microcode), kVertexMicrocodeFirstCapacity, sizeof(MicrocodeRecord)},
      {offsetof(EngineObject, pixel_microcode), kPixelMicrocodeFirstCapacity, sizeof(MicrocodeRecord)},
  };
  bool made = true;
  // After one failed resize, made stops the remaining ones; their data stays 0 in the zeroed
  // object, which is how the cleanup tells which blocks exist.
  for (const auto& a : arrays) made = made && core::ShortArrayResize(FieldAddress(object, a.offset), a.capacity, a.size);
  const uint32_t scratch = made ? core::NewLocked(kScratchFirstCapacity) : 0;
  EngineObject& e = Object(object);
  // Scratch is 0 both when an array failed and when its own allocation did, so one test covers
  // both cases.
  if (scratch == 0) {
    for (const auto& a : arrays) {
      if (Array(FieldAddress(object, a.offset)).data != 0u) core::HeapFreeLocked(Array(FieldAddress(object, a.offset)).data);
    }
    core::HeapFreeLocked(object);
    ORVIX_LOG_ERROR(core::CoreLog(), "EngineObjectCreate: no room for the shader cache");
    return 0;
  }
  e.next_vertex_id = kFirstVertexMicrocodeId;
  e.next_pixel_id = kFirstPixelMicrocodeId;
  const uint32_t counter = core::NewLocked(8);
  // The stamp stays 0 if the counter's block cannot be had; creation goes on regardless.
  uint64_t stamp = 0;
  if (counter != 0) {
    orvix::console::GuestQueryPerformanceCounter(counter);
    stamp = GuestRef<be<uint64_t>>(counter);
    core::HeapFreeLocked(counter);
  }
  e.stamps[0] = uint32_t(stamp >> 32);
  e.stamps[1] = uint32_t(stamp);
  for (auto& id : e.ids) id = kEngineObjectFreeId;
  e.scratch = scratch;
  e.scratch_capacity = kScratchFirstCapacity;
  return object;
}

uint32_t ContainerFindEntry(uint32_t object, uint32_t key, uint32_t out_index) {
  return FindEntry(object, offsetof(EngineObject, shaders), key, out_index, sizeof(ShaderEntry));
}

uint32_t ProgramFindEntry(uint32_t object, uint32_t key, uint32_t out_index) {
  return FindEntry(object, offsetof(EngineObject, programs), key, out_index, sizeof(ProgramEntry));
}

uint32_t ShaderDirectorySearch(uint32_t array, uint32_t key, uint32_t out_index16) {
  return DirectorySearch(array, key, out_index16, sizeof(ShaderEntry));
}

uint32_t ProgramDirectorySearch(uint32_t array, uint32_t key, uint32_t out_index16) {
  return DirectorySearch(array, key, out_index16, sizeof(ProgramEntry));
}

uint32_t VertexMicrocodeSearch(uint32_t array, uint32_t probe, uint32_t out_index16) {
  return MicrocodeSearch(array, probe, out_index16, ByteGlobalSet(g_vertex_microcode_by_size));
}

uint32_t PixelMicrocodeSearch(uint32_t array, uint32_t probe, uint32_t out_index16) {
  return MicrocodeSearch(array, probe, out_index16, ByteGlobalSet(g_pixel_microcode_by_size));
}

// Needs the list in ascending id order, as IdListSort leaves it.
uint32_t IdListSearch(uint32_t list, uint32_t id, uint32_t out_index16) {
  return BinarySearch(list, out_index16, [&](uint32_t i) {
    const uint32_t have = GuestRef<IdListElement>(Element(list, i, sizeof(IdListElement))).id;
    return have < id ? -1 : have == id ? 0 : 1;
  });
}

bool ShaderEntryInsert(uint32_t array, uint32_t index, uint32_t entry) {
  return Insert(array, index, entry, sizeof(ShaderEntry), "ShaderEntryInsert");
}

bool ProgramEntryInsert(uint32_t array, uint32_t index, uint32_t entry) {
  return Insert(array, index, entry, sizeof(ProgramEntry), "ProgramEntryInsert");
}

bool MicrocodeRecordInsert(uint32_t array, uint32_t index, uint32_t record) {
  return Insert(array, index, record, sizeof(MicrocodeRecord), "MicrocodeRecordInsert");
}

uint32_t ProgramNextOfKind(uint32_t object, uint32_t kind, uint32_t cursor) {
  const uint32_t array = FieldAddress(object, offsetof(EngineObject, programs));
  // The cursor is left alone on a miss. Starting from 0 with matches at 3 and 7, the calls return
  // entry 3 (cursor 4), entry 7 (cursor 8), then 0. An insert before the cursor between calls
  // shifts the entries, so one could be returned twice.
  be<uint32_t>& at = GuestRef<be<uint32_t>>(cursor);
  for (uint32_t i = at; i < Array(array).count; ++i) {
    const uint32_t entry = Element(array, i, sizeof(ProgramEntry));
    if (GuestRef<ProgramEntry>(entry).key.kind == kind) {
      at = i + 1;
      return entry;
    }
  }
  return 0;
}

uint32_t VertexMicrocodeEquals(uint32_t record, uint32_t data, uint32_t size, uint32_t scratch,
                               uint32_t scratch_capacity) {
  return MicrocodeEquals(record, data, size, scratch, scratch_capacity, orvix::console::GpuShaderGetFunctionB);
}

uint32_t PixelMicrocodeEquals(uint32_t record, uint32_t data, uint32_t size, uint32_t scratch,
                              uint32_t scratch_capacity) {
  return MicrocodeEquals(record, data, size, scratch, scratch_capacity, orvix::console::GpuShaderGetFunctionA);
}

uint32_t VertexMicrocodeFind(uint32_t object, uint32_t data, uint32_t size, uint32_t out_index, uint32_t crc) {
  return MicrocodeFind(object, offsetof(EngineObject, vertex_microcode), data, size, out_index, crc,
                       VertexMicrocodeEquals);
}

uint32_t PixelMicrocodeFind(uint32_t object, uint32_t data, uint32_t size, uint32_t out_index, uint32_t crc) {
  return MicrocodeFind(object, offsetof(EngineObject, pixel_microcode), data, size, out_index, crc,
                       PixelMicrocodeEquals);
}

void ProgramDirectorySort(uint32_t array) {
  ExchangeSort(array, sizeof(ProgramEntry), [](uint32_t a, uint32_t b) { return CompareKeys(a, b) < 0; });
}

void ShaderDirectorySort(uint32_t array) {
  ExchangeSort(array, sizeof(ShaderEntry), [](uint32_t a, uint32_t b) { return CompareKeys(a, b) < 0; });
}

void VertexMicrocodeSort(uint32_t array) { MicrocodeSort(array, ByteGlobalSet(g_vertex_microcode_by_size)); }

void PixelMicrocodeSort(uint32_t array) { MicrocodeSort(array, ByteGlobalSet(g_pixel_microcode_by_size)); }

void IdListSort(uint32_t list) {
  ExchangeSort(list, sizeof(IdListElement), [](uint32_t a, uint32_t b) {
    return GuestRef<IdListElement>(a).id < GuestRef<IdListElement>(b).id;
  });
}

bool ProgramArrayReserve(uint32_t array, uint32_t n) { return Reserve(array, n, sizeof(ProgramEntry)); }
bool ShaderArrayReserve(uint32_t array, uint32_t n) { return Reserve(array, n, sizeof(ShaderEntry)); }
bool MicrocodeArrayReserve(uint32_t array, uint32_t n) { return Reserve(array, n, sizeof(MicrocodeRecord)); }

bool IdListInit(uint32_t list) {
  // The header is cleared without freeing a block it may hold, so this is for a list that owns no
  // storage yet.
  Array(list) = ShortArray{};
  return core::ShortArrayResize(list, kIdListFirstCapacity, sizeof(IdListElement));
}

uint32_t MicrocodeCrc(uint32_t data, uint32_t size) {
  // An empty range gives 0 too. Real data can also have a CRC of 0, so 0 alone does not mean
  // failure.
  if (size == 0 || !core::GuestReadable(data, size)) return 0;
  return uint32_t(crc32(0L, &GuestRef<uint8_t>(data), size));
}

}  // namespace tarn::render::cache
