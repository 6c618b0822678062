// Reference lists: a head reference and a byte-counted list of records built by kind, as the
// parameter definitions hold them (the definition's groups). A reference word is 0, a tagged
// index ((index << 16) | 1, not yet a pointer) or the address of a resolved record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/byte_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::physics {

struct RefList {
  orvix::be<uint32_t> head;
  core::ByteArray list;  // records built by kind
};
static_assert(offsetof(RefList, list) == 4 && sizeof(RefList) == 12);

// The tag byte of a reference in the load stream.
enum class ReferenceTag : uint8_t {
  kNone = 0,      // the reference is 0
  kIndex = 1,     // a big-endian u16 index follows at the byte cursor
  kRegistry = 2,  // an id follows at the word cursor, acquired from the resource registry
};
inline constexpr uint32_t kReferenceIndexTag = 0x1;
inline constexpr uint32_t kReferenceIndexShift = 16;

// Decodes one reference into the guest word destination. A tag of 3 or more leaves the
// destination as it was (logged).
void StreamReadReference(core::LoadStream& stream, uint32_t destination);
// One record read by its kind byte from the stream (a definition element), or 0.
uint32_t StreamCreateByKind(core::LoadStream& stream);
// A new RefList read from the stream: its head, a count byte, then that many records built by
// kind (those that give 0 are skipped). 0, the stream ended, when the heap has no room; a failed
// stream gives what was read before it failed, and the caller tests the stream.
uint32_t RefListLoad(core::LoadStream& stream);
// Appends the word value to a ByteArray, growing it 1, 2, 4, ..., 128, 255; false, the array
// unchanged, when it already holds 255 values or the heap has no room.
bool SmallVectorPush8(uint32_t array, uint32_t value);
// The collector's mark of a RefList: the head (when resolved), the list storage and its elements
// relocated.
void GcMarkRefList(uint32_t list);

}  // namespace tarn::physics
