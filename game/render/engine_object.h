// The render engine object whole (284 bytes) with the shader cache's records: its two directories
// (programs and single shaders, sorted by key), its two microcode arrays, the id table the engine
// core fills, and the buffers of the start-up load. The cache files' records are declared here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kEngineObjectIdCapacity = 32;
inline constexpr uint32_t kEngineObjectFreeId = 0xFFFFFFFF;
inline constexpr uint32_t kEngineObjectResourceEntries = 10;

struct EngineObjectResourceEntry {
  orvix::be<uint32_t> first;  // a reference the collector relocates and marks
  orvix::be<uint32_t> second;
};

struct EngineObject {
  core::ShortArray programs;          // ProgramEntry, sorted by key
  core::ShortArray shaders;           // ShaderEntry, sorted by key
  core::ShortArray vertex_microcode;  // MicrocodeRecord
  core::ShortArray pixel_microcode;   // MicrocodeRecord
  orvix::be<uint32_t> next_vertex_id;
  orvix::be<uint32_t> next_pixel_id;
  orvix::be<uint32_t> stamps[2];  // high, low: pair the index and the microcode file
  EngineObjectResourceEntry resources[kEngineObjectResourceEntries];  // the engine core's
  orvix::be<uint32_t> ids[kEngineObjectIdCapacity];                   // kEngineObjectFreeId: free slot
  orvix::be<uint32_t> id_mask;           // usage mask: 1 << slot of the id last registered
  orvix::be<uint32_t> scratch;           // microcode scratch buffer
  orvix::be<uint32_t> scratch_capacity;  // bytes
  orvix::be<uint32_t> read_buffer;       // start-up load only
  orvix::be<uint32_t> read_position;
  orvix::be<uint32_t> read_held;
  uint8_t dirty;            // save deferred: the index and the key list wait for the flush
  uint8_t writer_disabled;  // no cache file is written or rotated
  uint8_t padding[2];
};
static_assert(offsetof(EngineObject, shaders) == 8 && offsetof(EngineObject, pixel_microcode) == 24);
static_assert(offsetof(EngineObject, next_vertex_id) == 32 && offsetof(EngineObject, stamps) == 40);
static_assert(offsetof(EngineObject, resources) == 48 && offsetof(EngineObject, ids) == 128);
static_assert(offsetof(EngineObject, id_mask) == 256 && offsetof(EngineObject, scratch) == 260);
static_assert(offsetof(EngineObject, read_buffer) == 268 && offsetof(EngineObject, read_held) == 276);
static_assert(offsetof(EngineObject, dirty) == 280 && offsetof(EngineObject, writer_disabled) == 281);
static_assert(sizeof(EngineObject) == 284);

inline constexpr uint32_t kContainerKeySize = 16;
inline constexpr uint32_t kVertexShaderKind = 7;
inline constexpr uint32_t kPixelShaderKind = 8;

// The key of a cached shader (kind 7 or 8) or program (any other kind); compared as 16 bytes.
struct ContainerKey {
  orvix::be<uint32_t> kind;
  orvix::be<uint32_t> word0;  // a program's option bits
  orvix::be<uint32_t> word1;  // a program's two values in its first two bytes
  uint8_t origin;             // 0 or 1; 0 in a program key
  uint8_t unused[3];
};
static_assert(offsetof(ContainerKey, word1) == 8 && offsetof(ContainerKey, origin) == 12);
static_assert(sizeof(ContainerKey) == kContainerKeySize);

struct ProgramEntry {
  ContainerKey key;
  orvix::be<uint32_t> object;  // BufferPairRecord; 0 while not created
  orvix::be<uint32_t> vertex_id;
  orvix::be<uint32_t> pixel_id;
  orvix::be<uint32_t> usage;  // 0 when known from the key list alone
  orvix::be<uint32_t> carried;
};
static_assert(offsetof(ProgramEntry, object) == 16 && offsetof(ProgramEntry, carried) == 32);
static_assert(sizeof(ProgramEntry) == 36);

struct ShaderEntry {
  ContainerKey key;
  orvix::be<uint32_t> object;  // GpuBufferRecord; 0 while not created
  orvix::be<uint32_t> id;
  orvix::be<uint32_t> usage;  // kEngineObjectFreeId once registered or read from the index
};
static_assert(offsetof(ShaderEntry, object) == 16 && offsetof(ShaderEntry, usage) == 24);
static_assert(sizeof(ShaderEntry) == 28);

inline constexpr uint32_t kFirstVertexMicrocodeId = 1;
inline constexpr uint32_t kFirstPixelMicrocodeId = 0x80000001;
inline constexpr uint32_t kPixelMicrocodeIdBit = 0x80000000;

struct MicrocodeRecord {
  orvix::be<uint32_t> id;
  orvix::be<uint32_t> size;
  orvix::be<uint32_t> object;  // GpuBufferRecord, 0 when creation failed
  orvix::be<uint32_t> usage;
  orvix::be<uint32_t> crc;  // 0 when not computed
};
static_assert(offsetof(MicrocodeRecord, object) == 8 && offsetof(MicrocodeRecord, crc) == 16);
static_assert(sizeof(MicrocodeRecord) == 20);

// An element of the start-up load's lists of needed microcode ids.
struct IdListElement {
  orvix::be<uint32_t> id;
  orvix::be<uint16_t> entry_index;
  uint8_t single_shader;  // 0 program entry, 1 shader entry
  uint8_t loaded;         // a record with this id is in memory
};
static_assert(offsetof(IdListElement, entry_index) == 4 && offsetof(IdListElement, loaded) == 7);
static_assert(sizeof(IdListElement) == 8);

// The header of the index and of the microcode file.
struct ContainerHeader {
  uint8_t magic[4];
  orvix::be<uint32_t> version;
  orvix::be<uint32_t> stamps[2];  // high, low
  orvix::be<uint32_t> record_count;
  uint8_t id_count;  // index file: id-table words, 0 to 32; microcode file: 0
  uint8_t rotation;  // index file: 1 when written by a rotation
  uint8_t unused[2];
};
static_assert(offsetof(ContainerHeader, record_count) == 16 && offsetof(ContainerHeader, id_count) == 20);
static_assert(sizeof(ContainerHeader) == 24);

inline constexpr uint8_t kIndexMagic[4] = {'S', 'A', 'T', 'X'};
inline constexpr uint8_t kIndexMagicWriting[4] = {'_', 'A', 'T', 'X'};
inline constexpr uint32_t kIndexVersion = 3;
inline constexpr uint8_t kMicrocodeMagic[4] = {'S', 'D', 'F', 'X'};
inline constexpr uint8_t kMicrocodeMagicWriting[4] = {'_', 'D', 'F', 'X'};
inline constexpr uint32_t kMicrocodeVersion = 2;

struct IndexRecord {
  ContainerKey key;
  orvix::be<uint32_t> carried;
  orvix::be<uint32_t> vertex_id;
  orvix::be<uint32_t> pixel_id;
  orvix::be<uint32_t> usage;  // ignored when read
};
static_assert(offsetof(IndexRecord, carried) == 16 && sizeof(IndexRecord) == 32);

// The head of one record of the microcode file; size bytes of microcode follow it.
struct MicrocodeFileRecord {
  orvix::be<uint32_t> id;
  orvix::be<uint32_t> size;
  orvix::be<uint32_t> crc;  // 0 for microcode registered under a single-shader key
};
static_assert(sizeof(MicrocodeFileRecord) == 12);

}  // namespace tarn::render
