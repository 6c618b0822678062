// Per-part vertex buffers of a render object: one slot per base part of its mesh set, each holding
// one reference on a part buffer (one 32-bit value per vertex of the part) that its draws use in
// place of the part's own data. While any slot is in use kPartBuffers is set in the object's flags
// and options.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/gpu_buffer.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// A part buffer is a counted vertex buffer record (resources/buffer_records.h): its trailing word,
// the size at creation, is the data length, four bytes per vertex.
using PartBuffer = GpuBufferRecord;
inline constexpr uint32_t kPartBufferValueSize = 4;

// Stores buffer (one reference) in slot part; a buffer whose values do not match the part's
// vertices, or a slot past the mesh set's parts, is refused (logged).
void ObjectPartBufferSet(uint32_t object, uint32_t part, uint32_t buffer);
// Drops slot part's buffer; the array and the flags stay.
void ObjectPartBufferRelease(uint32_t object, uint32_t part);
// Drops slot part's buffer and its registry entry; the last one releases the whole array.
void ObjectPartBufferClear(uint32_t object, uint32_t part);
// Drops every slot, frees the array and clears kPartBuffers in the flags and the options.
void ObjectPartBuffersRelease(uint32_t object);
// Fills the slots from the object directory's load stream: a byte n, then n buffer ids (each
// acquired into its slot, now or when it is loaded) and n further words. A count the stream cannot
// hold is refused (logged), and so is an array the heap has no room for.
void ObjectPartBuffersRead(uint32_t object);
// The buffer flags of a loaded part buffer: the registry's load call passes the element and the
// requester's word only.
inline constexpr uint32_t kPartBufferLoadFlags = 0;
// The type of stored per-part buffers in the object directory.
inline constexpr uint16_t kPartBufferType = 0x5B03;
// The loader of a stored part buffer, directory element index: a u16 count n, then n values. 0
// (logged) when the element has no block, the block does not hold the values or the buffer has
// no GPU side.
uint32_t PartBufferLoad(uint32_t index, uint32_t user);
// The same from where the object directory's cursors stand (the element's block open).
uint32_t PartBufferLoadStream(uint32_t index);

}  // namespace tarn::render
