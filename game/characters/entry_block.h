// What the character side's load handlers share: placing the object directory's cursors on the
// entry being loaded, and the fields the streams store big-endian.
#pragma once

#include <cstdint>

#include "game/core/load_stream.h"

namespace tarn::characters {

// Places the cursors on element's block; false (logged with loader) when it has none, so that a
// loader never reads the block that was opened before.
bool EntryBlockFetch(uint32_t element, const char* loader);
// A u16 stored big-endian at the byte cursor.
uint16_t ReadU16Be(core::LoadStream& s);

}  // namespace tarn::characters
