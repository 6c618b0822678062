// Reference counting of the render engine's shared records (registered kind 13364): a 16-bit
// count in the first field, raised by whoever stores a pointer to the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Drops one reference. The release that finds the count at 1 removes the record's registry entry
// and frees it under the heap lock; a release at count 0 wraps the count to 0xFFFF and frees
// nothing.
void RefObjectRelease(uint32_t object);

// The collector's mark step of such a record: marks its block once.
void GcMarkObjectB(uint32_t object);

// The collector's mark of a texture record (TextureRecord): the block once; the texture field is a
// heap block (relocated) only when the texture has its own memory.
void GcMarkBlock(uint32_t texture);

}  // namespace tarn::render
