// The data sources that deliver sound data bytes to a decoding stage through ReadBytes: the
// stream source reads a byte range of a data file through a SoundStream, the memory source copies
// from a block in memory. Both source classes derive from SoundSourceObj,
// a stage that carries the routine that releases it from its holder's slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

// Read statuses past the output layer's 0..3, shared by the sources and decoding stages.
inline constexpr int32_t kSoundSourceEndOfData = 4;
inline constexpr int32_t kSoundSourceNotified = 5;  // data may have come in the same call
inline constexpr int32_t kSoundSourceNotYet = 6;

// The position a source answers once it has ended.
inline constexpr int32_t kSoundSourceEndedPosition = -0x20000;

// Format tag of a byte stream of sound data.
inline constexpr uint32_t kSoundFormatSoundData = 2;

// The request of ReadBytes: byte count and where the bytes go.
struct SoundByteRequest {
  be<uint32_t> byte_count;
  be<uint32_t> data;
};
static_assert(offsetof(SoundByteRequest, data) == 4 && sizeof(SoundByteRequest) == 8);

// What a data source is to deliver.
struct SoundSourceRequest {
  be<uint32_t> streamed;    // non-zero: a stream source
  be<uint32_t> data;        // the file name text (stream) or the first data byte (memory)
  be<uint32_t> offset;      // of the data in the file
  be<uint32_t> block_size;  // stream buffering, or twice the memory source's notification threshold
  be<uint32_t> length;      // data bytes
  be<uint32_t> reserved;
};
static_assert(offsetof(SoundSourceRequest, offset) == 8 && offsetof(SoundSourceRequest, length) == 16);
static_assert(sizeof(SoundSourceRequest) == 24);

struct SoundSourceObj {
  SoundOutNode node;
  be<uint32_t> release_routine;  // takes the holder's slot
};
static_assert(offsetof(SoundSourceObj, release_routine) == 32 && sizeof(SoundSourceObj) == 36);

// The source family's own operations, after the stage operations.
inline constexpr uint32_t kSoundSourceSlotOpenRequest = kSoundOutSlotFirstSubclass;  // (request) -> 1 or 0
inline constexpr uint32_t kSoundSourceSlotBindRequest = kSoundOutSlotFirstSubclass + 1;  // (request, description slot) -> 1 or 0

struct SoundMemorySource {
  SoundSourceObj base;
  be<uint32_t> position;  // read position in bytes
  SoundSourceRequest request;
  be<uint32_t> notified;   // the threshold notification has been given
  be<uint32_t> threshold;  // half the request's block size
};
static_assert(offsetof(SoundMemorySource, position) == 36 && offsetof(SoundMemorySource, request) == 40);
static_assert(offsetof(SoundMemorySource, notified) == 64 && offsetof(SoundMemorySource, threshold) == 68);
static_assert(sizeof(SoundMemorySource) == 72);

struct SoundStreamSource {
  SoundSourceObj base;
  be<uint32_t> request_stream;  // first phase's SoundStream, or kSoundNoStream
  be<uint32_t> drain_stream;    // second phase's, or kSoundNoStream
  be<uint32_t> bytes_delivered;  // since the last restart
  be<uint32_t> restart_pending;  // the data ended: the next read starts counting again
  be<uint32_t> request_length;
  be<uint32_t> drain_length;
  be<uint32_t> request_remaining;
  be<uint32_t> drain_remaining;
  be<uint32_t> counted;  // counted in g_sound_open_stream_count
};
static_assert(offsetof(SoundStreamSource, request_stream) == 36 && offsetof(SoundStreamSource, restart_pending) == 48);
static_assert(offsetof(SoundStreamSource, request_remaining) == 60 && offsetof(SoundStreamSource, counted) == 68);
static_assert(sizeof(SoundStreamSource) == 72);

// Streams whose request is still being read, against the manager's stream limit.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_open_stream_count;

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_source_obj_table;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_stream_source_table;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_memory_source_table;
// After the root table, which they start from.
void SoundDataSourceTablesStaticInit();

void SoundSourceObjCtor(uint32_t source);
void SoundSourceObjDtor(uint32_t source);

// A stream source with its request opened into the slot: 0, or -1 (slot untouched) when the
// limit is reached, the file cannot be opened or the source cannot be allocated.
int32_t SoundStreamSourceCreate(uint32_t slot, uint32_t request, uint32_t description_slot);
uint32_t SoundStreamSourceOpen(uint32_t source, uint32_t request);
uint32_t SoundStreamSourceBind(uint32_t source, uint32_t request, uint32_t description_slot);
// 1 (reported) when as many streams are opening as the manager allows.
uint32_t SoundStreamSourceLimitReached();
int32_t SoundStreamSourceReadBytes(uint32_t source, uint32_t request, uint32_t produced_out, uint32_t caller);
int32_t SoundStreamSourceGetPosition(uint32_t source, uint32_t caller);
uint32_t SoundStreamSourceDestroy(uint32_t source, uint32_t flags);

// A memory source bound to the request into the slot: 0, or -1 (slot untouched) when it cannot
// be allocated or the request has no data.
int32_t SoundMemorySourceCreate(uint32_t slot, uint32_t request, uint32_t description_slot);
// OpenRequest: 1 when the request names data the bind can take (nothing is opened), else 0.
uint32_t SoundMemorySourceOpen(uint32_t source, uint32_t request);
uint32_t SoundMemorySourceBind(uint32_t source, uint32_t request, uint32_t description_slot);
int32_t SoundMemorySourceReadBytes(uint32_t source, uint32_t request, uint32_t produced_out, uint32_t caller);
int32_t SoundMemorySourceGetPosition(uint32_t source, uint32_t caller);
// Back to running at p when p is inside the data; past the end it reports and changes nothing.
void SoundMemorySourceSetPosition(uint32_t source, uint32_t position);
uint32_t SoundMemorySourceDestroy(uint32_t source, uint32_t flags);

// The data source for a request: a stream source when its first word is non-zero, else a memory
// source, into the slot: the creator's 0 or -1.
int32_t SoundDataSourceCreate(uint32_t slot, uint32_t request, uint32_t description_slot);
// The source in the slot released by its own release routine, which clears the slot; an empty
// slot is left alone.
void SoundDataSourceRelease(uint32_t slot);
// The source family's own operations; a source without one answers 0.
uint32_t SoundSourceCallOpenRequest(uint32_t source, uint32_t request);
uint32_t SoundSourceCallBindRequest(uint32_t source, uint32_t request, uint32_t description_slot);

// The engine's constants of the reader's interval: (interval word + doubling) x level seconds.
inline constexpr float kSoundStreamingDoubling = 2.0f;
inline constexpr float kSoundStreamingLevel = 1.0f;
// With the manager's output: the streams' reader gets the manager's stream limit and interval.
void SoundStreamingStart();
void SoundStreamingStop();

}  // namespace tarn::sound
