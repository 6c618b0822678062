// Loading an area record from the level data. At the byte cursor: u16 area id; with links a u16
// link-table count n; with the outline the outline with its per-vertex data, f32 lowest and highest
// height, a u16 connection count m and m 34-byte connection blocks. At the id cursor: one word
// skipped, then n link-table ids, then three ids per connection.
#pragma once

#include <cstdint>

#include "game/core/load_stream.h"

namespace tarn::areas {

// Size of a serialized connection: u16 flags, own first and second, other first and second
// vertex, two points.
inline constexpr uint32_t kConnectionBlockSize = 34;
inline constexpr uint32_t kConnectionIds = 3;

// Reads one area block into a record made by TableRecordCreate. Ids bind their fields through the
// resource registry (no reference taken). False, logged, when the block is refused: it does not fit
// what is left of its data or ids, its outline is refused, a connection names a vertex past the
// outline, or the lists would pass 0xFFFF connections. A refused area keeps no outline and no
// connections of the block; the bindings already made land in storage the record still holds.
bool AreaLoad(core::LoadStream& stream, uint32_t area, uint8_t with_links, uint8_t with_outline);
// The same at the object directory's cursors, which it leaves behind what it read.
bool AreaLoad(uint32_t area, uint8_t with_links, uint8_t with_outline);
// Reads one connection block into connection and binds its three records by the next three ids.
void ConnectionRead(core::LoadStream& stream, uint32_t connection);

}  // namespace tarn::areas
