// Effect templates (BatchSource) as the game data makes them: the defaults of a fresh record, the
// stored definition (versions 0 to 21) read over it, and the baked key tables that the slot code
// samples. The lifetime (references, release, collector) is in batch_source_refs.cpp.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::render {

// The newest definition version; newer ones read as this one.
inline constexpr uint32_t kBatchSourceNewestVersion = 21;
inline constexpr uint32_t kBatchSourceVersionMask = 0xFFFFF;
// Header bit: a render-object id is in the id list.
inline constexpr uint32_t kBatchSourceHasRenderObject = 0x80000000;
// A stored word that names nothing (render object, child id) and, after the +292 track, that one
// more word follows.
inline constexpr uint32_t kBatchSourceNoId = 0xFFFFFFFF;
// Bytes of one stored parameter record (six words).
inline constexpr uint32_t kBatchSourceParamRecordBytes = 24;

// Counters of the create handler and the reader; none is lowered when a template is freed.
inline constexpr bridge::GuestGlobal<orvix::be<int32_t>> kBatchSourceSlotDivisor{0x828F1384};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kBatchSourceCount{0x828F1388};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kBatchSourceBytes{0x828F138C};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kBatchSourceParamCount{0x828F1390};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kBatchSourceParamBytes{0x828F13AC};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kBatchSourceLast{0x828F13B0};

// Gives the key array two default keys: (x, y, z) at the first and the second key time, key words
// 6 and 10. source is not read. A heap without room leaves the array empty.
void BatchTrackInitDefault(uint32_t source, uint32_t array, uint32_t kind, float x, float y, float z);
// Every default of a fresh template: fifty-two two-key arrays, vectors, parameters, slot count
// 100, flag word 0x2008, child extent 16.
void BatchSourceInit(uint32_t source);

// The create handler of type kBatchSourceTypeId: a template made from element's block with
// reference count 0, or 0 (logged) when the element has no block, the heap has no room or the
// definition is refused.
uint32_t BatchSourceCreate(uint32_t element, uint32_t key);
// Reads a stored definition over the template's defaults, bakes its tables and takes its render
// object and child templates by id. 1; 0 (logged) when the definition does not fit the stream, a
// count passes its room or the data, or the heap has no room: the template then keeps what was
// read, holds no reference from this read, and is to be freed by the caller.
uint32_t BatchSourceRead(core::LoadStream& stream, uint32_t source);

// Clears the sixteen baked tables and frees the baked block.
void BatchSourceClearBaked(uint32_t source);
// Rebuilds the baked tables (only for a nonzero slot count) and derives orient_mode and the draw
// flags kSourceDrawStretch and kSourceDrawLooping. 0 (logged, no baked block) when the tables
// cannot be baked.
uint32_t BatchSourceFinish(uint32_t source);
// Bytes the baked block needs for the tracks' counts, alignment room included.
uint32_t BatchSourceBakedSize(uint32_t source);
// Allocates the baked block and fills the sixteen tables. 0 (logged, no block) when the heap has
// no room or a track claims more keys than it holds.
uint32_t BatchSourceBake(uint32_t source);
// Adds displacement to the tables' addresses after the collector moved the block; a table without
// an address stays without one.
void BatchSourceRebaseBaked(uint32_t source, int32_t displacement);

}  // namespace tarn::render
