// The shader cache in memory: the engine object's creation, its two key directories with their
// sorted lookups and inserts, and its two microcode arrays, each sorted by id or by size as the
// array's byte global says. A directory or array holds at most 0xFFFF elements: an insert beyond
// that is refused (logged) and the caller answers without an entry.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/engine_object.h"

namespace tarn::render::cache {

inline constexpr uint16_t kProgramArrayFirstCapacity = 10240;
inline constexpr uint16_t kShaderArrayFirstCapacity = 32;
inline constexpr uint16_t kVertexMicrocodeFirstCapacity = 2048;
inline constexpr uint16_t kPixelMicrocodeFirstCapacity = 8192;
inline constexpr uint32_t kScratchFirstCapacity = 7168;
inline constexpr uint16_t kIdListFirstCapacity = 512;

// Non-zero: the vertex (pixel) microcode array is sorted and searched by size, else by id.
extern bridge::PlacedGuestGlobal<uint8_t> g_vertex_microcode_by_size;  // g_VertexMicrocodeBySize
extern bridge::PlacedGuestGlobal<uint8_t> g_pixel_microcode_by_size;   // g_PixelMicrocodeBySize

// A new engine object with empty directories, fresh ids, the performance counter as its stamp
// and a free id table; 0 (logged) when the heap has no room (nothing is kept).
uint32_t EngineObjectCreate();

// The shader (program) entry of the 16-byte key at key, or 0; on a miss *out_index (a u32, when
// out_index is not 0) gets the insertion index.
uint32_t ContainerFindEntry(uint32_t object, uint32_t key, uint32_t out_index);
uint32_t ProgramFindEntry(uint32_t object, uint32_t key, uint32_t out_index);
// Binary searches: 1 found, 0 not; *out_index16 (a u16) gets the index found or the insertion one.
uint32_t ShaderDirectorySearch(uint32_t array, uint32_t key, uint32_t out_index16);
uint32_t ProgramDirectorySearch(uint32_t array, uint32_t key, uint32_t out_index16);
uint32_t VertexMicrocodeSearch(uint32_t array, uint32_t probe, uint32_t out_index16);
uint32_t PixelMicrocodeSearch(uint32_t array, uint32_t probe, uint32_t out_index16);
uint32_t IdListSearch(uint32_t list, uint32_t id, uint32_t out_index16);

// Insert a copy of the entry (record) at address entry at index, keeping the order. False (logged)
// when the array is full or cannot grow: nothing changes.
bool ShaderEntryInsert(uint32_t array, uint32_t index, uint32_t entry);
bool ProgramEntryInsert(uint32_t array, uint32_t index, uint32_t entry);
bool MicrocodeRecordInsert(uint32_t array, uint32_t index, uint32_t record);

// The first program entry of kind from index *cursor on (cursor + 1 stored), or 0.
uint32_t ProgramNextOfKind(uint32_t object, uint32_t kind, uint32_t cursor);

// The record holding exactly this microcode (size bytes at data with this CRC), or 0 with
// *out_index (a u32, when not 0) an index that keeps a new record of this size in order.
uint32_t VertexMicrocodeFind(uint32_t object, uint32_t data, uint32_t size, uint32_t out_index, uint32_t crc);
uint32_t PixelMicrocodeFind(uint32_t object, uint32_t data, uint32_t size, uint32_t out_index, uint32_t crc);
// 1 when the record's shader holds exactly size bytes equal to data; the scratch block (a word
// at scratch) grows to the record's size, its capacity word at scratch_capacity.
uint32_t VertexMicrocodeEquals(uint32_t record, uint32_t data, uint32_t size, uint32_t scratch,
                               uint32_t scratch_capacity);
uint32_t PixelMicrocodeEquals(uint32_t record, uint32_t data, uint32_t size, uint32_t scratch,
                              uint32_t scratch_capacity);

// Stable exchange sorts.
void ProgramDirectorySort(uint32_t array);
void ShaderDirectorySort(uint32_t array);
void VertexMicrocodeSort(uint32_t array);
void PixelMicrocodeSort(uint32_t array);
void IdListSort(uint32_t list);

// Grow to hold n elements by the shared rule (count not raised); false when the heap cannot.
bool ProgramArrayReserve(uint32_t array, uint32_t n);
bool ShaderArrayReserve(uint32_t array, uint32_t n);
bool MicrocodeArrayReserve(uint32_t array, uint32_t n);
// An empty 8-byte-element list of capacity 512; false when the heap has no room.
bool IdListInit(uint32_t list);

// The CRC-32 of size bytes of guest memory at data (0 for a range outside guest memory).
uint32_t MicrocodeCrc(uint32_t data, uint32_t size);

}  // namespace tarn::render::cache
